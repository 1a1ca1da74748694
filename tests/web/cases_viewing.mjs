// The browser suite's cases of opening and viewing: the page from disk and
// from a server, its controls, the pickers and drops, the gallery, the
// screen in every mode, the whole picture, hostile files. Each case is a
// row; the suite (browser_suite.mjs) runs them in order.
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { basename, join } from 'node:path';
import { createServer } from 'node:http';
import {
  bild,
  button,
  byLabel,
  canvasRgb,
  differingPixels,
  endScreen,
  galleryNames,
  kModes,
  linePicture,
  mond,
  openPage,
  openPictures,
  pageUrl,
  pagePath,
  patternRow,
  pngRgb,
  showScreen,
  Skip,
  unbrokenPicture,
  vekconv,
  vekconvScreen,
  waitDescribed,
  watch,
  work,
  write,
} from './browser_rig.mjs';

export const viewingCases = [
  [
    'opened from disk, the page is ready and asks for nothing',
    async (browser, p) => {
      const page = await openPage(browser);
      p.check(page.readyMs < 5000, `ready after ${page.readyMs} ms`);
      const csp = await page.$eval('meta[http-equiv="Content-Security-Policy"]', (m) => m.content);
      p.check(/default-src 'none'/.test(csp), `policy: ${csp}`);
      p.check(/Nothing is uploaded/.test(await page.$eval('#privacy', (e) => e.textContent)), 'no word on uploads');
      await page.close();
    },
  ],

  [
    'from a static web server the page works alike',
    async (browser, p) => {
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
        const others = watch.requests.filter((r) => r !== url && !/^(blob|data):/.test(r));
        p.check(others.length === 0, `asked for ${others.slice(0, 3).join(' ')}`);
        watch.requests = watch.requests.filter((r) => r !== url);
      } finally {
        server.close();
      }
    },
  ],

  [
    'the controls have their labels',
    async (browser, p) => {
      const page = await openPage(browser);
      for (const label of ['Open pictures', 'Open folder']) {
        const input = await byLabel(page, label);
        p.check((await input.evaluate((e) => e.type)) === 'file', `${label} is no file input`);
      }
      for (const name of ['Download all as ZIP', 'Make VEK from image']) await button(page, name);
      await openPictures(page, [mond]);
      for (const name of ['Download PNG', 'Download screen PNG']) await button(page, name);
      // Each screen is offered with the size of the screen vekconv --screen
      // makes on it.
      const screen = await byLabel(page, 'Screen');
      const offered = await screen.evaluate((s) => [...s.options].map((o) => [o.value, o.textContent]));
      p.check(JSON.stringify(offered.map(([mode]) => mode)) === JSON.stringify(kModes), `screens: ${offered}`);
      for (const [mode, words] of offered) {
        const { width, height } = vekconvScreen(mond, mode);
        p.check(words.endsWith(` ${width}×${height}`), `${mode} offered as "${words}"`);
      }
      await page.close();
    },
  ],

  [
    "the picker opens several pictures; bad ones carry the viewer's message",
    async (browser, p) => {
      const page = await openPage(browser);
      const bad = write('kaputt.vek', 'no picture\r\n');
      const badFormat = write('form.vek', '//vkpic\r\nSOP9\r\n');
      await openPictures(page, [mond, bild, bad, badFormat]);
      const names = await galleryNames(page);
      p.check(names[0].startsWith('mond.vek') && /format 5, 300 rows/.test(names[0]), names[0]);
      p.check(names[1].startsWith('bild.vek') && /format 3, 120 rows/.test(names[1]), names[1]);
      p.check(
        names[2].startsWith('kaputt.vek') && names[2].includes('KAPUTT.VEK ist kein gültiges VEK-File !'),
        names[2],
      );
      p.check(names[3].includes('Ungültiges VEK-Format: sop9 !'), names[3]);
      await page.close();
    },
  ],

  [
    'where the browser runs no workers, the page makes the gallery itself',
    async (browser, p) => {
      const page = await openPage(browser, pageUrl, (tab) =>
        tab.evaluateOnNewDocument(() => {
          delete window.Worker;
        }),
      );
      const bad = write('kaputt.vek', 'no picture\r\n');
      await openPictures(page, [mond, bild, bad]);
      const names = await galleryNames(page);
      p.check(/^mond\.vek, format 5, 300 rows$/.test(names[0]), names[0]);
      p.check(names[2].startsWith('kaputt.vek, KAPUTT.VEK ist kein gültiges VEK-File !'), names[2]);
      for (const picture of [mond, bild]) {
        const thumbnail = join(work, `${basename(picture)}.page-thumb.png`);
        execFileSync(vekconv, ['--force', '--thumbnail', '128', picture, thumbnail]);
        const shown = await canvasRgb(page, `.gallery button[aria-label^="${basename(picture)}"] canvas`);
        p.check(differingPixels(shown, pngRgb(thumbnail)) === 0, `${basename(picture)}: the thumbnail differs`);
      }
      await page.close();
    },
  ],

  [
    'the folder picker opens what the folder holds',
    async (browser, p, name) => {
      // Firefox's remote protocol hands a file input files, not folders.
      if (name === 'firefox') throw new Skip("Firefox's remote protocol cannot hand a folder to the input");
      const folder = join(work, 'ordner');
      write('ordner/a.vek', readFileSync(bild));
      write('ordner/unter/b.vek', readFileSync(mond));
      const page = await openPage(browser);
      await (await byLabel(page, 'Open folder')).uploadFile(folder);
      await waitDescribed(page, 2);
      const names = await galleryNames(page);
      p.check(
        names.length === 2 &&
          names[0].startsWith('a.vek (in ordner)') &&
          names[1].startsWith('b.vek (in ordner/unter)'),
        JSON.stringify(names),
      );
      await page.close();
    },
  ],

  [
    'files dropped on the page open',
    async (browser, p) => {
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
    },
  ],

  [
    'the screen is vekconv --screen pixel for pixel, in every mode',
    async (browser, p, name) => {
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
    },
  ],

  [
    'the screen is scaled by whole factors, crisp, centred on black',
    async (browser, p) => {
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
    },
  ],

  [
    'keys, taps and the break end the view as in the viewer',
    async (browser, p) => {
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
    },
  ],

  [
    'the gallery moves with the arrows, Home and End; Enter opens',
    async (browser, p) => {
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
    },
  ],

  [
    'the whole picture shows every row where it is scrolled to',
    async (browser, p) => {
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
        await page.$eval(
          '#picture-scroller',
          (s, y) => {
            s.scrollTop = y;
          },
          wanted,
        );
        // Drawn where the view now stands.
        await page.waitForFunction(
          () =>
            document.getElementById('picture').dataset.scrolledTo ===
            String(document.getElementById('picture-scroller').scrollTop),
        );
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
    },
  ],

  [
    'hostile files neither hang nor crash the page',
    async (browser, p) => {
      const hostile = [
        write('feind/leer.vek', Buffer.alloc(0)),
        write('feind/lines.vek', Buffer.from('\0lead\r\n//vkpic\r\nSOP1\r\n0123456789abcdef\r\neop\r\n', 'latin1')),
        write('feind/unbroken.vek', Buffer.from(`//vkpic\r\nSOP5\r\n${'0'.repeat(240)}\r\neop\r\n`, 'latin1')),
        write(
          'feind/breaks.vek',
          Buffer.from(
            `x\r\n//vkpic\r\nsop$5\r\n${'0'.repeat(170)}\n${'0'.repeat(80)}\r${'0'.repeat(79)}\r\n`,
            'latin1',
          ),
        ),
        write('feind/zufall.vek', Buffer.from(Array.from({ length: 200000 }, (_, i) => (i * 7919 + (i >> 3)) % 256))),
        write('feind/crs.vek', Buffer.concat([Buffer.from('//vkpic\r\nSOP5\r\n'), Buffer.alloc(3000000, 13)])),
        write('feind/png.vek', readFileSync(join(work, 'lang.png'))),
      ];
      // 100 MB of format-5 rows.
      const row = `${patternRow(5, 1)}\r\n`;
      const big = write(
        'feind/gross.vek',
        Buffer.from(`//vkpic\r\nSOP5\r\n${row.repeat(Math.ceil(100e6 / row.length))}`, 'latin1'),
      );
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
    },
  ],
];
