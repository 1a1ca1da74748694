// The page's figures, side by side in one run (bench/README.md):
//   node bench/web-bench.mjs [--page build/web/vekshow.html] [--vekconv build/vekconv/vekconv] [--cores N] [--quick]
// In headless Chromium: the page opened from disk until it is ready; the
// screen of examples/mond.vek from the moment it is asked for until it is
// drawn, beside native `vekconv --screen vga` of the same picture; 1,000
// pictures of 40 KB handed in until every one is in the gallery; the
// screen of a 100 MB picture; Download PNG of a big picture (1 GiB; the
// page thread's longest task, beside native vekconv); the thumbnail of the
// 100 MB picture beside vekconv --thumbnail; a folder of 10,000 files (the
// first items, the longest task); the ZIP of 10,000 pictures, their report
// beside vekconv --report, and their ZIP opened as a folder; and the
// page's size, gzipped. Medians of
// several rounds; --quick takes fewer and smaller files (a check that the
// script works, not a measurement). --cores N has the page see N cores
// (navigator.hardwareConcurrency), and so start the workers it would on
// such a machine: pinned with taskset, the browser still sees them all.
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { createRequire } from 'node:module';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { gzipSync } from 'node:zlib';
import { bigRuns, downloads } from './web_bench_big.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const require = createRequire(join(here, '..', 'web', 'package.json'));
const puppeteer = require('puppeteer-core');

const option = (name, fallback) => {
  const at = process.argv.indexOf(`--${name}`);
  return at > 0 ? process.argv[at + 1] : fallback;
};
const quick = process.argv.includes('--quick');
const cores = Number(option('cores', 0));
const pagePath = resolve(option('page', join(here, '..', 'build', 'web', 'vekshow.html')));
const vekconv = resolve(option('vekconv', join(here, '..', 'build', 'vekconv', 'vekconv')));
const mond = resolve(here, '..', 'examples', 'mond.vek');
const work = mkdtempSync(join(tmpdir(), 'vekshow-web-bench-'));
const rounds = quick ? 2 : 10;

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
};

// Pictures: 40 KB of format-5 rows on lines (82 bytes each), and one of
// 100 MB.
function rows(count) {
  let text = 'VEK picture\r\n//vkpic\r\nSOP5\r\n';
  for (let r = 0; r < count; ++r) {
    let row = '';
    for (let i = 0; i < 80; ++i) row += String.fromCharCode(64 + ((i * 5 + r) % 63));
    text += `${row}\r\n`;
  }
  return Buffer.from(`${text}eop\r\n`, 'latin1');
}
const small = rows(Math.floor(40000 / 82));
const many = [];
mkdirSync(join(work, 'many'));
for (let i = 0; i < (quick ? 50 : 1000); ++i) {
  const path = join(work, 'many', `p${String(i).padStart(4, '0')}.vek`);
  writeFileSync(path, small);
  many.push(path);
}
const bigRows = rows(1);
const bigRow = bigRows.subarray(bigRows.indexOf('SOP5\r\n') + 6, bigRows.lastIndexOf('eop'));
const big = join(work, 'big.vek');
writeFileSync(
  big,
  Buffer.concat([
    Buffer.from('//vkpic\r\nSOP5\r\n'),
    Buffer.alloc(Math.ceil((quick ? 10e6 : 100e6) / bigRow.length) * bigRow.length).fill(bigRow),
  ]),
);

// The memory of the browser's processes (their proportional share, Pss),
// in bytes: `peak()` is the most seen since `start()`, looked at every
// 100 ms.
function processMemory(pid) {
  const all = execFileSync('ps', ['-e', '-o', 'pid=,ppid='], { encoding: 'utf8' })
    .trim()
    .split('\n')
    .map((line) => line.trim().split(/\s+/).map(Number));
  const family = new Set([pid]);
  for (let grew = true; grew;) {
    grew = false;
    for (const [child, parent] of all) if (family.has(parent) && !family.has(child) && family.add(child)) grew = true;
  }
  let total = 0;
  for (const member of family) {
    try {
      const rollup = readFileSync(`/proc/${member}/smaps_rollup`, 'utf8');
      total += Number(/^Pss:\s+(\d+) kB/m.exec(rollup)?.[1] || 0) * 1024;
    } catch {
      /* gone meanwhile */
    }
  }
  return total;
}
function watchMemory(pid) {
  let peak = 0;
  const timer = setInterval(() => {
    peak = Math.max(peak, processMemory(pid));
  }, 100);
  return {
    peak: () => peak,
    stop: () => clearInterval(timer),
  };
}

const root = process.getuid && process.getuid() === 0;
const browser = await puppeteer.launch({
  executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
  headless: true,
  args: root ? ['--no-sandbox'] : [],
});
const url = pathToFileURL(pagePath).href;

async function open() {
  const page = await browser.newPage();
  // The page thread's longest task since the last look (Chromium's Long
  // Tasks), for the figures of work that must not freeze the tab.
  await page.evaluateOnNewDocument(() => {
    window.vekshowLongest = 0;
    new PerformanceObserver((list) => {
      for (const entry of list.getEntries()) window.vekshowLongest = Math.max(window.vekshowLongest, entry.duration);
    }).observe({ type: 'longtask', buffered: true });
  });
  if (cores > 0) {
    await page.evaluateOnNewDocument(
      (n) => Object.defineProperty(navigator, 'hardwareConcurrency', { get: () => n }),
      cores,
    );
  }
  await page.goto(url);
  await page.waitForSelector('body[data-ready="true"]');
  return page;
}
const timing = (page, name) => page.evaluate((n) => window.vekshowPage.timings[n], name);

async function hand(page, paths) {
  const input = await page.$('#open-pictures');
  await input.uploadFile(...paths);
  await page.waitForFunction((n) => document.body.dataset.described === String(n), { timeout: 120000 }, paths.length);
}

async function screenOf(page, index) {
  await page.evaluate(() => {
    document.getElementById('screen').dataset.shown = 'false';
  });
  await page.$$eval('.gallery button', (buttons, i) => buttons[i].click(), index);
  await page.waitForFunction(() => document.getElementById('screen').dataset.shown === 'true', { timeout: 60000 });
  const ms = await timing(page, 'screenDrawn');
  await page.keyboard.press('a');
  await page.waitForFunction(() => document.getElementById('screen-view').hidden);
  return ms;
}

const figures = [];
const figure = (name, value, unit, target, met) => figures.push({ name, value, unit, target, met });

// Ready: navigation start to the module's being ready, as the page saw it.
const ready = [];
for (let i = 0; i < rounds; ++i) {
  const page = await open();
  ready.push(await timing(page, 'ready'));
  await page.close();
}
figure('page from file:// to ready (Chromium)', median(ready).toFixed(1), 'ms', '<= 150 ms', median(ready) <= 150);
{
  const firefox = await puppeteer.launch({
    browser: 'firefox',
    executablePath: '/usr/bin/firefox-esr',
    headless: true,
  });
  const loads = [];
  for (let i = 0; i < rounds; ++i) {
    const p = await firefox.newPage();
    await p.goto(url);
    await p.waitForSelector('body[data-ready="true"]');
    loads.push(await p.evaluate(() => window.vekshowPage.timings.ready));
    await p.close();
  }
  await firefox.close();
  figure('page from file:// to ready (Firefox ESR)', median(loads).toFixed(1), 'ms', '<= 150 ms', median(loads) <= 150);
}

// mond.vek's screen, and native vekconv --screen beside it.
const page = await open();
await hand(page, [mond]);
const screen = [];
for (let i = 0; i < rounds; ++i) screen.push(await screenOf(page, 0));
const native = [];
for (let i = 0; i < rounds; ++i) {
  const started = process.hrtime.bigint();
  execFileSync(vekconv, ['--force', '--screen', 'vga', mond, join(work, 'mond.png')]);
  native.push(Number(process.hrtime.bigint() - started) / 1e6);
}
const ratio = median(screen) / median(native);
figure(
  'examples/mond.vek handed in -> screen drawn',
  median(screen).toFixed(1),
  'ms',
  '<= 30 ms',
  median(screen) <= 30,
);
figure('  native vekconv --screen vga mond.vek (process, wall)', median(native).toFixed(1), 'ms', '', null);
figure('  page / native', ratio.toFixed(2), 'x', '<= 2 x', ratio <= 2);
await page.close();

// 1,000 pictures of 40 KB.
{
  const p = await open();
  await hand(p, many);
  const ms = await timing(p, 'described');
  figure(`${many.length} pictures of 40 KB -> every one in the gallery`, ms.toFixed(0), 'ms', '<= 2000 ms', ms <= 2000);
  await p.close();
}

// The 100 MB picture.
{
  const p = await open();
  await hand(p, [big]);
  const drawn = [];
  for (let i = 0; i < Math.min(rounds, 3); ++i) drawn.push(await screenOf(p, 0));
  figure(
    `${(readFileSync(big).length / 1e6).toFixed(0)} MB picture -> screen drawn`,
    median(drawn).toFixed(0),
    'ms',
    '<= 1000 ms',
    median(drawn) <= 1000,
  );
  await p.close();
}

// Download PNG of a big picture, caught by Chromium's downloads.
const nativeMs = (args) => {
  const started = process.hrtime.bigint();
  // Its summary line is no figure; its words stay with the error if it fails.
  execFileSync(vekconv, args, { stdio: ['ignore', 'ignore', 'pipe'] });
  return Number(process.hrtime.bigint() - started) / 1e6;
};
{
  const huge = join(work, 'huge.vek');
  const size = quick ? 20e6 : 2 ** 30;
  writeFileSync(
    huge,
    Buffer.concat([
      Buffer.from('//vkpic\r\nSOP5\r\n'),
      Buffer.alloc(Math.ceil(size / bigRow.length) * bigRow.length).fill(bigRow),
    ]),
  );
  const p = await open();
  const next = await downloads(p, work);
  await hand(p, [huge]);
  await p.evaluate(() => {
    window.vekshowLongest = 0;
  });
  // Its memory before: what the page holds then is not the PNG's.
  const before = processMemory(browser.process().pid);
  const memory = watchMemory(browser.process().pid);
  const started = Date.now();
  await p.$$eval('.gallery button', (buttons) => buttons[0].focus());
  const saved = await next(() => p.click('#download-png'));
  const ms = saved.at - started;
  memory.stop();
  const grown = (memory.peak() - before) / 2 ** 20;
  const longest = await p.evaluate(() => window.vekshowLongest);
  const native = nativeMs(['--force', huge, join(work, 'huge.png')]);
  const label = `${(size / 2 ** 20).toFixed(0)} MiB picture -> Download PNG`;
  figure(label, ms.toFixed(0), 'ms', '<= 2 x native', ms <= 2 * native);
  figure('  native vekconv of the same picture', native.toFixed(0), 'ms', '', null);
  figure("  the page thread's longest task meanwhile", longest.toFixed(0), 'ms', '<= 100 ms', longest <= 100);
  const output = saved.bytes.length / 2 ** 20;
  // Grown by less than nothing: the browser gave back more than the PNG took.
  const beyond = Math.max(0, grown - output);
  figure(
    "  the browser's memory before, and at most meanwhile",
    `${(before / 2 ** 20).toFixed(0)} / ${(memory.peak() / 2 ** 20).toFixed(0)}`,
    'MB',
    '',
    null,
  );
  figure('  grown beyond the PNG, at most', beyond.toFixed(0), 'MB', '<= 256 MB', beyond <= 256);
  await p.close();
}

// The 100 MB picture's thumbnail, beside vekconv --thumbnail.
{
  const p = await open();
  const started = Date.now();
  await hand(p, [big]);
  await p.waitForFunction(() => document.querySelector('.gallery canvas') !== null, { timeout: 120000 });
  const ms = Date.now() - started;
  const native = nativeMs(['--force', '--thumbnail', '128', big, join(work, 'thumb.png')]);
  figure('100 MB picture -> thumbnail shown', ms.toFixed(0), 'ms', '<= 2 x native', ms <= 2 * native);
  figure('  native vekconv --thumbnail 128', native.toFixed(0), 'ms', '', null);
  await p.close();
}

// A folder of 10,000 small files, and their ZIP.
{
  const count = quick ? 500 : 10000;
  const folder = join(work, 'folder');
  mkdirSync(folder);
  const tiny = rows(3);
  const paths = [];
  for (let i = 0; i < count; ++i) {
    const path = join(folder, `q${String(i).padStart(5, '0')}.vek`);
    writeFileSync(path, tiny);
    paths.push(path);
  }
  const p = await open();
  // The page's thread, from the moment the page has the files until all
  // are read: its longest pause, by a tick every 5 ms (the browser's
  // Long Tasks count the browser's own handing in of the files to the
  // page's, as one task).
  const handing = await p.evaluate((n) => {
    window.addEventListener(
      'change',
      () => {
        window.vekshowChange = performance.now();
        window.vekshowPause = 0;
        let last = performance.now();
        const tick = () => {
          window.vekshowPause = Math.max(window.vekshowPause, performance.now() - last);
          last = performance.now();
          if (document.body.dataset.described !== String(n)) setTimeout(tick, 5);
        };
        setTimeout(tick, 5);
      },
      { capture: true, once: true },
    );
    return performance.now();
  }, count);
  const input = await p.$('#open-pictures');
  await input.uploadFile(...paths);
  await p.waitForFunction(() => document.querySelector('.gallery canvas') !== null, { timeout: 120000 });
  await p.waitForFunction((n) => document.body.dataset.described === String(n), { timeout: 300000 }, count);
  const first = await timing(p, 'firstShown');
  const { pause, change } = await p.evaluate(() => ({ pause: window.vekshowPause, change: window.vekshowChange }));
  figure(`${count} files -> first items shown`, first.toFixed(0), 'ms', '<= 500 ms', first <= 500);
  figure("  the page thread's longest pause meanwhile", pause.toFixed(0), 'ms', '<= 100 ms', pause <= 100);
  figure('  (before: the browser hands the files to the page)', (change - handing).toFixed(0), 'ms', '', null);
  const next = await downloads(p, work);
  const zipStarted = Date.now();
  const zipped = await next(() => p.click('#download-zip'));
  const zipMs = zipped.at - zipStarted;
  figure(`the ZIP of ${count} pictures`, zipMs.toFixed(0), 'ms', '<= 4000 ms', zipMs <= 4000);
  // Download report of the same files, beside native vekconv --report.
  const reportStarted = Date.now();
  const report = await next(() => p.click('#download-report'));
  const reportMs = report.at - reportStarted;
  const native = nativeMs(['--force', '--report', join(work, 'report.csv'), folder]);
  figure(`the report of ${count} files`, reportMs.toFixed(0), 'ms', '<= 10 x native', reportMs <= 10 * native);
  figure('  native vekconv --report', native.toFixed(0), 'ms', '', null);
  await p.close();
  // The same files in a ZIP, opened as a folder.
  const zip = join(work, 'folder.zip');
  execFileSync('zip', ['-q', '-r', zip, 'folder'], { cwd: work });
  const z = await open();
  const zipOpened = Date.now();
  await (await z.$('#open-pictures')).uploadFile(zip);
  await z.waitForFunction((n) => document.body.dataset.described === String(n), { timeout: 300000 }, count);
  const opened = Date.now() - zipOpened;
  const zipLongest = await z.evaluate(() => window.vekshowLongest);
  figure(`a ZIP of ${count} files -> all in the gallery`, opened.toFixed(0), 'ms', '<= 30000 ms', opened <= 30000);
  figure("  the page thread's longest task meanwhile", zipLongest.toFixed(0), 'ms', '<= 100 ms', zipLongest <= 100);
  await z.close();
}

// Work past the module's memory, at full size.
await bigRuns({ open, hand, work, vekconv, figure, quick });

const gzipped = gzipSync(readFileSync(pagePath), { level: 9 }).length;
figure('the whole page, gzipped', (gzipped / 1024).toFixed(1), 'KB', '<= 300 KB', gzipped <= 300 * 1024);

await browser.close();
rmSync(work, { recursive: true, force: true });
let missed = false;
for (const f of figures) {
  const verdict = f.met === null ? '' : f.met ? `   target ${f.target}   met` : `   target ${f.target}   NOT met`;
  if (f.met === false) missed = true;
  console.log(`  ${f.name.padEnd(58)} ${String(f.value).padStart(10)} ${f.unit}${verdict}`);
}
process.exit(missed && !quick ? 1 : 0);
