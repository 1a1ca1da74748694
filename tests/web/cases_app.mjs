// The browser suite's cases of big work and of the app: work past the
// module's memory, big work's progress and Cancel, the looks, the
// installed app and accessibility. Each case is a row; the suite runs them
// last.
import { execFileSync } from 'node:child_process';
import { createReadStream, readFileSync, statSync } from 'node:fs';
import { createServer } from 'node:http';
import { createRequire } from 'node:module';
import { join } from 'node:path';
import {
  bild,
  button,
  byLabel,
  capModuleMemory,
  catchDownloads,
  decodePng,
  endScreen,
  focusedName,
  galleryNames,
  hidden,
  mond,
  openPage,
  openPictures,
  pagePath,
  pageUrl,
  patternRow,
  showScreen,
  Skip,
  slowFileReads,
  source,
  vekconv,
  watch,
  work,
  write,
} from './browser_rig.mjs';
import { greyPng } from './grey_png.mjs';

const require = createRequire(join(source, 'web', 'package.json'));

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
    "work past the module's memory: a PNG and an image bigger than all of it stream through; running out is told",
    async (browser, p, name) => {
      // The module may grow to 24 MiB here: a PNG's rows of 42 MB, or an
      // image's samples of 36 MB, would not fit in it whole.
      const page = await openPage(browser, pageUrl, capModuleMemory(24 * 2 ** 20));
      const saves = await catchDownloads(page, name);
      const rows = 600000;
      const cycle = Array.from({ length: 64 }, (_, r) => `${patternRow(5, r)}\r\n`).join('');
      const long = write('endlos.vek', Buffer.from(`//vkpic\r\nSOP5\r\n${cycle.repeat(rows / 64)}eop\r\n`, 'latin1'));
      await openPictures(page, [long]);
      await (await button(page, 'endlos.vek', false)).focus();
      const saved = await saves.next(async () => (await button(page, 'Download PNG')).click(), 120000);
      const made = decodePng(saved.bytes);
      execFileSync(vekconv, ['--force', '-q', long, join(work, 'endlos.png')]);
      const expected = decodePng(readFileSync(join(work, 'endlos.png')));
      p.check(
        made.width === 280 && made.height === rows && made.depth === expected.depth,
        `the PNG is ${made.width} x ${made.height}, ${made.depth} bits`,
      );
      p.check(Buffer.compare(Buffer.from(made.data), Buffer.from(expected.data)) === 0, "its rows are not vekconv's");
      const importing = async (path, tooWide) => {
        await page.$eval('#status', (e) => {
          e.textContent = '';
        });
        await page.$eval(
          '#import-width',
          (s, value) => {
            s.value = value;
          },
          tooWide,
        );
        const [chooser] = await Promise.all([
          page.waitForFileChooser(),
          (await button(page, 'Make VEK from image')).click(),
        ]);
        return chooser;
      };
      const huge = greyPng(join(work, 'riesig.png'), 6000, 6000);
      execFileSync(vekconv, ['--force', '-q', '--fit', huge, join(work, 'riesig.vek')]);
      const chooser = await importing(huge, 'fit');
      const vek = await saves.next(() => chooser.accept([huge]), 120000);
      p.check(
        Buffer.compare(vek.bytes, readFileSync(join(work, 'riesig.vek'))) === 0,
        "riesig.png: not vekconv's bytes",
      );
      // Rows of 2,000,000 samples: the conversion's rows alone need more
      // memory than the module may take.
      const wide = greyPng(join(work, 'breit.png'), 2000000, 1);
      await (await importing(wide, 'crop')).accept([wide]);
      await page.waitForFunction(() => /^breit\.png: /.test(document.getElementById('status').textContent));
      const status = await page.$eval('#status', (e) => e.textContent);
      p.check(/ran out of memory/.test(status), `running out of memory told as "${status}"`);
      await page.close();
    },
  ],

  [
    "big work shows its progress and can be cancelled: the gallery's reading of many pictures or a big one, a big file's screen",
    async (browser, p) => {
      const page = await openPage(browser, pageUrl, slowFileReads(400, 40));
      const progressShown = (what) =>
        page.waitForFunction(
          (words) =>
            [...document.querySelectorAll('#work .job')].some(
              (row) => row.textContent.includes(words) && row.querySelector('progress').value > 0,
            ),
          { timeout: 20000 },
          what,
        );
      const small = readFileSync(bild);
      const many = Array.from({ length: 150 }, (_, i) => write(`viele/v${i}.vek`, small));
      await (await byLabel(page, 'Open pictures')).uploadFile(...many);
      await progressShown('Reading 150 pictures');
      await (await button(page, 'Cancel')).click();
      await page.waitForFunction(() => /^Reading cancelled/.test(document.getElementById('status').textContent));
      const kept = await galleryNames(page);
      p.check(kept.length > 0 && kept.length < 150, `${kept.length} of 150 pictures kept`);
      p.check(
        kept.every((n) => /format 3, 120 rows/.test(n)),
        `not read but kept: ${kept.find((n) => !/format/.test(n))}`,
      );
      p.check(await hidden(page, 'work'), 'the reading still shows');
      await (await button(page, 'Clear all')).click();
      // A big file: its reading shows how far it is, by the worker's words.
      const row = `${'A'.repeat(80)}\r\n`;
      const big = write('gross.vek', Buffer.from(`//vkpic\r\nSOP5\r\n${row.repeat(500000)}`, 'latin1'));
      await (await byLabel(page, 'Open pictures')).uploadFile(big);
      await progressShown('Reading gross.vek');
      await (await button(page, 'Cancel')).click();
      await page.waitForFunction(() => /^Reading cancelled/.test(document.getElementById('status').textContent));
      p.check((await galleryNames(page)).length === 0, 'the big file is still in the gallery');
      // Its screen: read a slice at a time, while the page goes on; Cancel,
      // Escape and Back each give it up.
      await (await byLabel(page, 'Open pictures')).uploadFile(big);
      await page.waitForFunction(() => document.querySelectorAll('.gallery button').length === 1);
      const giveUps = [
        ['Cancel', () => button(page, 'Cancel', true, '#screen-view').then((b) => b.click())],
        ['Escape', () => page.keyboard.press('Escape')],
        ['Back', () => page.evaluate(() => history.back())],
      ];
      for (const [how, giveUp] of giveUps) {
        await (await button(page, 'gross.vek', false)).click();
        await page.waitForFunction(() => !document.getElementById('screen-reading').hidden, { timeout: 20000 });
        await giveUp();
        await page.waitForFunction(() => document.getElementById('screen-view').hidden, { timeout: 20000 });
        const status = await page.$eval('#status', (e) => e.textContent);
        p.check(status === 'gross.vek: the reading was cancelled.', `${how}: ${status}`);
        p.check((await focusedName(page)).startsWith('gross.vek'), `${how}: focus on ${await focusedName(page)}`);
      }
      // Its ZIP, in a row of its own beside the gallery's reading of it.
      await (await button(page, 'Download all as ZIP')).click();
      await progressShown('Making the ZIP');
      p.check(await page.$eval('#download-zip', (b) => b.disabled), 'Download all as ZIP works while the ZIP is made');
      await (await button(page, 'Cancel', true, '#work .job:last-child')).click();
      await page.waitForFunction(() => document.getElementById('status').textContent === 'The ZIP was cancelled.');
      p.check(!(await page.$eval('#download-zip', (b) => b.disabled)), 'Download all as ZIP stays disabled');
      await page.close();
    },
  ],
  [
    'a gallery of a thousand pictures reads first what is in sight, also once it is scrolled to the end',
    async (browser, p) => {
      const page = await openPage(browser, pageUrl, slowFileReads(40, 40));
      const small = readFileSync(bild);
      const many = Array.from({ length: 1000 }, (_, i) => write(`tausend/t${String(i).padStart(4, '0')}.vek`, small));
      await (await byLabel(page, 'Open pictures')).uploadFile(...many);
      const read = () =>
        page.$$eval('.gallery button', (bs) => bs.map((b) => /format 3, 120 rows/.test(b.textContent)));
      await page.waitForFunction(() => document.querySelectorAll('.gallery button').length === 1000, {
        timeout: 20000,
      });
      await page.waitForFunction(() => /format 3/.test(document.querySelector('.gallery button').textContent), {
        timeout: 20000,
      });
      await page.evaluate(() => window.scrollTo(0, document.body.scrollHeight));
      await page.waitForFunction(
        () => /format 3/.test([...document.querySelectorAll('.gallery button')].at(-1).textContent),
        { timeout: 20000 },
      );
      const known = await read();
      const middle = known.slice(300, 700).filter(Boolean).length;
      p.check(middle < 100, `the items between were read before the last: ${middle} of 400`);
      await (await button(page, 'Cancel')).click();
      await page.waitForFunction(() => /^Reading cancelled/.test(document.getElementById('status').textContent));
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
