// The screen view: the viewer's own run on the chosen screen, scaled by the
// largest whole factor (or, where the display is smaller than the screen,
// down to fit) and centred on black, until a key, a tap or a click ends it
// as in the viewer; its console's lines under the gallery. Right and Left,
// PageDown and PageUp and a swipe end it too, and show the next or the
// previous picture's screen.
import { FileSlices, kSlicedFile } from './file_slices.js';
import { focusItem, neighbour } from './gallery.js';
import { scheduleWork } from './gallery_work.js';
import { kModifiers } from './module_seam.js';
import { $, element, loadBytes, pageModule, releaseBytes, setStatus, timings } from './pictures.js';
import { openView, viewClosed } from './views.js';

/** @typedef {import('./module_seam.js').PageEvent} PageEvent */
/** @typedef {import('./module_seam.js').PageSide} PageSide */
/** @typedef {import('./module_seam.js').ScreenMode} ScreenMode */
/** @typedef {import('./pictures.js').Picture} Picture */

// The page's words for the screen modes; the sizes are the module's.
/** @type {Record<string, string>} */
const kScreenWords = { vga: 'VGA', ega: 'EGA', ega64: 'EGA', egamono: 'EGA monochrome' };

let running = false; // the viewer runs (and may wait for a key)
/** @type {FileSlices | null} */
let reading = null; // the big file the run is reading, until its screen is shown
let step = 0; // the picture to show once the run has ended: +1 the next, -1 the previous
const kStepKeys = /** @type {Record<string, number>} */ ({ ArrowRight: 1, PageDown: 1, ArrowLeft: -1, PageUp: -1 });
// Where the screen mode chosen is remembered, where the browser lets the
// page keep it (not every browser does from file://).
const kModeKey = 'vekshow.screen-mode';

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

// Whole factors of device pixels where the screen fits; where it does not,
// as large as fits (nearest neighbour, never cut off), with a word that
// turning a phone upright shows it larger.
function placeScreen() {
  const canvas = element('screen', HTMLCanvasElement);
  const ratio = window.devicePixelRatio || 1;
  // The view's own room: the window less any scroll bar it stands beside.
  const room = document.documentElement;
  const width = room.clientWidth * ratio;
  const height = room.clientHeight * ratio;
  const fits = Math.min(width / canvas.width, height / canvas.height);
  const scale = fits >= 1 ? Math.floor(fits) : fits;
  canvas.style.width = `${Math.floor(canvas.width * scale) / ratio}px`;
  canvas.style.height = `${Math.floor(canvas.height * scale) / ratio}px`;
  $('turn-hint').hidden = !(fits < 1 && room.clientHeight > room.clientWidth);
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
    $('screen-reading').hidden = true;
    reading = null;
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
  const select = element('screen-mode', HTMLSelectElement);
  for (const mode of modes) {
    const option = document.createElement('option');
    option.value = mode.name;
    option.textContent = `${kScreenWords[mode.name] || mode.name} ${mode.width}×${mode.height}`;
    select.append(option);
  }
  try {
    const kept = localStorage.getItem(kModeKey);
    if (kept && modes.some((m) => m.name === kept)) select.value = kept;
  } catch {
    // No storage here: the table's first mode, as vekconv's default.
  }
  select.addEventListener('change', () => {
    try {
      localStorage.setItem(kModeKey, select.value);
    } catch {
      // Not kept: chosen for this visit only.
    }
  });
}

/** The screen mode chosen under Screen. */
export function chosenScreen() {
  const modes = pageModule().screenModes;
  return modes[element('screen-mode', HTMLSelectElement).selectedIndex] || modes[0];
}

// The run's reading of a big file is given up: the run ends without an
// exit code, as a process that is killed.
function giveUpReading() {
  reading?.giveUp();
}

export function setUpScreenView() {
  window.addEventListener('resize', placeScreen);
  $('screen-cancel').addEventListener('click', giveUpReading);
  window.addEventListener(
    'keydown',
    (e) => {
      if (!running) return;
      e.preventDefault();
      e.stopPropagation();
      // While the page still reads a big file, Escape gives the reading up;
      // once the screen is shown, every key is the viewer's.
      if (reading && e.key === 'Escape') {
        giveUpReading();
        return;
      }
      const modified = e.ctrlKey || e.altKey || e.metaKey || e.shiftKey;
      if (!modified && kStepKeys[e.key]) step = kStepKeys[e.key];
      queueEvent(eventOfKey(e));
    },
    true,
  );
  // A tap or a click ends the view as a key does; a swipe shows the next
  // (to the left) or the previous picture.
  let downAt = { x: 0, y: 0 };
  const view = $('screen-view');
  view.addEventListener('pointerdown', (e) => {
    e.preventDefault();
    downAt = { x: e.clientX, y: e.clientY };
  });
  view.addEventListener('pointerup', (e) => {
    e.preventDefault();
    const dx = e.clientX - downAt.x;
    if (Math.abs(dx) > 50 && Math.abs(dx) > Math.abs(e.clientY - downAt.y)) step = dx < 0 ? 1 : -1;
    queueEvent({ tap: true });
  });
}

/**
 * The screen view, on the whole display when `full` (the Fullscreen API,
 * asked for while the click that wants it still counts). Once the run has
 * ended on a step key or a swipe, the next or previous picture's screen
 * follows in the same view.
 * @param {Picture} picture
 * @param {boolean} [full]
 */
export async function showScreen(picture, full = false) {
  if (running) return;
  const view = $('screen-view');
  if (full && view.requestFullscreen) view.requestFullscreen().catch(() => {});
  let shown = picture;
  let ended;
  for (;;) {
    ended = await runOnScreen(shown);
    const next = step !== 0 && ended.exitCode >= 0 ? neighbour(shown.id, step) : null;
    step = 0;
    if (!next) break;
    shown = next;
  }
  if (document.fullscreenElement) document.exitFullscreen().catch(() => {});
  view.hidden = true;
  viewClosed();
  focusItem(shown.id, true);
  scheduleWork();
  return ended;
}

/**
 * One run of the viewer on the screen view.
 * @param {Picture} picture
 */
async function runOnScreen(picture) {
  timings.screenAsked = performance.now();
  const view = $('screen-view');
  focusItem(picture.id, false);
  // A big file is read as the run reads it, with its progress and a
  // Cancel over the black screen; a small one at once.
  if (picture.file.size > kSlicedFile) {
    reading = picture.slices = new FileSlices(picture.file, showReading(picture));
  } else {
    await loadBytes(picture);
  }
  running = true;
  events.length = 0;
  const screen = $('screen');
  screen.setAttribute('aria-label', `Screen: ${picture.name}`);
  screen.dataset.shown = 'false';
  view.hidden = false;
  // Back gives up a reading still under way, or ends the run as a key.
  openView(picture.path, () => (reading ? giveUpReading() : queueEvent({ tap: true })));
  view.focus();
  const started = performance.now();
  const slices = picture.slices;
  let exitCode;
  try {
    exitCode = await pageModule().viewScreen(chosenScreen(), picture.id, picture.name);
  } finally {
    running = false;
    picture.slices = null;
    reading = null;
    $('screen-reading').hidden = true;
  }
  releaseBytes(picture);
  if (exitCode < 0) {
    const why = slices?.failure
      ? `the browser could not read the file (${slices.failure})`
      : 'the reading was cancelled';
    setStatus(`${picture.name}: ${why}.`);
  } else {
    document.body.dataset.lastExit = String(exitCode);
    setStatus(`${picture.name}: the viewer ended with exit code ${exitCode}.`);
  }
  return { exitCode, ms: performance.now() - started };
}

/**
 * What the reading of a big file shows while it lasts.
 * @param {Picture} picture
 */
function showReading(picture) {
  $('screen-reading-what').textContent = `Reading ${picture.name}`;
  const bar = element('screen-reading-progress', HTMLProgressElement);
  bar.value = 0;
  return (/** @type {number} */ done) => {
    bar.value = done;
    $('screen-reading').hidden = false;
  };
}
