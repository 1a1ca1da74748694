// The exports, by vekconv's own code in the module: a picture as PNG, its
// screen as PNG, and every picture as PNG in one ZIP, the paths mirrored as
// vekconv -o mirrors its inputs.
import { Zip, ZipPassThrough } from 'fflate';
import { encode as encodePng } from 'fast-png';
import { $, loadBytes, pageModule, pictures, releaseBytes, selectedPicture, setStatus } from './pictures.js';
import { chosenScreen } from './screen_view.js';

/** @typedef {import('./module_seam.js').PackedImage} PackedImage */
/** @typedef {import('./module_seam.js').OutputName} OutputName */
/** @typedef {import('./pictures.js').Picture} Picture */

/**
 * The name of an output made of a file at `path`: in the same folder, named
 * as vekconv names its outputs.
 * @param {string} path
 * @param {OutputName} output
 */
export function outputPath(path, output) {
  const slash = path.lastIndexOf('/');
  return path.slice(0, slash + 1) + pageModule().outputName(path.slice(slash + 1), output);
}

/**
 * Saves `bytes` as the browser saves a download.
 * @param {BlobPart} bytes
 * @param {string} name
 * @param {string} type
 */
export function download(bytes, name, type) {
  const url = URL.createObjectURL(new Blob([bytes], { type }));
  const a = document.createElement('a');
  a.href = url;
  a.download = name;
  document.body.append(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), 60000);
}

/** @param {PackedImage} image */
function pngOf(image) {
  // fast-png's bytes are its own, never shared memory.
  return /** @type {Uint8Array<ArrayBuffer>} */ (
    encodePng({
      width: image.width,
      height: image.height,
      data: image.data,
      depth: /** @type {import('fast-png').BitDepth} */ (image.depth),
      channels: 1,
      palette: image.palette,
    })
  );
}

/**
 * The picture as vekconv converts it, or its screen as vekconv --screen
 * makes it on the chosen mode.
 * @param {Picture} picture
 * @param {'png' | 'screen'} output
 */
async function downloadPng(picture, output) {
  await loadBytes(picture);
  const mode = chosenScreen();
  const image = pageModule().makeOutput(picture.id, picture.name, output, { mode });
  releaseBytes(picture);
  if ('failure' in image) {
    setStatus(`${picture.name}: ${image.failure}`);
    return;
  }
  // The screen's name tells its mode, beside the picture's own PNG.
  const name = outputPath(output === 'screen' ? `${picture.name}-${mode.name}` : picture.name, 'png');
  download(pngOf(image), name, 'image/png');
  setStatus(`${picture.name}: saved as PNG.`);
}

// Every picture as PNG in one ZIP, each made, encoded and added in turn.
// While the viewer waits for a key, the module takes no call: the ZIP
// waits with it.
async function downloadZip() {
  /** @type {BlobPart[]} */
  const parts = [];
  let failed = 0;
  const done = new Promise((resolve, reject) => {
    const zip = new Zip((error, chunk, final) => {
      if (error) reject(error);
      parts.push(/** @type {Uint8Array<ArrayBuffer>} */ (chunk));
      if (final) resolve(undefined);
    });
    (async () => {
      for (const picture of pictures) {
        await loadBytes(picture);
        await pageModule().idle();
        const image = pageModule().makeOutput(picture.id, picture.name, 'png');
        releaseBytes(picture);
        if ('failure' in image) {
          ++failed;
          continue;
        }
        const entry = new ZipPassThrough(outputPath(picture.path, 'png'));
        zip.add(entry);
        entry.push(pngOf(image), true);
        await new Promise((r) => setTimeout(r, 0));
      }
      zip.end();
    })().catch(reject);
  });
  await done;
  download(new Blob(parts, { type: 'application/zip' }), 'vek-pictures.zip', 'application/zip');
  setStatus(`${pictures.length - failed} pictures in the ZIP${failed ? `, ${failed} not pictures` : ''}.`);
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
