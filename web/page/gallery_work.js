// Work in the background: the viewer's verdict for each picture, and its
// thumbnail. What the gallery shows of each picture is made by the workers,
// the ones in sight first; where the browser runs no workers, by the page's
// own module, in slices short enough to keep the page answering. Reading
// many pictures, or a big one, shows its progress and a Cancel, which ends
// the workers (new ones take their place) and closes the pictures not read.
import { drawThumbnail, kThumbnailSize, removePictures, showFacts, showThumbnailPixels } from './gallery.js';
import { $, loadBytes, page, pageModule, pictures, releaseBytes, setStatus, timings } from './pictures.js';
import { viewing } from './screen_view.js';
import { beginWork } from './work.js';

/** @typedef {import('./pictures.js').Picture} Picture */
/** @typedef {import('./gallery_messages.js').WorkerReply} WorkerReply */

/** @type {Worker[] | null} */
let workers = null;
let workersPending = true; // until the workers are up, or known not to come
let working = false;
// A worker once for each picture it may be asked for beside those it is
// making: so it always has the next at hand and never waits for the page's
// thread, which is busy putting the answers into the gallery.
/** @type {Worker[]} */
const idle = [];
const kAskedAhead = 4;
// The pictures handed to the workers so far.
let handedToWorkers = 0;

// So much reading shows its progress: this many pictures, or this many bytes.
const kManyPictures = 100;
const kManyBytes = 16 * 1024 * 1024;
/**
 * The reading under way that shows its progress, and the pictures it reads.
 * @type {{ work: import('./work.js').Work, reads: Picture[] } | null}
 */
let reading = null;

/** @param {Picture} picture */
const unread = (picture) => !picture.facts && !picture.removed;

/** How far a picture's reading is, from 0 to 1. */
const readSoFar = (/** @type {Picture} */ picture) => (picture.facts || picture.removed ? 1 : picture.progress || 0);

// The reading's row: begun once the pictures to read are many or big,
// with the pictures that come meanwhile; ended once all are read.
function showReading() {
  const waiting = pictures.filter(unread);
  if (!reading) {
    const bytes = waiting.reduce((n, p) => n + p.file.size, 0);
    if (waiting.length < kManyPictures && bytes < kManyBytes) return;
    reading = { work: beginWork(''), reads: [] };
    reading.work.onCancel(cancelReading);
  }
  const known = new Set(reading.reads);
  reading.reads.push(...waiting.filter((p) => !known.has(p)));
  const { work, reads } = reading;
  const left = reads.filter(unread).length;
  if (left === 0) {
    work.end();
    reading = null;
    return;
  }
  work.say(
    reads.length === 1 ? `Reading ${reads[0].name}` : `Reading ${reads.length} pictures: ${reads.length - left} read`,
  );
  const size = (/** @type {Picture} */ p) => Math.max(1, p.file.size);
  work.progress(reads.reduce((n, p) => n + size(p) * readSoFar(p), 0) / reads.reduce((n, p) => n + size(p), 0));
}

// Cancel: the workers are ended at once and started afresh; what they had
// not read is taken out of the gallery.
function cancelReading() {
  if (!reading) return;
  const { work, reads } = reading;
  reading = null;
  work.end();
  const closed = reads.filter(unread);
  if (workers) {
    for (const worker of workers) worker.terminate();
    workers = null;
    workersPending = true;
    idle.length = 0;
    compiledWasm.then((compiled) =>
      bringUpWorkers(compiled ? startWorkers(compiled, workerCount()) : Promise.resolve(null)),
    );
  }
  handedToWorkers = pictures.length;
  removePictures(closed);
  setStatus(
    `Reading cancelled: ${reads.length - closed.length} of ${reads.length} pictures read, ${closed.length} closed.`,
  );
  allDescribed();
}

export function scheduleWork() {
  showReading();
  if (workers) {
    feedWorkers();
    return;
  }
  if (workersPending || working || !page.module) return;
  working = true;
  setTimeout(work, 0);
}

// The next picture a worker is to make: of those handed to it, one in
// sight first.
/** @param {Worker} worker */
function nextWaiting(worker) {
  let first = null;
  for (const picture of pictures) {
    if (picture.facts || picture.asked || picture.removed || picture.worker !== worker) continue;
    if (picture.inSight) return picture;
    if (!first) first = picture;
  }
  return first;
}

// The files are handed to the workers a batch at a time, each file to one
// worker, which makes that picture: a file cloned into a worker on its own
// costs the page a round trip through the browser, a whole list of them
// hardly more than one.
/** @param {Worker[]} all */
function handFilesToWorkers(all) {
  if (handedToWorkers === pictures.length) return;
  /** @type {import('./gallery_messages.js').HandedFile[][]} */
  const shares = all.map(() => []);
  for (const picture of pictures.slice(handedToWorkers)) {
    picture.worker = all[picture.id % all.length];
    shares[picture.id % all.length].push({ id: picture.id, file: picture.file, name: picture.name });
  }
  all.forEach((worker, i) => worker.postMessage({ files: shares[i] }));
  handedToWorkers = pictures.length;
}

function feedWorkers() {
  if (!workers) return;
  handFilesToWorkers(workers);
  for (let i = 0; i < idle.length;) {
    const picture = nextWaiting(idle[i]);
    if (!picture) {
      ++i;
      continue;
    }
    picture.asked = true;
    idle.splice(i, 1)[0].postMessage({ id: picture.id, size: kThumbnailSize });
  }
}

/**
 * @param {Worker} worker
 * @param {WorkerReply} reply
 */
function takeWorkerReply(worker, reply) {
  const picture = pictures[reply.id];
  if ('progress' in reply) {
    picture.progress = reply.progress;
    if (reading) showReading();
    return;
  }
  idle.push(worker);
  // A picture the module could not take is not asked for again.
  showFacts(picture, 'error' in reply ? { exitCode: -1, format: 0, rows: 0, message: reply.error } : reply.facts);
  if ('thumb' in reply && reply.thumb) showThumbnailPixels(picture, reply.thumb);
  feedWorkers();
  if (reading) showReading();
  allDescribed();
}

function allDescribed() {
  if (pictures.some((p) => !p.facts && !p.removed)) return;
  timings.described = performance.now() - timings.opened;
  // How many pictures the gallery holds, each with what it shows of it.
  document.body.dataset.described = String(pictures.filter((p) => !p.removed).length);
}

// The files are read a batch at a time, as each read is a round trip
// through the browser; the module then takes them one after the other.
async function work() {
  const waiting = pictures.filter((p) => !p.facts && !p.removed).slice(0, 64);
  await Promise.all(waiting.map(loadBytes));
  let started = performance.now();
  for (const picture of waiting) {
    if (viewing()) break;
    if (picture.removed) continue;
    showFacts(picture, pageModule().describe(picture.id, picture.name));
    drawThumbnail(picture);
    releaseBytes(picture);
    if (performance.now() - started > 12) {
      if (reading) showReading();
      await new Promise((resolve) => setTimeout(resolve, 0));
      started = performance.now();
    }
  }
  if (reading) showReading();
  working = false;
  if (!viewing() && pictures.some((p) => !p.facts && !p.removed)) scheduleWork();
  else if (!viewing()) allDescribed();
}

/**
 * Starts `count` workers, each with a module of its own: the page's module
 * script and compiled wasm, and the worker's script (web/page/worker.js,
 * bundled on its own into the page). Resolves to them once each has made
 * its module, or to null when the browser runs no workers here.
 * @param {WebAssembly.Module} compiled
 * @param {number} count
 * @returns {Promise<Worker[] | null>}
 */
async function startWorkers(compiled, count) {
  let url;
  try {
    const scripts = [$('vekshow-module').textContent || '', '\n', $('vekshow-worker').textContent || ''];
    url = URL.createObjectURL(new Blob(scripts, { type: 'text/javascript' }));
    /** @type {Worker[]} */
    const started = [];
    for (let i = 0; i < count; ++i) started.push(new Worker(url));
    await Promise.all(
      started.map(
        (worker) =>
          new Promise((resolve, reject) => {
            worker.onmessage = (e) => (e.data.ready ? resolve(undefined) : reject(new Error('no module')));
            worker.onerror = (e) => reject(e);
            /** @type {import('./gallery_messages.js').WorkerMessage} */
            const message = { wasm: compiled };
            worker.postMessage(message);
          }),
      ),
    );
    return started;
  } catch {
    return null;
  } finally {
    if (url) URL.revokeObjectURL(url);
  }
}

/** @type {Promise<WebAssembly.Module | null>} */
let compiledWasm = Promise.resolve(null);

/**
 * One more worker over the page's wasm (for work that may be cancelled by
 * ending it), or null where the browser runs none.
 * @returns {Promise<Worker | null>}
 */
export async function startWorker() {
  const compiled = await compiledWasm;
  const started = compiled ? await startWorkers(compiled, 1) : null;
  return started ? started[0] : null;
}

/**
 * Starts the workers beside the page over the page's wasm; until they are
 * there, the page's own module does the work.
 * @param {Uint8Array<ArrayBuffer>} binary
 */
export function startGalleryWork(binary) {
  compiledWasm = WebAssembly.compile(binary).catch(() => null);
  compiledWasm.then((compiled) =>
    bringUpWorkers(compiled ? startWorkers(compiled, workerCount()) : Promise.resolve(null)),
  );
}

// One for each core but the page's, and at least two: the page's thread
// mostly waits, and the gallery's answers come in while a worker goes on.
function workerCount() {
  return Math.max(2, Math.min(4, (navigator.hardwareConcurrency || 2) - 1));
}

/**
 * The gallery's workers, once they are up (none where the browser runs
 * none), take the pictures waiting.
 * @param {Promise<Worker[] | null>} starting
 */
function bringUpWorkers(starting) {
  starting
    .catch(() => null)
    .then((started) => {
      workersPending = false;
      for (const worker of started || []) worker.onmessage = (e) => takeWorkerReply(worker, e.data);
      for (let i = 0; i < kAskedAhead; ++i) idle.push(...(started || []));
      if (started) workers = started;
      scheduleWork();
    });
}
