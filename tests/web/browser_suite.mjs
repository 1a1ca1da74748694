// The page in real browsers, driven as a user drives it: by the controls'
// roles and labels, with real keys and clicks, files handed in by the
// picker and by dropping them. Each case is a row of the table below; one
// Chromium (and one Firefox ESR, where it is installed) is started for the
// whole run, and the page is opened from disk afresh for each case.
//
//   node tests/web/browser_suite.mjs --page build/web/vekshow.html \
//     --vekconv build/vekconv/vekconv [--browser chromium|firefox|all]
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { basename, dirname, join, resolve } from 'node:path';
import { createServer } from 'node:http';
import { createRequire } from 'node:module';
import { fileURLToPath, pathToFileURL } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const require = createRequire(join(here, '..', '..', 'web', 'package.json'));
const puppeteer = require('puppeteer-core');
const { decode: decodePng, encode: encodePng } = require('fast-png');
const { unzipSync } = require('fflate');

function option(name, fallback) {
  const at = process.argv.indexOf(`--${name}`);
  return at > 0 ? process.argv[at + 1] : fallback;
}
const pagePath = resolve(option('page', 'build/web/vekshow.html'));
const vekconv = resolve(option('vekconv', 'build/vekconv/vekconv'));
const which = option('browser', 'all');
const work = mkdtempSync(join(tmpdir(), 'vekshow-browser-'));
const source = resolve(here, '..', '..');

// ---- Pictures ------------------------------------------------------------------

// One row text of a format from levels, bit 7 set where a character would
// be a control code (as the tests' VEK builder does).
function encodeRow(levels) {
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
function patternRow(format, n) {
  const levels = [];
  for (let x = 0; x < 56 * format; ++x) levels.push((x * 3 + n * 5 + (x >> 4)) % 4);
  return encodeRow(levels);
}
function linePicture(format, rows) {
  let text = `test picture\r\n//vkpic\r\nSOP${format}\r\n`;
  for (let r = 0; r < rows; ++r) text += `${r % 50 === 7 ? '' : patternRow(format, r)}\r\n`;
  return Buffer.from(`${text}eop\r\n`, 'latin1');
}
function unbrokenPicture(rows) {
  let text = 'x\r\n//vkpic\r\nSOP5\r\n';
  for (let r = 0; r < rows; ++r) text += patternRow(5, r);
  return Buffer.from(`${text}\r\neop\r\n`, 'latin1');
}
function write(name, bytes) {
  const path = join(work, name);
  mkdirSync(dirname(path), { recursive: true });
  writeFileSync(path, bytes);
  return path;
}

// The pixels of a PNG as RGB, whatever its kind (samples below 8 bits
// come packed, as in the file).
function pngRgb(path) {
  const png = decodePng(readFileSync(path));
  const { width, height, depth, channels } = png;
  const rgb = new Uint8Array(width * height * 3);
  const max = (2 ** depth) - 1;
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

function vekconvScreen(path, mode) {
  const out = join(work, `screen-${mode}-${basename(path)}.png`);
  // The caption is the name as given: run where the picture is.
  execFileSync(vekconv, ['--force', '--screen', mode, basename(path), out], { cwd: dirname(path) });
  return pngRgb(out);
}

// ---- Driving the page ----------------------------------------------------------

const pageUrl = pathToFileURL(pagePath).href;
let requests = [];
let troubles = [];

async function openPage(browser, url = pageUrl) {
  const page = await browser.newPage();
  page.on('request', (r) => requests.push(r.url()));
  page.on('pageerror', (e) => troubles.push(`page error: ${e.message}`));
  page.on('console', (m) => {
    if (m.type() === 'error' || /Content Security Policy/.test(m.text())) troubles.push(`console: ${m.text()}`);
  });
  const started = Date.now();
  await page.goto(url);
  await page.waitForSelector('body[data-ready="true"]', { timeout: 15000 });
  page.readyMs = Date.now() - started;
  return page;
}

// A control by its label, as a user finds it.
async function byLabel(page, label) {
  const handle = await page.evaluateHandle((text) => {
    const found = [...document.querySelectorAll('label')].find((l) => l.textContent.trim() === text);
    return found && found.htmlFor ? document.getElementById(found.htmlFor) : null;
  }, label);
  const element = handle.asElement();
  if (!element) throw new Error(`no control labelled "${label}"`);
  return element;
}

// A button by the beginning of its accessible name (its label, or its text).
async function button(page, name, exact = true) {
  const handle = await page.evaluateHandle((wanted, whole) => {
    return [...document.querySelectorAll('button')].find((b) => {
      const n = (b.getAttribute('aria-label') || b.textContent).trim();
      return whole ? n === wanted : n.startsWith(wanted);
    }) || null;
  }, name, exact);
  const element = handle.asElement();
  if (!element) throw new Error(`no button named "${name}"`);
  return element;
}

async function openPictures(page, paths) {
  const input = await byLabel(page, 'Open pictures');
  const before = await page.$$eval('.gallery button', (b) => b.length);
  await input.uploadFile(...paths);
  await waitDescribed(page, before + paths.length);
}

async function waitDescribed(page, count, timeout = 30000) {
  await page.waitForFunction((n) => document.body.dataset.described === String(n), { timeout }, count);
}

async function galleryNames(page) {
  return page.$$eval('.gallery button', (bs) => bs.map((b) => b.getAttribute('aria-label')));
}

async function showScreen(page, itemName, mode) {
  if (mode) await (await byLabel(page, 'Screen')).select(mode);
  await (await button(page, itemName, false)).click();
  await page.waitForFunction(() => !document.getElementById('screen-view').hidden
    && document.getElementById('screen').dataset.shown === 'true', { timeout: 30000 });
}

async function endScreen(page, key = 'a') {
  await page.keyboard.press(key);
  await page.waitForFunction(() => document.getElementById('screen-view').hidden, { timeout: 10000 });
  return Number(await page.$eval('body', (b) => b.dataset.lastExit));
}

// A canvas's pixels as RGB; they travel as base64, which both protocols
// carry far faster than an array of numbers.
async function canvasRgb(page, selector) {
  const got = await page.$eval(selector, (c) => {
    const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
    let binary = '';
    for (let i = 0; i < d.length; i += 0x8000) binary += String.fromCharCode(...d.subarray(i, i + 0x8000));
    return { width: c.width, height: c.height, rgba: btoa(binary) };
  });
  const rgba = Buffer.from(got.rgba, 'base64');
  const rgb = new Uint8Array((rgba.length / 4) * 3);
  for (let i = 0, o = 0; i < rgba.length; i += 4, o += 3) rgb.set(rgba.subarray(i, i + 3), o);
  return { width: got.width, height: got.height, rgb };
}

// What the page saves goes into a folder of the case's own (Chromium's
// downloads, by its protocol); each save waits there until it is whole.
async function catchDownloads(page) {
  const folder = mkdtempSync(join(work, 'saved-'));
  const session = await page.createCDPSession();
  await session.send('Browser.setDownloadBehavior', { behavior: 'allowAndName', downloadPath: folder, eventsEnabled: true });
  const done = [];
  const states = [];
  session.on('Browser.downloadProgress', (e) => {
    if (e.state !== 'inProgress') states.push(e.state);
    if (e.state === 'completed') done.push(e.guid);
  });
  session.on('Browser.downloadWillBegin', (e) => { names.set(e.guid, e.suggestedFilename); });
  const names = new Map();
  return {
    async next(action) {
      const before = done.length;
      await action();
      const started = Date.now();
      while (done.length === before) {
        if (Date.now() - started > 30000) throw new Error(`nothing was saved (${states.slice(-3)}; ${names.size} begun)`);
        await new Promise((r) => setTimeout(r, 50));
      }
      const guid = done[done.length - 1];
      return { name: names.get(guid), bytes: readFileSync(join(folder, guid)) };
    },
  };
}

function pngBytesRgb(bytes) {
  const path = join(work, 'saved.png');
  writeFileSync(path, bytes);
  return pngRgb(path);
}

function differingPixels(a, b) {
  if (a.width !== b.width || a.height !== b.height) return `size ${a.width}x${a.height}, not ${b.width}x${b.height}`;
  let differ = 0;
  for (let i = 0; i < a.rgb.length; i += 3) {
    if (a.rgb[i] !== b.rgb[i] || a.rgb[i + 1] !== b.rgb[i + 1] || a.rgb[i + 2] !== b.rgb[i + 2]) ++differ;
  }
  return differ;
}

// ---- The cases -------------------------------------------------------------------

const mond = join(source, 'examples', 'mond.vek');
const bild = join(source, 'examples', 'bild.vek');
const kModes = ['vga', 'ega', 'ega64', 'egamono'];

const cases = [
  ['opened from disk, the page is ready and asks for nothing', async (browser, p) => {
    const page = await openPage(browser);
    p.check(page.readyMs < 5000, `ready after ${page.readyMs} ms`);
    const csp = await page.$eval('meta[http-equiv="Content-Security-Policy"]', (m) => m.content);
    p.check(/default-src 'none'/.test(csp), `policy: ${csp}`);
    p.check(/Nothing is uploaded/.test(await page.$eval('#privacy', (e) => e.textContent)), 'no word on uploads');
    await page.close();
  }],

  ['from a static web server the page works alike', async (browser, p) => {
    // A server of our own on the loopback, serving the one file.
    const server = createServer((request, response) => {
      response.writeHead(request.url === '/vekshow.html' ? 200 : 404, { 'Content-Type': 'text/html' });
      response.end(request.url === '/vekshow.html' ? readFileSync(pagePath) : '');
    });
    await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
    const url = `http://127.0.0.1:${server.address().port}/vekshow.html`;
    try {
      const page = await openPage(browser, url);
      await openPictures(page, [mond]);
      await showScreen(page, 'mond.vek', 'vga');
      const differ = differingPixels(await canvasRgb(page, '#screen'), vekconvScreen(mond, 'vga'));
      p.check(differ === 0, `${differ} pixels differ`);
      p.check((await endScreen(page)) === 0, 'exit code');
      await page.close();
      const others = requests.filter((r) => r !== url && !/^(blob|data):/.test(r));
      p.check(others.length === 0, `asked for ${others.slice(0, 3).join(' ')}`);
      requests = requests.filter((r) => r !== url);
    } finally {
      server.close();
    }
  }],

  ['the controls have their labels', async (browser, p) => {
    const page = await openPage(browser);
    for (const label of ['Open pictures', 'Open folder']) {
      const input = await byLabel(page, label);
      p.check((await input.evaluate((e) => e.type)) === 'file', `${label} is no file input`);
    }
    for (const name of ['Download all as ZIP', 'Make VEK from image']) await button(page, name);
    await openPictures(page, [mond]);
    for (const name of ['Download PNG', 'Download screen PNG']) await button(page, name);
    await page.close();
  }],

  ['the picker opens several pictures; bad ones carry the viewer\'s message', async (browser, p) => {
    const page = await openPage(browser);
    const bad = write('kaputt.vek', 'no picture\r\n');
    const badFormat = write('form.vek', '//vkpic\r\nSOP9\r\n');
    await openPictures(page, [mond, bild, bad, badFormat]);
    const names = await galleryNames(page);
    p.check(names[0].startsWith('mond.vek') && /format 5, 300 rows/.test(names[0]), names[0]);
    p.check(names[1].startsWith('bild.vek') && /format 3, 120 rows/.test(names[1]), names[1]);
    p.check(names[2].startsWith('kaputt.vek') && names[2].includes('KAPUTT.VEK ist kein gültiges VEK-File !'), names[2]);
    p.check(names[3].includes('Ungültiges VEK-Format: sop9 !'), names[3]);
    await page.close();
  }],

  ['the folder picker opens what the folder holds', async (browser, p, name) => {
    // Firefox's remote protocol hands a file input files, not folders.
    if (name === 'firefox') throw new Skip('Firefox\'s remote protocol cannot hand a folder to the input');
    const folder = join(work, 'ordner');
    write('ordner/a.vek', readFileSync(bild));
    write('ordner/unter/b.vek', readFileSync(mond));
    const page = await openPage(browser);
    await (await byLabel(page, 'Open folder')).uploadFile(folder);
    await waitDescribed(page, 2);
    const names = await galleryNames(page);
    p.check(names.length === 2 && names[0].startsWith('a.vek (in ordner)') && names[1].startsWith('b.vek (in ordner/unter)'),
      JSON.stringify(names));
    await page.close();
  }],

  ['files dropped on the page open', async (browser, p) => {
    const page = await openPage(browser);
    const bytes = [...readFileSync(bild)];
    await page.evaluate((data) => {
      const transfer = new DataTransfer();
      transfer.items.add(new File([new Uint8Array(data)], 'gezogen.vek'));
      document.body.dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true, cancelable: true }));
    }, bytes);
    await waitDescribed(page, 1);
    const names = await galleryNames(page);
    p.check(names[0].startsWith('gezogen.vek') && /format 3/.test(names[0]), JSON.stringify(names));
    await page.close();
  }],

  ['the screen is vekconv --screen pixel for pixel, in every mode', async (browser, p, name) => {
    const tall = write('hoch.vek', linePicture(4, 700));
    const unbroken = write('ohne.vek', unbrokenPicture(600));
    const page = await openPage(browser);
    await openPictures(page, [mond, bild, tall, unbroken]);
    // The second browser shows the same module's screen: one picture there.
    for (const picture of name === 'firefox' ? [mond] : [mond, bild, tall, unbroken]) {
      for (const mode of kModes) {
        await showScreen(page, basename(picture), mode);
        const label = await page.$eval('#screen', (c) => c.getAttribute('aria-label'));
        p.check(label === `Screen: ${basename(picture)}`, `label ${label}`);
        const differ = differingPixels(await canvasRgb(page, '#screen'), vekconvScreen(picture, mode));
        p.check(differ === 0, `${basename(picture)} ${mode}: ${differ} pixels differ`);
        p.check((await endScreen(page)) === 0, 'exit code');
      }
    }
    await page.close();
  }],

  ['the screen is scaled by whole factors, crisp, centred on black', async (browser, p) => {
    const page = await openPage(browser);
    await page.setViewport({ width: 1400, height: 1000, deviceScaleFactor: 2 });
    await openPictures(page, [bild]);
    await showScreen(page, 'bild.vek', 'vga');
    const placed = await page.$eval('#screen', (c) => {
      const r = c.getBoundingClientRect();
      return { w: r.width, h: r.height, left: r.left, top: r.top, rendering: getComputedStyle(c).imageRendering };
    });
    // 2800 x 2000 device pixels hold 640 x 480 four times: 1280 x 960 CSS pixels.
    p.check(placed.w === 1280 && placed.h === 960, JSON.stringify(placed));
    p.check(placed.left === 60 && placed.top === 20, `not centred: ${JSON.stringify(placed)}`);
    p.check(/pixelated|crisp-edges/.test(placed.rendering), placed.rendering);
    await endScreen(page);
    // On request, on the whole display; a key ends both.
    await (await button(page, 'bild.vek', false)).focus();
    await (await button(page, 'Full screen')).click();
    await page.waitForFunction(() => document.getElementById('screen').dataset.shown === 'true');
    p.check(await page.evaluate(() => document.fullscreenElement?.id === 'screen-view'), 'not full screen');
    await endScreen(page);
    p.check(await page.evaluate(() => !document.fullscreenElement), 'still full screen');
    await page.close();
  }],

  ['keys, taps and the break end the view as in the viewer', async (browser, p) => {
    const page = await openPage(browser);
    await openPictures(page, [bild]);
    await showScreen(page, 'bild.vek');
    await page.keyboard.press('Shift');
    await new Promise((r) => setTimeout(r, 200));
    p.check(!(await page.$eval('#screen-view', (v) => v.hidden)), 'Shift alone ended the view');
    p.check((await endScreen(page, 'F1')) === 0, 'F1');
    p.check(/VekShow V1\.0/.test(await page.$eval('#console', (c) => c.textContent)), 'no banner');
    await showScreen(page, 'bild.vek');
    await page.mouse.click(300, 300);
    await page.waitForFunction(() => document.getElementById('screen-view').hidden);
    p.check((await page.$eval('body', (b) => b.dataset.lastExit)) === '0', 'a click');
    await showScreen(page, 'bild.vek');
    await page.keyboard.down('Control');
    await page.keyboard.press('c');
    await page.keyboard.up('Control');
    await page.waitForFunction(() => document.getElementById('screen-view').hidden);
    p.check((await page.$eval('body', (b) => b.dataset.lastExit)) === '255', 'Ctrl-C is no break');
    p.check(/\^C/.test(await page.$eval('#console', (c) => c.textContent)), 'no ^C');
    const focused = await page.evaluate(() => document.activeElement.getAttribute('aria-label'));
    p.check(focused && focused.startsWith('bild.vek'), `back on ${focused}`);
    await page.close();
  }],

  ['the gallery moves with the arrows, Home and End; Enter opens', async (browser, p) => {
    const page = await openPage(browser);
    const paths = [];
    for (let i = 0; i < 5; ++i) paths.push(write(`reihe/b${i}.vek`, readFileSync(bild)));
    await openPictures(page, paths);
    await (await button(page, 'b0.vek', false)).focus();
    const focused = () => page.evaluate(() => document.activeElement.getAttribute('aria-label').split(',')[0]);
    await page.keyboard.press('ArrowRight');
    p.check((await focused()) === 'b1.vek', `right: ${await focused()}`);
    await page.keyboard.press('End');
    p.check((await focused()) === 'b4.vek', `end: ${await focused()}`);
    await page.keyboard.press('Home');
    p.check((await focused()) === 'b0.vek', `home: ${await focused()}`);
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => !document.getElementById('screen-view').hidden);
    p.check((await endScreen(page)) === 0, 'exit code');
    await page.close();
  }],

  ['the whole picture shows every row where it is scrolled to', async (browser, p) => {
    const rows = 120000;
    const tall = write('lang.vek', linePicture(2, rows));
    const png = join(work, 'lang.png');
    execFileSync(vekconv, ['--force', tall, png]);
    const expected = pngRgb(png);
    const page = await openPage(browser);
    await openPictures(page, [tall]);
    await (await button(page, 'lang.vek', false)).focus();
    await (await button(page, 'Whole picture')).click();
    await page.waitForFunction(() => !document.getElementById('picture-view').hidden);
    const label = await page.$eval('#picture', (c) => c.getAttribute('aria-label'));
    p.check(label === 'Picture: lang.vek', label);
    // The last place scrolls to the end: the picture's last rows are shown.
    for (const wanted of [0, 7, 60001, rows]) {
      await page.$eval('#picture-scroller', (s, y) => { s.scrollTop = y; }, wanted);
      // Drawn where the view now stands.
      await page.waitForFunction(() => document.getElementById('picture').dataset.scrolledTo
        === String(document.getElementById('picture-scroller').scrollTop));
      const top = Number(await page.$eval('#picture', (c) => c.dataset.top));
      const shown = await canvasRgb(page, '#picture');
      if (wanted === rows) p.check(top + shown.height === rows, `the end shows rows ${top} to ${top + shown.height}`);
      let differ = 0;
      for (let y = 0; y < shown.height; ++y) {
        for (let x = 0; x < 112; ++x) {
          if (shown.rgb[(y * shown.width + x) * 3] !== expected.rgb[((top + y) * 112 + x) * 3]) ++differ;
        }
      }
      p.check(differ === 0, `from row ${top}: ${differ} points differ`);
    }
    await (await button(page, 'Back to the gallery')).click();
    await page.close();
  }],

  ['hostile files neither hang nor crash the page', async (browser, p) => {
    const hostile = [
      write('feind/leer.vek', Buffer.alloc(0)),
      write('feind/lines.vek', Buffer.from('\0lead\r\n//vkpic\r\nSOP1\r\n0123456789abcdef\r\neop\r\n', 'latin1')),
      write('feind/unbroken.vek', Buffer.from(`//vkpic\r\nSOP5\r\n${'0'.repeat(240)}\r\neop\r\n`, 'latin1')),
      write('feind/breaks.vek', Buffer.from(`x\r\n//vkpic\r\nsop$5\r\n${'0'.repeat(170)}\n${'0'.repeat(80)}\r${'0'.repeat(79)}\r\n`, 'latin1')),
      write('feind/zufall.vek', Buffer.from(Array.from({ length: 200000 }, (_, i) => (i * 7919 + (i >> 3)) % 256))),
      write('feind/crs.vek', Buffer.concat([Buffer.from('//vkpic\r\nSOP5\r\n'), Buffer.alloc(3000000, 13)])),
      write('feind/png.vek', readFileSync(join(work, 'lang.png'))),
    ];
    // 100 MB of format-5 rows.
    const row = `${patternRow(5, 1)}\r\n`;
    const big = write('feind/gross.vek', Buffer.from(`//vkpic\r\nSOP5\r\n${row.repeat(Math.ceil(100e6 / row.length))}`, 'latin1'));
    const page = await openPage(browser);
    await openPictures(page, [...hostile, big]);
    const names = await galleryNames(page);
    p.check(names.length === hostile.length + 1, `${names.length} items`);
    p.check(names[0].includes('LEER.VEK ist kein gültiges VEK-File !'), names[0]);
    await showScreen(page, 'gross.vek', 'vga');
    const differ = differingPixels(await canvasRgb(page, '#screen'), vekconvScreen(big, 'vga'));
    p.check(differ === 0, `100 MB picture: ${differ} pixels differ`);
    p.check((await endScreen(page)) === 0, 'exit code');
    p.check((await page.evaluate(() => 1 + 1)) === 2, 'the page stopped answering');
    await page.close();
  }],

  ['the exports are vekconv\'s: the picture, the screen in every mode, the thumbnail, the ZIP', async (browser, p, name) => {
    if (name === 'firefox') throw new Skip('the downloads are caught through Chromium\'s protocol');
    const page = await openPage(browser);
    const folder = join(work, 'export');
    const pictures = [write('export/bild.vek', readFileSync(bild)), write('export/tief/hoch.vek', linePicture(4, 700)),
      write('export/ohne.vek', unbrokenPicture(400))];
    const loose = write('mond.vek', readFileSync(mond));
    await openPictures(page, [loose]);
    await (await byLabel(page, 'Open folder')).uploadFile(folder);
    await waitDescribed(page, 4);
    const saves = await catchDownloads(page);
    const all = [loose, ...pictures].map((path) => ({ path, name: basename(path) }));
    for (const picture of all) {
      await (await button(page, picture.name, false)).focus();
      const png = join(work, `${picture.name}.png`);
      execFileSync(vekconv, ['--force', picture.path, png]);
      const saved = await saves.next(async () => (await button(page, 'Download PNG')).click());
      p.check(saved.name === picture.name.replace('.vek', '.png'), `saved as ${saved.name}`);
      const differ = differingPixels(pngBytesRgb(saved.bytes), pngRgb(png));
      p.check(differ === 0, `${picture.name} PNG: ${differ} pixels differ`);
      const thumbnail = join(work, `${picture.name}.thumb.png`);
      execFileSync(vekconv, ['--force', '--thumbnail', '128', picture.path, thumbnail]);
      const shown = await canvasRgb(page, `.gallery button[aria-label^="${picture.name}"] canvas`);
      p.check(differingPixels(shown, pngRgb(thumbnail)) === 0, `${picture.name} thumbnail differs`);
    }
    for (const mode of kModes) {
      await (await byLabel(page, 'Screen')).select(mode);
      await (await button(page, 'mond.vek', false)).focus();
      const saved = await saves.next(async () => (await button(page, 'Download screen PNG')).click());
      const differ = differingPixels(pngBytesRgb(saved.bytes), vekconvScreen(loose, mode));
      p.check(differ === 0, `screen PNG ${mode}: ${differ} pixels differ`);
    }
    const zip = await saves.next(async () => (await button(page, 'Download all as ZIP')).click());
    const entries = unzipSync(new Uint8Array(zip.bytes));
    const out = join(work, 'vekconv-o');
    rmSync(out, { recursive: true, force: true });
    execFileSync(vekconv, ['-q', '-o', out, loose, folder]);
    const expected = execFileSync('find', [out, '-type', 'f'], { encoding: 'utf8' }).trim().split('\n')
      .map((f) => f.slice(out.length + 1)).sort();
    p.check(JSON.stringify(Object.keys(entries).sort()) === JSON.stringify(expected),
      `ZIP holds ${Object.keys(entries).sort()}, vekconv -o made ${expected}`);
    for (const [entry, bytes] of Object.entries(entries)) {
      if (!expected.includes(entry)) continue;
      const differ = differingPixels(pngBytesRgb(Buffer.from(bytes)), pngRgb(join(out, entry)));
      p.check(differ === 0, `ZIP ${entry}: ${differ} pixels differ`);
    }
    await page.close();
  }],

  ['images become the VEK pictures vekconv makes of them', async (browser, p, name) => {
    if (name === 'firefox') throw new Skip('the downloads are caught through Chromium\'s protocol');
    const page = await openPage(browser);
    const saves = await catchDownloads(page);
    // 8-bit PNGs of every colour type, with alpha and without, none with
    // gAMA, iCCP or sRGB; and a grey one of 2 bits.
    const image = (width, height, channels, depth = 8, palette) => {
      const data = new Uint8Array(width * height * channels);
      for (let i = 0; i < data.length; ++i) data[i] = (i * 37 + ((i / width) | 0) * 11) % (palette ? palette.length : 256);
      if (depth < 8) {
        const packed = new Uint8Array(Math.ceil((width * depth) / 8) * height);
        for (let y = 0; y < height; ++y) {
          for (let x = 0; x < width; ++x) {
            const v = (x + y) % (2 ** depth);
            const bit = x * depth;
            packed[y * Math.ceil((width * depth) / 8) + (bit >> 3)] |= v << (8 - depth - (bit & 7));
          }
        }
        return encodePng({ width, height, data: packed, depth, channels });
      }
      return encodePng({ width, height, data, depth, channels, palette });
    };
    const palette = Array.from({ length: 16 }, (_, i) => [i * 16, 255 - i * 15, (i * 70) % 256]);
    const images = [
      ['grey', image(90, 20, 1)], ['grey and alpha', image(60, 12, 2)], ['rgb', image(100, 15, 3)],
      ['rgba', image(50, 18, 4)], ['palette', image(40, 10, 1, 8, palette)], ['grey of 2 bits', image(33, 9, 1, 2)],
      ['wide', image(400, 30, 3)],
    ];
    // The same options on the page and for vekconv.
    const settings = [
      { what: 'defaults', page: {}, args: [] },
      { what: 'format 5, dithered', page: { 'Format': '5', 'Dither': true }, args: ['--format', '5', '--dither'] },
      { what: 'fitted', page: { 'Too wide': 'fit' }, args: ['--fit'] },
      { what: 'cropped, unbroken', page: { 'Too wide': 'crop', 'Format': '5', 'Unbroken rows': true },
        args: ['--crop', '--format', '5', '--unbroken'] },
    ];
    // A select by its label, a checkbox by the label around it.
    const setOption = async (label, value) => {
      const handle = await page.evaluateHandle((text) => {
        const found = [...document.querySelectorAll('label')].find((l) => l.textContent.trim() === text);
        if (!found) return null;
        return found.htmlFor ? document.getElementById(found.htmlFor) : found.querySelector('input, select');
      }, label);
      const element = handle.asElement();
      if (!element) throw new Error(`no control labelled "${label}"`);
      if (typeof value === 'boolean') {
        if ((await element.evaluate((e) => e.checked)) !== value) await element.click();
      } else {
        await element.select(value);
      }
    };
    for (const setting of settings) {
      for (const control of ['Format', 'Too wide']) await setOption(control, control === 'Format' ? '0' : 'refuse');
      for (const control of ['Dither', 'Unbroken rows']) await setOption(control, false);
      for (const [label, value] of Object.entries(setting.page)) await setOption(label, value);
      for (const [what, bytes] of images) {
        const png = write(`bilder/${what.replace(/ /g, '-')}.png`, bytes);
        const vek = join(work, 'expected.vek');
        let expected = null;
        try {
          execFileSync(vekconv, ['--force', '-q', ...setting.args, png, vek], { stdio: 'pipe' });
          expected = readFileSync(vek);
        } catch { /* vekconv refuses it: so must the page */ }
        // The button opens the browser's file chooser, as for a user.
        const choose = async () => {
          const [chooser] = await Promise.all([page.waitForFileChooser(), (await button(page, 'Make VEK from image')).click()]);
          await chooser.accept([png]);
        };
        await page.$eval('#status', (e) => { e.textContent = ''; });
        await new Promise((r) => setTimeout(r, 300));
        if (expected === null) {
          await choose();
          await page.waitForFunction((n) => document.getElementById('status').textContent.startsWith(n), {}, basename(png));
          const status = await page.$eval('#status', (e) => e.textContent);
          p.check(!/made into/.test(status), `${what}, ${setting.what}: the page made what vekconv refuses`);
          continue;
        }
        let saved;
        try {
          saved = await saves.next(choose);
        } catch (e) {
          p.push(`${what}, ${setting.what}: ${e.message}: ${await page.$eval('#status', (s) => s.textContent)}`);
          continue;
        }
        p.check(saved.name === basename(png).replace('.png', '.vek'), `saved as ${saved.name}`);
        p.check(Buffer.compare(saved.bytes, expected) === 0, `${what}, ${setting.what}: not vekconv's bytes`);
      }
    }
    await page.close();
  }],
];

// ---- The run -----------------------------------------------------------------

class Skip extends Error {}

class Problems extends Array {
  check(condition, message) {
    if (!condition) this.push(message);
    return condition;
  }
}

function chromium() {
  for (const path of [process.env.CHROMIUM, '/usr/bin/chromium', '/usr/bin/chromium-browser']) {
    if (path) try { execFileSync(path, ['--version'], { stdio: 'ignore' }); return path; } catch { /* next */ }
  }
  return null;
}

const browsers = [];
const root = process.getuid && process.getuid() === 0;
if (which === 'all' || which === 'chromium') {
  const path = chromium();
  if (!path) throw new Error('chromium is missing (Debian package chromium)');
  browsers.push(['chromium', () => puppeteer.launch({
    executablePath: path, headless: true, args: root ? ['--no-sandbox'] : [] })]);
}
if (which === 'all' || which === 'firefox') {
  try {
    execFileSync('/usr/bin/firefox-esr', ['--version'], { stdio: 'ignore' });
    browsers.push(['firefox', () => puppeteer.launch({ browser: 'firefox', executablePath: '/usr/bin/firefox-esr', headless: true })]);
  } catch {
    // The test command allows no skip (VEKSHOW_REQUIRE_SERVERS=1).
    if (process.env.VEKSHOW_REQUIRE_SERVERS === '1') throw new Error('firefox-esr is missing (Debian package firefox-esr)');
    console.log('SKIP  firefox: firefox-esr is not installed');
  }
}

let passed = 0;
let failed = 0;
let skipped = 0;
for (const [name, launch] of browsers) {
  const browser = await launch();
  try {
    for (const [title, body] of cases) {
      requests = [];
      troubles = [];
      const started = Date.now();
      const problems = new Problems();
      try {
        await body(browser, problems, name);
      } catch (e) {
        if (e instanceof Skip) {
          ++skipped;
          console.log(`SKIP  ${name}: ${title}: ${e.message}`);
          continue;
        }
        problems.push(`harness error: ${e.stack || e}`);
      }
      // blob: and data: addresses are the page's own memory (its workers'
      // script, its empty icon), no request to anywhere.
      const foreign = requests.filter((url) => url !== pageUrl && !/^(blob|data):/.test(url));
      problems.check(foreign.length === 0, `requests beyond the page: ${foreign.slice(0, 3).join(' ')}`);
      for (const t of troubles) problems.push(t);
      const took = ((Date.now() - started) / 1000).toFixed(1);
      if (problems.length === 0) {
        ++passed;
        console.log(`ok    ${name}: ${title} (${took} s)`);
      } else {
        ++failed;
        console.log(`FAIL  ${name}: ${title} (${took} s)`);
        for (const problem of problems) console.log(`      ${String(problem).replace(/\n/g, '\n      ')}`);
      }
    }
  } finally {
    await browser.close();
  }
}
rmSync(work, { recursive: true, force: true });
console.log(`${passed} passed, ${failed} failed, ${skipped} skipped`);
process.exit(failed === 0 ? 0 : 1);
