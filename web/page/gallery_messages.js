// What the page and its gallery workers (worker.js) hand each other: the
// messages, and the thumbnails' pixels, which the workers make so that the
// page's thread only puts them in place (and the page itself where it runs
// no workers).

/** @typedef {import('./module_seam.js').Facts} Facts */

/**
 * A thumbnail as a canvas's pixels.
 * @typedef {{ width: number, height: number, rgba: Uint8ClampedArray<ArrayBuffer> }} ThumbnailPixels
 */

/**
 * A file handed to a worker, by the page's number for it.
 * @typedef {{ id: number, file: File, name: string }} HandedFile
 */

/**
 * A PNG for a worker to make of a file: an output of vekconv's table, the
 * screen in the mode of that number; `job` numbers the answers.
 * @typedef {{ job: number, file: File, name: string, output: import('./module_seam.js').OutputName, mode: number }} PngAsked
 */

/**
 * What the page tells a worker: the compiled wasm once, the files handed
 * to it, and which picture to make, at what thumbnail size; or a PNG; or
 * the report or sheet of the gallery (survey_worker.js), or the members of
 * an archive (zip_worker.js).
 * @typedef {{ wasm: WebAssembly.Module } | { files: HandedFile[] } | { id: number, size: number } | { png: PngAsked } | { survey: import('./survey_worker.js').SurveyAsked } | { zip: import('./zip_worker.js').ZipAsked }} WorkerMessage
 */

/**
 * A worker's answers while it makes a PNG: its parts in order, a few at a
 * time, the last with its end (and the failure's words where it failed);
 * and how far it is.
 * @typedef {{ job: number, parts: Uint8Array<ArrayBuffer>[], done?: true, failure?: string } | { job: number, progress: number }} PngReply
 */

/**
 * A worker's answer for a picture: its facts and, where the viewer shows
 * it, its thumbnail; or why the module could not take it. Before it, now
 * and then, how far it has read the picture (0 to 1). (Its first message
 * is { ready: true }, once its module is made.)
 * @typedef {{ id: number, facts: Facts, thumb: ThumbnailPixels | null } | { id: number, error: string } | { id: number, progress: number }} WorkerReply
 */

/**
 * A thumbnail's greys as a canvas's pixels: opaque, the same byte in red,
 * green and blue.
 * @param {{ width: number, height: number, data: Uint8Array }} image vekconv's thumbnail, in 8-bit grey
 * @returns {ThumbnailPixels}
 */
export function thumbnailPixels(image) {
  const rgba = new Uint8ClampedArray(image.width * image.height * 4);
  const words = new Uint32Array(rgba.buffer);
  for (let i = 0; i < words.length; ++i) words[i] = 0xff000000 | (image.data[i] * 0x010101);
  return { width: image.width, height: image.height, rgba };
}
