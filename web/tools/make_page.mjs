// Makes the page: one HTML file that carries the module (with its wasm),
// the page's script with the libraries it uses, and its style, and a
// Content-Security-Policy that lets exactly these run and nothing load.
//
//   node web/tools/make_page.mjs MODULE.js OUT.html
//
// The module's wasm (MODULE.wasm beside it) goes in as base64 in a data
// block of its own, which the page's script hands to the module; the
// gallery worker's script goes in as text the page puts behind the
// module's script in each worker.
import { createHash } from 'node:crypto';
import { readFileSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { build } from 'esbuild';

const [modulePath, outPath] = process.argv.slice(2);
if (!modulePath || !outPath) {
  console.error('usage: make_page.mjs MODULE.js OUT.html');
  process.exit(2);
}
const page = join(dirname(fileURLToPath(import.meta.url)), '..', 'page');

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
const csp = [
  "default-src 'none'",
  `script-src ${digest(moduleText)} ${digest(pageText)} 'wasm-unsafe-eval'`,
  `style-src ${digest(style)}`,
  'img-src blob: data:',
  'worker-src blob:',
  "base-uri 'none'",
  "form-action 'none'",
].join('; ');

let html = readFileSync(join(page, 'index.html'), 'utf8');
// Each key is replaced once, so no piece is searched for keys itself.
const parts = html.split(/(@CSP@|@STYLE@|@MODULE@|@WASM@|@WORKER@|@PAGE@)/);
const values = {
  '@CSP@': csp,
  '@STYLE@': style,
  '@MODULE@': moduleText,
  '@WASM@': wasmText,
  '@WORKER@': workerText,
  '@PAGE@': pageText,
};
html = parts.map((part) => (part in values ? values[part] : part)).join('');
writeFileSync(outPath, html);
console.log(`${outPath}: ${html.length} bytes`);
