// The PNGs of Download PNG, Download screen PNG and the ZIP, made in a
// worker of their own (a ZIP's in several side by side) a part at a time,
// so the page never waits for them; their work's Cancel ends the workers. Where the browser runs no workers,
// the page's own module makes them.
import { startWorker } from './gallery_work.js';
import { makePng } from './png_stream.js';
import { loadBytes, pageModule, releaseBytes } from './pictures.js';
import { Cancelled } from './work.js';

/** @typedef {import('./pictures.js').Picture} Picture */
/** @typedef {import('./gallery_messages.js').PngReply} PngReply */

// The workers, each started once for all who ask for it at the same
// time: the first makes Download PNG's; a ZIP spreads its PNGs over more.
/** @type {Promise<Worker | null>[]} */
const lanes = [];
let jobs = 0;
/** @type {Map<number, (reply: PngReply) => void>} */
const listeners = new Map();
// The jobs the workers have yet to finish (a ZIP asks for several at
// once), each with what gives it up.
/** @type {Map<number, () => void>} */
const unfinished = new Map();

// Cancel ends the workers, and with them every job they had: the next PNG
// starts them afresh.
function endWorkers() {
  releasePngWorkers(0);
  for (const giveUp of unfinished.values()) giveUp();
  unfinished.clear();
}

/**
 * Ends the workers from lane `kept` on (the ZIP's, once it is made).
 * @param {number} kept
 */
export function releasePngWorkers(kept) {
  for (const lane of lanes.splice(kept)) if (lane) lane.then((made) => made?.terminate());
}

/** @param {number} lane */
function pngWorker(lane) {
  lanes[lane] ??= startWorker().then((made) => {
    if (made) {
      made.onmessage = (e) => {
        const reply = /** @type {PngReply} */ (e.data);
        listeners.get(reply.job)?.(reply);
      };
    }
    return made;
  });
  return lanes[lane];
}

/**
 * An output of `picture` as PNG, its parts handed to `onPart` in order.
 * Rejects with Cancelled when `work` is cancelled.
 * @param {Picture} picture
 * @param {import('./module_seam.js').OutputName} output
 * @param {import('./module_seam.js').ScreenMode} mode
 * @param {(part: Uint8Array<ArrayBuffer>) => void} onPart
 * @param {(done: number) => void} onProgress
 * @param {import('./work.js').Work} work
 * @param {number} [lane] which worker makes it
 * @returns {Promise<string | null>} the failure's words, or null
 */
export async function pngOf(picture, output, mode, onPart, onProgress, work, lane = 0) {
  const made = await pngWorker(lane);
  if (!made) {
    await loadBytes(picture);
    await pageModule().idle();
    const job = { file: picture.id, name: picture.name, output, choice: { mode } };
    const failed = makePng(pageModule(), job, onPart, onProgress);
    releaseBytes(picture);
    return failed ? failed.failure : null;
  }
  const job = ++jobs;
  return new Promise((resolve, reject) => {
    if (work.cancelled()) {
      reject(new Cancelled('cancelled'));
      return;
    }
    unfinished.set(job, () => {
      listeners.delete(job);
      reject(new Cancelled('cancelled'));
    });
    work.onCancel(endWorkers);
    listeners.set(job, (reply) => {
      if ('progress' in reply) {
        onProgress(reply.progress);
        return;
      }
      for (const part of reply.parts) onPart(part);
      if (reply.done) {
        listeners.delete(job);
        unfinished.delete(job);
        if (unfinished.size === 0) work.onCancel(null);
        resolve(reply.failure ?? null);
      }
    });
    /** @type {import('./gallery_messages.js').WorkerMessage} */
    const message = { png: { job, file: picture.file, name: picture.name, output, mode: mode.number } };
    made.postMessage(message);
  });
}

/**
 * Parts gathered into a Blob as they come: folded in now and then, so
 * that the browser may keep them where it keeps Blobs rather than in the
 * page's memory.
 */
export class BlobParts {
  constructor() {
    /** @type {BlobPart[]} */
    this.parts = [];
    this.pending = 0;
  }

  /** @param {Uint8Array<ArrayBuffer>} part */
  add(part) {
    this.parts.push(part);
    this.pending += part.length;
    if (this.pending > 32 * 1024 * 1024) {
      this.parts = [new Blob(this.parts)];
      this.pending = 0;
    }
  }

  /** @param {string} type */
  blob(type) {
    return new Blob(this.parts, { type });
  }
}
