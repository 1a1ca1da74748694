// The page in real browsers, driven as a user drives it: by the controls'
// roles and labels, with real keys and clicks, files handed in by the
// picker and by dropping them. Each case is a row of the tables of
// cases_viewing.mjs, cases_outputs.mjs, cases_use.mjs and cases_app.mjs, run
// in that order; one Chromium
// (and one Firefox ESR, where it is installed) is started for the whole
// run, and the page is opened from disk afresh for each case.
//
//   node tests/web/browser_suite.mjs --page build/web/vekshow.html \
//     --vekconv build/vekconv/vekconv [--browser chromium|firefox|all] [--only TEXT]
import { execFileSync } from 'node:child_process';
import { rmSync } from 'node:fs';
import { Problems, Skip, pageUrl, puppeteer, watch, which, work } from './browser_rig.mjs';
import { outputCases } from './cases_outputs.mjs';
import { appCases } from './cases_app.mjs';
import { archiveCases } from './cases_archive.mjs';
import { useCases } from './cases_use.mjs';
import { viewingCases } from './cases_viewing.mjs';

// --only TEXT runs the cases whose title holds TEXT.
const only = process.argv.includes('--only') ? process.argv[process.argv.indexOf('--only') + 1] : '';
const cases = [...viewingCases, ...outputCases, ...archiveCases, ...useCases, ...appCases].filter(([title]) =>
  title.includes(only),
);

function chromium() {
  for (const path of [process.env.CHROMIUM, '/usr/bin/chromium', '/usr/bin/chromium-browser']) {
    if (path)
      try {
        execFileSync(path, ['--version'], { stdio: 'ignore' });
        return path;
      } catch {
        /* next */
      }
  }
  return null;
}

const browsers = [];
const root = process.getuid && process.getuid() === 0;
if (which === 'all' || which === 'chromium') {
  const path = chromium();
  if (!path && process.env.VEKSHOW_REQUIRE_SERVERS === '1')
    throw new Error('chromium is missing (Debian package chromium)');
  if (!path) console.log('SKIP  chromium: chromium is not installed');
  else
    browsers.push([
      'chromium',
      () =>
        puppeteer.launch({
          executablePath: path,
          headless: true,
          args: root ? ['--no-sandbox'] : [],
        }),
    ]);
}
if (which === 'all' || which === 'firefox') {
  try {
    execFileSync('/usr/bin/firefox-esr', ['--version'], { stdio: 'ignore' });
    browsers.push([
      'firefox',
      () => puppeteer.launch({ browser: 'firefox', executablePath: '/usr/bin/firefox-esr', headless: true }),
    ]);
  } catch {
    // The test command allows no skip (VEKSHOW_REQUIRE_SERVERS=1).
    if (process.env.VEKSHOW_REQUIRE_SERVERS === '1')
      throw new Error('firefox-esr is missing (Debian package firefox-esr)');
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
      watch.requests = [];
      watch.troubles = [];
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
      const foreign = watch.requests.filter((url) => url !== pageUrl && !/^(blob|data):/.test(url));
      problems.check(foreign.length === 0, `requests beyond the page: ${foreign.slice(0, 3).join(' ')}`);
      for (const t of watch.troubles) problems.push(t);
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
