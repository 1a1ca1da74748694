// The page: opening pictures, the gallery, the viewer's screen, the whole
// picture, and (through vekconv's own code in the module) the exports and
// the import. Everything the viewer decides is decided in the module; this
// script only hands files in and shows what comes out.
/* global VekshowModule */
import { Zip, ZipPassThrough } from 'fflate';
import { encode as encodePng } from 'fast-png';
import { startWorkers, thumbnailPixels } from './workers.js';

const $ = (id) => document.getElementById(id);

// The screens the viewer can be shown on: vekconv's table of screen modes,
// as the module has it (their names, adapters and colours), with words for
// the page's choice.
const kScreenWords = { vga: 'VGA 640×480', ega: 'EGA 640×350', ega64: 'EGA 640×200', egamono: 'EGA monochrome 640×350' };
let screens = [];
// vekconv's outputs, by their place in its table.
const kTargetPng = 0;
const kTargetVek = 2;
const kTargetThumbnail = 3;
const kTargetScreen = 4;
const kThumbnailSize = 128;

const pictures = [];  // { id, file, name, path, bytes, facts, button }
let module = null;
let current = -1;     // the gallery item last focused
let viewing = false;  // the viewer runs (and may wait for a key)
// When things happened, for the benchmark (bench/web-bench.mjs).
const timings = { opened: 0, described: 0, screenAsked: 0, screenDrawn: 0 };

// ---- The module's side of the page (Module.page) -------------------------

const keyQueue = [];
let keyWaiter = null;

function queueEvent(event) {
  keyQueue.push(event);
  if (keyWaiter) {
    const wake = keyWaiter;
    keyWaiter = null;
    wake();
  }
}

const consoleText = { shown: '' };
function writeConsole(text) {
  let s = consoleText.shown;
  for (const c of text) {
    if (c === '\b') s = s.slice(0, -1);
    else if (c !== '\r') s += c;
  }
  consoleText.shown = s;
  $('console').textContent = s;
}

const pageSide = {
  show(rgba, width, height) {
    const canvas = $('screen');
    canvas.width = width;
    canvas.height = height;
    const image = new ImageData(new Uint8ClampedArray(rgba), width, height);
    canvas.getContext('2d').putImageData(image, 0, 0);
    canvas.dataset.shown = 'true';
    timings.screenDrawn = performance.now() - timings.screenAsked;
    placeScreen();
  },
  hide() {},
  // 0 the console's text, 1 the console cleared, 2 standard output, 3 the
  // picture's name as the viewer holds it (its caption).
  text(kind, text) {
    if (kind === 0 || kind === 2) {
      writeConsole(text);
    } else if (kind === 1) {
      consoleText.shown = '';
      $('console').textContent = '';
    } else if (kind === 3) {
      $('screen').dataset.caption = text;
    }
  },
  takeEvent() { return keyQueue.shift() || null; },
  awaitEvent() {
    if (keyQueue.length > 0) return Promise.resolve();
    return new Promise((resolve) => { keyWaiter = resolve; });
  },
  fileSize(id) { return pictures[id].bytes.length; },
  copyAt(id, offset, view) {
    const bytes = pictures[id].bytes;
    if (offset >= bytes.length) return 0;
    const part = bytes.subarray(offset, Math.min(bytes.length, offset + view.length));
    view.set(part);
    return part.length;
  },
};

// ---- Calling the module ----------------------------------------------------

// A name handed to the module as code points. The module takes its copy at
// once, but nothing else may call it while a run waits for a key: the
// buffer is given back once the call has ended.
function withName(name, call) {
  const points = Array.from(name, (c) => c.codePointAt(0));
  const at = module._malloc(4 * points.length + 4);
  module.HEAPU32.set(points, at >> 2);
  let result;
  try {
    result = call(at, points.length);
  } catch (e) {
    module._free(at);
    throw e;
  }
  if (result instanceof Promise) return result.finally(() => module._free(at));
  module._free(at);
  return result;
}

async function loadBytes(picture) {
  if (!picture.bytes) picture.bytes = new Uint8Array(await picture.file.arrayBuffer());
}

// Big files are read again when needed rather than kept.
function releaseBytes(picture) {
  if (picture.bytes && picture.bytes.length > 16 * 1024 * 1024) picture.bytes = null;
}

function describe(picture) {
  const facts = module._malloc(3 * 8);
  try {
    withName(picture.name, (at, length) => module._vekshow_describe_file(picture.id, at, length, facts));
    const f = module.HEAPF64.subarray(facts >> 3, (facts >> 3) + 3);
    const text = module.HEAPU32.subarray(module._vekshow_verdict_text() >> 2,
      (module._vekshow_verdict_text() >> 2) + module._vekshow_verdict_length());
    return { exitCode: f[0], format: f[1], rows: f[2], message: String.fromCodePoint(...text).trim() };
  } finally {
    module._free(facts);
  }
}

// ---- Opening pictures --------------------------------------------------------

function addPictures(list) {
  timings.opened = performance.now();
  const added = [];
  for (const { file, path } of list) {
    const picture = { id: pictures.length, file, name: file.name, path: path || file.name, bytes: null };
    pictures.push(picture);
    added.push(picture);
    makeItem(picture);
  }
  $('download-zip').disabled = pictures.length === 0;
  setStatus(`${pictures.length} picture${pictures.length === 1 ? '' : 's'} open.`);
  if (current < 0 && added.length > 0) focusItem(added[0].id, false);
  scheduleWork();
}

async function filesOfEntry(entry, path, out) {
  if (entry.isFile) {
    const file = await new Promise((resolve, reject) => entry.file(resolve, reject));
    out.push({ file, path: path + file.name });
  } else if (entry.isDirectory) {
    const reader = entry.createReader();
    for (;;) {
      const batch = await new Promise((resolve, reject) => reader.readEntries(resolve, reject));
      if (batch.length === 0) break;
      for (const child of batch) await filesOfEntry(child, `${path}${entry.name}/`, out);
    }
  }
}

function byPath(a, b) { return a.path < b.path ? -1 : a.path > b.path ? 1 : 0; }

// ---- The gallery -------------------------------------------------------------

const kWhy = {
  1: 'The viewer found no such file.',
  2: 'Not a VEK picture: no //vkpic marker line, or no SOP header line after it.',
  3: 'The header line’s format number is not 1 to 5.',
};

function explain(exitCode) {
  if (kWhy[exitCode]) return kWhy[exitCode];
  if (exitCode < 0) return 'The browser could not read this file.';
  if (exitCode === 100) return 'Reading went past the end of the file: an unbroken picture that ends too soon.';
  return `Reading the file failed (error ${exitCode}).`;
}

// An item's name begins with the file's name; the folder it came from, if
// any, follows.
function itemName(picture) {
  const folder = picture.path.slice(0, Math.max(0, picture.path.length - picture.name.length - 1));
  return folder ? `${picture.name} (in ${folder})` : picture.name;
}

function makeItem(picture) {
  const li = document.createElement('li');
  const button = document.createElement('button');
  button.type = 'button';
  button.dataset.id = picture.id;
  const thumb = document.createElement('div');
  thumb.className = 'thumb';
  const name = document.createElement('span');
  name.className = 'name';
  name.textContent = picture.path;
  const facts = document.createElement('span');
  facts.className = 'facts';
  facts.textContent = 'not read yet';
  button.append(thumb, name, facts);
  button.setAttribute('aria-label', `${itemName(picture)}, not read yet`);
  button.addEventListener('click', () => showScreen(picture));
  button.addEventListener('focus', () => focusItem(picture.id, false));
  li.append(button);
  $('gallery').append(li);
  picture.button = button;
  sight.observe(button);
}

function showFacts(picture) {
  const button = picture.button;
  const facts = button.querySelector('.facts');
  const f = picture.facts;
  if (f.exitCode === 0) {
    facts.textContent = `format ${f.format}, ${f.rows} row${f.rows === 1 ? '' : 's'}`;
    button.setAttribute('aria-label', `${itemName(picture)}, format ${f.format}, ${f.rows} rows`);
    return;
  }
  facts.textContent = '';
  const message = document.createElement('span');
  message.className = 'message';
  message.textContent = f.message;
  const why = document.createElement('span');
  why.className = 'why';
  why.textContent = explain(f.exitCode);
  facts.append(message, document.createElement('br'), why);
  button.setAttribute('aria-label', `${itemName(picture)}, ${f.message} ${explain(f.exitCode)}`);
}

function focusItem(id, move) {
  if (id < 0 || id >= pictures.length) return;
  if (current >= 0 && pictures[current]) pictures[current].button.removeAttribute('aria-current');
  current = id;
  const picture = pictures[id];
  picture.button.setAttribute('aria-current', 'true');
  if (move) picture.button.focus();
  $('selected').hidden = false;
  $('selected-name').textContent = picture.path;
}

function columns() {
  const buttons = pictures.map((p) => p.button);
  if (buttons.length < 2) return 1;
  const top = buttons[0].getBoundingClientRect().top;
  let n = 1;
  while (n < buttons.length && buttons[n].getBoundingClientRect().top === top) ++n;
  return n;
}

$('gallery').addEventListener('keydown', (e) => {
  if (current < 0) return;
  let next = -1;
  switch (e.key) {
    case 'ArrowRight': next = current + 1; break;
    case 'ArrowLeft': next = current - 1; break;
    case 'ArrowDown': next = current + columns(); break;
    case 'ArrowUp': next = current - columns(); break;
    case 'Home': next = 0; break;
    case 'End': next = pictures.length - 1; break;
    default: return;
  }
  e.preventDefault();
  if (next >= 0 && next < pictures.length) focusItem(next, true);
});

// ---- Work in the background: the viewer's verdict for each picture ------
// What the gallery shows of each picture is made by the workers, the ones
// in sight first; where the browser runs no workers, by the page's own
// module, in slices short enough to keep the page answering.

let workers = null;
let workersPending = true;  // until the workers are up, or known not to come
let working = false;
// A worker once for each picture it may be asked for beside those it is
// making: so it always has the next at hand and never waits for the page's
// thread, which is busy putting the answers into the gallery.
const idle = [];
const kAskedAhead = 4;

function scheduleWork() {
  if (workers) {
    feedWorkers();
    return;
  }
  if (workersPending || working || !module) return;
  working = true;
  setTimeout(work, 0);
}

// The next picture a worker is to make: of those handed to it, one in
// sight first.
function nextWaiting(worker) {
  let first = null;
  for (const picture of pictures) {
    if (picture.facts || picture.asked || picture.worker !== worker) continue;
    if (picture.inSight) return picture;
    if (!first) first = picture;
  }
  return first;
}

// The files are handed to the workers a batch at a time, each file to one
// worker, which makes that picture: a file cloned into a worker on its own
// costs the page a round trip through the browser, a whole list of them
// hardly more than one.
let handedToWorkers = 0;
function handFilesToWorkers() {
  if (handedToWorkers === pictures.length) return;
  const shares = workers.map(() => []);
  for (const picture of pictures.slice(handedToWorkers)) {
    picture.worker = workers[picture.id % workers.length];
    shares[picture.id % workers.length].push({ id: picture.id, file: picture.file, name: picture.name });
  }
  workers.forEach((worker, i) => worker.postMessage({ files: shares[i] }));
  handedToWorkers = pictures.length;
}

function feedWorkers() {
  handFilesToWorkers();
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

function takeWorkerReply(worker, reply) {
  const picture = pictures[reply.id];
  idle.push(worker);
  // A picture the module could not take is not asked for again.
  picture.facts = reply.error ? { exitCode: -1, format: 0, rows: 0, message: reply.error } : reply.facts;
  showFacts(picture);
  // Whether it is in sight decides only which picture is made first.
  sight.unobserve(picture.button);
  if (reply.thumb) showThumbnailPixels(picture, reply.thumb);
  feedWorkers();
  allDescribed();
}

function allDescribed() {
  if (pictures.some((p) => !p.facts)) return;
  timings.described = performance.now() - timings.opened;
  document.body.dataset.described = String(pictures.length);
}

// The files are read a batch at a time, as each read is a round trip
// through the browser; the module then takes them one after the other.
async function work() {
  const waiting = pictures.filter((p) => !p.facts).slice(0, 64);
  await Promise.all(waiting.map(loadBytes));
  let started = performance.now();
  for (const picture of waiting) {
    if (viewing) break;
    picture.facts = describe(picture);
    showFacts(picture);
    sight.unobserve(picture.button);
    drawThumbnail(picture);
    releaseBytes(picture);
    if (performance.now() - started > 12) {
      await new Promise((resolve) => setTimeout(resolve, 0));
      started = performance.now();
    }
  }
  working = false;
  if (!viewing && pictures.some((p) => !p.facts)) scheduleWork();
  else if (!viewing) allDescribed();
}

const sight = new IntersectionObserver((entries) => {
  for (const entry of entries) pictures[Number(entry.target.dataset.id)].inSight = entry.isIntersecting;
}, { rootMargin: '200px' });

// ---- The screen view ------------------------------------------------------------

function placeScreen() {
  const canvas = $('screen');
  const ratio = window.devicePixelRatio || 1;
  const width = window.innerWidth * ratio;
  const height = window.innerHeight * ratio;
  const scale = Math.max(1, Math.floor(Math.min(width / canvas.width, height / canvas.height)));
  canvas.style.width = `${(canvas.width * scale) / ratio}px`;
  canvas.style.height = `${(canvas.height * scale) / ratio}px`;
}
window.addEventListener('resize', placeScreen);

function keyEventOf(e) {
  const single = [...e.key].length === 1;
  return {
    place: e.code,
    keyName: single ? '' : e.key,
    typed: single ? e.key.codePointAt(0) : 0,
    modifiers: (e.shiftKey ? 1 : 0) | (e.ctrlKey ? 2 : 0) | (e.altKey ? 4 : 0) | (e.metaKey ? 8 : 0),
  };
}

window.addEventListener('keydown', (e) => {
  if (!viewing) return;
  e.preventDefault();
  e.stopPropagation();
  queueEvent(keyEventOf(e));
}, true);
$('screen-view').addEventListener('pointerdown', (e) => {
  e.preventDefault();
  queueEvent({ tap: true });
});

function chosenScreen() { return screens[$('screen-mode').selectedIndex] || screens[0]; }

// The screen view, on the whole display when `full` (the Fullscreen API,
// asked for while the click that wants it still counts).
async function showScreen(picture, full = false) {
  if (viewing) return;
  timings.screenAsked = performance.now();
  const view = $('screen-view');
  if (full && view.requestFullscreen) view.requestFullscreen().catch(() => {});
  focusItem(picture.id, false);
  await loadBytes(picture);
  viewing = true;
  keyQueue.length = 0;
  $('screen').setAttribute('aria-label', `Screen: ${picture.name}`);
  $('screen').dataset.shown = 'false';
  view.hidden = false;
  const started = performance.now();
  let exitCode;
  try {
    exitCode = await withName(picture.name, (at, length) =>
      module.ccall('vekshow_view_screen', 'number', ['number', 'number', 'number', 'number', 'number'],
        [chosenScreen().adapter, chosenScreen().palette || 0, picture.id, at, length], { async: true }));
  } finally {
    viewing = false;
  }
  if (document.fullscreenElement) document.exitFullscreen().catch(() => {});
  view.hidden = true;
  releaseBytes(picture);
  document.body.dataset.lastExit = String(exitCode);
  setStatus(`${picture.name}: the viewer ended with exit code ${exitCode}.`);
  focusItem(picture.id, true);
  scheduleWork();
  return { exitCode, ms: performance.now() - started };
}

// ---- vekconv's outputs: thumbnails, PNG files, the ZIP, VEK from images ----------

const failureText = () => module.UTF8ToString(module._vekshow_failure());

// An output of vekconv's table made of the picture, as the module packs
// its rows (PNG's own packing: levels in 2 bits, palette indices in 4,
// greys in 8); null with the reason in the status.
function makeOutput(picture, target, mode = 0) {
  const ok = withName(picture.name, (at, length) =>
    module._vekshow_make_output(picture.id, target, mode, kThumbnailSize, at, length));
  if (!ok) return { failure: failureText() };
  const bytes = module._vekshow_output_bytes();
  const image = {
    width: module._vekshow_output_width(),
    height: module._vekshow_output_height(),
    depth: module._vekshow_output_depth(),
    data: module.HEAPU8.slice(bytes, bytes + module._vekshow_output_length()),
  };
  const colours = module._vekshow_output_colours();
  if (colours > 0) {
    const at = module._vekshow_output_palette() >> 2;
    image.palette = [...module.HEAPU32.subarray(at, at + colours)].map((c) => [c >> 16 & 255, c >> 8 & 255, c & 255]);
  }
  module._vekshow_forget_output();
  return image;
}

function pngOf(image) {
  return encodePng({ width: image.width, height: image.height, data: image.data, depth: image.depth, channels: 1,
    palette: image.palette });
}

function drawThumbnail(picture) {
  if (picture.facts.exitCode !== 0) return;
  const image = makeOutput(picture, kTargetThumbnail);
  if (!image.failure) showThumbnail(picture, image);
}

function showThumbnail(picture, image) {
  showThumbnailPixels(picture, thumbnailPixels(image));
}

function showThumbnailPixels(picture, thumb) {
  const canvas = document.createElement('canvas');
  canvas.width = thumb.width;
  canvas.height = thumb.height;
  canvas.getContext('2d').putImageData(new ImageData(thumb.rgba, thumb.width, thumb.height), 0, 0);
  canvas.setAttribute('aria-hidden', 'true');
  picture.button.querySelector('.thumb').replaceChildren(canvas);
}

// The name of an output made of a file at `path`: in the same folder, named
// as vekconv names its outputs.
function outputPath(path, target) {
  const slash = path.lastIndexOf('/');
  const utf8 = new TextEncoder().encode(path.slice(slash + 1));
  const at = module._malloc(utf8.length + 1);
  module.HEAPU8.set(utf8, at);
  module.HEAPU8[at + utf8.length] = 0;
  const name = module.UTF8ToString(module._vekshow_output_name(at, target));
  module._free(at);
  return path.slice(0, slash + 1) + name;
}

function download(bytes, name, type) {
  const url = URL.createObjectURL(new Blob([bytes], { type }));
  const a = document.createElement('a');
  a.href = url;
  a.download = name;
  document.body.append(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), 60000);
}

async function downloadPng(picture, target) {
  await loadBytes(picture);
  const image = makeOutput(picture, target, $('screen-mode').selectedIndex);
  releaseBytes(picture);
  if (image.failure) {
    setStatus(`${picture.name}: ${image.failure}`);
    return;
  }
  // The screen's name tells its mode, beside the picture's own PNG.
  const name = outputPath(target === kTargetScreen ? `${picture.name}-${chosenScreen().name}` : picture.name, kTargetPng);
  download(pngOf(image), name, 'image/png');
  setStatus(`${picture.name}: saved as PNG.`);
}

// Every picture as PNG in one ZIP, each made, encoded and added in turn,
// the paths mirrored as vekconv -o mirrors its inputs.
async function downloadZip() {
  const parts = [];
  let failed = 0;
  const done = new Promise((resolve, reject) => {
    const zip = new Zip((error, chunk, final) => {
      if (error) reject(error);
      parts.push(chunk);
      if (final) resolve();
    });
    (async () => {
      for (const picture of pictures) {
        await loadBytes(picture);
        const image = makeOutput(picture, kTargetPng);
        releaseBytes(picture);
        if (image.failure) {
          ++failed;
          continue;
        }
        const entry = new ZipPassThrough(outputPath(picture.path, kTargetPng));
        zip.add(entry);
        entry.push(pngOf(image), true);
        await new Promise((r) => setTimeout(r, 0));
      }
      zip.end();
    })().catch(reject);
  });
  await done;
  download(new Blob(parts, { type: 'application/zip' }), 'vek-pictures.zip', 'application/zip');
  setStatus(`${pictures.length - failed} pictures in the ZIP${failed ? `, ${failed} not pictures` : ''}.`);
}

// An image's pixels as the file holds them: decoded without colour
// management or premultiplied alpha, and read through WebGL, which keeps
// them exact (a 2D canvas stores premultiplied colour).
async function exactPixels(file) {
  const bitmap = await createImageBitmap(file, { colorSpaceConversion: 'none', premultiplyAlpha: 'none' });
  const { width, height } = bitmap;
  const canvas = new OffscreenCanvas(width, height);
  const gl = canvas.getContext('webgl2', { premultipliedAlpha: false });
  if (gl) {
    const texture = gl.createTexture();
    gl.bindTexture(gl.TEXTURE_2D, texture);
    gl.pixelStorei(gl.UNPACK_PREMULTIPLY_ALPHA_WEBGL, false);
    gl.pixelStorei(gl.UNPACK_COLORSPACE_CONVERSION_WEBGL, gl.NONE);
    gl.pixelStorei(gl.UNPACK_FLIP_Y_WEBGL, false);
    gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA8, width, height, 0, gl.RGBA, gl.UNSIGNED_BYTE, bitmap);
    const framebuffer = gl.createFramebuffer();
    gl.bindFramebuffer(gl.FRAMEBUFFER, framebuffer);
    gl.framebufferTexture2D(gl.FRAMEBUFFER, gl.COLOR_ATTACHMENT0, gl.TEXTURE_2D, texture, 0);
    const rgba = new Uint8Array(width * height * 4);
    gl.readPixels(0, 0, width, height, gl.RGBA, gl.UNSIGNED_BYTE, rgba);
    bitmap.close();
    return { width, height, rgba };
  }
  const context = canvas.getContext('2d');
  context.drawImage(bitmap, 0, 0);
  bitmap.close();
  return { width, height, rgba: new Uint8Array(context.getImageData(0, 0, width, height).data.buffer) };
}

async function makeVek(file) {
  let pixels;
  try {
    pixels = await exactPixels(file);
  } catch (e) {
    setStatus(`${file.name}: the browser cannot read this image.`);
    return;
  }
  const at = module._malloc(pixels.rgba.length);
  module.HEAPU8.set(pixels.rgba, at);
  const width = { refuse: 0, fit: 1, crop: 2 }[$('import-width').value];
  const ok = module._vekshow_make_vek(at, pixels.width, pixels.height, Number($('import-format').value),
    $('import-dither').checked ? 1 : 0, width, $('import-unbroken').checked ? 1 : 0);
  module._free(at);
  if (!ok) {
    setStatus(`${file.name}: ${failureText()}`);
    return;
  }
  const bytes = module.HEAPU8.slice(module._vekshow_vek_bytes(), module._vekshow_vek_bytes() + module._vekshow_vek_length());
  download(bytes, outputPath(file.name, kTargetVek), 'application/octet-stream');
  setStatus(`${file.name}: made into a VEK picture.`);
}

// ---- The whole picture ------------------------------------------------------------
// Every row, drawn only where it is in sight: the module reads the rows in
// view again from its notes each time the view moves.

const kGreys = [0, 85, 170, 255];
// Browsers cap an element's height; taller pictures scroll in proportion.
const kMostSpace = 8000000;
const whole = { picture: null, width: 0, height: 0, pending: false };

function wholeScale() {
  const scroller = $('picture-scroller');
  const zoom = $('picture-zoom').value;
  if (zoom !== 'fit') return Number(zoom);
  return Math.min(scroller.clientWidth / whole.width, scroller.clientHeight / whole.height);
}

function layoutWhole() {
  const scale = wholeScale();
  const space = $('picture-space');
  space.style.width = `${Math.ceil(whole.width * scale)}px`;
  space.style.height = `${Math.min(kMostSpace, Math.ceil(whole.height * scale))}px`;
  drawWhole();
}

// The picture's row at the top of the view, by where the view is scrolled.
function topRow(scale, viewHeight) {
  const scroller = $('picture-scroller');
  const full = whole.height * scale;
  if (full <= kMostSpace) return scroller.scrollTop / scale;
  const room = Math.max(1, kMostSpace - viewHeight);
  return (scroller.scrollTop / room) * Math.max(0, whole.height - viewHeight / scale);
}

function readRows(first, count) {
  const at = module._malloc(count * whole.width);
  try {
    if (!module._vekshow_picture_rows(whole.picture.id, first, count, at)) return null;
    return module.HEAPU8.slice(at, at + count * whole.width);
  } finally {
    module._free(at);
  }
}

function drawWhole() {
  if (!whole.picture) return;
  const scroller = $('picture-scroller');
  const canvas = $('picture');
  const ratio = window.devicePixelRatio || 1;
  const viewWidth = scroller.clientWidth;
  const viewHeight = scroller.clientHeight;
  const scale = wholeScale();
  const shownWidth = Math.min(viewWidth, Math.ceil(whole.width * scale));
  const shownHeight = Math.min(viewHeight, Math.ceil(whole.height * scale));
  canvas.style.width = `${shownWidth}px`;
  canvas.style.height = `${shownHeight}px`;
  canvas.width = Math.max(1, Math.round(shownWidth * ratio));
  canvas.height = Math.max(1, Math.round(shownHeight * ratio));
  const top = topRow(scale, viewHeight);
  const left = scroller.scrollLeft / scale;
  const step = 1 / (scale * ratio);  // picture points a device pixel spans
  const firstRow = Math.floor(top);
  const lastRow = Math.min(whole.height - 1, Math.floor(top + (canvas.height - 1) * step));
  // A range of rows in one reading; a reduced view samples single rows.
  const rows = new Map();
  if (lastRow - firstRow + 1 <= 4 * canvas.height) {
    const levels = readRows(firstRow, lastRow - firstRow + 1);
    if (levels) for (let r = firstRow; r <= lastRow; ++r) rows.set(r, levels.subarray((r - firstRow) * whole.width));
  } else {
    for (let y = 0; y < canvas.height; ++y) {
      const r = Math.min(whole.height - 1, Math.floor(top + y * step));
      if (!rows.has(r)) rows.set(r, readRows(r, 1));
    }
  }
  const image = new ImageData(canvas.width, canvas.height);
  const columns = new Int32Array(canvas.width);
  for (let x = 0; x < canvas.width; ++x) columns[x] = Math.min(whole.width - 1, Math.floor(left + x * step));
  for (let y = 0; y < canvas.height; ++y) {
    const levels = rows.get(Math.min(whole.height - 1, Math.floor(top + y * step)));
    if (!levels) continue;
    let o = y * canvas.width * 4;
    for (let x = 0; x < canvas.width; ++x, o += 4) {
      const grey = kGreys[levels[columns[x]] & 3];
      image.data[o] = grey;
      image.data[o + 1] = grey;
      image.data[o + 2] = grey;
      image.data[o + 3] = 255;
    }
  }
  canvas.getContext('2d').putImageData(image, 0, 0);
  canvas.dataset.top = String(firstRow);
  canvas.dataset.scrolledTo = String(scroller.scrollTop);
}

function scheduleWhole() {
  if (whole.pending) return;
  whole.pending = true;
  requestAnimationFrame(() => {
    whole.pending = false;
    drawWhole();
  });
}

async function showWhole(picture) {
  if (viewing) return;
  await loadBytes(picture);
  if (!module._vekshow_index_picture(picture.id)) {
    setStatus(`${picture.name}: not a picture the viewer shows.`);
    return;
  }
  whole.picture = picture;
  whole.width = module._vekshow_picture_width(picture.id);
  whole.height = module._vekshow_picture_height(picture.id);
  $('picture').setAttribute('aria-label', `Picture: ${picture.name}`);
  $('picture-facts').textContent = `${picture.path}: ${whole.width} × ${whole.height} points`;
  $('picture-view').hidden = false;
  $('picture-scroller').scrollTo(0, 0);
  layoutWhole();
  $('picture-scroller').focus();
}

function closeWhole() {
  if (!whole.picture) return;
  const picture = whole.picture;
  module._vekshow_forget_picture(picture.id);
  releaseBytes(picture);
  whole.picture = null;
  $('picture-view').hidden = true;
  focusItem(picture.id, true);
}

// ---- Small helpers -------------------------------------------------------------

function setStatus(text) { $('status').textContent = text; }

// ---- Start -----------------------------------------------------------------------

// The screen modes as the module's table has them, each with its colours
// kept in the module for the screen view.
function takeScreenModes() {
  for (let i = 0; module._vekshow_screen_mode_name(i); ++i) {
    const palette = module._malloc(64);
    module._vekshow_screen_mode_palette(i, palette);
    screens.push({ name: module.UTF8ToString(module._vekshow_screen_mode_name(i)),
      adapter: module._vekshow_screen_mode_adapter(i), palette });
  }
  const select = $('screen-mode');
  for (const screen of screens) {
    const option = document.createElement('option');
    option.value = screen.name;
    option.textContent = kScreenWords[screen.name] || screen.name;
    select.append(option);
  }
}

function setUp() {
  $('open-pictures').addEventListener('change', (e) => {
    addPictures([...e.target.files].map((file) => ({ file, path: file.name })));
    e.target.value = '';
  });
  $('open-folder').addEventListener('change', (e) => {
    const list = [...e.target.files].map((file) => ({ file, path: file.webkitRelativePath || file.name }));
    addPictures(list.sort(byPath));
    e.target.value = '';
  });
  document.addEventListener('dragover', (e) => { e.preventDefault(); });
  document.addEventListener('drop', async (e) => {
    e.preventDefault();
    const list = [];
    const items = [...(e.dataTransfer.items || [])];
    const entries = items.map((item) => item.webkitGetAsEntry && item.webkitGetAsEntry()).filter(Boolean);
    if (entries.length > 0) {
      for (const entry of entries) await filesOfEntry(entry, '', list);
    } else {
      for (const file of e.dataTransfer.files) list.push({ file, path: file.name });
    }
    addPictures(list.sort(byPath));
  });
  $('show-screen').addEventListener('click', () => current >= 0 && showScreen(pictures[current]));
  $('show-full-screen').addEventListener('click', () => current >= 0 && showScreen(pictures[current], true));
  $('show-picture').addEventListener('click', () => current >= 0 && showWhole(pictures[current]));
  $('download-png').addEventListener('click', () => current >= 0 && downloadPng(pictures[current], kTargetPng));
  $('download-screen').addEventListener('click', () => current >= 0 && downloadPng(pictures[current], kTargetScreen));
  $('download-zip').addEventListener('click', () => downloadZip());
  $('import-button').addEventListener('click', () => $('import-image').click());
  $('import-image').addEventListener('change', async (e) => {
    for (const file of e.target.files) await makeVek(file);
    e.target.value = '';
  });
  $('picture-back').addEventListener('click', closeWhole);
  $('picture-zoom').addEventListener('change', layoutWhole);
  $('picture-scroller').addEventListener('scroll', scheduleWhole);
  window.addEventListener('resize', () => whole.picture && layoutWhole());
  $('picture-view').addEventListener('keydown', (e) => {
    if (e.key === 'Escape') closeWhole();
  });
}

// The module's wasm, carried in the page as base64.
function moduleBinary() {
  const text = $('vekshow-wasm').textContent.trim();
  return Uint8Array.from(atob(text), (c) => c.charCodeAt(0));
}

setUp();
const binary = moduleBinary();
VekshowModule({ page: pageSide, wasmBinary: binary }).then((m) => {
  module = m;
  takeScreenModes();
  timings.ready = performance.now();
  document.body.dataset.ready = 'true';
  // The workers come up beside the page; until they are there, the page's
  // own module does the work.
  // One for each core but the page's, and at least two: the page's thread
  // mostly waits, and the gallery's answers come in while a worker goes on.
  const count = Math.max(2, Math.min(4, (navigator.hardwareConcurrency || 2) - 1));
  WebAssembly.compile(binary)
    .then((compiled) => startWorkers($('vekshow-module').textContent, compiled, count))
    .catch(() => null)
    .then((started) => {
      workersPending = false;
      for (const worker of started || []) worker.onmessage = (e) => takeWorkerReply(worker, e.data);
      for (let i = 0; i < kAskedAhead; ++i) idle.push(...(started || []));
      if (started) workers = started;
      scheduleWork();
    });
  window.vekshowPage = { pictures, timings };
});
