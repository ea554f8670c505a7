// Cuts the web app's CJK font down to the characters the guide can show, so the page does not
// download a whole CJK font (about 5 MB) before its first frame: printable ASCII and Latin-1,
// and every other character written in the app's and the engine's sources (their messages and
// labels) and in the content (the scenes' texts, the catalogue's and the demo city's names and
// narrations). A text outside that set (a pack from elsewhere) draws with the font's missing
// glyph. Uses fonttools' pyftsubset (python3-fonttools).
// Usage: node scripts/web-font.mjs SOURCE_ROOT FONT OUT_FONT
import {execFileSync} from 'node:child_process';
import {readFileSync, readdirSync, statSync, writeFileSync} from 'node:fs';
import {extname, join} from 'node:path';

const [root, font, out] = process.argv.slice(2);
if (!out) {
  console.error('usage: node scripts/web-font.mjs SOURCE_ROOT FONT OUT_FONT');
  process.exit(2);
}
// Where the guide's texts are written, and which files there are text.
const folders = ['apps/guide', 'src', 'content', 'tools/democity', 'tools/kqcity'];
const textFiles = new Set(['.cpp', '.h', '.json', '.txt', '.csv']);

const chars = new Set();
for (let c = 0x20; c <= 0x7e; ++c) chars.add(c);
for (let c = 0xa0; c <= 0xff; ++c) chars.add(c);
const walk = (dir) => {
  for (const name of readdirSync(dir)) {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) walk(path);
    else if (textFiles.has(extname(name))) {
      for (const ch of readFileSync(path, 'utf8')) {
        const c = ch.codePointAt(0);
        // Above ASCII, but not the replacement character that undecodable bytes become.
        if (c >= 0x80 && c !== 0xfffd) chars.add(c);
      }
    }
  }
};
for (const f of folders) walk(join(root, f));

const list = out + '.unicodes';
writeFileSync(list, [...chars].sort((a, b) => a - b).map((c) => 'U+' + c.toString(16).padStart(4, '0')).join('\n') + '\n');
// Face 0 of a collection; the layout tables HarfBuzz shapes with are kept for what remains.
execFileSync('pyftsubset', [font, '--font-number=0', '--unicodes-file=' + list, '--output-file=' + out,
  '--layout-features=*', '--name-IDs=*', '--notdef-outline'], {stdio: 'inherit'});
console.log(`font: ${chars.size} characters, ${statSync(out).size} bytes (from ${statSync(font).size}) in ${out}`);
