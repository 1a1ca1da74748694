// The browser suite's rig: the pictures it hands the page, the page
// driven as a user drives it (by the controls' roles and labels, with real
// keys and clicks), what the page shows and saves read back, and vekconv's
// outputs of the same pictures to compare with. The options are the
// suite's (tests/web/browser_suite.mjs).
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { basename, dirname, join, resolve } from 'node:path';
import { createRequire } from 'node:module';
import { fileURLToPath, pathToFileURL } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const require = createRequire(join(here, '..', '..', 'web', 'package.json'));
export const puppeteer = require('puppeteer-core');
export const { decode: decodePng, encode: encodePng } = require('fast-png');
export const { unzipSync } = require('fflate');

function option(name, fallback) {
  const at = process.argv.indexOf(`--${name}`);
  return at > 0 ? process.argv[at + 1] : fallback;
}
export const pagePath = resolve(option('page', 'build/web/vekshow.html'));
export const vekconv = resolve(option('vekconv', 'build/vekconv/vekconv'));
export const which = option('browser', 'all');
export const work = mkdtempSync(join(tmpdir(), 'vekshow-browser-'));
export const source = resolve(here, '..', '..');

// ---- Pictures ------------------------------------------------------------------

// One row text of a format from levels, bit 7 set where a character would
// be a control code (as the tests' VEK builder does).
export function encodeRow(levels) {
  let text = '';
  for (let i = 0; i + 7 <= levels.length; i += 7) {
    let value = 0;
    for (let k = 0; k < 7; ++k) value |= levels[i + k] << (2 * k);
    for (let part of [value & 0x7f, value >> 7]) {
      if (part < 32 || part === 127) part |= 0x80;
      text += String.fromCharCode(part);
    }
  }
  return text;
}
export function patternRow(format, n) {
  const levels = [];
  for (let x = 0; x < 56 * format; ++x) levels.push((x * 3 + n * 5 + (x >> 4)) % 4);
  return encodeRow(levels);
}
export function linePicture(format, rows) {
  let text = `test picture\r\n//vkpic\r\nSOP${format}\r\n`;
  for (let r = 0; r < rows; ++r) text += `${r % 50 === 7 ? '' : patternRow(format, r)}\r\n`;
  return Buffer.from(`${text}eop\r\n`, 'latin1');
}
export function unbrokenPicture(rows) {
  let text = 'x\r\n//vkpic\r\nSOP5\r\n';
  for (let r = 0; r < rows; ++r) text += patternRow(5, r);
  return Buffer.from(`${text}\r\neop\r\n`, 'latin1');
}
export function write(name, bytes) {
  const path = join(work, name);
  mkdirSync(dirname(path), { recursive: true });
  writeFileSync(path, bytes);
  return path;
}

// The pixels of a PNG as RGB, whatever its kind (samples below 8 bits
// come packed, as in the file).
export function pngRgb(path) {
  const png = decodePng(readFileSync(path));
  const { width, height, depth, channels } = png;
  const rgb = new Uint8Array(width * height * 3);
  const max = 2 ** depth - 1;
  const rowBytes = Math.ceil((width * channels * depth) / 8);
  const sample = (x, y, c) => {
    const index = x * channels + c;
    if (depth === 8) return png.data[y * width * channels + index];
    if (depth === 16) return png.data[y * width * channels + index];
    const bit = index * depth;
    return (png.data[y * rowBytes + (bit >> 3)] >> (8 - depth - (bit & 7))) & max;
  };
  for (let y = 0; y < height; ++y) {
    for (let x = 0; x < width; ++x) {
      let colour;
      if (png.palette) colour = png.palette[sample(x, y, 0)];
      else if (channels <= 2) colour = Array(3).fill(Math.round((sample(x, y, 0) * 255) / max));
      else colour = [0, 1, 2].map((c) => Math.round((sample(x, y, c) * 255) / max));
      rgb.set(colour.slice(0, 3), (y * width + x) * 3);
    }
  }
  return { width, height, rgb };
}

export function vekconvScreen(path, mode) {
  const out = join(work, `screen-${mode}-${basename(path)}.png`);
  // The caption is the name as given: run where the picture is.
  execFileSync(vekconv, ['--force', '--screen', mode, basename(path), out], { cwd: dirname(path) });
  return pngRgb(out);
}

// ---- Driving the page ----------------------------------------------------------

export const pageUrl = pathToFileURL(pagePath).href;
// What the page asked for and what went wrong in it, during one case.
export const watch = { requests: [], troubles: [] };

// `prepare`, if given, is done to the new tab before the page loads.
export async function openPage(browser, url = pageUrl, prepare = null) {
  const page = await browser.newPage();
  if (prepare) await prepare(page);
  page.on('request', (r) => watch.requests.push(r.url()));
  page.on('pageerror', (e) => watch.troubles.push(`page error: ${e.message}`));
  page.on('console', (m) => {
    if (m.type() === 'error' || /Content Security Policy/.test(m.text())) watch.troubles.push(`console: ${m.text()}`);
  });
  const started = Date.now();
  await page.goto(url);
  await page.waitForSelector('body[data-ready="true"]', { timeout: 15000 });
  page.readyMs = Date.now() - started;
  return page;
}

// For `openPage`'s `prepare`: `setUp(scope, argument)` runs in the page
// before its scripts, and in every worker the page starts (their scripts
// come as text/javascript Blobs), before theirs. It goes in as a script of
// its own, which the page's policy lets run where it forbids eval.
export function inPageAndWorkers(setUp, argument) {
  const call = `(${setUp})(self, ${JSON.stringify(argument)});\n`;
  const script = `${call}
    (() => {
      const Made = Blob;
      window.Blob = class extends Made {
        constructor(parts, options) {
          super(options?.type === 'text/javascript' ? [${JSON.stringify(call)}, ...parts] : parts, options);
        }
        static [Symbol.hasInstance](value) {
          return value instanceof Made;
        }
      };
    })();`;
  return (tab) => tab.evaluateOnNewDocument(script);
}

// A lower ceiling on the module's memory, in the page and its workers: a
// memory grows no further than `bytes`, as a browser's own limit refuses
// it past 2 GiB.
export function capModuleMemory(bytes) {
  return inPageAndWorkers((scope, limit) => {
    const grow = scope.WebAssembly.Memory.prototype.grow;
    scope.WebAssembly.Memory.prototype.grow = function capped(pages) {
      if (this.buffer.byteLength + pages * 65536 > limit) throw new RangeError('past the ceiling');
      return grow.call(this, pages);
    };
  }, bytes);
}

// Files read slowly, so that big work lasts long enough to be watched and
// cancelled: each read of the page's own (Blob.arrayBuffer) waits
// `pageMs`, each of its workers' (FileReaderSync) `workerMs`.
export function slowFileReads(pageMs, workerMs) {
  return inPageAndWorkers(
    (scope, [onPage, inWorker]) => {
      if (scope.FileReaderSync) {
        const read = scope.FileReaderSync.prototype.readAsArrayBuffer;
        scope.FileReaderSync.prototype.readAsArrayBuffer = function slow(blob) {
          for (const until = performance.now() + inWorker; performance.now() < until;);
          return read.call(this, blob);
        };
        return;
      }
      const bytes = scope.Blob.prototype.arrayBuffer;
      scope.Blob.prototype.arrayBuffer = async function slow() {
        await new Promise((resolve) => setTimeout(resolve, onPage));
        return bytes.call(this);
      };
    },
    [pageMs, workerMs],
  );
}

// What has the focus: a gallery item's words, or else an element's id.
export function focusedName(page) {
  return page.evaluate(
    () =>
      (document.activeElement?.closest('.gallery') ? document.activeElement.textContent : document.activeElement?.id) ||
      '',
  );
}

// Whether the element of that id is hidden.
export function hidden(page, id) {
  return page.$eval(`#${id}`, (e) => e.hidden);
}

// A control by its label, as a user finds it.
export async function byLabel(page, label) {
  const handle = await page.evaluateHandle((text) => {
    const found = [...document.querySelectorAll('label')].find((l) => l.textContent.trim() === text);
    return found && found.htmlFor ? document.getElementById(found.htmlFor) : null;
  }, label);
  const element = handle.asElement();
  if (!element) throw new Error(`no control labelled "${label}"`);
  return element;
}

// A button by the beginning of its accessible name (its label, or its
// text), inside the element `within` names (a selector).
export async function button(page, name, exact = true, within = 'body') {
  const handle = await page.evaluateHandle(
    (wanted, whole, scope) => {
      return (
        [...document.querySelectorAll(`${scope} button`)].find((b) => {
          const n = (b.getAttribute('aria-label') || b.textContent).trim();
          return whole ? n === wanted : n.startsWith(wanted);
        }) || null
      );
    },
    name,
    exact,
    within,
  );
  const element = handle.asElement();
  if (!element) throw new Error(`no button named "${name}"`);
  return element;
}

export async function openPictures(page, paths) {
  const input = await byLabel(page, 'Open pictures');
  const before = await page.$$eval('.gallery button', (b) => b.length);
  await input.uploadFile(...paths);
  await waitDescribed(page, before + paths.length);
}

export async function waitDescribed(page, count, timeout = 30000) {
  await page.waitForFunction((n) => document.body.dataset.described === String(n), { timeout }, count);
}

export async function galleryNames(page) {
  return page.$$eval('.gallery button', (bs) => bs.map((b) => b.textContent));
}

export async function showScreen(page, itemName, mode) {
  if (mode) await (await byLabel(page, 'Screen')).select(mode);
  await (await button(page, itemName, false)).click();
  await page.waitForFunction(
    () => !document.getElementById('screen-view').hidden && document.getElementById('screen').dataset.shown === 'true',
    { timeout: 30000 },
  );
}

export async function endScreen(page, key = 'a') {
  await page.keyboard.press(key);
  await page.waitForFunction(() => document.getElementById('screen-view').hidden, { timeout: 10000 });
  return Number(await page.$eval('body', (b) => b.dataset.lastExit));
}

// A gallery item's thumbnail, by the item's name.
export async function thumbnailOf(page, name) {
  return (await button(page, name, false)).$('canvas');
}

// A canvas's pixels as RGB (a selector or the canvas itself); they travel as base64, which both protocols
// carry far faster than an array of numbers.
export async function canvasRgb(page, selector) {
  const read = (c) => {
    const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
    let binary = '';
    for (let i = 0; i < d.length; i += 0x8000) binary += String.fromCharCode(...d.subarray(i, i + 0x8000));
    return { width: c.width, height: c.height, rgba: btoa(binary) };
  };
  const got = await (typeof selector === 'string' ? page.$eval(selector, read) : selector.evaluate(read));
  const rgba = Buffer.from(got.rgba, 'base64');
  const rgb = new Uint8Array((rgba.length / 4) * 3);
  for (let i = 0, o = 0; i < rgba.length; i += 4, o += 3) rgb.set(rgba.subarray(i, i + 3), o);
  return { width: got.width, height: got.height, rgb };
}

// What the page saves goes into a folder of the case's own (Chromium's
// downloads, by its protocol); each save waits there until it is whole.
// Firefox's remote protocol catches no downloads: there the page's own
// download (its link to a Blob, clicked) is caught in the page and read
// back from its Blob.
export async function catchDownloads(page, browserName = 'chromium') {
  if (browserName === 'firefox') return catchInPage(page);
  const folder = mkdtempSync(join(work, 'saved-'));
  const session = await page.createCDPSession();
  await session.send('Browser.setDownloadBehavior', {
    behavior: 'allowAndName',
    downloadPath: folder,
    eventsEnabled: true,
  });
  const done = [];
  const states = [];
  session.on('Browser.downloadProgress', (e) => {
    if (e.state !== 'inProgress') states.push(e.state);
    if (e.state === 'completed') done.push(e.guid);
  });
  session.on('Browser.downloadWillBegin', (e) => {
    names.set(e.guid, e.suggestedFilename);
  });
  const names = new Map();
  return {
    async next(action, timeout = 30000) {
      const before = done.length;
      await action();
      const started = Date.now();
      while (done.length === before) {
        if (Date.now() - started > timeout)
          throw new Error(`nothing was saved (${states.slice(-3)}; ${names.size} begun)`);
        await new Promise((r) => setTimeout(r, 50));
      }
      const guid = done[done.length - 1];
      return { name: names.get(guid), bytes: readFileSync(join(folder, guid)) };
    },
  };
}

async function catchInPage(page) {
  await page.evaluate(() => {
    const blobs = new Map();
    const make = URL.createObjectURL.bind(URL);
    URL.createObjectURL = (blob) => {
      const url = make(blob);
      blobs.set(url, blob);
      return url;
    };
    window.vekshowSaved = [];
    HTMLAnchorElement.prototype.click = function click() {
      if (this.download && blobs.has(this.href))
        window.vekshowSaved.push({ name: this.download, blob: blobs.get(this.href) });
    };
  });
  return {
    async next(action, timeout = 30000) {
      const before = await page.evaluate(() => window.vekshowSaved.length);
      await action();
      await page.waitForFunction((n) => window.vekshowSaved.length > n, { timeout }, before);
      const saved = await page.evaluate(async () => {
        const { name, blob } = window.vekshowSaved[window.vekshowSaved.length - 1];
        const d = new Uint8Array(await blob.arrayBuffer());
        let binary = '';
        for (let i = 0; i < d.length; i += 0x8000) binary += String.fromCharCode(...d.subarray(i, i + 0x8000));
        return { name, bytes: btoa(binary) };
      });
      return { name: saved.name, bytes: Buffer.from(saved.bytes, 'base64') };
    },
  };
}

export function pngBytesRgb(bytes) {
  const path = join(work, 'saved.png');
  writeFileSync(path, bytes);
  return pngRgb(path);
}

export function differingPixels(a, b) {
  if (a.width !== b.width || a.height !== b.height) return `size ${a.width}x${a.height}, not ${b.width}x${b.height}`;
  let differ = 0;
  for (let i = 0; i < a.rgb.length; i += 3) {
    if (a.rgb[i] !== b.rgb[i] || a.rgb[i + 1] !== b.rgb[i + 1] || a.rgb[i + 2] !== b.rgb[i + 2]) ++differ;
  }
  return differ;
}

export const mond = join(source, 'examples', 'mond.vek');
export const bild = join(source, 'examples', 'bild.vek');
export const kModes = ['vga', 'ega', 'ega64', 'egamono'];

// A case that cannot run in this browser.
export class Skip extends Error {}

// What a case found wrong.
export class Problems extends Array {
  check(condition, message) {
    if (!condition) this.push(message);
    return condition;
  }
}
