// The two views over the gallery (the screen, the whole picture) are
// modal: while one is open the rest of the page is inert, so focus and
// the keys stay in it, and focus returns to the picture's item once it
// closes. Each view adds a history entry, whose address names the picture
// (its hash), and the browser's Back closes the view instead of leaving
// the page. A page loaded with such an address (a reload, a bookmark, the
// installed app opened on a file) shows that picture's screen once the
// picture is opened.

/** @type {{ close: (() => void) | null }} */
const open = { close: null };

// The picture the address named as the page was loaded (#path), until a
// picture of that path or name is opened, or a view is opened anyway.
let named = location.hash.length > 1 ? decodeURIComponent(location.hash.slice(1)) : '';

// The page's own entry no longer names the picture: a view's entry does.
function forgetNamed() {
  if (!named) return;
  named = '';
  history.replaceState(null, '', location.pathname + location.search);
}

/**
 * Of the pictures just opened, the one the address named as the page was
 * loaded, if it is among them: by its path, or else by its name.
 * @template {{ name: string, path: string }} P
 * @param {P[]} opened
 * @returns {P | null}
 */
export function namedInAddress(opened) {
  if (!named) return null;
  const wanted = named;
  const found =
    opened.find((p) => p.path === wanted) || opened.find((p) => p.name === wanted.slice(wanted.lastIndexOf('/') + 1));
  if (found) forgetNamed();
  return found || null;
}

/** The page's parts behind the views. */
function behind() {
  return [document.querySelector('header'), document.getElementById('gallery-view')].filter((e) => e !== null);
}

/**
 * A view opens over the gallery for the picture at `path`; Back calls
 * `close`. A view that follows another (the next picture's screen) takes
 * its history entry over.
 * @param {string} path
 * @param {() => void} close
 */
export function openView(path, close) {
  forgetNamed();
  const following = open.close !== null;
  open.close = close;
  for (const part of behind()) part.inert = true;
  document.body.classList.add('viewing');
  const address = `#${encodeURIComponent(path)}`;
  if (following) history.replaceState({ view: true }, '', address);
  else history.pushState({ view: true }, '', address);
}

/** The view has closed (by a key, a button or Back). */
export function viewClosed() {
  open.close = null;
  for (const part of behind()) part.inert = false;
  document.body.classList.remove('viewing');
  if (history.state?.view) history.back();
}

export function setUpViews() {
  window.addEventListener('popstate', () => {
    if (open.close && !history.state?.view) open.close();
  });
}
