// Big work under way, one row each: what it is, how far it is, and its
// Cancel. The PNGs and the ZIP (exports.js) and the gallery's reading of
// many pictures or a big one (gallery_work.js) each show one while they
// last; the buttons that started them stay disabled meanwhile.
import { $ } from './pictures.js';

/** Cancelled work ends with this. */
export class Cancelled extends Error {}

/**
 * A row of the work under way.
 * @typedef {object} Work
 * @property {(done: number) => void} progress how far it is, from 0 to 1
 * @property {(what: string) => void} say what it is, in new words
 * @property {() => boolean} cancelled whether its Cancel was pressed
 * @property {(cancel: (() => void) | null) => void} onCancel what its Cancel does at once (besides marking it)
 * @property {() => void} end takes the row away and gives the buttons back
 */

let made = 0;

/**
 * Shows a row for work that is starting; the buttons in `busy` are
 * disabled until it ends.
 * @param {string} what
 * @param {HTMLButtonElement[]} [busy]
 * @returns {Work}
 */
export function beginWork(what, busy = []) {
  const list = $('work');
  const row = document.createElement('div');
  row.className = 'job';
  const words = document.createElement('span');
  words.id = `work-what-${++made}`;
  words.textContent = what;
  const bar = document.createElement('progress');
  bar.max = 1;
  bar.value = 0;
  bar.setAttribute('aria-labelledby', words.id);
  const cancel = document.createElement('button');
  cancel.type = 'button';
  cancel.textContent = 'Cancel';
  cancel.setAttribute('aria-describedby', words.id);
  row.append(words, bar, cancel);
  list.append(row);
  list.hidden = false;
  for (const button of busy) button.disabled = true;
  let wanted = false;
  /** @type {(() => void) | null} */
  let action = null;
  // What the row is to show, put in place a few times a second: work that
  // tells of each of thousands of pictures would lay the page out for each.
  const shown = { what, done: 0, pending: false };
  const show = () => {
    if (shown.pending) return;
    shown.pending = true;
    window.setTimeout(() => {
      shown.pending = false;
      words.textContent = shown.what;
      bar.value = shown.done;
    }, 200);
  };
  cancel.addEventListener('click', () => {
    wanted = true;
    cancel.disabled = true;
    action?.();
  });
  return {
    progress(done) {
      shown.done = Math.min(1, Math.max(0, done));
      show();
    },
    say(text) {
      shown.what = text;
      show();
    },
    cancelled: () => wanted,
    onCancel(then) {
      action = then;
    },
    end() {
      row.remove();
      list.hidden = list.childElementCount === 0;
      for (const button of busy) button.disabled = false;
    },
  };
}
