// A gallery worker (gallery_work.js starts them): a module of its own,
// over the page's compiled wasm, makes for one picture after another what
// the gallery shows of it: the viewer's verdict, the format and rows, and
// vekconv's thumbnail. It reads the file itself, a block at a time where
// the reader asks for one, so even a file of 100 MB costs the page no
// memory and no pause. Bundled on its own, behind the module's script.
import { loadModule } from './module_seam.js';
import { thumbnailPixels } from './gallery_messages.js';
import { makePng } from './png_stream.js';
import { runSurvey } from './survey_worker.js';
import { readZip } from './zip_worker.js';

/** @typedef {import('./module_seam.js').PageModule} PageModule */
/** @typedef {import('./gallery_messages.js').HandedFile} HandedFile */
/** @typedef {import('./gallery_messages.js').WorkerMessage} WorkerMessage */
/** @typedef {import('./gallery_messages.js').WorkerReply} WorkerReply */

const scope = /** @type {DedicatedWorkerGlobalScope} */ (/** @type {unknown} */ (self));
const reader = new FileReaderSync();
// A file is read 4 MiB at a time (a small one whole), whatever the reader
// asks for: each read of the browser's costs far more than its bytes.
const kWindow = 4 * 1024 * 1024;
/** @type {File | null} */
let file = null;
// The part of the file read last, and where in the file it begins.
/** @type {Uint8Array | null} */
let bytes = null;
let bytesAt = 0;

// How far the work in hand has read its file, told to the page now and
// then. Each work reads its file about twice (the verdict, then the
// thumbnail; a PNG's rows counted, then made): twice its size is the whole.
/** @type {{ tell: ((done: number) => void) | null, read: number, told: number }} */
const reading = { tell: null, read: 0, told: 0 };

/** @param {((done: number) => void) | null} tell */
function startReading(tell) {
  Object.assign(reading, { tell, read: 0, told: performance.now() });
}

/**
 * @param {number} count bytes just read
 * @param {number} size the file's
 */
function noteRead(count, size) {
  reading.read += count;
  if (!reading.tell || performance.now() - reading.told < 100) return;
  reading.told = performance.now();
  reading.tell(Math.min(1, reading.read / (2 * Math.max(1, size))));
}

/** @returns {File} */
function fileInHand() {
  if (!file) throw new Error('the module asked for a file while none was in hand');
  return file;
}

/** @type {import('./module_seam.js').PageSide} */
const side = {
  fileSize: () => fileInHand().size,
  copyAt(_file, offset, view) {
    const handed = fileInHand();
    if (offset >= handed.size) return 0;
    const wanted = Math.min(offset + view.length, handed.size);
    if (!bytes || offset < bytesAt || wanted > bytesAt + bytes.length) {
      // A small file is read whole, once.
      const whole = handed.size <= kWindow;
      bytesAt = whole ? 0 : offset;
      const end = Math.max(bytesAt + kWindow, offset + view.length);
      bytes = new Uint8Array(reader.readAsArrayBuffer(whole ? handed : handed.slice(bytesAt, end)));
    }
    const part = bytes.subarray(offset - bytesAt, offset - bytesAt + view.length);
    view.set(part);
    if (handed.size > kWindow) noteRead(part.length, handed.size);
    return part.length;
  },
  show() {},
  hide() {},
  name() {},
  write() {},
  clear() {},
  writeOutput() {},
  takeEvent: () => null,
  awaitEvent: () => new Promise(() => {}),
};

// The worker's own file is always the module's file 0.
const kFile = 0;

/**
 * @param {PageModule} module
 * @param {string} name
 * @param {number} size
 */
function thumbnail(module, name, size) {
  const image = module.makeOutput(kFile, name, 'thumbnail', { size });
  return 'failure' in image ? null : thumbnailPixels(image);
}

/** @type {PageModule | null} */
let module = null;
// The files of the pictures, handed over once: id to file and name.
/** @type {Map<number, HandedFile>} */
const files = new Map();

/** @param {MessageEvent} event */
scope.onmessage = async (event) => {
  const message = /** @type {WorkerMessage} */ (event.data);
  if ('wasm' in message) {
    module = await loadModule(side, message.wasm);
    scope.postMessage({ ready: true });
    return;
  }
  if ('files' in message) {
    for (const handed of message.files) files.set(handed.id, handed);
    return;
  }
  if ('png' in message) {
    makeAskedPng(message.png);
    return;
  }
  if ('survey' in message || 'zip' in message) {
    if (!module) throw new Error('no module');
    /** @param {File | null} handed */
    const hold = (handed) => ((file = handed), (bytes = null));
    if ('survey' in message)
      runSurvey(module, message.survey, kFile, hold, (reply, moved) => scope.postMessage(reply, moved || []));
    else
      readZip(
        module,
        message.zip,
        (reply) => scope.postMessage(reply),
        (blob) => reader.readAsArrayBuffer(blob),
      );
    return;
  }
  const handed = /** @type {HandedFile} */ (files.get(message.id));
  files.delete(message.id);
  file = handed.file;
  /** @type {WorkerReply} */
  let reply;
  startReading((progress) => scope.postMessage({ id: message.id, progress }));
  try {
    if (!module) throw new Error('no module');
    const facts = module.describe(kFile, handed.name);
    const thumb = facts.exitCode === 0 ? thumbnail(module, handed.name, message.size) : null;
    reply = { id: message.id, facts, thumb };
  } catch (e) {
    reply = { id: message.id, error: String(e) };
  }
  startReading(null);
  file = null;
  bytes = null;
  scope.postMessage(reply, 'thumb' in reply && reply.thumb ? [reply.thumb.rgba.buffer] : []);
};

/**
 * A PNG made and handed back a part at a time (the parts of a mebibyte or
 * so in one message: a small PNG in one); the page ends the worker to
 * cancel it.
 * @param {import('./gallery_messages.js').PngAsked} asked
 */
function makeAskedPng(asked) {
  const { job } = asked;
  /** @type {Uint8Array<ArrayBuffer>[]} */
  let held = [];
  let heldBytes = 0;
  /** @param {{ done?: true, failure?: string }} [end] */
  const handOver = (end = {}) => {
    scope.postMessage(
      { job, parts: held, ...end },
      held.map((part) => part.buffer),
    );
    held = [];
    heldBytes = 0;
  };
  file = asked.file;
  // Its progress by the bytes read: the rows are counted first, and that
  // reading is half of the work.
  startReading((progress) => scope.postMessage({ job, progress }));
  try {
    if (!module) throw new Error('no module');
    const choice = { mode: module.screenModes[asked.mode] };
    const failed = makePng(
      module,
      { file: kFile, name: asked.name, output: asked.output, choice },
      (part) => {
        held.push(part);
        heldBytes += part.length;
        if (heldBytes >= 1 << 20) handOver();
      },
      () => {},
    );
    handOver(failed ? { done: true, failure: failed.failure } : { done: true });
  } catch (e) {
    held = [];
    handOver({ done: true, failure: String(e) });
  } finally {
    startReading(null);
    file = null;
    bytes = null;
  }
}
