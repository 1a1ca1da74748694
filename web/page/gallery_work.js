// Work in the background: the viewer's verdict for each picture, and its
// thumbnail. What the gallery shows of each picture is made by the workers,
// the ones in sight first; where the browser runs no workers, by the page's
// own module, in slices short enough to keep the page answering. Reading
// much shows its progress (gallery_reading.js); its Cancel ends the
// workers (new ones take their place) and closes the pictures not read.
import {
  drawThumbnail,
  inSight,
  kThumbnailSize,
  removePictures,
  showFacts,
  showItemsNow,
  showThumbnailPixels,
} from './gallery.js';
import { endReading, pictureProgress, pictureRead, takeInPictures, waiting } from './gallery_reading.js';
import { $, loadBytes, page, pageModule, pictures, releaseBytes, setStatus, timings } from './pictures.js';
import { viewing } from './screen_view.js';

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
// The pictures handed to the workers so far, and each worker's, in order,
// with the first it may still be asked for.
let handedToWorkers = 0;
/** @type {Map<Worker, { handed: Picture[], next: number }>} */
const queues = new Map();

/** @param {Picture} picture */
const unread = (picture) => !picture.facts && !picture.removed;

// Cancel: the workers are ended at once and started afresh; what they had
// not read is taken out of the gallery.
function cancelReading() {
  const reads = endReading();
  const closed = reads.filter(unread);
  if (workers) {
    for (const worker of workers) worker.terminate();
    workers = null;
    workersPending = true;
    idle.length = 0;
    queues.clear();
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
  takeInPictures(cancelReading);
  if (workers) {
    feedWorkers();
    return;
  }
  if (workersPending || working || !page.module) return;
  working = true;
  setTimeout(work, 0);
}

// Removed pictures are no longer waited for.
document.addEventListener('vekshow-added', () => {
  takeInPictures(cancelReading);
  allDescribed();
});

// The next picture a worker is to make: of those handed to it, one in
// sight first.
/** @param {Worker} worker */
function nextWaiting(worker) {
  const waits = (/** @type {Picture} */ p) => unread(p) && !p.asked && p.worker === worker;
  for (const picture of inSight) if (waits(picture)) return picture;
  const queue = queues.get(worker);
  if (!queue) return null;
  while (queue.next < queue.handed.length && !waits(queue.handed[queue.next])) ++queue.next;
  return queue.handed[queue.next] || null;
}

// The files are handed to the workers a batch at a time, each file to one
// worker, which makes that picture: a file cloned into a worker on its own
// costs the page a round trip through the browser, a whole list of them
// hardly more than one. Yet each file costs the page's thread a quarter of
// a millisecond: a folder of thousands goes over a batch at a time, the
// items in sight ahead of their turn.
const kHandedAtOnce = 100;
/**
 * @param {Worker[]} all
 * @param {Picture[]} batch
 */
function handFilesToWorkers(all, batch) {
  /** @type {import('./gallery_messages.js').HandedFile[][]} */
  const shares = all.map(() => []);
  for (const picture of batch) {
    if (picture.removed || picture.worker) continue;
    const worker = all[picture.id % all.length];
    picture.worker = worker;
    shares[picture.id % all.length].push({ id: picture.id, file: picture.file, name: picture.name });
    const queue = queues.get(worker) || { handed: [], next: 0 };
    queue.handed.push(picture);
    queues.set(worker, queue);
  }
  all.forEach((worker, i) => {
    if (shares[i].length > 0) worker.postMessage({ files: shares[i] });
  });
}

// The next batch of files goes over only once a worker has nothing else
// to be asked for.
function feedWorkers() {
  if (!workers) return;
  const sightUnhanded = [...inSight].filter((p) => !p.worker);
  if (sightUnhanded.length > 0) handFilesToWorkers(workers, sightUnhanded);
  for (let i = 0; i < idle.length;) {
    const picture = nextWaiting(idle[i]);
    if (picture) {
      picture.asked = true;
      idle.splice(i, 1)[0].postMessage({ id: picture.id, size: kThumbnailSize });
    } else if (handedToWorkers < pictures.length) {
      // Nothing handed to this one is waiting: the next batch.
      handFilesToWorkers(workers, pictures.slice(handedToWorkers, handedToWorkers + kHandedAtOnce));
      handedToWorkers = Math.min(pictures.length, handedToWorkers + kHandedAtOnce);
    } else {
      ++i;
    }
  }
}

/**
 * @param {Worker} worker
 * @param {WorkerReply} reply
 */
function takeWorkerReply(worker, reply) {
  const picture = pictures[reply.id];
  if ('progress' in reply) {
    pictureProgress(picture, reply.progress);
    return;
  }
  idle.push(worker);
  // A picture the module could not take is not asked for again.
  showFacts(picture, 'error' in reply ? { exitCode: -1, format: 0, rows: 0, message: reply.error } : reply.facts);
  if ('thumb' in reply && reply.thumb) showThumbnailPixels(picture, reply.thumb);
  pictureRead(picture);
  feedWorkers();
  allDescribed();
}

function allDescribed() {
  if (waiting.size > 0) return;
  showItemsNow();
  timings.described = performance.now() - timings.opened;
  // How many pictures the gallery holds, each with what it shows of it.
  document.body.dataset.described = String(pictures.filter((p) => !p.removed).length);
}

// The files are read a batch at a time, as each read is a round trip
// through the browser; the module then takes them one after the other.
async function work() {
  const batch = [...waiting].slice(0, 64);
  await Promise.all(batch.map(loadBytes));
  let started = performance.now();
  for (const picture of batch) {
    if (viewing()) break;
    if (picture.removed) continue;
    showFacts(picture, pageModule().describe(picture.id, picture.name));
    drawThumbnail(picture);
    releaseBytes(picture);
    pictureRead(picture);
    if (performance.now() - started > 12) {
      await new Promise((resolve) => setTimeout(resolve, 0));
      started = performance.now();
    }
  }
  working = false;
  if (!viewing() && waiting.size > 0) scheduleWork();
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
export function workerCount() {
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
