// Big work with its progress and a Cancel: the PNGs of Download PNG,
// Download screen PNG and the ZIP are made in a worker of their own, a part
// at a time, so the page never waits for them; Cancel ends that worker.
// Where the browser runs no workers, the page's own module makes them.
import { startWorker } from './gallery_work.js';
import { makePng } from './png_stream.js';
import { $, element, loadBytes, pageModule, releaseBytes } from './pictures.js';

/** @typedef {import('./pictures.js').Picture} Picture */
/** @typedef {import('./gallery_messages.js').PngReply} PngReply */

/** The work under way: its Cancel. */
const current = { cancel: /** @type {(() => void) | null} */ (null) };

/** @type {Worker | null} */
let worker = null;
let jobs = 0;
/** @type {Map<number, (reply: PngReply) => void>} */
const listeners = new Map();

/** Cancelled work ends with this. */
export class Cancelled extends Error {}

async function pngWorker() {
  if (!worker) {
    worker = await startWorker();
    if (worker) {
      worker.onmessage = (e) => {
        const reply = /** @type {PngReply} */ (e.data);
        listeners.get(reply.job)?.(reply);
      };
    }
  }
  return worker;
}

/**
 * Shows the work under way: what it is, how far it is, its Cancel; the
 * buttons in `busy` are disabled until it ends.
 * @param {string} what
 * @param {HTMLButtonElement[]} busy
 */
export function beginWork(what, busy) {
  $('work').hidden = false;
  $('work-what').textContent = what;
  const bar = element('work-progress', HTMLProgressElement);
  bar.value = 0;
  for (const button of busy) button.disabled = true;
  return {
    /** @param {number} done from 0 to 1 */
    progress(done) {
      bar.value = done;
    },
    end() {
      $('work').hidden = true;
      current.cancel = null;
      for (const button of busy) button.disabled = false;
    },
  };
}

/**
 * An output of `picture` as PNG, its parts handed to `onPart` in order.
 * Rejects with Cancelled when the work is cancelled.
 * @param {Picture} picture
 * @param {import('./module_seam.js').OutputName} output
 * @param {import('./module_seam.js').ScreenMode} mode
 * @param {(part: Uint8Array<ArrayBuffer>) => void} onPart
 * @param {(done: number) => void} onProgress
 * @returns {Promise<string | null>} the failure's words, or null
 */
export async function pngOf(picture, output, mode, onPart, onProgress) {
  const made = await pngWorker();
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
    current.cancel = () => {
      listeners.delete(job);
      made.terminate();
      worker = null;
      reject(new Cancelled('cancelled'));
    };
    listeners.set(job, (reply) => {
      if ('part' in reply) onPart(reply.part);
      else if ('progress' in reply) onProgress(reply.progress);
      else {
        listeners.delete(job);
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

/** @param {() => void} cancel what Cancel does for the work under way */
export function onCancel(cancel) {
  current.cancel = cancel;
}

export function setUpWork() {
  $('work-cancel').addEventListener('click', () => current.cancel?.());
}
