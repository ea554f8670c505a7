// The guide's web app in a real browser: headless Chromium (SwiftShader's WebGL 2) with a fake
// camera that plays the demo city's walk (the print of 青秀山 on its lectern), the site served by
// `guide serve` beside the city. One visitor's road, step by step: the page loads, consent and
// the camera's permission, the print found and its label drawn, a tap on its plane opens the tour
// page in its frame (the server sees the request) and its 关闭 closes it, the narration reaches
// the AudioWorklet, the browser's back leaves the panorama, a reload keeps the preferences and the
// packs, and with the server gone the cached spot still plays.
//
// Run by ctest (browser_page) with: node --test tests/browser/page.test.mjs, and
// GUIDE_NATIVE (the native program), GUIDE_SITE (build/web), GUIDE_CAMERA (the walk as y4m).
// Exit 77 (skipped) only when the web build cannot exist on this machine: see browser-skip.mjs.
import assert from 'node:assert/strict';
import {spawn} from 'node:child_process';
import {test} from 'node:test';

import {Browser, decodePng} from './cdp.mjs';

const native = process.env.GUIDE_NATIVE;
const site = process.env.GUIDE_SITE;
const camera = process.env.GUIDE_CAMERA;
const shots = process.env.GUIDE_SHOTS;  // a folder to keep the screenshots in, if set

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// `guide serve` on a free port, logging every request.
async function serve() {
  const proc = spawn(native, ['serve', '--port', '0', '--site', site, '--log'], {stdio: ['ignore', 'pipe', 'pipe']});
  const server = {proc, lines: [], base: null};
  proc.stdout.setEncoding('utf8');
  let rest = '';
  proc.stdout.on('data', (d) => {
    rest += d;
    const lines = rest.split('\n');
    rest = lines.pop();
    server.lines.push(...lines);
  });
  for (let i = 0; i < 100 && !server.base; i++) {
    for (const l of server.lines) {
      const m = /at (http:\/\/127\.0\.0\.1:\d+) /.exec(l);
      if (m) server.base = m[1];
    }
    await sleep(50);
  }
  assert.ok(server.base, 'guide serve did not start: ' + server.lines.join('\n'));
  server.requested = (path) => server.lines.some((l) => l.startsWith('guide serve: GET ' + path + ' 200'));
  server.stop = async () => {
    proc.kill('SIGTERM');
    await new Promise((r) => proc.on('exit', r));
  };
  return server;
}

// The shares of a box's pixels that are coloured (the camera's picture is grey: the page turns
// the frames into the tracker's grey, and draws that), that are bright, and the mean of the rest.
function shares(png, box) {
  const {width, pixels} = decodePng(png);
  let coloured = 0, bright = 0, all = 0, rest = 0, restSum = 0;
  for (let y = Math.round(box.y0); y < box.y1; y++) {
    for (let x = Math.round(box.x0); x < box.x1; x++) {
      const i = (y * width + x) * 4;
      const hi = Math.max(pixels[i], pixels[i + 1], pixels[i + 2]), lo = Math.min(pixels[i], pixels[i + 1], pixels[i + 2]);
      if (hi - lo > 20) coloured++;
      if (lo > 200) {
        bright++;
      } else {
        rest++;
        restSum += hi;
      }
      all++;
    }
  }
  return {coloured: coloured / all, bright: bright / all, restMean: restSum / Math.max(1, rest)};
}

const traced = (page, pattern) => page.eval(`guideTrace.filter((l) => ${pattern}.test(l)).length`);

test('a visitor\'s road through the guide\'s web app', {timeout: 240000}, async (t) => {
  const server = await serve();
  const browser = await Browser.launch({camera});
  t.after(async () => {
    await browser.close();
    if (server.proc.exitCode === null) await server.stop();
  });
  const page = await browser.newPage();
  await page.send('Emulation.setDeviceMetricsOverride', {width: 1280, height: 720, deviceScaleFactor: 1, mobile: false});
  await page.send('Emulation.setTouchEmulationEnabled', {enabled: true, maxTouchPoints: 5});
  const locate = (name) => page.eval(`guidePage.locate(${JSON.stringify(name)})`);
  const shot = async (name) => {
    const png = await page.screenshot();
    if (shots) (await import('node:fs')).writeFileSync(shots + '/' + name + '.png', png);
    return png;
  };
  const why = async () => '\n' + page.console.slice(-20).join('\n');

  await t.test('the page loads and the program starts', async () => {
    await page.goto(server.base + '/');
    await page.until("document.body.dataset.state !== 'loading'", 30000, 'the program to start');
    assert.equal(await page.eval('document.body.dataset.state'), 'running', await why());
    assert.ok(await page.eval('crossOriginIsolated'), 'the page is not cross-origin isolated');
  });

  await t.test('consent, then the camera through the browser\'s permission', async () => {
    const agree = await page.until("guidePage.locate('Canvas/Privacy/Consent/Agree')", 10000, 'the consent panel');
    await page.tap(agree.x, agree.y);
    await page.until("guidePage.camera.state === 'open'", 15000, 'the camera to open');
    await page.until("guideTrace.some((l) => /\"permission.request\".*\"granted\"/.test(l))", 5000, 'the granted request');
    assert.equal(await page.eval('guidePage.camera.width + "x" + guidePage.camera.height'), '640x480');
  });

  await t.test('the walk\'s print is found and its label drawn on it', async () => {
    await page.until("guideTrace.some((l) => /tracker.status.*qingxiushan.*Tracked/.test(l))", 20000, 'the print found');
    await page.until("guidePage.locate('Canvas/Startup').then((x) => !x)", 10000, 'the start-up picture gone');
    const label = await page.until("guidePage.locate('Canvas/ScenicImage/qingxiushan')", 10000, 'the label');
    await sleep(300);
    const png = await shot('label');
    // The label: the spot's name, white on its dark box, over the print; the print's plane below
    // it, tinted, on the grey camera picture.
    const label_ = shares(png, {x0: label.x - 80, x1: label.x + 80, y0: label.y - 8, y1: label.y + 8});
    const plane_ = shares(png, {x0: label.x - 60, x1: label.x + 60, y0: label.y + 15, y1: label.y + 55});
    const camera_ = shares(png, {x0: 300, x1: 500, y0: 200, y1: 300});
    assert.ok(label_.bright > 0.08 && label_.restMean < 130, 'no label drawn: ' + JSON.stringify(label_));
    assert.ok(plane_.coloured > 0.2, 'no plane drawn on the print: ' + JSON.stringify(plane_));
    assert.ok(camera_.coloured < 0.02, 'the camera picture is not grey around them: ' + JSON.stringify(camera_));
  });

  await t.test('a tap on its plane opens the tour page in its frame; 关闭 closes it', async () => {
    const plane = await page.until("guidePage.locate('qingxiushan_plane')", 5000, 'the plane');
    await page.tap(plane.x, plane.y);
    await page.until("guideTrace.some((l) => /webview.loaded.*pano\\/qingxiushan/.test(l))", 15000, 'the tour page');
    assert.ok(server.requested('/pano/qingxiushan/tour.html'), 'the server saw no request for the tour page');
    await page.until("document.querySelector('#views iframe')?.contentDocument?.body?.dataset.state === 'ready'", 15000,
      'the panorama drawn');
    await shot('tour-page');
    const close = await page.eval(`(() => {
      const f = document.querySelector('#views iframe');
      const r = f.contentDocument.querySelector('a.close').getBoundingClientRect();
      const o = f.getBoundingClientRect();
      return {x: o.left + r.left + r.width / 2, y: o.top + r.top + r.height / 2};
    })()`);
    await page.tap(close.x, close.y);
    await page.until("guideTrace.some((l) => /webview.message.*close/.test(l))", 5000, 'the page\'s close message');
    await page.until("!document.querySelector('#views iframe') || getComputedStyle(document.querySelector('#views iframe')).display === 'none'",
      5000, 'the frame gone');
  });

  await t.test('the narration reaches the AudioWorklet', async () => {
    let plane = await page.until("guidePage.locate('qingxiushan_plane')", 10000, 'the plane again');
    await page.tap(plane.x, plane.y);
    const narration = await page.until("guidePage.locate('Canvas/SinglePanel/Narration')", 10000, 'the panel');
    const before = await page.eval('guidePage.audio.loud');
    await page.tap(narration.x, narration.y);
    await page.until(`guidePage.audio.loud > ${before} + 48000 * 0.5`, 15000, 'half a second of narration played');
    assert.ok((await page.eval('guidePage.audio.peak')) > 0.01);
  });

  await t.test('the browser\'s back leaves the panorama', async () => {
    await page.until("guideTrace.some((l) => /webview.show/.test(l)) && history.state && history.state.guide === 'view'", 5000,
      'the view\'s history entry');
    const destroyed = await traced(page, /webview.destroy/);
    await page.eval('history.back()');
    await page.until(`guideTrace.filter((l) => /webview.destroy/.test(l)).length > ${destroyed}`, 5000, 'the view closed');
  });

  await t.test('a reload keeps the preferences and the packs', async () => {
    await page.until("guideTrace.some((l) => /cache.write/.test(l))", 10000, 'a pack kept');
    await page.eval('new Promise((r) => Module.guideStore.save(r))');
    // What the first visit downloaded and kept (files of the data folder).
    const kept = await page.eval(`guideTrace.filter((l) => /"cache.write"/.test(l)).map((l) => JSON.parse(l).path)`);
    assert.ok(kept.length > 0, 'the first visit kept no pack');
    await page.reload();
    await page.until("document.body.dataset.state === 'running'", 30000, 'the program to start again');
    // No consent panel: the AR scene comes up with the camera the browser still grants.
    await page.until("guidePage.camera.state === 'open'", 15000, 'the camera without a question');
    assert.equal(await locate('Canvas/Privacy/Consent/Agree'), null);
    await page.until("guideTrace.some((l) => /tracker.status.*qingxiushan.*Tracked/.test(l))", 20000, 'the print again');
    await page.until("guidePage.locate('Canvas/Startup').then((x) => !x)", 10000, 'the start-up picture gone');
    const plane = await page.until("guidePage.locate('qingxiushan_plane')", 10000, 'the plane');
    await page.tap(plane.x, plane.y);
    await page.until("guideTrace.some((l) => /webview.loaded.*pano\\/qingxiushan/.test(l))", 15000, 'the tour page');
    await sleep(500);
    const fetched = await page.eval(`guideTrace.filter((l) => /"download.start"/.test(l)).map((l) => JSON.parse(l).url)`);
    const again = fetched.filter((u) => !u.startsWith('file:') && kept.some((k) => u.endsWith(k.replace(/^.*\/assets\//, '/assets/'))));
    assert.deepEqual(again, [], 'kept packs downloaded again (kept: ' + kept.join(' ') + ')');
    assert.ok(fetched.some((u) => u.startsWith('file:') && kept.some((k) => u.endsWith(k))), 'no kept pack read: ' + fetched.join(' '));
  });

  await t.test('offline after the first visit, the cached spot still plays', async () => {
    await server.stop();
    await page.reload();
    await page.until("document.body.dataset.state === 'running'", 30000, 'the program from the service worker');
    await page.until("guidePage.camera.state === 'open'", 15000, 'the camera');
    await page.until("guideTrace.some((l) => /tracker.status.*qingxiushan.*Tracked/.test(l))", 20000, 'the print');
    await page.until("guidePage.locate('Canvas/Startup').then((x) => !x)", 10000, 'the start-up picture gone');
    const plane = await page.until("guidePage.locate('qingxiushan_plane')", 10000, 'the plane');
    await page.tap(plane.x, plane.y);
    await page.until("guideTrace.some((l) => /webview.loaded.*pano\\/qingxiushan/.test(l))", 15000, 'the kept tour page');
    const narration = await page.until("guidePage.locate('Canvas/SinglePanel/Narration')", 10000, 'the panel');
    const before = await page.eval('guidePage.audio.loud');
    await page.tap(narration.x, narration.y);
    await page.until(`guidePage.audio.loud > ${before} + 48000 * 0.5`, 15000, 'the kept narration played');
  });
});
