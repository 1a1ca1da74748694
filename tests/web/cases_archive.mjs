// The browser suite's cases of vekconv's survey and archives on the page:
// Download report against vekconv --report's CSV, Download contact sheet
// against vekconv --contact-sheet's pixels, and ZIPs opened as the folders
// they unpack to, their hostile members refused with vekconv's reasons.
// Each case is a row; the suite runs them after the outputs' cases.
import { execFileSync, spawnSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import {
  bild,
  button,
  byLabel,
  canvasRgb,
  catchDownloads,
  differingPixels,
  encodePng,
  galleryNames,
  linePicture,
  mond,
  openPage,
  pngBytesRgb,
  pngRgb,
  Skip,
  thumbnailOf,
  unbrokenPicture,
  vekconv,
  waitDescribed,
  work,
  write,
} from './browser_rig.mjs';

// vekconv run in `folder`, as the page was handed its files: its summary
// line, which it prints on standard error.
function runVekconv(folder, args) {
  const run = spawnSync(vekconv, ['--force', ...args], { cwd: folder, encoding: 'utf8' });
  if (run.status !== 0) throw new Error(`vekconv ${args.join(' ')}: ${run.stderr}`);
  return run.stderr.trim();
}

// A ZIP made by Python's zipfile, as most tools make them: names that code
// page 437 holds stored in it without the UTF-8 flag, others in UTF-8 with
// it. Each member is [name, bytes as latin1 text, how: 'stored' |
// 'deflated' | 'link' | 'zeros N'].
function makeZip(path, members) {
  const script = `
import json, sys, zipfile
out, members = sys.argv[1], json.loads(sys.stdin.read())
with zipfile.ZipFile(out, 'w') as z:
    for name, data, how in members:
        info = zipfile.ZipInfo(name, (2024, 5, 1, 12, 34, 56))
        info.compress_type = zipfile.ZIP_STORED if how == 'stored' else zipfile.ZIP_DEFLATED
        if how == 'link':
            info.create_system = 3
            info.external_attr = 0o120777 << 16
        if how.startswith('zeros'):
            with z.open(info, 'w', force_zip64=True) as member:
                for _ in range(int(how.split()[1])):
                    member.write(bytes(1 << 20))
        else:
            z.writestr(info, data.encode('latin1'))
`;
  const input = JSON.stringify(members.map(([name, bytes, how]) => [name, Buffer.from(bytes).toString('latin1'), how]));
  execFileSync('/usr/bin/python3', ['-c', script, path], { input });
  return path;
}

async function openHanded(page, paths, count) {
  await (await byLabel(page, 'Open pictures')).uploadFile(...paths);
  await waitDescribed(page, count, 60000);
}

const notesOf = (page) => page.$$eval('#archive-lines li', (items) => items.map((i) => i.textContent));

// The pictures of the report and the sheet: every verdict of the viewer,
// a duplicate, names with and without an extension.
function surveyFolder() {
  const folder = join(work, 'bericht');
  const files = [
    ['mond.vek', readFileSync(mond)],
    ['bild.vek', readFileSync(bild)],
    ['zwilling.vek', readFileSync(mond)],
    ['hoch.vek', linePicture(4, 700)],
    ['ohne.vek', unbrokenPicture(400)],
    ['kaputt.vek', Buffer.from('kein Bild\r\n')],
    ['format9.vek', Buffer.from('//vkpic\r\nSOP9\r\nabc\r\n')],
    // A PNG named .vek: the report says what it is.
    ['png.vek', encodePng({ width: 2, height: 2, data: new Uint8Array(4), depth: 8, channels: 1 })],
    ['Bäume.vek', linePicture(2, 40)],
    ['kein-punkt', linePicture(1, 10)],
  ];
  return { folder, names: files.map(([name, bytes]) => (write(`bericht/${name}`, bytes), name)) };
}

export const archiveCases = [
  [
    "Download report is vekconv --report's CSV, Download contact sheet its sheet, in the columns chosen",
    async (browser, p, name) => {
      const { folder, names } = surveyFolder();
      const page = await openPage(browser);
      await openHanded(
        page,
        names.map((n) => join(folder, n)),
        names.length,
      );
      const saves = await catchDownloads(page, name);
      const report = await saves.next(async () => (await button(page, 'Download report')).click(), 60000);
      const summary = runVekconv(folder, ['--report', 'erwartet.csv', ...names]);
      p.check(report.name === 'report.csv', `the report saved as ${report.name}`);
      const expected = readFileSync(join(folder, 'erwartet.csv'));
      if (!p.check(Buffer.compare(report.bytes, expected) === 0, "the report is not vekconv's")) {
        p.push(`page:\n${report.bytes}\nvekconv:\n${expected}`);
      }
      const status = await page.$eval('#status', (s) => s.textContent);
      p.check(status === summary, `the page says "${status}", vekconv "${summary}"`);
      await (
        await byLabel(page, 'Columns')
      ).evaluate((input) => {
        input.value = '3';
      });
      const sheet = await saves.next(async () => (await button(page, 'Download contact sheet')).click(), 60000);
      runVekconv(folder, ['--contact-sheet', 'erwartet.png', '--columns', '3', ...names]);
      const differ = differingPixels(pngBytesRgb(sheet.bytes), pngRgb(join(folder, 'erwartet.png')));
      p.check(differ === 0, `the contact sheet: ${differ} pixels differ from vekconv's`);
      await page.close();
    },
  ],
];
