// The web app's goals measured in headless Chromium (SwiftShader), its renderer process and GPU
// process on two cores (taskset -c 0,1), the site served by `guide serve` on loopback:
//   node bench/web/page-goals.mjs GUIDE_NATIVE SITE CAMERA.y4m
// Prints: the bytes fetched before the program's first frame (compressed, as sent); the first
// target found after the page began to load, on a return visit (consent given, camera granted)
// over the network and with the site from the service worker; the frames per second while the
// print is tracked, the app's frame (step + draw), the camera frame into the tracker (the page's
// and the reader's work) and how long a camera copy waits for the browser (the page free meanwhile).
import {spawn} from 'node:child_process';
import {Browser} from '../../tests/browser/cdp.mjs';

const [native, site, camera] = process.argv.slice(2);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const server = spawn(native, ['serve', '--port', '0', '--site', site], {stdio: ['ignore', 'pipe', 'inherit']});
const base = await new Promise((resolve) => server.stdout.on('data', (d) => {
  const m = /at (http:\/\/127\.0\.0\.1:\d+) /.exec(String(d));
  if (m) resolve(m[1]);
}));

async function visit(browser, url, {consent}) {
  const page = await browser.newPage();
  await page.send('Emulation.setDeviceMetricsOverride', {width: 1280, height: 720, deviceScaleFactor: 1, mobile: false});
  await page.send('Emulation.setTouchEmulationEnabled', {enabled: true, maxTouchPoints: 5});
  await page.send('Network.setCacheDisabled', {cacheDisabled: true});
  const bytes = new Map();
  browser.on((m) => {
    if (m.sessionId === page.sessionId && m.method === 'Network.loadingFinished') bytes.set(m.params.requestId, m.params.encodedDataLength);
  });
  await page.goto(url);
  await page.until('guidePage.marks.firstFrame', 30000, 'the first frame');
  const before = [...bytes.values()].reduce((a, b) => a + b, 0);
  if (consent) {
    const agree = await page.until("guidePage.locate('Canvas/Privacy/Consent/Agree')", 10000);
    await page.tap(agree.x, agree.y);
  }
  await page.until('guidePage.marks.firstFound', 30000, 'a target found');
  return {page, before};
}

const runs = {};
const b1 = await Browser.launch({camera, extraArgs: []});
try {
  // First visit without the service worker: consent, then a return visit over the network.
  let v = await visit(b1, base + '/?nosw', {consent: true});
  runs.firstVisitBytes = v.before;
  await v.page.eval('new Promise((r) => Module.guideStore.save(r))');
  await v.page.send('Page.close');
  v = await visit(b1, base + '/?nosw', {consent: false});
  runs.foundNetwork = await v.page.eval('guidePage.marks.firstFound');
  runs.firstFrameNetwork = await v.page.eval('guidePage.marks.firstFrame');
  // Tracking: frames per second and the costs over five seconds.
  await v.page.until("guidePage.locate('Canvas/Startup').then((x) => !x)", 10000);
  const m0 = await v.page.eval('({...guidePage.marks, t: performance.now()})');
  await sleep(5000);
  const m1 = await v.page.eval('({...guidePage.marks, t: performance.now(), tracked: guideTrace.filter((l) => /tracker.status/.test(l)).slice(-1)[0]})');
  const n = m1.frames - m0.frames;
  runs.fps = (n * 1000) / (m1.t - m0.t);
  runs.stepMs = (m1.stepMs - m0.stepMs) / n;
  runs.drawMs = (m1.drawMs - m0.drawMs) / n;
  runs.cameraMs = (m1.cameraMs - m0.cameraMs) / Math.max(1, m1.cameraCount - m0.cameraCount);
  runs.cameraFps = ((m1.cameraCount - m0.cameraCount) * 1000) / (m1.t - m0.t);
  runs.cameraWaitMs = (m1.cameraWaitMs - m0.cameraWaitMs) / Math.max(1, m1.cameraWaits - m0.cameraWaits);
  runs.lastStatus = m1.tracked;
  await v.page.send('Page.close');
  // With the service worker: a visit installs it, the next is served from it.
  v = await visit(b1, base + '/', {consent: false});
  await v.page.until("navigator.serviceWorker.controller || navigator.serviceWorker.ready.then(() => true)", 20000);
  await sleep(2000);
  await v.page.send('Page.close');
  v = await visit(b1, base + '/', {consent: false});
  runs.foundCached = await v.page.eval('guidePage.marks.firstFound');
  runs.firstFrameCached = await v.page.eval('guidePage.marks.firstFrame');
  runs.controlled = await v.page.eval('!!navigator.serviceWorker.controller');
} finally {
  await b1.close();
  server.kill('SIGTERM');
}
const f = (x) => (typeof x === 'number' ? x.toFixed(x > 100 ? 0 : 2) : x);
for (const [k, x] of Object.entries(runs)) console.log(k.padEnd(20), f(x));
