// Opening pictures: by the picker, a folder's picker, or dropping files and
// folders anywhere on the page. Each file becomes a gallery item in turn.
import { makeItem, focusItem } from './gallery.js';
import { scheduleWork } from './gallery_work.js';
import { $, element, page, pictures, setStatus, timings } from './pictures.js';

/** @typedef {{ file: File, path: string }} Handed */

/** @param {Handed[]} list */
function addPictures(list) {
  timings.opened = performance.now();
  const added = [];
  for (const { file, path } of list) {
    const named = { id: pictures.length, name: file.name, path: path || file.name };
    const picture = { ...named, file, bytes: null, button: makeItem(named) };
    pictures.push(picture);
    added.push(picture);
  }
  element('download-zip', HTMLButtonElement).disabled = pictures.length === 0;
  setStatus(`${pictures.length} picture${pictures.length === 1 ? '' : 's'} open.`);
  if (page.current < 0 && added.length > 0) focusItem(added[0].id, false);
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
    /** @type {Handed[]} */
    const list = [];
    const transfer = e.dataTransfer;
    const items = [...(transfer?.items || [])];
    const entries = items
      .map((item) => item.webkitGetAsEntry && item.webkitGetAsEntry())
      .filter((entry) => entry !== null && entry !== undefined);
    if (entries.length > 0) {
      for (const entry of entries) await filesOfEntry(entry, '', list);
    } else {
      for (const file of transfer?.files || []) list.push({ file, path: file.name });
    }
    addPictures(list.sort(byPath));
  });
}
