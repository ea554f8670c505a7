// ctest's browser_page: the web app's test in headless Chromium (page.test.mjs), when this machine
// can have the web build. The web build needs the libraries scripts/web-deps.sh builds from
// Debian's sources once per machine (about 20 minutes); `make test` builds the site when they are
// there. Without them the test is skipped, saying so (exit 77); with them and no site it fails:
// a machine that can run it never skips it.
import {spawnSync} from 'node:child_process';
import {existsSync, statSync} from 'node:fs';
import {homedir} from 'node:os';
import {join} from 'node:path';

const [site, camera] = [process.env.GUIDE_SITE, process.env.GUIDE_CAMERA];
const root = process.env.GUIDE_WEB_DEPS_ROOT || join(homedir(), '.cache/guide-web-deps');
const libraries = existsSync(join(root, 'current/lib/libopencv_core.a'));
if (!existsSync(join(site, 'site.stamp'))) {
  if (!libraries) {
    console.log('browser_page: skipped: the web libraries are not built on this machine (' + root +
      '); scripts/web-deps.sh builds them once (about 20 minutes), then make test builds the site and runs this');
    process.exit(77);
  }
  console.error('browser_page: the web libraries are built here (' + root + ') but the site is not: make web, or make test');
  process.exit(1);
}
if (!existsSync(camera)) {
  console.error('browser_page: no fake camera at ' + camera + ' (the build makes it: democity_walk_camera)');
  process.exit(1);
}
const older = ['guide-web.wasm', 'guide-page.js'].filter((f) => statSync(join(site, f)).mtimeMs > statSync(join(site, 'site.stamp')).mtimeMs);
if (older.length) console.warn('browser_page: the site is older than ' + older.join(', ') + ': make web');
const r = spawnSync(process.execPath, ['--test', join(import.meta.dirname ?? new URL('.', import.meta.url).pathname, 'page.test.mjs')],
  {stdio: 'inherit', env: process.env});
process.exit(r.status ?? 1);
