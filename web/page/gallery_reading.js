// What the gallery has yet to read, and, once that is much (many pictures,
// or big ones), a row of the work under way that shows how far the reading
// is, with its Cancel (gallery_work.js ends its workers then). Kept by
// counts, so that a folder of thousands costs the page no more for each
// picture read than for the first.
import { pictures } from './pictures.js';
import { beginWork } from './work.js';

/** @typedef {import('./pictures.js').Picture} Picture */

// So much reading shows its progress: this many pictures, or this many bytes.
const kManyPictures = 100;
const kManyBytes = 16 * 1024 * 1024;

/**
 * The pictures not read yet, in the order they came.
 * @type {Set<Picture>}
 */
export const waiting = new Set();
let takenIn = 0;

/**
 * The reading that shows its progress: the pictures it reads, and how many
 * are left.
 * @type {{ work: import('./work.js').Work, reads: Set<Picture>, left: number } | null}
 */
let reading = null;
let shownAt = 0;
let later = 0;

/**
 * Takes in the pictures opened since the last look and forgets those
 * removed; the reading's row begins once there is much to read.
 * @param {() => void} onCancel
 */
export function takeInPictures(onCancel) {
  for (; takenIn < pictures.length; ++takenIn) {
    const picture = pictures[takenIn];
    if (!picture.facts && !picture.removed) waiting.add(picture);
  }
  for (const picture of waiting) if (picture.removed) pictureRead(picture);
  if (!reading) {
    // A file's size costs the page a question to the browser: only a few
    // are asked, once.
    if (waiting.size < kManyPictures) {
      let bytes = 0;
      for (const picture of waiting) bytes += picture.size ??= picture.file.size;
      if (bytes < kManyBytes) return;
    }
    reading = { work: beginWork(''), reads: new Set(), left: 0 };
    reading.work.onCancel(onCancel);
  }
  for (const picture of waiting) {
    if (reading.reads.has(picture)) continue;
    reading.reads.add(picture);
    ++reading.left;
  }
  showProgress();
}

/**
 * A picture is read, or was removed before.
 * @param {Picture} picture
 */
export function pictureRead(picture) {
  if (!waiting.delete(picture)) return;
  if (reading?.reads.has(picture)) --reading.left;
  showProgress();
}

/**
 * How far a worker has read a picture.
 * @param {Picture} picture
 * @param {number} done from 0 to 1
 */
export function pictureProgress(picture, done) {
  picture.progress = done;
  showProgress();
}

// The row, told at most every 100 ms; it ends once all are read. Each
// picture counts alike, the one a worker has in hand by how far it is.
function showProgress() {
  if (!reading) return;
  if (reading.left === 0) {
    endReading();
    return;
  }
  if (performance.now() - shownAt < 100) {
    if (!later) {
      later = window.setTimeout(() => {
        later = 0;
        showProgress();
      }, 100);
    }
    return;
  }
  shownAt = performance.now();
  const { work, reads, left } = reading;
  let partly = 0;
  for (const picture of waiting) if (picture.progress && reads.has(picture)) partly += picture.progress;
  work.progress((reads.size - left + partly) / reads.size);
  const [first] = reads;
  work.say(reads.size === 1 ? `Reading ${first.name}` : `Reading ${reads.size} pictures: ${reads.size - left} read`);
}

/**
 * Ends the reading's row.
 * @returns {Picture[]} the pictures it was to read
 */
export function endReading() {
  if (!reading) return [];
  const { work, reads } = reading;
  reading = null;
  work.end();
  return [...reads];
}
