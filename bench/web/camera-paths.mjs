// Times the ways of getting the camera's grey pixels in headless Chromium over the fake camera
// (the demo's walk at 640 x 480): node bench/web/camera-paths.mjs CAMERA.y4m
import {createServer} from 'node:http';
import {readFileSync} from 'node:fs';
import {join} from 'node:path';
import {Browser} from '../../tests/browser/cdp.mjs';

const here = new URL('.', import.meta.url).pathname;
const server = createServer((req, res) => {
  const f = req.url.includes('.js') ? 'camera-paths.js' : 'camera-paths.html';
  res.writeHead(200, {'Content-Type': f.endsWith('.js') ? 'text/javascript' : 'text/html'});
  res.end(readFileSync(join(here, f)));
}).listen(0, '127.0.0.1');
await new Promise((r) => server.on('listening', r));
const browser = await Browser.launch({camera: process.argv[2]});
try {
  const page = await browser.newPage();
  await page.goto('http://127.0.0.1:' + server.address().port + '/');
  const results = await page.until('window.results', 120000, 'the measurements');
  for (const r of [].concat(results)) {
    console.log(r.error ? r.error : `${r.name.padEnd(58)} median ${r.median.toFixed(2)} ms  p90 ${r.p90.toFixed(2)} ms  min ${r.min.toFixed(2)} ms`);
  }
} finally {
  await browser.close();
  server.close();
}
