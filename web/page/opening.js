// Opening pictures: by the picker, a folder's picker, or dropping files and
// folders anywhere on the page. Each file becomes a gallery item in turn;
// a file already open (the same path, size, time and bytes) is not opened
// twice. The picture the page's address names is shown once it is opened.
import { makeItem, focusItem } from './gallery.js';
import { scheduleWork } from './gallery_work.js';
import { openArchives } from './zip_open.js';
import { $, element, page, pictures, setStatus, timings } from './pictures.js';
import { showScreen } from './screen_view.js';
import { namedInAddress } from './views.js';

/** @typedef {{ file: File, path: string, shown?: string }} Handed `shown`: the report's name of a member of an archive */

/**
 * The pictures opened, by their paths.
 * @type {Map<string, import('./pictures.js').Picture[]>}
 */
const openAt = new Map();

/**
 * Whether `file` at `path` is a picture already open.
 * @param {File} file
 * @param {string} path
 */
async function alreadyOpen(file, path) {
  for (const p of openAt.get(path) || []) {
    if (p.removed || p.file.size !== file.size || p.file.lastModified !== file.lastModified) continue;
    if (p.file === file) return true;
    const [a, b] = await Promise.all([p.file.arrayBuffer(), file.arrayBuffer()]);
    const x = new Uint8Array(a);
    const y = new Uint8Array(b);
    if (x.every((v, i) => v === y[i])) return true;
  }
  return false;
}

/**
 * Opens the files handed in: ZIPs as the folders they unpack to
 * (zip_open.js), the rest as pictures.
 * @param {Handed[]} list
 */
export const addPictures = (list) => openArchives(list, addFiles);

/**
 * Opens the files as pictures. A long list comes into the gallery a part
 * at a time, so that its first items stand there at once, the workers
 * start on them, and the page goes on meanwhile.
 * @param {Handed[]} list
 */
async function addFiles(list) {
  timings.opened = performance.now();
  timings.firstShown = 0;
  /** @type {import('./pictures.js').Picture[]} */
  const added = [];
  let again = 0;
  // A part is the items made in 10 ms, or 200 of them: laying out each
  // new item costs the browser more than making it.
  let part = performance.now();
  let inPart = 0;
  for (const handed of list) {
    const { file, path } = handed;
    const at = path || file.name;
    if (await alreadyOpen(file, at)) {
      ++again;
      continue;
    }
    const named = { id: pictures.length, name: file.name, path: at };
    const picture = { ...named, file, bytes: null, button: makeItem(named), shown: handed.shown };
    pictures.push(picture);
    openAt.set(at, [...(openAt.get(at) || []), picture]);
    added.push(picture);
    if (++inPart === 200 || performance.now() - part > 10) {
      showAdded(added, again);
      // A pause, so that the items are laid out and the workers' first
      // answers come in before the next part.
      await new Promise((resolve) => setTimeout(resolve, 50));
      part = performance.now();
      inPart = 0;
    }
  }
  showAdded(added, again);
  const named = namedInAddress(added);
  if (named && page.module) showScreen(named);
}

/**
 * The gallery once `added` are in it: their work scheduled, the first of
 * them selected if none was.
 * @param {import('./pictures.js').Picture[]} added
 * @param {number} again how many were open already
 */
function showAdded(added, again) {
  if (added.length > 0) delete document.body.dataset.described;
  element('download-zip', HTMLButtonElement).disabled = !pictures.some((p) => !p.removed);
  const count = pictures.filter((p) => !p.removed).length;
  const open = `${count} picture${count === 1 ? '' : 's'} open`;
  setStatus(again ? `${open}; ${again} already open.` : `${open}.`);
  if (page.current < 0 && added.length > 0) focusItem(added[0].id, false);
  document.dispatchEvent(new CustomEvent('vekshow-added'));
  scheduleWork();
}

/**
 * The files under a dropped entry, each with its path from the drop.
 * @param {FileSystemEntry} entry
 * @param {string} path
 * @param {Handed[]} out
 */
async function filesOfEntry(entry, path, out) {
  if (entry.isFile) {
    const fileEntry = /** @type {FileSystemFileEntry} */ (entry);
    /** @type {File} */
    const file = await new Promise((resolve, reject) => fileEntry.file(resolve, reject));
    out.push({ file, path: path + file.name });
  } else if (entry.isDirectory) {
    const reader = /** @type {FileSystemDirectoryEntry} */ (entry).createReader();
    for (;;) {
      /** @type {FileSystemEntry[]} */
      const batch = await new Promise((resolve, reject) => reader.readEntries(resolve, reject));
      if (batch.length === 0) break;
      for (const child of batch) await filesOfEntry(child, `${path}${entry.name}/`, out);
    }
  }
}

/**
 * @param {Handed} a
 * @param {Handed} b
 */
function byPath(a, b) {
  return a.path < b.path ? -1 : a.path > b.path ? 1 : 0;
}

/** @param {Event} e */
function chosenFiles(e) {
  const input = /** @type {HTMLInputElement} */ (e.target);
  const files = [...(input.files || [])];
  input.value = '';
  return files;
}

/**
 * What was dropped: each item's entry (for folders) beside its file. Both
 * are taken while the drop lasts; a page opened from disk may not read
 * entries (Chromium refuses it), and then takes the files as they came,
 * and says that a folder is opened by Open folder there.
 * @param {DataTransfer} transfer
 */
async function dropped(transfer) {
  const items = [...transfer.items].filter((item) => item.kind === 'file');
  const entries = items.map((item) => (item.webkitGetAsEntry ? item.webkitGetAsEntry() : null));
  const files = items.map((item) => item.getAsFile());
  /** @type {Handed[]} */
  const list = [];
  let folders = 0;
  for (const [i, entry] of entries.entries()) {
    const file = files[i];
    try {
      if (!entry) throw new Error('no entry');
      await filesOfEntry(entry, '', list);
    } catch {
      if (entry?.isDirectory) ++folders;
      else if (file) list.push({ file, path: file.name });
    }
  }
  if (items.length === 0) for (const file of transfer.files) list.push({ file, path: file.name });
  return { list, folders };
}

export function setUpOpening() {
  $('open-pictures').addEventListener('change', (e) => {
    addPictures(chosenFiles(e).map((file) => ({ file, path: file.name })));
  });
  $('open-folder').addEventListener('change', (e) => {
    const list = chosenFiles(e).map((file) => ({ file, path: file.webkitRelativePath || file.name }));
    addPictures(list.sort(byPath));
  });
  document.addEventListener('dragover', (e) => {
    e.preventDefault();
  });
  document.addEventListener('drop', async (e) => {
    e.preventDefault();
    if (!e.dataTransfer) return;
    const { list, folders } = await dropped(e.dataTransfer);
    await addPictures(list.sort(byPath));
    if (folders > 0) {
      const which = folders === 1 ? 'a folder' : `${folders} folders`;
      setStatus(`This browser does not let a page opened from disk read ${which} dropped on it: use Open folder.`);
    }
  });
}
