// What the page's parts share: the pictures handed in, the module once it
// is made, the gallery item last focused, when things happened, and the
// few ways to the document that every part uses.

/** @typedef {import('./module_seam.js').Facts} Facts */
/** @typedef {import('./module_seam.js').PageModule} PageModule */

/**
 * A file handed in. Its number in the module is its place in `pictures`.
 * @typedef {object} Picture
 * @property {number} id
 * @property {File} file
 * @property {string} name the file's own name
 * @property {string} path the folders it was handed in with, and its name
 * @property {string} [shown] a member of an archive: the report's name for it (ARCHIVE:MEMBER)
 * @property {Uint8Array | null} bytes the file's bytes while the page's module reads it
 * @property {import('./file_slices.js').FileSlices | null} [slices] the file read a slice at a time, in the screen's run
 * @property {HTMLButtonElement} button its gallery item
 * @property {Facts} [facts] what the viewer says of it, once known
 * @property {boolean} [asked] a worker was asked for its facts
 * @property {number} [progress] how far a worker has read it, from 0 to 1
 * @property {number} [size] the file's size, once asked (each time costs a question to the browser)
 * @property {Worker} [worker] the worker it is handed to
 * @property {boolean} [removed] taken out of the gallery
 */

/** @type {Picture[]} */
export const pictures = [];

/**
 * The module, once made; the gallery item last focused (-1: none).
 * @type {{ module: PageModule | null, current: number }}
 */
export const page = { module: null, current: -1 };

// When things happened, for the benchmark (bench/web-bench.mjs).
export const timings = { opened: 0, firstShown: 0, described: 0, screenAsked: 0, screenDrawn: 0, ready: 0 };

/** The picture of the gallery item last focused, the one the selected picture's buttons act on. */
export function selectedPicture() {
  return page.current >= 0 ? pictures[page.current] : null;
}

/**
 * The page's element of that id.
 * @param {string} id
 * @returns {HTMLElement}
 */
export function $(id) {
  const found = document.getElementById(id);
  if (!found) throw new Error(`the page has no #${id}`);
  return found;
}

/**
 * The page's element of that id, of the kind it must be.
 * @template {HTMLElement} T
 * @param {string} id
 * @param {new () => T} kind
 * @returns {T}
 */
export function element(id, kind) {
  const found = $(id);
  if (!(found instanceof kind)) throw new Error(`#${id} is no ${kind.name}`);
  return found;
}

/** @param {string} text */
export function setStatus(text) {
  $('status').textContent = text;
}

/** @param {Picture} picture */
export async function loadBytes(picture) {
  if (!picture.bytes) picture.bytes = new Uint8Array(await picture.file.arrayBuffer());
}

// Big files are read again when needed rather than kept.
/** @param {Picture} picture */
export function releaseBytes(picture) {
  if (picture.bytes && picture.bytes.length > 16 * 1024 * 1024) picture.bytes = null;
}

/**
 * The module; what needs it before it is made fails.
 * @returns {PageModule}
 */
export function pageModule() {
  if (!page.module) throw new Error('the module is not made yet');
  return page.module;
}
