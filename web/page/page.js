// The page: opening pictures, the gallery, the viewer's screen, the whole
// picture, and (through vekconv's own code in the module) the exports and
// the import. Everything the viewer decides is decided in the module; the
// page's scripts only hand files in and show what comes out. This one
// wires the parts together and makes the module.
import { setUpExports } from './exports.js';
import { setUpGallery } from './gallery.js';
import { startGalleryWork } from './gallery_work.js';
import { setUpImport } from './import_image.js';
import { loadModule } from './module_seam.js';
import { addPictures, setUpOpening } from './opening.js';
import { setUpViews } from './views.js';
import { $, page, pictures, selectedPicture, timings } from './pictures.js';
import { offerScreenModes, screenSide, setUpScreenView, showScreen } from './screen_view.js';
import { setUpWholePicture, showWhole } from './whole_picture.js';
import { setUpSurvey } from './report.js';
import { setUpArchives } from './zip_open.js';

// What the page's own module asks of the page: the screen view's side, and
// the bytes of the picture it was given, read in before each call (a big
// one, in the screen's run, a slice at a time as the run reads it).
/** @type {import('./module_seam.js').PageSide} */
const side = {
  ...screenSide,
  fileSize: (id) => pictures[id].file.size,
  copyAt(id, offset, view) {
    const picture = pictures[id];
    if (picture.slices) return picture.slices.copyAt(offset, view);
    const bytes = picture.bytes;
    if (!bytes) throw new Error(`${picture.name} was not read in`);
    if (offset >= bytes.length) return 0;
    const part = bytes.subarray(offset, Math.min(bytes.length, offset + view.length));
    view.set(part);
    return part.length;
  },
};

function setUp() {
  setUpOpening();
  setUpGallery();
  setUpScreenView();
  setUpWholePicture();
  setUpExports();
  setUpViews();
  setUpSurvey();
  setUpArchives();
  setUpImport((files) => addPictures(files.map((file) => ({ file, path: file.name }))));
  /**
   * @param {string} id
   * @param {(picture: import('./pictures.js').Picture) => void} action
   */
  const onSelected = (id, action) =>
    $(id).addEventListener('click', () => {
      const picture = selectedPicture();
      if (picture) action(picture);
    });
  onSelected('show-screen', (picture) => showScreen(picture));
  onSelected('show-full-screen', (picture) => showScreen(picture, true));
  onSelected('show-picture', (picture) => showWhole(picture));
}

// The module's wasm, carried in the page as base64.
function moduleBinary() {
  const text = ($('vekshow-wasm').textContent || '').trim();
  return Uint8Array.from(atob(text), (c) => c.charCodeAt(0));
}

/**
 * Served as an installed app (build/web/site/), the page keeps itself
 * offline by its service worker and takes the .vek files the system opens
 * with it. The one file opened from disk has neither.
 */
function setUpInstalled() {
  if (!document.querySelector('link[rel="manifest"]') || location.protocol === 'file:') return;
  if ('serviceWorker' in navigator) navigator.serviceWorker.register('service-worker.js').catch(() => {});
  const queue = Reflect.get(window, 'launchQueue');
  if (queue && typeof queue.setConsumer === 'function') {
    queue.setConsumer(async (/** @type {{ files: FileSystemFileHandle[] }} */ launch) => {
      const files = await Promise.all(launch.files.map((handle) => handle.getFile()));
      await whenReady;
      addPictures(files.map((file) => ({ file, path: file.name })));
    });
  }
}

setUp();
/** @type {(value?: unknown) => void} */
let ready = () => {};
const whenReady = new Promise((resolve) => (ready = resolve));
setUpInstalled();
const binary = moduleBinary();
loadModule(side, binary).then((module) => {
  page.module = module;
  offerScreenModes(module.screenModes);
  timings.ready = performance.now();
  document.body.dataset.ready = 'true';
  document.dispatchEvent(new CustomEvent('vekshow-ready'));
  startGalleryWork(binary);
  Reflect.set(window, 'vekshowPage', { pictures, timings });
  ready();
});
