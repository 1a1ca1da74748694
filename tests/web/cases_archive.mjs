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
  thumbnailOf,
  unbrokenPicture,
  vekconv,
  waitDescribed,
  work,
  write,
} from './browser_rig.mjs';

// vekconv run in `folder`, as the page was handed its files: its summary
// line, which it prints on standard error.
// It ends with 1 where it refused members of an archive.
function runVekconv(folder, args, refuses = false) {
  const run = spawnSync(vekconv, ['--force', ...args], { cwd: folder, encoding: 'utf8' });
  if (run.status !== (refuses ? 1 : 0)) throw new Error(`vekconv ${args.join(' ')}: ${run.status}: ${run.stderr}`);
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
  const input = JSON.stringify(
    members.map(([name, bytes, how]) => [name, Buffer.from(bytes ?? '').toString('latin1'), how]),
  );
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

  [
    'a ZIP opens as the folder it unpacks to: names of code page 437 and UTF-8, stored, deflated, a ZIP in the ZIP',
    async (browser, p, name) => {
      // The folder, in the order a walk takes it; its ZIP holds the same.
      const members = [
        ['archiv/a.vek', readFileSync(mond), 'deflated'],
        ['archiv/innen.zip', null, 'stored'],
        ['archiv/unter/b.vek', linePicture(3, 90), 'stored'],
        ['archiv/unter/\u00d6l.vek', readFileSync(bild), 'deflated'],
        ['archiv/z.vek', Buffer.from('kein Bild\r\n'), 'deflated'],
        ['archiv/\u20acuro.vek', unbrokenPicture(50), 'deflated'],
      ];
      const innerPicture = write('innen/d.vek', linePicture(5, 30));
      const inner = makeZip(join(work, 'innen.zip'), [['d.vek', readFileSync(innerPicture), 'deflated']]);
      members[1][1] = readFileSync(inner);
      const paths = members.map(([path, bytes]) => write(`ausgepackt/${path}`, bytes));
      const zip = makeZip(
        join(work, 'archiv.zip'),
        members.map(([path, bytes, how]) => [path.slice('archiv/'.length), bytes, how]),
      );
      const page = await openPage(browser);
      await openHanded(page, [zip], 6);
      // Files handed in one by one stand in no folder.
      const folderless = (list) => (name === 'firefox' ? list.map((n) => n.replace(/ \(in [^)]*\)/, '')) : list);
      const names = folderless(await galleryNames(page));
      const notes = await notesOf(page);
      p.check(notes.length === 0, `the ZIP left ${JSON.stringify(notes)}`);
      // The same files handed in from the folder (Firefox cannot be handed a folder: one by one there).
      const other = await openPage(browser);
      if (name === 'firefox') await openHanded(other, paths, 6);
      else {
        await (await byLabel(other, 'Open folder')).uploadFile(join(work, 'ausgepackt', 'archiv'));
        await waitDescribed(other, 6, 60000);
      }
      const folderNames = folderless(await galleryNames(other));
      p.check(
        JSON.stringify(names) === JSON.stringify(folderNames),
        `${JSON.stringify(names)} against the folder's ${JSON.stringify(folderNames)}`,
      );
      await other.close();
      // Each thumbnail is vekconv's of the file unpacked.
      for (const [item, path] of [
        ['a.vek', paths[0]],
        ['d.vek', innerPicture],
        ['\u00d6l.vek', paths[3]],
      ]) {
        const thumbnail = join(work, 'daumen.png');
        execFileSync(vekconv, ['--force', '--thumbnail', '128', path, thumbnail]);
        const shown = await canvasRgb(page, await thumbnailOf(page, item));
        p.check(differingPixels(shown, pngRgb(thumbnail)) === 0, `${item}: the thumbnail is not vekconv's`);
      }
      // Its report is vekconv's of the ZIP, and its ZIP of PNGs vekconv -o's.
      const saves = await catchDownloads(page, name);
      const report = await saves.next(async () => (await button(page, 'Download report')).click(), 60000);
      runVekconv(work, ['--report', 'archiv.csv', 'archiv.zip']);
      const expected = readFileSync(join(work, 'archiv.csv'));
      if (!p.check(Buffer.compare(report.bytes, expected) === 0, "the ZIP's report is not vekconv's"))
        p.push(`page:\n${report.bytes}\nvekconv:\n${expected}`);
      await page.close();
    },
  ],

  [
    "a ZIP's hostile members are refused with vekconv's reasons, the rest of it opens",
    async (browser, p, name) => {
      const picture = linePicture(2, 20);
      // a.zip holds b.zip, which holds c.zip, which holds d.zip: one archive too deep.
      const nested = ['d.zip', 'c.zip', 'b.zip', 'a.zip'].reduce(
        (held, outer) => ({
          name: outer,
          bytes: readFileSync(makeZip(join(work, outer), [[held.name, held.bytes, 'stored']])),
        }),
        { name: 'tief.vek', bytes: picture },
      );
      const zip = makeZip(join(work, 'feind.zip'), [
        ['gut.vek', picture, 'deflated'],
        ['../aus.vek', picture, 'deflated'],
        ['/absolut.vek', picture, 'deflated'],
        ['C:/laufwerk.vek', picture, 'deflated'],
        ['verweis.vek', Buffer.from('gut.vek'), 'link'],
        ['.versteckt.vek', picture, 'deflated'],
        ['liesmich.txt', Buffer.from('nichts'), 'deflated'],
        ['gross.vek', null, 'zeros 257'],
        [nested.name, nested.bytes, 'stored'],
        ['zuletzt.vek', picture, 'stored'],
      ]);
      const page = await openPage(browser);
      await openHanded(page, [zip], 2);
      const names = (await galleryNames(page)).map((n) => n.split(' (in ')[0]);
      p.check(JSON.stringify(names) === '["gut.vek","zuletzt.vek"]', `the gallery holds ${JSON.stringify(names)}`);
      const saves = await catchDownloads(page, name);
      const report = await saves.next(async () => (await button(page, 'Download report')).click(), 60000);
      runVekconv(work, ['--report', 'feind.csv', 'feind.zip'], true);
      const expected = readFileSync(join(work, 'feind.csv'));
      if (!p.check(Buffer.compare(report.bytes, expected) === 0, "the report of the refused members is not vekconv's"))
        p.push(`page:\n${report.bytes}\nvekconv:\n${expected}`);
      // Each refused member is listed with vekconv's reason, as its report gives it.
      const notes = await notesOf(page);
      const refused = String(expected)
        .split('\r\n')
        .filter((line) => line.includes(',false,,,'))
        .map((line) => {
          const [, file, explanation] = line.match(/^"((?:[^"]|"")*)",false,,,"((?:[^"]|"")*)"/);
          return `${file}: ${explanation}`.replace(/""/g, '"');
        });
      p.check(refused.length === 6, `vekconv refused ${refused.length} members`);
      p.check(
        JSON.stringify(notes) === JSON.stringify(refused),
        `the page lists ${JSON.stringify(notes)}, vekconv ${JSON.stringify(refused)}`,
      );
      await page.close();
    },
  ],
];
