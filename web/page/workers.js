// The gallery's work off the page's thread: each worker runs a module of
// its own (the same script and compiled wasm as the page's) and makes, for
// one picture after another, what the gallery shows of it: the viewer's
// verdict, the format and rows, and vekconv's thumbnail. A worker reads the
// file itself, a block at a time where the reader asks for one, so even a
// file of 100 MB costs the page no memory and no pause.

// A thumbnail's greys as a canvas's pixels: opaque, the same byte in red,
// green and blue. Made in the workers, so that the page's thread only puts
// them in place (and by the page itself where it runs no workers).
export function thumbnailPixels(image) {
  const rgba = new Uint8ClampedArray(image.width * image.height * 4);
  const words = new Uint32Array(rgba.buffer);
  for (let i = 0; i < words.length; ++i) words[i] = 0xff000000 | (image.data[i] * 0x010101);
  return { width: image.width, height: image.height, rgba };
}

// Runs inside a worker; it sees nothing of this file but its own body and
// thumbnailPixels.
function workerMain() {
  /* global VekshowModule, FileReaderSync */
  const reader = new FileReaderSync();
  // A small file is read whole at once; a big one a block at a time, as
  // the reader asks for them.
  const kWhole = 4 * 1024 * 1024;
  let file = null;
  let bytes = null;
  const side = {
    fileSize: () => file.size,
    copyAt(id, offset, view) {
      if (offset >= file.size) return 0;
      if (file.size <= kWhole) {
        if (!bytes) bytes = new Uint8Array(reader.readAsArrayBuffer(file));
        const part = bytes.subarray(offset, offset + view.length);
        view.set(part);
        return part.length;
      }
      const part = new Uint8Array(reader.readAsArrayBuffer(file.slice(offset, offset + view.length)));
      view.set(part);
      return part.length;
    },
    show() {}, hide() {}, text() {},
    takeEvent: () => null,
    awaitEvent: () => new Promise(() => {}),
  };
  let module = null;
  const withName = (name, call) => {
    const points = Array.from(name, (c) => c.codePointAt(0));
    const at = module._malloc(4 * points.length + 4);
    module.HEAPU32.set(points, at >> 2);
    try {
      return call(at, points.length);
    } finally {
      module._free(at);
    }
  };
  const describe = (name) => {
    const facts = module._malloc(24);
    withName(name, (at, length) => module._vekshow_describe_file(0, at, length, facts));
    const f = module.HEAPF64.subarray(facts >> 3, (facts >> 3) + 3);
    const textAt = module._vekshow_verdict_text() >> 2;
    const text = module.HEAPU32.subarray(textAt, textAt + module._vekshow_verdict_length());
    const result = { exitCode: f[0], format: f[1], rows: f[2], message: String.fromCodePoint(...text).trim() };
    module._free(facts);
    return result;
  };
  const thumbnail = (name, size) => {
    if (!withName(name, (at, length) => module._vekshow_make_output(0, 3, 0, size, at, length))) return null;
    const bytes = module._vekshow_output_bytes();
    const image = thumbnailPixels({
      width: module._vekshow_output_width(),
      height: module._vekshow_output_height(),
      data: module.HEAPU8.subarray(bytes, bytes + module._vekshow_output_length()),
    });
    module._vekshow_forget_output();
    return image;
  };
  // The files of the pictures, handed over once: id to file and name.
  const files = new Map();
  self.onmessage = async (event) => {
    const message = event.data;
    if (message.wasm) {
      module = await VekshowModule({
        page: side,
        instantiateWasm(imports, done) {
          WebAssembly.instantiate(message.wasm, imports).then((instance) => done(instance, message.wasm));
          return {};
        },
      });
      self.postMessage({ ready: true });
      return;
    }
    if (message.files) {
      for (const handed of message.files) files.set(handed.id, handed);
      return;
    }
    const handed = files.get(message.id);
    files.delete(message.id);
    file = handed.file;
    let reply;
    try {
      const facts = describe(handed.name);
      const thumb = facts.exitCode === 0 ? thumbnail(handed.name, message.size) : null;
      reply = { id: message.id, facts, thumb };
    } catch (e) {
      reply = { id: message.id, error: String(e) };
    }
    file = null;
    bytes = null;
    self.postMessage(reply, reply.thumb ? [reply.thumb.rgba.buffer] : []);
  };
}

// Starts `count` workers over the page's module script and its compiled
// wasm; resolves to them once each has made its module, or to null when
// the browser runs no workers here.
export async function startWorkers(moduleScript, compiled, count) {
  let url;
  try {
    const body = `\n${thumbnailPixels.toString()}\n(${workerMain.toString()})();\n`;
    url = URL.createObjectURL(new Blob([moduleScript, body], { type: 'text/javascript' }));
    const workers = [];
    for (let i = 0; i < count; ++i) workers.push(new Worker(url));
    await Promise.all(workers.map((worker) => new Promise((resolve, reject) => {
      worker.onmessage = (e) => (e.data.ready ? resolve() : reject(new Error('no module')));
      worker.onerror = (e) => reject(e);
      worker.postMessage({ wasm: compiled });
    })));
    return workers;
  } catch {
    return null;
  } finally {
    if (url) URL.revokeObjectURL(url);
  }
}
