// Lays the site out in the web build's folder (make web): the page's files from
// src/platform/web/site beside the program's (guide-web.js, .wasm, .worker.js, .data), the
// service worker named with the build's hash, and a gzip and a brotli copy of every file the
// server may send compressed (it sends one when the browser accepts it: guide serve).
// Usage: node scripts/web-site.mjs SITE_SOURCES OUT
import {createHash} from 'node:crypto';
import {copyFileSync, readFileSync, readdirSync, writeFileSync} from 'node:fs';
import {join} from 'node:path';
import {promisify} from 'node:util';
import {brotliCompress, constants, gzipSync} from 'node:zlib';

const [src, out] = process.argv.slice(2);
const skip = new Set(['guide-pre.js']);
for (const f of readdirSync(src)) if (!skip.has(f)) copyFileSync(join(src, f), join(out, f));
const hash = createHash('sha256');
for (const f of ['guide-web.js', 'guide-web.wasm', 'guide-web.worker.js', 'guide-web.data', 'guide-page.js',
  'guide-page.css', 'guide-audio.js', 'index.html']) hash.update(readFileSync(join(out, f)));
const build = hash.digest('hex').slice(0, 16);
writeFileSync(join(out, 'sw.js'), readFileSync(join(src, 'sw.js'), 'utf8').replace('@BUILD@', build));
// Brotli at its best (quality 11, a 16 MB window: the program and its data are sent once and
// kept, so the extra minute of the build is paid once for every visitor's first download), the
// files compressed side by side on node's thread pool.
const brotli = promisify(brotliCompress);
const files = readdirSync(out).filter((f) => /\.(js|wasm|data|html|css|webmanifest|svg)$/.test(f) &&
  !f.startsWith('guide-cli') && !f.startsWith('bench_'));
const sizes = await Promise.all(files.map(async (f) => {
  const body = readFileSync(join(out, f));
  const gz = gzipSync(body, {level: 9});
  const br = await brotli(body, {params: {[constants.BROTLI_PARAM_QUALITY]: 11, [constants.BROTLI_PARAM_LGWIN]: 24,
    [constants.BROTLI_PARAM_SIZE_HINT]: body.length}});
  writeFileSync(join(out, f + '.gz'), gz);
  writeFileSync(join(out, f + '.br'), br);
  return [f, body.length, gz.length, br.length];
}));
writeFileSync(join(out, 'site-sizes.txt'), sizes.map((s) => s.join('\t')).join('\n') + '\n');
console.log('site ' + build + ' in ' + out);
