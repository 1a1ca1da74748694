// The browser suite's cases of the page in ordinary use: drops from disk,
// the modal views and the browser's Back, small screens, focus, the
// gallery's tools, next and previous, zoom, big work with its progress and
// Cancel, work past the module's memory, the looks, the installed app and
// accessibility. Each case is a row; the suite runs them after the others.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import {
  bild,
  button,
  byLabel,
  canvasRgb,
  catchDownloads,
  differingPixels,
  endScreen,
  focusedName,
  galleryNames,
  hidden,
  linePicture,
  mond,
  openPage,
  openPictures,
  pageUrl,
  showScreen,
  Skip,
  unzipSync,
  vekconvScreen,
  waitDescribed,
  watch,
  work,
  write,
} from './browser_rig.mjs';
import { greyPng } from './grey_png.mjs';

export const useCases = [
  [
    'files dropped from disk open on a page opened from disk; a dropped folder says to use Open folder',
    async (browser, p, name) => {
      if (name === 'firefox') throw new Skip("Firefox's remote protocol drops no files from disk");
      const page = await openPage(browser);
      const dropped = write('gezogen/mond.vek', readFileSync(mond));
      const session = await page.createCDPSession();
      const drop = async (files) => {
        const data = { items: [], files, dragOperationsMask: 1 };
        for (const type of ['dragEnter', 'dragOver', 'drop']) {
          await session.send('Input.dispatchDragEvent', { type, x: 200, y: 200, data });
        }
      };
      await drop([dropped]);
      await waitDescribed(page, 1);
      const names = await galleryNames(page);
      p.check(names.length === 1 && /^mond\.vek, format 5/.test(names[0]), JSON.stringify(names));
      await drop([join(work, 'gezogen')]);
      await page.waitForFunction(() => /Open folder/.test(document.getElementById('status').textContent), {
        timeout: 10000,
      });
      await page.close();
    },
  ],

  [
    'the views are modal; Escape, Back and keys close them, focus returns to the item, Forward reloads nothing',
    async (browser, p) => {
      const page = await openPage(browser);
      await openPictures(page, [mond, bild]);
      await (await button(page, 'mond.vek', false)).focus();
      await (await button(page, 'Whole picture')).click();
      await page.waitForFunction(() => !document.getElementById('picture-view').hidden);
      p.check(
        decodeURIComponent(await page.evaluate(() => location.hash)) === '#mond.vek',
        'the hash names no picture',
      );
      for (let i = 0; i < 8; ++i) await page.keyboard.press('Tab');
      const inside = await page.evaluate(() =>
        document.getElementById('picture-view').contains(document.activeElement),
      );
      p.check(inside, `Tab left the view for ${await focusedName(page)}`);
      await page.keyboard.press('Escape');
      p.check(await hidden(page, 'picture-view'), 'Escape did not close the whole picture');
      p.check((await focusedName(page)).startsWith('mond.vek'), `focus on ${await focusedName(page)}`);
      // Back closes a view and stays on the page; Forward brings no empty page.
      await (await button(page, 'Whole picture')).click();
      // The browser's Back, as its button gives it (a same-page entry).
      const back = () => page.evaluate(() => history.back());
      await back();
      await page.waitForFunction(() => document.getElementById('picture-view').hidden, { timeout: 10000 });
      await showScreen(page, 'bild.vek');
      p.check(await page.$eval('main', (m) => m.inert), 'the gallery is not inert under the screen');
      await back();
      await page.waitForFunction(() => document.getElementById('screen-view').hidden, { timeout: 10000 });
      p.check((await page.$eval('body', (b) => b.dataset.lastExit)) === '0', 'Back did not end the run as a key');
      p.check((await focusedName(page)).startsWith('bild.vek'), `focus on ${await focusedName(page)}`);
      await page.evaluate(() => history.forward());
      await new Promise((r) => setTimeout(r, 300));
      p.check((await galleryNames(page)).length === 2, 'Forward left the gallery empty');
      await page.close();
    },
  ],

  [
    "a page loaded with a picture's address shows that picture's screen once it is opened; Back returns to the gallery",
    async (browser, p) => {
      const paths = ['a', 'b'].map((n) => write(`adresse/${n}.vek`, readFileSync(bild)));
      const page = await openPage(browser, `${pageUrl}#b.vek`);
      await (await byLabel(page, 'Open pictures')).uploadFile(...paths);
      await page.waitForFunction(
        () =>
          !document.getElementById('screen-view').hidden && document.getElementById('screen').dataset.shown === 'true',
        { timeout: 20000 },
      );
      const label = await page.$eval('#screen', (c) => c.getAttribute('aria-label'));
      p.check(label === 'Screen: b.vek', `shown: ${label}`);
      p.check((await page.evaluate(() => location.hash)) === '#b.vek', 'the address names no picture');
      await page.evaluate(() => history.back());
      await page.waitForFunction(() => document.getElementById('screen-view').hidden, { timeout: 10000 });
      p.check((await page.evaluate(() => location.hash)) === '', 'the gallery still names the picture');
      p.check((await galleryNames(page)).length === 2, 'Back left the page');
      // Opened again, the picture stays in the gallery: the address is used once.
      await openPictures(page, [mond]);
      p.check(await hidden(page, 'screen-view'), 'a later opening showed a screen');
      await page.close();
      watch.requests = watch.requests.filter((r) => r !== `${pageUrl}#b.vek`);
    },
  ],

  [
    'one focus ring at a time; the gallery is one Tab stop',
    async (browser, p) => {
      const page = await openPage(browser);
      await openPictures(page, [mond, bild]);
      await page.keyboard.press('Tab');
      const rings = await page.$$eval('label.button', (ls) =>
        ls.filter((l) => getComputedStyle(l).outlineStyle !== 'none').map((l) => l.textContent),
      );
      p.check(rings.length === 1 && rings[0] === 'Open pictures', `rings on ${JSON.stringify(rings)}`);
      const stops = await page.$$eval('.gallery button', (bs) => bs.filter((b) => b.tabIndex === 0).length);
      p.check(stops === 1, `${stops} Tab stops in the gallery`);
      await page.close();
    },
  ],

  [
    'on a phone the screen fits whole, and a word says that turning it shows it larger',
    async (browser, p) => {
      const page = await openPage(browser);
      await page.setViewport({ width: 390, height: 844, deviceScaleFactor: 1, hasTouch: true, isMobile: true });
      const top = await page.$eval('.gallery', (g) => g.getBoundingClientRect().top);
      p.check(top < 844, `the gallery starts at ${top} px`);
      await openPictures(page, [mond]);
      await showScreen(page, 'mond.vek', 'vga');
      const box = await page.$eval('#screen', (c) => c.getBoundingClientRect().toJSON());
      p.check(
        box.left >= 0 && box.right <= 390 && box.top >= 0 && box.bottom <= 844,
        `cut off: ${JSON.stringify(box)}`,
      );
      p.check(Math.abs(box.width / box.height - 640 / 480) < 0.02, `not in proportion: ${JSON.stringify(box)}`);
      p.check(!(await hidden(page, 'turn-hint')), 'no word on turning the phone');
      p.check(
        differingPixels(await canvasRgb(page, '#screen'), vekconvScreen(mond, 'vga')) === 0,
        'the screen differs',
      );
      await endScreen(page);
      await page.close();
    },
  ],

  [
    'on a coarse pointer every target is at least 44 px',
    async (browser, p, name) => {
      if (name === 'firefox') throw new Skip("Firefox's remote protocol emulates no coarse pointer");
      const page = await openPage(browser);
      await page.setViewport({ width: 390, height: 844, deviceScaleFactor: 1, hasTouch: true, isMobile: true });
      p.check(await page.evaluate(() => matchMedia('(pointer: coarse)').matches), 'the pointer is not coarse');
      await openPictures(page, [mond]);
      await page.$eval('#import-options', (d) => {
        d.open = true;
      });
      // A checkbox's target is the label around it.
      const targets =
        'button, select, input:not([type="checkbox"]), label.button, summary, label:has(input[type="checkbox"])';
      const small = () =>
        page.$$eval(targets, (es) =>
          es
            .filter((e) => e.getClientRects().length > 0 && !e.classList.contains('visually-hidden') && !e.inert)
            .filter((e) => !e.closest('[inert], [hidden]'))
            .map((e) => [e.id || e.textContent.trim(), e.getBoundingClientRect()])
            .filter(([, r]) => r.height < 44 || r.width < 44)
            .map(([what, r]) => `${what} ${Math.round(r.width)}x${Math.round(r.height)}`),
        );
      const inGallery = await small();
      p.check(inGallery.length === 0, `targets under 44 px: ${inGallery.slice(0, 6).join(', ')}`);
      await (await button(page, 'Whole picture')).click();
      await page.waitForFunction(() => !document.getElementById('picture-view').hidden);
      const inView = await small();
      p.check(inView.length === 0, `targets under 44 px in the whole picture: ${inView.slice(0, 6).join(', ')}`);
      await page.keyboard.press('Escape');
      await page.close();
    },
  ],

  [
    'Right and Left show the next and previous screens; any other key returns',
    async (browser, p) => {
      const page = await openPage(browser);
      const paths = ['a', 'b', 'c'].map((n) => write(`folge/${n}.vek`, readFileSync(bild)));
      await openPictures(page, paths);
      await showScreen(page, 'a.vek');
      const label = () => page.$eval('#screen', (c) => c.getAttribute('aria-label'));
      for (const [key, wanted] of [
        ['ArrowRight', 'b.vek'],
        ['PageDown', 'c.vek'],
        ['ArrowLeft', 'b.vek'],
      ]) {
        await page.keyboard.press(key);
        await page.waitForFunction(
          (w) =>
            document.getElementById('screen').getAttribute('aria-label') === `Screen: ${w}` &&
            document.getElementById('screen').dataset.shown === 'true',
          { timeout: 10000 },
          wanted,
        );
        p.check(!(await hidden(page, 'screen-view')), `${key} closed the view`);
      }
      p.check((await label()) === 'Screen: b.vek', await label());
      p.check((await endScreen(page, 'x')) === 0, 'exit code');
      p.check((await focusedName(page)).startsWith('b.vek'), `focus on ${await focusedName(page)}`);
      await page.close();
    },
  ],

  [
    "the gallery's tools: remove, filter, clear; the screen mode is remembered; the words on names and files",
    async (browser, p) => {
      const page = await openPage(browser);
      const photo = write('foto.vek', readFileSync(greyPng(join(work, 'klein.png'), 10, 10)));
      const bare = write('ohne/bild', readFileSync(bild));
      const wild = write('wild/wo?.vek', readFileSync(bild));
      await openPictures(page, [mond, bild, photo, bare, wild]);
      const names = await galleryNames(page);
      p.check(names[2].includes('It is a PNG image.'), names[2]);
      p.check(names[3].includes('looks for BILD.VEK'), names[3]);
      p.check(names[4].includes('wildcards'), names[4]);
      // The same file opened again makes no second item.
      await (await byLabel(page, 'Open pictures')).uploadFile(mond);
      await page.waitForFunction(() => /already open/.test(document.getElementById('status').textContent));
      p.check((await galleryNames(page)).length === 5, 'mond.vek opened twice');
      await (await byLabel(page, 'Filter by name')).type('mond');
      const shown = await page.$$eval('.gallery li', (ls) => ls.filter((l) => !l.hidden).length);
      p.check(shown === 1, `${shown} items shown for "mond"`);
      await (await byLabel(page, 'Filter by name')).click({ count: 3 });
      await page.keyboard.press('Backspace');
      await (await button(page, 'bild.vek', false)).focus();
      await (await button(page, 'Remove')).click();
      p.check(!(await galleryNames(page)).some((n) => n.startsWith('bild.vek,')), 'bild.vek not removed');
      // A picture removed opens again.
      await openPictures(page, [bild]);
      p.check(
        (await galleryNames(page)).some((n) => n.startsWith('bild.vek,')),
        'bild.vek removed opens no more',
      );
      await (await byLabel(page, 'Screen')).select('ega');
      await page.reload();
      await page.waitForSelector('body[data-ready="true"]');
      const kept = await (await byLabel(page, 'Screen')).evaluate((s) => s.value);
      p.check(kept === 'ega', `the screen mode after a reload: ${kept}`);
      await openPictures(page, [mond]);
      await (await button(page, 'Clear all')).click();
      p.check((await galleryNames(page)).length === 0, 'Clear all left items');
      await (await byLabel(page, 'Screen')).select('vga');
      await page.close();
    },
  ],

  [
    'the whole picture zooms about the pointer, fits its width, pans by dragging',
    async (browser, p) => {
      const page = await openPage(browser);
      await page.setViewport({ width: 800, height: 600 });
      const tall = write('zoom.vek', linePicture(2, 3000));
      await openPictures(page, [tall]);
      await (await button(page, 'zoom.vek', false)).focus();
      await (await button(page, 'Whole picture')).click();
      await page.waitForFunction(() => !document.getElementById('picture-view').hidden);
      await (await byLabel(page, 'Size')).select('width');
      // The view's width holds 112 points a whole number of times.
      const width = () => page.$eval('#picture-space', (s) => s.getBoundingClientRect().width);
      const room = await page.$eval('#picture-scroller', (s) => s.clientWidth);
      p.check((await width()) === Math.floor(room / 112) * 112, `fit width: ${await width()} px in ${room}`);
      await (await byLabel(page, 'Size')).select('1');
      const box = await page.$eval('#picture-scroller', (s) => s.getBoundingClientRect().toJSON());
      const rowAt = () => page.$eval('#picture-scroller', (s) => s.scrollTop);
      await page.$eval('#picture-scroller', (s) => {
        s.scrollTop = 1000;
      });
      await page.mouse.move(box.left + 300, box.top + 100);
      await page.keyboard.down('Control');
      await page.mouse.wheel({ deltaY: -100 });
      await page.keyboard.up('Control');
      await page.waitForFunction(() => document.getElementById('picture-zoom').value === '2');
      // Row 1,100 stood under the pointer, 100 px down; at 2x it still does.
      p.check(Math.abs((await rowAt()) - (1100 * 2 - 100)) <= 2, `scrolled to ${await rowAt()}`);
      await page.keyboard.press('+');
      p.check((await page.$eval('#picture-zoom', (s) => s.value)) === '3', 'the + key');
      const before = await rowAt();
      await page.mouse.move(box.left + 200, box.top + 300);
      await page.mouse.down();
      await page.mouse.move(box.left + 200, box.top + 200, { steps: 4 });
      await page.mouse.up();
      p.check((await rowAt()) - before >= 90, `a drag moved ${(await rowAt()) - before} px`);
      await page.keyboard.press('Escape');
      await page.close();
    },
  ],

  [
    'the ZIP names every picture once, as vekconv -o does',
    async (browser, p, name) => {
      const page = await openPage(browser);
      const saves = await catchDownloads(page, name);
      const dup1 = write('dup1/bild.vek', readFileSync(bild));
      const dup2 = write('dup2/bild.vek', readFileSync(mond));
      const slash = write('back\\slash.vek', readFileSync(bild));
      await openPictures(page, [dup1]);
      await openPictures(page, [dup2, slash]);
      const zip = await saves.next(async () => (await button(page, 'Download all as ZIP')).click());
      const entries = Object.keys(unzipSync(new Uint8Array(zip.bytes))).sort();
      p.check(
        JSON.stringify(entries) === JSON.stringify(['back\\slash.png', 'bild (2).png', 'bild.png']),
        `the ZIP holds ${entries}`,
      );
      await page.close();
    },
  ],
  [
    'a big PNG is made while the page goes on, shows progress and can be cancelled',
    async (browser, p) => {
      const page = await openPage(browser);
      // 60 MB of rows: Cancel ends the PNG, and the buttons work again.
      const row = `${'A'.repeat(80)}\r\n`;
      const big = write('gross.vek', Buffer.from(`//vkpic\r\nSOP5\r\n${row.repeat(730000)}`, 'latin1'));
      await openPictures(page, [big]);
      await (await button(page, 'gross.vek', false)).focus();
      await (await button(page, 'Download PNG')).click();
      await page.waitForFunction(() => !document.getElementById('work').hidden);
      p.check(await page.$eval('#download-png', (b) => b.disabled), 'Download PNG is not disabled while it works');
      // The page answers while the PNG is made: it is made elsewhere.
      p.check(
        await page.evaluate(() => new Promise((r) => setTimeout(() => r(!document.getElementById('work').hidden), 0))),
        'the page answered only once the PNG was made',
      );
      await (await button(page, 'Cancel')).click();
      await page.waitForFunction(() => /cancelled/.test(document.getElementById('status').textContent));
      p.check(!(await page.$eval('#download-png', (b) => b.disabled)), 'Download PNG stays disabled');
      await page.close();
    },
  ],
];
