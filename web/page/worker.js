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
// A small file is read whole at once; a big one a block at a time, as the
// reader asks for them.
const kWhole = 4 * 1024 * 1024;
/** @type {File | null} */
let file = null;
/** @type {Uint8Array | null} */
let bytes = null;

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
    if (handed.size <= kWhole) {
      if (!bytes) bytes = new Uint8Array(reader.readAsArrayBuffer(handed));
      const part = bytes.subarray(offset, offset + view.length);
      view.set(part);
      return part.length;
    }
    const part = new Uint8Array(reader.readAsArrayBuffer(handed.slice(offset, offset + view.length)));
    view.set(part);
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
  try {
    if (!module) throw new Error('no module');
    const facts = module.describe(kFile, handed.name);
    const thumb = facts.exitCode === 0 ? thumbnail(module, handed.name, message.size) : null;
    reply = { id: message.id, facts, thumb };
  } catch (e) {
    reply = { id: message.id, error: String(e) };
  }
  file = null;
  bytes = null;
  scope.postMessage(reply, 'thumb' in reply && reply.thumb ? [reply.thumb.rgba.buffer] : []);
};

/**
 * A PNG made and handed back a part at a time; the page ends the worker to
 * cancel it.
 * @param {import('./gallery_messages.js').PngAsked} asked
 */
function makeAskedPng(asked) {
  const { job } = asked;
  /** @param {import('./gallery_messages.js').PngReply} reply @param {Transferable[]} [moved] */
  const answer = (reply, moved = []) => scope.postMessage(reply, moved);
  file = asked.file;
  try {
    if (!module) throw new Error('no module');
    const choice = { mode: module.screenModes[asked.mode] };
    const failed = makePng(
      module,
      { file: kFile, name: asked.name, output: asked.output, choice },
      (part) => answer({ job, part }, [part.buffer]),
      (progress) => answer({ job, progress }),
    );
    answer(failed ? { job, done: true, failure: failed.failure } : { job, done: true });
  } catch (e) {
    answer({ job, done: true, failure: String(e) });
  } finally {
    file = null;
    bytes = null;
  }
}
