// The exports, by vekconv's own code in the module: a picture as PNG, its
// screen as PNG, and every picture as PNG in one ZIP, the paths mirrored as
// vekconv -o mirrors its inputs. Each PNG is made a part at a time in a
// worker (png_work.js); each export shows its progress and a Cancel
// (work.js).
import { Zip, ZipPassThrough } from 'fflate';
import { workerCount } from './gallery_work.js';
import { $, element, pageModule, pictures, selectedPicture, setStatus } from './pictures.js';
import { BlobParts, pngOf, releasePngWorkers } from './png_work.js';
import { Cancelled, beginWork } from './work.js';
import { chosenScreen } from './screen_view.js';

/** @typedef {import('./module_seam.js').OutputName} OutputName */
/** @typedef {import('./pictures.js').Picture} Picture */

/**
 * The name of an output made of a file at `path`: in the same folder, named
 * as vekconv names its outputs (a screen with its mode's name).
 * @param {string} path
 * @param {OutputName} output
 * @param {import('./module_seam.js').ScreenMode} [mode]
 */
export function outputPath(path, output, mode) {
  const slash = path.lastIndexOf('/');
  return path.slice(0, slash + 1) + pageModule().outputName(path.slice(slash + 1), output, mode);
}

/**
 * Saves `bytes` as the browser saves a download.
 * @param {BlobPart} bytes
 * @param {string} name
 * @param {string} type
 */
export function download(bytes, name, type) {
  const url = URL.createObjectURL(bytes instanceof Blob ? bytes : new Blob([bytes], { type }));
  const a = document.createElement('a');
  a.href = url;
  a.download = name;
  document.body.append(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), 60000);
}

/** The buttons that start work. */
function workButtons() {
  return ['download-png', 'download-screen', 'download-zip'].map((id) => element(id, HTMLButtonElement));
}

/**
 * The picture as vekconv converts it, or its screen as vekconv --screen
 * makes it on the chosen mode.
 * @param {Picture} picture
 * @param {'png' | 'screen'} output
 */
async function downloadPng(picture, output) {
  const mode = chosenScreen();
  const work = beginWork(`${picture.name}: making the PNG`, workButtons());
  const parts = new BlobParts();
  try {
    const failure = await pngOf(picture, output, mode, (part) => parts.add(part), work.progress, work);
    if (failure) {
      setStatus(`${picture.name}: ${failure}`);
      return;
    }
    const name = outputPath(picture.name, output, output === 'screen' ? mode : undefined);
    download(parts.blob('image/png'), name, 'image/png');
    setStatus(`${picture.name}: saved as ${name}.`);
  } catch (e) {
    setStatus(`${picture.name}: ${e instanceof Cancelled ? 'the PNG was cancelled' : String(e)}.`);
  } finally {
    work.end();
  }
}

/** The pictures vekconv takes: each handed in by itself, and those of a folder its walk takes. */
export function walkedPictures() {
  return pictures.filter(
    (p) => !p.removed && (!p.path.includes('/') || pageModule().walkTakes(p.path.slice(p.path.indexOf('/') + 1))),
  );
}

/**
 * The ZIP's entries: each picture vekconv -o would convert, under the path
 * it would write it to (a picture from a folder only where vekconv's walk
 * takes it). Two pictures of the same path (two files of one name, opened
 * one after the other) each keep one: `unique` gives the later ones a
 * number, past every path the ZIP may hold.
 */
function zipEntries() {
  const entries = walkedPictures().map((picture) => ({ picture, name: outputPath(picture.path, 'png') }));
  const reserved = new Set(entries.map((e) => e.name));
  const used = new Set();
  /** @param {string} name */
  const unique = (name) => {
    let made = name;
    const dot = name.lastIndexOf('.');
    for (let n = 2; used.has(made); ++n) {
      made = `${name.slice(0, dot)} (${n})${name.slice(dot)}`;
      if (reserved.has(made)) made = name;
    }
    used.add(made);
    return made;
  };
  return { entries, unique };
}

// So many PNGs of the ZIP are asked for ahead of the one added next, from
// workers side by side: each file's reading costs a worker a millisecond
// or so, however small the picture.
const kZipAhead = 16;

// Every picture as PNG in one ZIP, added in turn. While the viewer waits
// for a key, the ZIP waits with it.
async function downloadZip() {
  const work = beginWork('Making the ZIP', workButtons());
  try {
    await pageModule().idle();
    const { entries, unique } = zipEntries();
    const zipped = new BlobParts();
    const zip = new Zip((error, chunk) => {
      if (!error) zipped.add(/** @type {Uint8Array<ArrayBuffer>} */ (chunk));
    });
    const mode = chosenScreen();
    const side = workerCount();
    /** @param {number} i */
    const ask = (i) => {
      /** @type {Uint8Array<ArrayBuffer>[]} */
      const parts = [];
      const part = (/** @type {number} */ done) => work.progress((i + done) / entries.length);
      // Settled either way, so that a cancelled PNG not yet waited for is
      // no uncaught rejection.
      return pngOf(entries[i].picture, 'png', mode, (p) => parts.push(p), part, work, i % side).then(
        (failure) => ({ failure, parts, error: null }),
        (/** @type {unknown} */ error) => ({ failure: null, parts, error }),
      );
    };
    // The PNGs asked for, in order; each leaves once it is in the ZIP.
    const asked = entries.slice(0, kZipAhead).map((_, i) => ask(i));
    let failed = 0;
    for (const [i, { name }] of entries.entries()) {
      if (work.cancelled()) throw new Cancelled('cancelled');
      work.say(`Making the ZIP: ${i} of ${entries.length} pictures`);
      const next = asked.shift();
      if (!next) break;
      const { failure, parts, error } = await next;
      if (error) throw error;
      if (i + kZipAhead < entries.length) asked.push(ask(i + kZipAhead));
      if (failure) {
        ++failed;
        continue;
      }
      const entry = new ZipPassThrough(unique(name));
      zip.add(entry);
      for (const p of parts) entry.push(p, false);
      entry.push(new Uint8Array(0), true);
    }
    zip.end();
    download(zipped.blob('application/zip'), 'vek-pictures.zip', 'application/zip');
    const left = pictures.filter((p) => !p.removed).length - entries.length + failed;
    setStatus(
      `${entries.length - failed} pictures in the ZIP${left ? `, ${left} not pictures vekconv converts` : ''}.`,
    );
  } catch (e) {
    setStatus(e instanceof Cancelled ? 'The ZIP was cancelled.' : `The ZIP failed: ${e}`);
  } finally {
    releasePngWorkers(1);
    work.end();
    element('download-zip', HTMLButtonElement).disabled = !pictures.some((p) => !p.removed);
  }
}

export function setUpExports() {
  $('download-png').addEventListener('click', () => {
    const picture = selectedPicture();
    if (picture) downloadPng(picture, 'png');
  });
  $('download-screen').addEventListener('click', () => {
    const picture = selectedPicture();
    if (picture) downloadPng(picture, 'screen');
  });
  $('download-zip').addEventListener('click', () => downloadZip());
}
