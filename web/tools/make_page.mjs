// Makes the page: one HTML file that carries the module (with its wasm),
// the page's script with the libraries it uses, and its style, and a
// Content-Security-Policy that lets exactly these run and nothing load.
//
//   node web/tools/make_page.mjs MODULE.js OUT.html [SITE]
//
// With SITE (a folder), the page is also written there as an installable
// app for a static server: the same page with a web manifest (the
// project's icon, .vek files handed to it through launchQueue) and a
// service worker that keeps it offline; its policy allows exactly those.
//
// The module's wasm (MODULE.wasm beside it) goes in as base64 in a data
// block of its own, which the page's script hands to the module; the
// gallery worker's script goes in as text the page puts behind the
// module's script in each worker.
import { createHash } from 'node:crypto';
import { copyFileSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { build } from 'esbuild';

const [modulePath, outPath, sitePath] = process.argv.slice(2);
if (!modulePath || !outPath) {
  console.error('usage: make_page.mjs MODULE.js OUT.html');
  process.exit(2);
}
const page = join(dirname(fileURLToPath(import.meta.url)), '..', 'page');
const icons = join(dirname(fileURLToPath(import.meta.url)), '..', '..', 'desktop', 'icons');

// The page's script, and the gallery worker's, which the page starts
// behind the module's script.
const bundle = async (entry) => {
  const made = await build({
    entryPoints: [join(page, entry)],
    bundle: true,
    minify: true,
    format: 'iife',
    target: 'es2020',
    write: false,
    legalComments: 'none',
  });
  return made.outputFiles[0].text;
};
const [pageScript, workerScript] = await Promise.all([bundle('page.js'), bundle('worker.js')]);

// Inline scripts may not hold their own end tag.
const inline = (text) => text.replace(/<\/(script)/gi, '<\\/$1');
const digest = (text) => `'sha256-${createHash('sha256').update(text, 'utf8').digest('base64')}'`;

const moduleText = inline(readFileSync(modulePath, 'utf8'));
const wasmText = readFileSync(modulePath.replace(/\.js$/, '.wasm')).toString('base64');
const pageText = inline(pageScript);
const workerText = inline(workerScript);
const style = readFileSync(join(page, 'page.css'), 'utf8');
/** The policy: the page's own scripts and style; as a site also its manifest, icons and service worker. */
const policy = (site) =>
  [
    "default-src 'none'",
    `script-src ${digest(moduleText)} ${digest(pageText)} 'wasm-unsafe-eval'`,
    `style-src ${digest(style)}`,
    site ? "img-src blob: data: 'self'" : 'img-src blob: data:',
    site ? "worker-src blob: 'self'" : 'worker-src blob:',
    ...(site ? ["manifest-src 'self'"] : []),
    "base-uri 'none'",
    "form-action 'none'",
  ].join('; ');

const template = readFileSync(join(page, 'index.html'), 'utf8');
/** The page, as one file or as the site's index. */
const made = (site) => {
  // Each key is replaced once, so no piece is searched for keys itself.
  const parts = template.split(/(@CSP@|@SITE@|@STYLE@|@MODULE@|@WASM@|@WORKER@|@PAGE@)/);
  const values = {
    '@CSP@': policy(site),
    '@SITE@': site ? '\n<link rel="manifest" href="manifest.webmanifest">' : '',
    '@STYLE@': style,
    '@MODULE@': moduleText,
    '@WASM@': wasmText,
    '@WORKER@': workerText,
    '@PAGE@': pageText,
  };
  return parts.map((part) => (part in values ? values[part] : part)).join('');
};
const html = made(false);
writeFileSync(outPath, html);
console.log(`${outPath}: ${html.length} bytes`);

if (sitePath) {
  mkdirSync(sitePath, { recursive: true });
  const index = made(true);
  writeFileSync(join(sitePath, 'index.html'), index);
  copyFileSync(join(icons, 'vekshow.svg'), join(sitePath, 'vekshow.svg'));
  copyFileSync(join(icons, '256x256', 'vekshow.png'), join(sitePath, 'vekshow-256.png'));
  const manifest = {
    id: './',
    name: 'vekshow: VEK pictures',
    short_name: 'vekshow',
    description: 'VEK pictures as the viewer shows them, offline',
    start_url: './',
    scope: './',
    display: 'standalone',
    background_color: '#101010',
    theme_color: '#101010',
    icons: [
      { src: 'vekshow-256.png', sizes: '256x256', type: 'image/png' },
      { src: 'vekshow.svg', sizes: 'any', type: 'image/svg+xml' },
    ],
    file_handlers: [{ action: './', accept: { 'image/x-vek': ['.vek'] } }],
  };
  writeFileSync(join(sitePath, 'manifest.webmanifest'), `${JSON.stringify(manifest, null, 2)}\n`);
  // The cache's name follows the page, so a new page replaces the old.
  const files = ['./', 'index.html', 'manifest.webmanifest', 'vekshow.svg', 'vekshow-256.png'];
  const cache = `vekshow-${createHash('sha256').update(index).digest('hex').slice(0, 16)}`;
  const worker = readFileSync(join(page, 'service_worker.js'), 'utf8')
    .replace("'@CACHE@'", JSON.stringify(cache))
    .replace("['@FILES@']", JSON.stringify(files));
  writeFileSync(join(sitePath, 'service-worker.js'), worker);
  console.log(`${sitePath}: the page as an installable app`);
}
