// The page's benchmark (web-bench.mjs): its work past the module's memory
// at full size, beside native vekconv: Download PNG of a picture of
// 33,554,438 rows (more rows than the module's 2 GiB would hold as the
// PNG's rows), and an image of 23,200 x 23,200 (2 GiB of RGBA) made into a
// VEK picture with --fit. Each is checked as well as timed; --quick takes
// small sizes.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { createInflate } from 'node:zlib';
import { greyPng } from '../tests/web/grey_png.mjs';

// A PNG's size and whether its inflated rows are all black, read as a
// stream (its rows would not fit in node's memory).
async function pngFacts(bytes) {
  const parts = [];
  for (let at = 8; at < bytes.length;) {
    const length = bytes.readUInt32BE(at);
    if (bytes.toString('latin1', at + 4, at + 8) === 'IDAT') parts.push(bytes.subarray(at + 8, at + 8 + length));
    at += 12 + length;
  }
  let total = 0;
  let lit = 0;
  await new Promise((resolve, reject) => {
    const inflate = createInflate();
    inflate.on('data', (d) => {
      total += d.length;
      for (let i = 0; i < d.length; i += 4096) if (d[i]) ++lit;
    });
    inflate.on('end', resolve);
    inflate.on('error', reject);
    for (const part of parts) inflate.write(part);
    inflate.end();
  });
  return { width: bytes.readUInt32BE(16), height: bytes.readUInt32BE(20), total, lit };
}

// Chromium's downloads of a tab into a folder of their own; `next(action)`
// gives the bytes of the one the action starts, and when it completed.
export async function downloads(page, work) {
  const session = await page.createCDPSession();
  const folder = mkdtempSync(join(work, 'saved-'));
  await session.send('Browser.setDownloadBehavior', {
    behavior: 'allowAndName',
    downloadPath: folder,
    eventsEnabled: true,
  });
  let done = null;
  session.on('Browser.downloadProgress', (e) => {
    if (e.state === 'completed') done = { at: Date.now(), guid: e.guid };
  });
  return async (action) => {
    done = null;
    await action();
    while (done === null) await new Promise((r) => setTimeout(r, 50));
    return { at: done.at, bytes: readFileSync(join(folder, done.guid)) };
  };
}

const timed = (run) => {
  const started = process.hrtime.bigint();
  run();
  return Number(process.hrtime.bigint() - started) / 1e6;
};

/**
 * The two runs, their figures handed to `figure(name, value, unit, target, met)`.
 * `open()` opens the page from disk; `hand(page, paths)` opens pictures.
 */
export async function bigRuns({ open, hand, work, vekconv, figure, quick }) {
  // The picture: only empty lines, each a row of the wrong length (black).
  const rows = quick ? 1000000 : 33554438;
  const long = join(work, 'endlos.vek');
  writeFileSync(long, Buffer.concat([Buffer.from('//vkpic\r\nSOP5\r\n'), Buffer.alloc(rows * 2).fill('\r\n')]));
  {
    const page = await open();
    const next = await downloads(page, work);
    await hand(page, [long]);
    await page.$$eval('.gallery button', (buttons) => buttons[0].focus());
    const started = Date.now();
    const saved = await next(() => page.click('#download-png'));
    const facts = await pngFacts(saved.bytes);
    const right = facts.width === 280 && facts.height === rows && facts.total === rows * 71 && facts.lit === 0;
    const native = timed(() => execFileSync(vekconv, ['--force', '-q', long, join(work, 'endlos.png')]));
    const label = `picture of ${rows.toLocaleString('en')} rows -> Download PNG${right ? '' : ' (WRONG)'}`;
    figure(label, saved.at - started, 'ms', right ? '' : 'the PNG is right', right ? null : false);
    figure('  native vekconv of the same picture', native.toFixed(0), 'ms', '', null);
    await page.close();
  }
  const side = quick ? 3000 : 23200;
  const huge = join(work, 'riesig.png');
  greyPng(huge, side, side);
  {
    const page = await open();
    const next = await downloads(page, work);
    await page.$eval('#import-width', (s) => {
      s.value = 'fit';
    });
    const input = await page.$('#import-image');
    const started = Date.now();
    const made = await next(() => input.uploadFile(huge));
    const expected = join(work, 'riesig.vek');
    const native = timed(() => execFileSync(vekconv, ['--force', '-q', '--fit', huge, expected]));
    const right = Buffer.compare(made.bytes, readFileSync(expected)) === 0;
    const label = `image of ${side} x ${side} -> VEK (fit)${right ? '' : ' (WRONG)'}`;
    figure(label, made.at - started, 'ms', right ? '' : "vekconv's bytes", right ? null : false);
    figure('  native vekconv --fit of the same image', native.toFixed(0), 'ms', '', null);
    await page.close();
  }
}
