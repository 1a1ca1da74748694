// The screen view: the viewer's own run on the chosen screen, scaled by the
// largest whole factor and centred on black, until a key, a tap or a click
// ends it as in the viewer; its console's lines under the gallery.
import { focusItem } from './gallery.js';
import { scheduleWork } from './gallery_work.js';
import { kModifiers } from './module_seam.js';
import { $, element, loadBytes, pageModule, releaseBytes, setStatus, timings } from './pictures.js';

/** @typedef {import('./module_seam.js').PageEvent} PageEvent */
/** @typedef {import('./module_seam.js').PageSide} PageSide */
/** @typedef {import('./module_seam.js').ScreenMode} ScreenMode */
/** @typedef {import('./pictures.js').Picture} Picture */

// The page's words for the screen modes; the sizes are the module's.
/** @type {Record<string, string>} */
const kScreenWords = { vga: 'VGA', ega: 'EGA', ega64: 'EGA', egamono: 'EGA monochrome' };

let running = false; // the viewer runs (and may wait for a key)

/** True while the viewer runs on the screen view. */
export function viewing() {
  return running;
}

// ---- The console and the events, as the run asks for them

/** @type {PageEvent[]} */
const events = [];
/** @type {(() => void) | null} */
let eventWaiter = null;

/** @param {PageEvent} event */
function queueEvent(event) {
  events.push(event);
  if (eventWaiter) {
    const wake = eventWaiter;
    eventWaiter = null;
    wake();
  }
}

let consoleText = '';
/** @param {string} text */
function writeConsole(text) {
  let s = consoleText;
  for (const c of text) {
    if (c === '\b') s = s.slice(0, -1);
    else if (c !== '\r') s += c;
  }
  consoleText = s;
  $('console').textContent = s;
}

function placeScreen() {
  const canvas = element('screen', HTMLCanvasElement);
  const ratio = window.devicePixelRatio || 1;
  const width = window.innerWidth * ratio;
  const height = window.innerHeight * ratio;
  const scale = Math.max(1, Math.floor(Math.min(width / canvas.width, height / canvas.height)));
  canvas.style.width = `${(canvas.width * scale) / ratio}px`;
  canvas.style.height = `${(canvas.height * scale) / ratio}px`;
}

/**
 * The module's side of the screen, the console and the events.
 * @type {Omit<PageSide, 'fileSize' | 'copyAt'>}
 */
export const screenSide = {
  show(rgba, width, height) {
    const canvas = element('screen', HTMLCanvasElement);
    canvas.width = width;
    canvas.height = height;
    const image = new ImageData(new Uint8ClampedArray(rgba), width, height);
    /** @type {CanvasRenderingContext2D} */ (canvas.getContext('2d')).putImageData(image, 0, 0);
    canvas.dataset.shown = 'true';
    timings.screenDrawn = performance.now() - timings.screenAsked;
    placeScreen();
  },
  hide() {},
  name(caption) {
    $('screen').dataset.caption = caption;
  },
  write: writeConsole,
  clear() {
    consoleText = '';
    $('console').textContent = '';
  },
  writeOutput: writeConsole,
  takeEvent() {
    return events.shift() || null;
  },
  awaitEvent() {
    if (events.length > 0) return Promise.resolve();
    return new Promise((resolve) => {
      eventWaiter = resolve;
    });
  },
};

/**
 * A key as the module reads it.
 * @param {KeyboardEvent} e
 * @returns {PageEvent}
 */
function eventOfKey(e) {
  const single = [...e.key].length === 1;
  return {
    place: e.code,
    keyName: single ? '' : e.key,
    typed: single ? /** @type {number} */ (e.key.codePointAt(0)) : 0,
    modifiers:
      (e.shiftKey ? kModifiers.shift : 0) |
      (e.ctrlKey ? kModifiers.ctrl : 0) |
      (e.altKey ? kModifiers.alt : 0) |
      (e.metaKey ? kModifiers.meta : 0),
  };
}

/**
 * The choice of screens: the module's table of modes, with the page's words.
 * @param {readonly ScreenMode[]} modes
 */
export function offerScreenModes(modes) {
  const select = $('screen-mode');
  for (const mode of modes) {
    const option = document.createElement('option');
    option.value = mode.name;
    option.textContent = `${kScreenWords[mode.name] || mode.name} ${mode.width}×${mode.height}`;
    select.append(option);
  }
}

/** The screen mode chosen under Screen. */
export function chosenScreen() {
  const modes = pageModule().screenModes;
  return modes[element('screen-mode', HTMLSelectElement).selectedIndex] || modes[0];
}

export function setUpScreenView() {
  window.addEventListener('resize', placeScreen);
  window.addEventListener(
    'keydown',
    (e) => {
      if (!running) return;
      e.preventDefault();
      e.stopPropagation();
      queueEvent(eventOfKey(e));
    },
    true,
  );
  $('screen-view').addEventListener('pointerdown', (e) => {
    e.preventDefault();
    queueEvent({ tap: true });
  });
}

/**
 * The screen view, on the whole display when `full` (the Fullscreen API,
 * asked for while the click that wants it still counts).
 * @param {Picture} picture
 * @param {boolean} [full]
 */
export async function showScreen(picture, full = false) {
  if (running) return;
  timings.screenAsked = performance.now();
  const view = $('screen-view');
  if (full && view.requestFullscreen) view.requestFullscreen().catch(() => {});
  focusItem(picture.id, false);
  await loadBytes(picture);
  running = true;
  events.length = 0;
  const screen = $('screen');
  screen.setAttribute('aria-label', `Screen: ${picture.name}`);
  screen.dataset.shown = 'false';
  view.hidden = false;
  const started = performance.now();
  let exitCode;
  try {
    exitCode = await pageModule().viewScreen(chosenScreen(), picture.id, picture.name);
  } finally {
    running = false;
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
