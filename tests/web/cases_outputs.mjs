// The browser suite's cases of the outputs: the exports (the picture, the
// screen in every mode, the thumbnail, the ZIP) and images made into VEK
// pictures, each compared with what vekconv makes. Each case is a row; the
// suite (browser_suite.mjs) runs them after the viewing cases.
import { execFileSync } from 'node:child_process';
import { readFileSync, rmSync } from 'node:fs';
import { basename, join } from 'node:path';
import {
  bild,
  button,
  byLabel,
  canvasRgb,
  catchDownloads,
  differingPixels,
  kModes,
  linePicture,
  mond,
  openPage,
  openPictures,
  showScreen,
  endScreen,
  pngBytesRgb,
  pngRgb,
  Skip,
  thumbnailOf,
  unbrokenPicture,
  vekconv,
  vekconvScreen,
  waitDescribed,
  work,
  write,
  encodePng,
  unzipSync,
} from './browser_rig.mjs';

export const outputCases = [
  [
    "the exports are vekconv's: the picture, the screen in every mode, the thumbnail, the ZIP",
    async (browser, p, name) => {
      if (name === 'firefox') throw new Skip("Firefox's remote protocol cannot hand a folder to the input");
      const page = await openPage(browser);
      const folder = join(work, 'export');
      const pictures = [
        write('export/bild.vek', readFileSync(bild)),
        write('export/tief/hoch.vek', linePicture(4, 700)),
        write('export/ohne.vek', unbrokenPicture(400)),
      ];
      // Hidden files and folders: in the gallery, but not in the ZIP, as vekconv's walk passes over them.
      write('export/.versteckt.vek', readFileSync(bild));
      write('export/.alt/alt.vek', readFileSync(bild));
      const loose = write('mond.vek', readFileSync(mond));
      await openPictures(page, [loose]);
      await (await byLabel(page, 'Open folder')).uploadFile(folder);
      await waitDescribed(page, 6);
      const saves = await catchDownloads(page, name);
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
        const shown = await canvasRgb(page, await thumbnailOf(page, picture.name));
        p.check(differingPixels(shown, pngRgb(thumbnail)) === 0, `${picture.name} thumbnail differs`);
      }
      for (const mode of kModes) {
        await (await byLabel(page, 'Screen')).select(mode);
        await (await button(page, 'mond.vek', false)).focus();
        const saved = await saves.next(async () => (await button(page, 'Download screen PNG')).click());
        // Named as vekconv names the screen of the mode, beside mond.png.
        p.check(saved.name === `mond-${mode}.png`, `the screen of ${mode} saved as ${saved.name}`);
        const differ = differingPixels(pngBytesRgb(saved.bytes), vekconvScreen(loose, mode));
        p.check(differ === 0, `screen PNG ${mode}: ${differ} pixels differ`);
      }
      const zip = await saves.next(async () => (await button(page, 'Download all as ZIP')).click());
      const entries = unzipSync(new Uint8Array(zip.bytes));
      const out = join(work, 'vekconv-o');
      rmSync(out, { recursive: true, force: true });
      execFileSync(vekconv, ['-q', '-o', out, loose, folder]);
      const expected = execFileSync('find', [out, '-type', 'f'], { encoding: 'utf8' })
        .trim()
        .split('\n')
        .map((f) => f.slice(out.length + 1))
        .sort();
      p.check(
        JSON.stringify(Object.keys(entries).sort()) === JSON.stringify(expected),
        `ZIP holds ${Object.keys(entries).sort()}, vekconv -o made ${expected}`,
      );
      for (const [entry, bytes] of Object.entries(entries)) {
        if (!expected.includes(entry)) continue;
        const differ = differingPixels(pngBytesRgb(Buffer.from(bytes)), pngRgb(join(out, entry)));
        p.check(differ === 0, `ZIP ${entry}: ${differ} pixels differ`);
      }
      await page.close();
    },
  ],

  [
    'a ZIP asked for while the viewer waits for a key is made once the view has ended',
    async (browser, p, name) => {
      const page = await openPage(browser);
      await openPictures(page, [mond, bild]);
      const saves = await catchDownloads(page, name);
      await showScreen(page, 'mond.vek');
      // The button stands under the screen view: it is clicked as a script
      // clicks it, as if the ZIP had been asked for just before.
      const saving = saves.next(() => page.$eval('#download-zip', (b) => b.click()));
      await new Promise((r) => setTimeout(r, 300));
      const status = await page.$eval('#status', (s) => s.textContent);
      p.check(!/in the ZIP/.test(status), `the ZIP was made while the viewer waited: ${status}`);
      p.check((await endScreen(page)) === 0, 'exit code');
      const entries = Object.keys(unzipSync(new Uint8Array((await saving).bytes))).sort();
      p.check(JSON.stringify(entries) === '["bild.png","mond.png"]', `the ZIP holds ${entries}`);
      await page.close();
    },
  ],

  [
    'GIF and JPEG images past the WebGL texture limit become the VEK pictures vekconv makes of the same pixels',
    async (browser, p, name) => {
      const page = await openPage(browser);
      const saves = await catchDownloads(page, name);
      // WebGL holds a texture of at most this many rows; without WebGL2
      // (Firefox with no display) the page reads the image through a 2D canvas.
      const limit = await page.evaluate(() => {
        const gl = new OffscreenCanvas(1, 1).getContext('webgl2');
        return gl ? Number(gl.getParameter(gl.MAX_TEXTURE_SIZE)) : 0;
      });
      const beyond = Math.ceil(((limit || 8192) + 1000) / 8) * 8;
      // Greys in blocks of 8 x 8: a JPEG at quality 100 keeps each block's
      // grey exactly, a GIF every grey; vekconv reads the same greys as PGM.
      const pgm = (width, height) => {
        const data = Buffer.alloc(width * height);
        for (let y = 0; y < height; ++y)
          for (let x = 0; x < width; ++x) data[y * width + x] = ((x >> 3) * 29 + (y >> 3) * 7) % 256;
        return Buffer.concat([Buffer.from(`P5 ${width} ${height} 255\n`), data]);
      };
      const shapes = [
        ['tall', 280, beyond, []],
        ['wide', beyond, 16, ['--fit']],
      ];
      for (const [shape, width, height, args] of shapes) {
        const grey = write(`jenseits/${shape}.pgm`, pgm(width, height));
        const vek = join(work, `jenseits-${shape}.vek`);
        execFileSync(vekconv, ['--force', '-q', ...args, grey, vek]);
        // A limit of 16,384 (Firefox on a display) makes images of megabytes.
        const piped = { stdio: ['ignore', 'pipe', 'ignore'], maxBuffer: 2 ** 28 };
        const made = [
          [`${shape}.gif`, execFileSync('pamtogif', [grey], piped)],
          [`${shape}.jpg`, execFileSync('pnmtojpeg', ['-quality=100', grey], piped)],
        ];
        await page.$eval(
          '#import-width',
          (s, fit) => {
            s.value = fit ? 'fit' : 'refuse';
          },
          args.includes('--fit'),
        );
        for (const [file, bytes] of made) {
          const image = write(`jenseits/${file}`, bytes);
          const [chooser] = await Promise.all([
            page.waitForFileChooser(),
            (await button(page, 'Make VEK from image')).click(),
          ]);
          const saved = await saves.next(() => chooser.accept([image]), 60000);
          p.check(
            Buffer.compare(saved.bytes, readFileSync(vek)) === 0,
            `${file} (${width} x ${height}): not vekconv's bytes`,
          );
        }
      }
      await page.close();
    },
  ],

  [
    'images become the VEK pictures vekconv makes of them, in every browser',
    async (browser, p, name) => {
      const page = await openPage(browser);
      const saves = await catchDownloads(page, name);
      // 8-bit PNGs of every colour type, with alpha and without, none with
      // gAMA, iCCP or sRGB; and a grey one of 2 bits.
      const image = (width, height, channels, depth = 8, palette) => {
        const data = new Uint8Array(width * height * channels);
        for (let i = 0; i < data.length; ++i)
          data[i] = (i * 37 + ((i / width) | 0) * 11) % (palette ? palette.length : 256);
        if (depth < 8) {
          const packed = new Uint8Array(Math.ceil((width * depth) / 8) * height);
          for (let y = 0; y < height; ++y) {
            for (let x = 0; x < width; ++x) {
              const v = (x + y) % 2 ** depth;
              const bit = x * depth;
              packed[y * Math.ceil((width * depth) / 8) + (bit >> 3)] |= v << (8 - depth - (bit & 7));
            }
          }
          return encodePng({ width, height, data: packed, depth, channels });
        }
        return encodePng({ width, height, data, depth, channels, palette });
      };
      const palette = Array.from({ length: 16 }, (_, i) => [i * 16, 255 - i * 15, (i * 70) % 256]);
      const sixteen = (n) => Uint16Array.from({ length: n }, (_, i) => (i * 4099 + 0x2aab) % 65536);
      const halfClear = (n) =>
        Uint8Array.from({ length: n * 4 }, (_, i) => (i % 4 === 3 ? 40 + ((i * 13) % 180) : (i * 29) % 256));
      const gradient = (w, h) =>
        Uint8Array.from({ length: w * h }, (_, i) => Math.floor(((i % w) + Math.floor(i / w) / 40) % 256));
      const images = [
        ['grey', image(90, 20, 1)],
        ['grey and alpha', image(60, 12, 2)],
        ['rgb', image(100, 15, 3)],
        ['rgba', image(50, 18, 4)],
        ['palette', image(40, 10, 1, 8, palette)],
        ['grey of 2 bits', image(33, 9, 1, 2)],
        ['wide', image(400, 30, 3)],
        // 16-bit samples count whole: 0x2AAB is level 1, its high byte alone level 0.
        [
          'grey of 16 bits, 0x2AAB',
          encodePng({ width: 1, height: 1, data: Uint16Array.of(0x2aab), depth: 16, channels: 1 }),
        ],
        ['rgba of 16 bits', encodePng({ width: 30, height: 7, data: sixteen(30 * 7 * 4), depth: 16, channels: 4 })],
        // Half-transparent pixels: a 2D canvas would premultiply them.
        ['rgba half transparent', encodePng({ width: 40, height: 9, data: halfClear(40 * 9), depth: 8, channels: 4 })],
        // A tall one, past the 8,192 rows a WebGL texture holds here.
        ['tall gradient', encodePng({ width: 280, height: 10000, data: gradient(280, 10000), depth: 8, channels: 1 })],
      ];
      // The same options on the page and for vekconv.
      const settings = [
        { what: 'defaults', page: {}, args: [] },
        { what: 'format 5, dithered', page: { Format: '5', Dither: true }, args: ['--format', '5', '--dither'] },
        { what: 'fitted', page: { 'Too wide': 'fit' }, args: ['--fit'] },
        {
          what: 'cropped, unbroken',
          page: { 'Too wide': 'crop', Format: '5', 'Unbroken rows': true },
          args: ['--crop', '--format', '5', '--unbroken'],
        },
      ];
      // The options are folded away until asked for.
      await page.$eval('#import-options', (d) => {
        d.open = false;
      });
      await page.evaluate(() =>
        [...document.querySelectorAll('summary')].find((s) => s.textContent === 'Import options').click(),
      );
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
          } catch {
            /* vekconv refuses it: so must the page */
          }
          // The button opens the browser's file chooser, as for a user.
          const choose = async () => {
            const [chooser] = await Promise.all([
              page.waitForFileChooser(),
              (await button(page, 'Make VEK from image')).click(),
            ]);
            await chooser.accept([png]);
          };
          await page.$eval('#status', (e) => {
            e.textContent = '';
          });
          // The last import has ended once its button works again. Chromium
          // begins no download that follows the last one at once: a pause
          // there keeps each.
          await page.waitForFunction(() => !document.getElementById('import-button').disabled);
          if (name === 'chromium') await new Promise((r) => setTimeout(r, 300));
          if (expected === null) {
            await choose();
            await page.waitForFunction(
              (n) => document.getElementById('status').textContent.startsWith(n),
              {},
              basename(png),
            );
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
    },
  ],
];
