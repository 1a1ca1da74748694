// The page: opening pictures, the gallery, the viewer's screen, the whole
// picture, and (through vekconv's own code in the module) the exports and
// the import. Everything the viewer decides is decided in the module; this
// script only hands files in and shows what comes out.
/* global VekshowModule */

const $ = (id) => document.getElementById(id);

// The screens the viewer can be shown on, by the adapter code the page's
// screen offers.
const kScreens = [
  { name: 'vga', adapter: 9, label: 'VGA 640×480' },
  { name: 'ega', adapter: 3, label: 'EGA 640×350' },
  { name: 'ega64', adapter: 4, label: 'EGA 640×200' },
  { name: 'egamono', adapter: 5, label: 'EGA monochrome 640×350' },
];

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
  text(kind, text) {
    if (kind === 0 || kind === 2) writeConsole(text);
    else if (kind === 1) writeConsole('');
    if (kind === 1) {
      consoleText.shown = '';
      $('console').textContent = '';
    }
    if (kind === 3) $('screen').setAttribute('aria-label', `Screen: ${text}`);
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
  if (exitCode === 100) return 'Reading went past the end of the file: an unbroken picture that ends too soon.';
  return `Reading the file failed (error ${exitCode}).`;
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
  button.setAttribute('aria-label', `${picture.path}, not read yet`);
  button.addEventListener('click', () => showScreen(picture));
  button.addEventListener('focus', () => focusItem(picture.id, false));
  li.append(button);
  $('gallery').append(li);
  picture.button = button;
}

function showFacts(picture) {
  const button = picture.button;
  const facts = button.querySelector('.facts');
  const f = picture.facts;
  if (f.exitCode === 0) {
    facts.textContent = `format ${f.format}, ${f.rows} row${f.rows === 1 ? '' : 's'}`;
    button.setAttribute('aria-label', `${picture.path}, format ${f.format}, ${f.rows} rows`);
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
  button.setAttribute('aria-label', `${picture.path}, ${f.message} ${explain(f.exitCode)}`);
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

let working = false;
function scheduleWork() {
  if (working) return;
  working = true;
  setTimeout(work, 0);
}

// The files are read a batch at a time, as each read is a round trip
// through the browser; the module then takes them one after the other, in
// slices short enough to keep the page answering.
async function work() {
  const waiting = pictures.filter((p) => !p.facts).slice(0, 64);
  await Promise.all(waiting.map(loadBytes));
  let started = performance.now();
  for (const picture of waiting) {
    if (viewing) break;
    picture.facts = describe(picture);
    releaseBytes(picture);
    showFacts(picture);
    if (performance.now() - started > 12) {
      await new Promise((resolve) => setTimeout(resolve, 0));
      started = performance.now();
    }
  }
  working = false;
  if (!viewing && pictures.some((p) => !p.facts)) scheduleWork();
  else if (!viewing) {
    timings.described = performance.now() - timings.opened;
    document.body.dataset.described = String(pictures.length);
  }
}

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

function chosenScreen() { return kScreens[$('screen-mode').selectedIndex] || kScreens[0]; }

async function showScreen(picture) {
  if (viewing) return;
  timings.screenAsked = performance.now();
  focusItem(picture.id, false);
  await loadBytes(picture);
  viewing = true;
  keyQueue.length = 0;
  const view = $('screen-view');
  $('screen').setAttribute('aria-label', `Screen: ${picture.name}`);
  $('screen').dataset.shown = 'false';
  view.hidden = false;
  if ($('full-screen').checked && view.requestFullscreen) view.requestFullscreen().catch(() => {});
  const started = performance.now();
  let exitCode;
  try {
    exitCode = await withName(picture.name, (at, length) =>
      module.ccall('vekshow_view_screen', 'number', ['number', 'number', 'number', 'number'],
        [chosenScreen().adapter, picture.id, at, length], { async: true }));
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

function setUp() {
  const select = $('screen-mode');
  for (const screen of kScreens) {
    const option = document.createElement('option');
    option.value = screen.name;
    option.textContent = screen.label;
    select.append(option);
  }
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
  $('show-picture').addEventListener('click', () => current >= 0 && showWhole(pictures[current]));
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
VekshowModule({ page: pageSide, wasmBinary: moduleBinary() }).then((m) => {
  module = m;
  timings.ready = performance.now();
  document.body.dataset.ready = 'true';
  window.vekshowPage = { pictures, timings };
});
