// The gallery: an item for each picture, with its thumbnail, its format and
// rows or the viewer's message on it; one Tab stop (the item last focused),
// the arrow keys move, Home and End jump, Enter and a click show the
// screen. Pictures can be removed, one or all, and the items filtered by
// name.
import { showScreen } from './screen_view.js';
import { $, page, pageModule, pictures, timings } from './pictures.js';
import { thumbnailPixels } from './gallery_messages.js';

/** @typedef {import('./pictures.js').Picture} Picture */
/** @typedef {Pick<Picture, 'id' | 'name' | 'path'>} Named */

// The thumbnails' size, as vekconv --thumbnail 128 makes them.
export const kThumbnailSize = 128;

/** @type {Record<number, string>} */
const kWhy = {
  1: 'The viewer found no such file.',
  2: 'Not a VEK picture: no //vkpic marker line, or no SOP header line after it.',
  3: 'The header line’s format number is not 1 to 5.',
};

/** @param {number} exitCode */
function explain(exitCode) {
  if (kWhy[exitCode]) return kWhy[exitCode];
  if (exitCode < 0) return 'The browser could not read this file.';
  if (exitCode === 100) return 'Reading went past the end of the file: an unbroken picture that ends too soon.';
  return `Reading the file failed (error ${exitCode}).`;
}

// An item's name begins with the file's name; the folder it came from, if
// any, follows.
/** @param {Named} picture */
function itemName(picture) {
  const folder = picture.path.slice(0, Math.max(0, picture.path.length - picture.name.length - 1));
  return folder ? `${picture.name} (in ${folder})` : picture.name;
}

/**
 * The pictures whose items are in sight, or nearly, and not yet read: the
 * workers make those first. Looked for again a moment after the page
 * scrolls or the filter changes, at a few points of the view's top and
 * bottom edges (an observer of every item would cost each frame a look at
 * thousands; before the first scroll, the first items are in sight).
 * @type {Set<Picture>}
 */
export const inSight = new Set();
let sightLater = 0;
function lookForSight() {
  sightLater = 0;
  inSight.clear();
  const box = $('gallery').getBoundingClientRect();
  const top = Math.max(box.top, 0) + 1;
  const bottom = Math.min(box.bottom, window.innerHeight) - 1;
  if (bottom <= top) return;
  // A few points across, and a little way in, as a point may fall
  // between two items.
  /** @param {number[]} ys */
  const idsAt = (ys) =>
    ys
      .flatMap((y) => [0.1, 0.5, 0.9].map((x) => document.elementFromPoint(box.left + x * box.width, y)))
      .map((e) => e?.closest('.gallery button'))
      .filter((b) => b instanceof HTMLElement)
      .map((b) => Number(/** @type {HTMLElement} */ (b).dataset.id));
  const first = Math.min(...idsAt([top, top + 16, top + 32]), pictures.length);
  // The bottom edge's row, and the next.
  const last = Math.max(...idsAt([bottom, bottom - 16, bottom - 32]), first) + 16;
  for (const picture of pictures.slice(first, last + 1)) {
    const filteredOut = /** @type {HTMLElement} */ (picture.button.parentElement).hidden;
    if (!picture.facts && !picture.removed && !filteredOut) inSight.add(picture);
  }
}
function lookForSightSoon() {
  if (!sightLater) sightLater = window.setTimeout(lookForSight, 100);
}
window.addEventListener('scroll', lookForSightSoon, { passive: true });
window.addEventListener('resize', lookForSightSoon);

// What the workers found, put into the items together now and then: each
// change of the page lays it out again, and a folder of thousands would
// have it laid out for each.
/** @type {Map<Picture, { facts?: import('./module_seam.js').Facts, thumb?: import('./gallery_messages.js').ThumbnailPixels }>} */
const toShow = new Map();
let showLater = 0;

/** Puts every item's news in place now. */
export function showItemsNow() {
  window.clearTimeout(showLater);
  showLater = 0;
  for (const [picture, { facts, thumb }] of toShow) {
    if (picture.removed) continue;
    if (facts) putFacts(picture, facts);
    if (thumb) putThumbnail(picture, thumb);
  }
  toShow.clear();
}

/**
 * @param {Picture} picture
 * @param {{ facts?: import('./module_seam.js').Facts, thumb?: import('./gallery_messages.js').ThumbnailPixels }} news
 */
function showSoon(picture, news) {
  toShow.set(picture, { ...toShow.get(picture), ...news });
  if (!showLater) showLater = window.setTimeout(showItemsNow, 50);
}

/**
 * An element of an item: of `tag`, with its class and text.
 * @param {string} tag
 * @param {string} className
 * @param {string} [text]
 */
function part(tag, className, text = '') {
  const made = document.createElement(tag);
  made.className = className;
  made.textContent = text;
  return made;
}

/**
 * The gallery's item for a picture, before anything is known of it.
 * @param {Named} picture
 * @returns {HTMLButtonElement}
 */
export function makeItem(picture) {
  const li = document.createElement('li');
  const button = document.createElement('button');
  button.type = 'button';
  button.dataset.id = String(picture.id);
  button.tabIndex = -1;
  // The button's name is its words, read with a pause between name and facts.
  button.append(
    part('div', 'thumb'),
    part('span', 'name', itemName(picture)),
    part('span', 'visually-hidden', ', '),
    part('span', 'facts', 'not read yet'),
  );
  button.addEventListener('click', () => showScreen(pictures[picture.id]));
  button.addEventListener('focus', () => focusItem(picture.id, false));
  li.append(button);
  $('gallery').append(li);
  return button;
}

/**
 * The picture's facts, known now; its item shows them soon. It no longer
 * matters whether it is in sight.
 * @param {Picture} picture
 * @param {import('./module_seam.js').Facts} f
 */
export function showFacts(picture, f) {
  picture.facts = f;
  inSight.delete(picture);
  showSoon(picture, { facts: f });
}

/**
 * @param {Picture} picture
 * @param {import('./module_seam.js').Facts} f
 */
function putFacts(picture, f) {
  const button = picture.button;
  const facts = /** @type {HTMLElement} */ (button.querySelector('.facts'));
  if (f.exitCode === 0) {
    facts.textContent = `format ${f.format}, ${f.rows} row${f.rows === 1 ? '' : 's'}`;
    return;
  }
  facts.textContent = '';
  const why = f.why ? `${explain(f.exitCode)} ${f.why}` : explain(f.exitCode);
  facts.append(part('span', 'message', f.message), part('span', 'visually-hidden', ' '), part('span', 'why', why));
}

/**
 * The item the selected picture's buttons act on; `move` moves the focus
 * there too.
 * @param {number} id
 * @param {boolean} move
 */
export function focusItem(id, move) {
  const picture = pictures[id];
  if (!picture || picture.removed) return;
  const before = page.current >= 0 ? pictures[page.current] : null;
  if (before) {
    before.button.removeAttribute('aria-current');
    before.button.tabIndex = -1;
  }
  page.current = id;
  picture.button.setAttribute('aria-current', 'true');
  picture.button.tabIndex = 0;
  if (move) picture.button.focus();
  $('selected').hidden = false;
  $('selected-name').textContent = picture.path;
}

/** The pictures whose items stand in the gallery (open, and not filtered out), in order. */
export function shownPictures() {
  return pictures.filter((p) => !p.removed && !(/** @type {HTMLElement} */ (p.button.parentElement).hidden));
}

/**
 * The picture `step` items on from picture `id` among those shown, or null.
 * @param {number} id
 * @param {number} step
 */
export function neighbour(id, step) {
  const shown = shownPictures();
  const at = shown.findIndex((p) => p.id === id);
  return at >= 0 ? shown[at + step] || null : null;
}

/** @param {Picture[]} shown */
function columns(shown) {
  if (shown.length < 2) return 1;
  const top = shown[0].button.getBoundingClientRect().top;
  let n = 1;
  while (n < shown.length && shown[n].button.getBoundingClientRect().top === top) ++n;
  return n;
}

/**
 * Takes pictures out of the gallery. The selected picture's place goes to
 * its neighbour once it alone is removed.
 * @param {Picture[]} gone
 */
export function removePictures(gone) {
  const current = page.current >= 0 ? pictures[page.current] : null;
  const losesCurrent = current !== null && gone.includes(current);
  const after = losesCurrent && gone.length === 1 ? neighbour(gone[0].id, 1) || neighbour(gone[0].id, -1) : null;
  for (const picture of gone) {
    picture.removed = true;
    picture.bytes = null;
    inSight.delete(picture);
    picture.button.parentElement?.remove();
  }
  if (losesCurrent) {
    page.current = -1;
    if (after) focusItem(after.id, true);
    else $('selected').hidden = true;
  }
  $('gallery-tools').hidden = !pictures.some((p) => !p.removed);
  const { dataset } = document.body;
  if (dataset.described) dataset.described = String(pictures.filter((p) => !p.removed).length);
  document.dispatchEvent(new CustomEvent('vekshow-added'));
}

function applyFilter() {
  const wanted = /** @type {HTMLInputElement} */ ($('filter')).value.trim().toLowerCase();
  for (const picture of pictures) {
    if (picture.removed) continue;
    const li = /** @type {HTMLElement} */ (picture.button.parentElement);
    const hide = wanted !== '' && !picture.path.toLowerCase().includes(wanted);
    if (li.hidden !== hide) li.hidden = hide;
  }
  const current = page.current >= 0 ? pictures[page.current] : null;
  const shown = shownPictures();
  if (shown.length > 0 && (!current || !shown.includes(current))) focusItem(shown[0].id, false);
}

export function setUpGallery() {
  $('gallery').addEventListener('keydown', (e) => {
    const shown = shownPictures();
    const at = shown.findIndex((p) => p.id === page.current);
    if (at < 0) return;
    /** @type {Record<string, number>} */
    const moves = {
      ArrowRight: at + 1,
      ArrowLeft: at - 1,
      ArrowDown: at + columns(shown),
      ArrowUp: at - columns(shown),
      Home: 0,
      End: shown.length - 1,
    };
    if (!(e.key in moves)) return;
    e.preventDefault();
    const next = shown[moves[e.key]];
    if (next) focusItem(next.id, true);
  });
  $('remove-picture').addEventListener('click', () => {
    const picture = page.current >= 0 ? pictures[page.current] : null;
    if (picture) removePictures([picture]);
  });
  $('clear-all').addEventListener('click', () => removePictures(pictures.filter((p) => !p.removed)));
  $('filter').addEventListener('input', () => {
    applyFilter();
    lookForSightSoon();
  });
  document.addEventListener('vekshow-added', () => {
    $('gallery-tools').hidden = !pictures.some((p) => !p.removed);
    applyFilter();
  });
}

/**
 * A thumbnail's pixels, which the picture's item shows soon.
 * @param {Picture} picture
 * @param {import('./gallery_messages.js').ThumbnailPixels} thumb
 */
export function showThumbnailPixels(picture, thumb) {
  showSoon(picture, { thumb });
}

/**
 * @param {Picture} picture
 * @param {import('./gallery_messages.js').ThumbnailPixels} thumb
 */
function putThumbnail(picture, thumb) {
  const canvas = document.createElement('canvas');
  canvas.width = thumb.width;
  canvas.height = thumb.height;
  /** @type {CanvasRenderingContext2D} */ (canvas.getContext('2d')).putImageData(
    new ImageData(thumb.rgba, thumb.width, thumb.height),
    0,
    0,
  );
  canvas.setAttribute('aria-hidden', 'true');
  /** @type {HTMLElement} */ (picture.button.querySelector('.thumb')).replaceChildren(canvas);
  timings.firstShown ||= performance.now() - timings.opened;
}

// The thumbnail made by the page's own module, where no worker makes it.
/** @param {Picture} picture */
export function drawThumbnail(picture) {
  if (!picture.facts || picture.facts.exitCode !== 0) return;
  const image = pageModule().makeOutput(picture.id, picture.name, 'thumbnail', { size: kThumbnailSize });
  if (!('failure' in image)) showThumbnailPixels(picture, thumbnailPixels(image));
}
