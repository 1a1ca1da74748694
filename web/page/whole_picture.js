// The whole picture: every row, drawn only where it is in sight, at 1×, 2×,
// … or fitted; the module reads the rows in view again from its notes each
// time the view moves.
import { focusItem } from './gallery.js';
import { $, element, loadBytes, pageModule, releaseBytes, setStatus } from './pictures.js';
import { viewing } from './screen_view.js';

/** @typedef {import('./pictures.js').Picture} Picture */
/** @typedef {import('./module_seam.js').WholePicture} WholePicture */

const kGreys = [0, 85, 170, 255];
// Browsers cap an element's height; taller pictures scroll in proportion.
const kMostSpace = 8000000;
/** @type {{ picture: Picture | null, rows: WholePicture | null, pending: boolean }} */
const whole = { picture: null, rows: null, pending: false };

/** @param {WholePicture} rows */
function wholeScale(rows) {
  const scroller = $('picture-scroller');
  const zoom = element('picture-zoom', HTMLSelectElement).value;
  if (zoom !== 'fit') return Number(zoom);
  return Math.min(scroller.clientWidth / rows.width, scroller.clientHeight / rows.height);
}

function layoutWhole() {
  if (!whole.rows) return;
  const scale = wholeScale(whole.rows);
  const space = $('picture-space');
  space.style.width = `${Math.ceil(whole.rows.width * scale)}px`;
  space.style.height = `${Math.min(kMostSpace, Math.ceil(whole.rows.height * scale))}px`;
  drawWhole();
}

/**
 * The picture's row at the top of the view, by where the view is scrolled.
 * @param {WholePicture} rows
 * @param {number} scale
 * @param {number} viewHeight
 */
function topRow(rows, scale, viewHeight) {
  const scroller = $('picture-scroller');
  const full = rows.height * scale;
  if (full <= kMostSpace) return scroller.scrollTop / scale;
  const room = Math.max(1, kMostSpace - viewHeight);
  return (scroller.scrollTop / room) * Math.max(0, rows.height - viewHeight / scale);
}

function drawWhole() {
  const picture = whole.rows;
  // While the viewer waits for a key the module reads no rows; the view's
  // next move draws them.
  if (!picture || pageModule().running) return;
  const scroller = $('picture-scroller');
  const canvas = element('picture', HTMLCanvasElement);
  const ratio = window.devicePixelRatio || 1;
  const viewWidth = scroller.clientWidth;
  const viewHeight = scroller.clientHeight;
  const scale = wholeScale(picture);
  const shownWidth = Math.min(viewWidth, Math.ceil(picture.width * scale));
  const shownHeight = Math.min(viewHeight, Math.ceil(picture.height * scale));
  canvas.style.width = `${shownWidth}px`;
  canvas.style.height = `${shownHeight}px`;
  canvas.width = Math.max(1, Math.round(shownWidth * ratio));
  canvas.height = Math.max(1, Math.round(shownHeight * ratio));
  const top = topRow(picture, scale, viewHeight);
  const left = scroller.scrollLeft / scale;
  const step = 1 / (scale * ratio); // picture points a device pixel spans
  const firstRow = Math.floor(top);
  const lastRow = Math.min(picture.height - 1, Math.floor(top + (canvas.height - 1) * step));
  // A range of rows in one reading; a reduced view samples single rows.
  /** @type {Map<number, Uint8Array | null>} */
  const rows = new Map();
  if (lastRow - firstRow + 1 <= 4 * canvas.height) {
    const levels = picture.rows(firstRow, lastRow - firstRow + 1);
    if (levels) for (let r = firstRow; r <= lastRow; ++r) rows.set(r, levels.subarray((r - firstRow) * picture.width));
  } else {
    for (let y = 0; y < canvas.height; ++y) {
      const r = Math.min(picture.height - 1, Math.floor(top + y * step));
      if (!rows.has(r)) rows.set(r, picture.rows(r, 1));
    }
  }
  const image = new ImageData(canvas.width, canvas.height);
  const columns = new Int32Array(canvas.width);
  for (let x = 0; x < canvas.width; ++x) columns[x] = Math.min(picture.width - 1, Math.floor(left + x * step));
  for (let y = 0; y < canvas.height; ++y) {
    const levels = rows.get(Math.min(picture.height - 1, Math.floor(top + y * step)));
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
  /** @type {CanvasRenderingContext2D} */ (canvas.getContext('2d')).putImageData(image, 0, 0);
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

/** @param {Picture} picture */
export async function showWhole(picture) {
  if (viewing()) return;
  await loadBytes(picture);
  const rows = pageModule().wholePicture(picture.id);
  if (!rows) {
    setStatus(`${picture.name}: not a picture the viewer shows.`);
    return;
  }
  whole.picture = picture;
  whole.rows = rows;
  $('picture').setAttribute('aria-label', `Picture: ${picture.name}`);
  $('picture-facts').textContent = `${picture.path}: ${rows.width} × ${rows.height} points`;
  $('picture-view').hidden = false;
  $('picture-scroller').scrollTo(0, 0);
  layoutWhole();
  $('picture-scroller').focus();
}

function closeWhole() {
  if (!whole.picture || !whole.rows) return;
  const picture = whole.picture;
  whole.rows.forget();
  releaseBytes(picture);
  whole.picture = null;
  whole.rows = null;
  $('picture-view').hidden = true;
  focusItem(picture.id, true);
}

export function setUpWholePicture() {
  $('picture-back').addEventListener('click', closeWhole);
  $('picture-zoom').addEventListener('change', layoutWhole);
  $('picture-scroller').addEventListener('scroll', scheduleWhole);
  window.addEventListener('resize', () => whole.picture && layoutWhole());
  $('picture-view').addEventListener('keydown', (e) => {
    if (e.key === 'Escape') closeWhole();
  });
}
