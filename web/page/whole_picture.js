// The whole picture: every row, drawn only where it is in sight, at 1×, 2×,
// …, fitted or fitting its width (whole factors, or 1/n below 1), zoomed by
// Ctrl and the wheel, a pinch and the + and − keys about the point under
// the pointer, panned by dragging; the module reads the rows in view again
// from its notes each time the view moves.
import { focusItem } from './gallery.js';
import { $, element, loadBytes, pageModule, releaseBytes, setStatus } from './pictures.js';
import { viewing } from './screen_view.js';
import { openView, viewClosed } from './views.js';

/** @typedef {import('./pictures.js').Picture} Picture */
/** @typedef {import('./module_seam.js').WholePicture} WholePicture */

const kGreys = [0, 85, 170, 255];
// Browsers cap an element's height; taller pictures scroll in proportion.
const kMostSpace = 8000000;
/** @type {{ picture: Picture | null, rows: WholePicture | null, pending: boolean }} */
const whole = { picture: null, rows: null, pending: false };

// The zoom's steps, in CSS pixels a picture point.
const kSteps = [1 / 16, 1 / 8, 1 / 4, 1 / 2, 1, 2, 3, 4, 6, 8, 12, 16];

/**
 * The largest whole factor that fits, or 1/n where even 1 does not.
 * @param {number} fits
 */
function wholeFactor(fits) {
  return fits >= 1 ? Math.floor(fits) : 1 / Math.ceil(1 / fits);
}

/** @param {WholePicture} rows */
function wholeScale(rows) {
  const scroller = $('picture-scroller');
  const zoom = element('picture-zoom', HTMLSelectElement).value;
  if (zoom === 'fit')
    return wholeFactor(Math.min(scroller.clientWidth / rows.width, scroller.clientHeight / rows.height));
  if (zoom === 'width') return wholeFactor(scroller.clientWidth / rows.width);
  return Number(zoom);
}

/**
 * The zoom of `scale`, offered in the choice of sizes if it is not yet.
 * @param {number} scale
 */
function chooseScale(scale) {
  const select = element('picture-zoom', HTMLSelectElement);
  const value = String(scale);
  if (![...select.options].some((o) => o.value === value)) {
    const option = document.createElement('option');
    option.value = value;
    option.textContent = scale >= 1 ? `${scale}×` : `1/${Math.round(1 / scale)}×`;
    select.append(option);
  }
  select.value = value;
}

/**
 * Zooms to the step `by` steps from the shown scale (or by `factor`), so
 * that the point under (x, y) of the view stays where it is.
 * @param {{ by?: number, factor?: number }} how
 * @param {number} x
 * @param {number} y
 */
function zoomAbout(how, x, y) {
  if (!whole.rows) return;
  const rows = whole.rows;
  const scroller = $('picture-scroller');
  const before = wholeScale(rows);
  const row = topRow(rows, before, scroller.clientHeight) + y / before;
  const column = (scroller.scrollLeft + x) / before;
  let after;
  if (how.factor) {
    const wanted = before * how.factor;
    const off = (/** @type {number} */ s) => Math.abs(Math.log(s / wanted));
    after = kSteps.reduce((best, s) => (off(s) < off(best) ? s : best));
  } else {
    const at = kSteps.findIndex((s) => s >= before - 1e-9);
    after = kSteps[Math.max(0, Math.min(kSteps.length - 1, (at < 0 ? kSteps.length - 1 : at) + (how.by || 0)))];
  }
  if (after === before) return;
  chooseScale(after);
  layoutWhole();
  scrollToRow(rows, after, row - y / after);
  scroller.scrollLeft = column * after - x;
  drawWhole();
}

/**
 * Scrolls so that `row` of the picture stands at the top of the view.
 * @param {WholePicture} rows
 * @param {number} scale
 * @param {number} row
 */
function scrollToRow(rows, scale, row) {
  const scroller = $('picture-scroller');
  const viewHeight = scroller.clientHeight;
  if (rows.height * scale <= kMostSpace) scroller.scrollTop = row * scale;
  else
    scroller.scrollTop = (row / Math.max(1, rows.height - viewHeight / scale)) * Math.max(1, kMostSpace - viewHeight);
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
  // A picture smaller than the view stands in its middle.
  canvas.style.left = `${Math.max(0, Math.floor((viewWidth - shownWidth) / 2))}px`;
  canvas.style.marginTop = `${Math.max(0, Math.floor((viewHeight - shownHeight) / 2))}px`;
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
  openView(picture.path, closeWhole);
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
  viewClosed();
  focusItem(picture.id, true);
}

// Dragging pans the picture; two fingers pinch to zoom.
function setUpPointers() {
  const scroller = $('picture-scroller');
  /** @type {Map<number, { x: number, y: number }>} */
  const down = new Map();
  let spread = 0;
  const distance = () => {
    const [a, b] = [...down.values()];
    return Math.hypot(a.x - b.x, a.y - b.y);
  };
  scroller.addEventListener('pointerdown', (e) => {
    down.set(e.pointerId, { x: e.clientX, y: e.clientY });
    if (down.size === 2) spread = distance();
    if (e.pointerType === 'mouse') scroller.setPointerCapture(e.pointerId);
  });
  scroller.addEventListener('pointermove', (e) => {
    const was = down.get(e.pointerId);
    if (!was) return;
    down.set(e.pointerId, { x: e.clientX, y: e.clientY });
    if (down.size === 2 && spread > 0) {
      const now = distance();
      if (now / spread > 1.25 || now / spread < 0.8) {
        const box = scroller.getBoundingClientRect();
        zoomAbout({ factor: now / spread }, e.clientX - box.left, e.clientY - box.top);
        spread = now;
      }
    } else if (e.pointerType === 'mouse') {
      scroller.scrollBy(was.x - e.clientX, was.y - e.clientY);
    }
  });
  const up = (/** @type {PointerEvent} */ e) => {
    down.delete(e.pointerId);
    spread = 0;
  };
  scroller.addEventListener('pointerup', up);
  scroller.addEventListener('pointercancel', up);
  scroller.addEventListener(
    'wheel',
    (e) => {
      if (!e.ctrlKey) return;
      e.preventDefault();
      const box = scroller.getBoundingClientRect();
      zoomAbout({ by: e.deltaY < 0 ? 1 : -1 }, e.clientX - box.left, e.clientY - box.top);
    },
    { passive: false },
  );
}

export function setUpWholePicture() {
  $('picture-back').addEventListener('click', closeWhole);
  $('picture-zoom').addEventListener('change', layoutWhole);
  $('picture-scroller').addEventListener('scroll', scheduleWhole);
  window.addEventListener('resize', () => whole.picture && layoutWhole());
  $('picture-view').addEventListener('keydown', (e) => {
    if (e.key === 'Escape') closeWhole();
    const by = e.key === '+' || e.key === '=' ? 1 : e.key === '-' || e.key === '−' ? -1 : 0;
    if (by !== 0 && !(e.target instanceof HTMLSelectElement)) {
      e.preventDefault();
      const scroller = $('picture-scroller');
      zoomAbout({ by }, scroller.clientWidth / 2, scroller.clientHeight / 2);
    }
  });
  setUpPointers();
}
