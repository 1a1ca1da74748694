// The gallery: an item for each picture, with its thumbnail, its format and
// rows or the viewer's message on it; the arrow keys move, Home and End
// jump, Enter and a click show the screen.
import { showScreen } from './screen_view.js';
import { $, page, pageModule, pictures } from './pictures.js';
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

// Which items are in sight, or nearly: the workers make those first.
const sight = new IntersectionObserver(
  (entries) => {
    for (const entry of entries) {
      const target = /** @type {HTMLElement} */ (entry.target);
      pictures[Number(target.dataset.id)].inSight = entry.isIntersecting;
    }
  },
  { rootMargin: '200px' },
);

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
  button.append(part('div', 'thumb'), part('span', 'name', picture.path), part('span', 'facts', 'not read yet'));
  button.setAttribute('aria-label', `${itemName(picture)}, not read yet`);
  button.addEventListener('click', () => showScreen(pictures[picture.id]));
  button.addEventListener('focus', () => focusItem(picture.id, false));
  li.append(button);
  $('gallery').append(li);
  sight.observe(button);
  return button;
}

/**
 * The picture's item once its facts are known; it no longer matters
 * whether it is in sight.
 * @param {Picture} picture
 * @param {import('./module_seam.js').Facts} f
 */
export function showFacts(picture, f) {
  picture.facts = f;
  sight.unobserve(picture.button);
  const button = picture.button;
  const facts = /** @type {HTMLElement} */ (button.querySelector('.facts'));
  if (f.exitCode === 0) {
    facts.textContent = `format ${f.format}, ${f.rows} row${f.rows === 1 ? '' : 's'}`;
    button.setAttribute('aria-label', `${itemName(picture)}, format ${f.format}, ${f.rows} rows`);
    return;
  }
  facts.textContent = '';
  facts.append(
    part('span', 'message', f.message),
    document.createElement('br'),
    part('span', 'why', explain(f.exitCode)),
  );
  button.setAttribute('aria-label', `${itemName(picture)}, ${f.message} ${explain(f.exitCode)}`);
}

/**
 * The item the selected picture's buttons act on; `move` moves the focus
 * there too.
 * @param {number} id
 * @param {boolean} move
 */
export function focusItem(id, move) {
  if (id < 0 || id >= pictures.length) return;
  if (page.current >= 0 && pictures[page.current]) pictures[page.current].button.removeAttribute('aria-current');
  page.current = id;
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

export function setUpGallery() {
  $('gallery').addEventListener('keydown', (e) => {
    const current = page.current;
    if (current < 0) return;
    let next = -1;
    switch (e.key) {
      case 'ArrowRight':
        next = current + 1;
        break;
      case 'ArrowLeft':
        next = current - 1;
        break;
      case 'ArrowDown':
        next = current + columns();
        break;
      case 'ArrowUp':
        next = current - columns();
        break;
      case 'Home':
        next = 0;
        break;
      case 'End':
        next = pictures.length - 1;
        break;
      default:
        return;
    }
    e.preventDefault();
    if (next >= 0 && next < pictures.length) focusItem(next, true);
  });
}

/**
 * Puts a thumbnail's pixels into the picture's item.
 * @param {Picture} picture
 * @param {import('./gallery_messages.js').ThumbnailPixels} thumb
 */
export function showThumbnailPixels(picture, thumb) {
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
}

// The thumbnail made by the page's own module, where no worker makes it.
/** @param {Picture} picture */
export function drawThumbnail(picture) {
  if (!picture.facts || picture.facts.exitCode !== 0) return;
  const image = pageModule().makeOutput(picture.id, picture.name, 'thumbnail', { size: kThumbnailSize });
  if (!('failure' in image)) showThumbnailPixels(picture, thumbnailPixels(image));
}
