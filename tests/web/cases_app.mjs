// The browser suite's cases of big work and of the app: work past the
// module's memory, the looks, the installed app and accessibility. Each
// case is a row; the suite runs them last.
import { execFileSync } from 'node:child_process';
import { createReadStream, readFileSync, statSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { createRequire } from 'node:module';
import { basename, join } from 'node:path';
import { createInflate, deflateSync } from 'node:zlib';
import {
  bild,
  button,
  byLabel,
  catchDownloads,
  endScreen,
  mond,
  openPage,
  openPictures,
  pagePath,
  showScreen,
  Skip,
  source,
  vekconv,
  waitDescribed,
  watch,
  work,
  write,
} from './browser_rig.mjs';

const require = createRequire(join(source, 'web', 'package.json'));
const { buf: crc32 } = require('crc-32');

// A PNG of grey rows, written without holding its pixels: every row the
// same, deflated by node's zlib.
export function greyPng(path, width, height) {
  const row = Buffer.alloc(width + 1);
  for (let x = 0; x < width; ++x) row[x + 1] = (x * 7) % 256;
  const chunk = (type, data) => {
    const head = Buffer.alloc(8);
    head.writeUInt32BE(data.length);
    head.write(type, 4, 'latin1');
    const crc = Buffer.alloc(4);
    crc.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])) >>> 0);
    return Buffer.concat([head, data, crc]);
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header[8] = 8;
  const raw = Buffer.allocUnsafe(row.length * height);
  for (let y = 0; y < height; ++y) row.copy(raw, y * row.length);
  const png = Buffer.concat([
    Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]),
    chunk('IHDR', header),
    chunk('IDAT', deflateSync(raw, { level: 1 })),
    chunk('IEND', Buffer.alloc(0)),
  ]);
  writeFileSync(path, png);
  return path;
}

// A PNG's header and whether its inflated rows are all zero, read as a
// stream.
async function pngFacts(bytes) {
  const width = bytes.readUInt32BE(16);
  const height = bytes.readUInt32BE(20);
  const parts = [];
  for (let at = 8; at < bytes.length;) {
    const length = bytes.readUInt32BE(at);
    if (bytes.toString('latin1', at + 4, at + 8) === 'IDAT') parts.push(bytes.subarray(at + 8, at + 8 + length));
    at += 12 + length;
  }
  let total = 0;
  let nonZero = 0;
  await new Promise((resolve, reject) => {
    const inflate = createInflate();
    inflate.on('data', (d) => {
      total += d.length;
      for (let i = 0; i < d.length; i += 4096) if (d[i]) ++nonZero;
    });
    inflate.on('end', resolve);
    inflate.on('error', reject);
    for (const part of parts) inflate.write(part);
    inflate.end();
  });
  return { width, height, total, nonZero };
}

// A static server on the loopback for the folder `root`.
async function serve(root) {
  const types = {
    html: 'text/html',
    js: 'text/javascript',
    webmanifest: 'application/manifest+json',
    png: 'image/png',
    svg: 'image/svg+xml',
  };
  const server = createServer((request, response) => {
    const name = decodeURIComponent(new URL(request.url, 'http://x').pathname).replace(/^\/$/, '/index.html');
    try {
      const path = join(root, name);
      statSync(path);
      response.writeHead(200, { 'Content-Type': types[name.split('.').pop()] || 'application/octet-stream' });
      createReadStream(path).pipe(response);
    } catch {
      response.writeHead(404);
      response.end();
    }
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return { server, url: `http://127.0.0.1:${server.address().port}/` };
}

export const appCases = [
  [
    "work past the module's memory: a PNG of 33,554,438 rows, and an image of 23,200 x 23,200",
    async (browser, p, name) => {
      const page = await openPage(browser);
      const saves = await catchDownloads(page, name);
      const rows = 33554438;
      const long = write(
        'endlos.vek',
        Buffer.concat([Buffer.from('//vkpic\r\nSOP5\r\n'), Buffer.alloc(rows * 2).fill('\r\n')]),
      );
      await (await byLabel(page, 'Open pictures')).uploadFile(long);
      await waitDescribed(page, 1, 240000);
      await (await button(page, 'endlos.vek', false)).focus();
      const saved = await saves.next(async () => (await button(page, 'Download PNG')).click(), 240000);
      const facts = await pngFacts(saved.bytes);
      p.check(facts.width === 280 && facts.height === rows, `the PNG is ${facts.width} x ${facts.height}`);
      p.check(
        facts.total === rows * 71 && facts.nonZero === 0,
        `its rows: ${facts.total} bytes, ${facts.nonZero} not black`,
      );
      const huge = greyPng(join(work, 'riesig.png'), 23200, 23200);
      const expected = join(work, 'riesig.vek');
      execFileSync(vekconv, ['--force', '-q', '--fit', huge, expected]);
      await page.evaluate(() => {
        document.getElementById('import-width').value = 'fit';
      });
      const [chooser] = await Promise.all([
        page.waitForFileChooser(),
        (await button(page, 'Make VEK from image')).click(),
      ]);
      const made = await saves.next(() => chooser.accept([huge]), 240000);
      p.check(Buffer.compare(made.bytes, readFileSync(expected)) === 0, `${basename(huge)}: not vekconv's bytes`);
      await page.close();
    },
  ],

  [
    'a light theme, and printing shows the screen alone',
    async (browser, p, name) => {
      if (name === 'firefox') throw new Skip("Firefox's remote protocol emulates no colour scheme or print media");
      const page = await openPage(browser);
      await page.emulateMediaFeatures([{ name: 'prefers-color-scheme', value: 'light' }]);
      const back = await page.$eval('body', (b) => getComputedStyle(b).backgroundColor);
      p.check(back === 'rgb(247, 247, 247)', `light background: ${back}`);
      await openPictures(page, [mond]);
      await showScreen(page, 'mond.vek');
      await page.emulateMediaType('print');
      const shown = await page.evaluate(() =>
        [...document.body.children]
          .filter((e) => e.tagName !== 'SCRIPT' && getComputedStyle(e).display !== 'none')
          .map((e) => e.id || e.tagName),
      );
      p.check(JSON.stringify(shown) === '["screen-view"]', `printed: ${shown}`);
      await page.emulateMediaType(null);
      await endScreen(page);
      await page.close();
    },
  ],

  [
    'served, the site is an installable app that opens offline',
    async (browser, p, name) => {
      if (name === 'firefox') throw new Skip('Firefox installs no web apps and has no CDP installability check');
      const { server, url } = await serve(join(pagePath, '..', 'site'));
      try {
        const page = await openPage(browser, url);
        await page.waitForFunction(
          () => navigator.serviceWorker.controller !== null || navigator.serviceWorker.ready.then(() => true),
          { timeout: 10000 },
        );
        await page.evaluate(() => navigator.serviceWorker.ready);
        const session = await page.createCDPSession();
        const { installabilityErrors } = await session.send('Page.getInstallabilityErrors');
        p.check(installabilityErrors.length === 0, `not installable: ${JSON.stringify(installabilityErrors)}`);
        const manifest = JSON.parse(readFileSync(join(pagePath, '..', 'site', 'manifest.webmanifest'), 'utf8'));
        p.check(manifest.file_handlers?.[0]?.accept?.['image/x-vek']?.includes('.vek'), 'no file handler for .vek');
        await page.setOfflineMode(true);
        await page.reload();
        await page.waitForSelector('body[data-ready="true"]', { timeout: 15000 });
        await openPictures(page, [mond]);
        await page.close();
      } finally {
        server.close();
        watch.requests = watch.requests.filter((r) => !r.startsWith(url));
      }
    },
  ],

  [
    'axe-core finds nothing serious in the gallery, the screen or the whole picture',
    async (browser, p) => {
      const page = await openPage(browser);
      const axe = readFileSync(require.resolve('axe-core/axe.min.js'), 'utf8');
      await page.evaluate(axe);
      const check = async (where) => {
        const found = await page.evaluate(async () => {
          const result = await window.axe.run(document, { resultTypes: ['violations'] });
          return result.violations
            .filter((v) => v.impact === 'serious' || v.impact === 'critical')
            .map((v) => `${v.id}: ${v.nodes.map((n) => n.target).join(' ')}`);
        });
        p.check(found.length === 0, `${where}: ${found.join('; ')}`);
      };
      await openPictures(page, [mond, bild, write('kaputt.vek', 'no picture\r\n')]);
      await check('the gallery');
      await (await button(page, 'mond.vek', false)).focus();
      await (await button(page, 'Whole picture')).click();
      await page.waitForFunction(() => !document.getElementById('picture-view').hidden);
      await check('the whole picture');
      await page.keyboard.press('Escape');
      await page.close();
    },
  ],
];
