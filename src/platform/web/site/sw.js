// The guide's service worker: the site is kept at install (the page, the program, its data), so
// the guide opens without the network once visited; the city's packs and tour pages are taken
// from the network when it answers and kept, and from what was kept when it does not. Answers
// keep their headers (the page's isolation needs them). The cache's name is the build's: a new
// build replaces the old cache when it activates.
const BUILD = '@BUILD@';
const SITE = 'guide-site-' + BUILD;
const CITY = 'guide-city';
const SHELL = ['./', 'index.html', 'guide-page.js', 'guide-page.css', 'guide-audio.js', 'guide-web.js',
  'guide-web.wasm', 'guide-web.worker.js', 'guide-web.data', 'manifest.webmanifest', 'icon.svg'];

self.addEventListener('install', (e) => {
  e.waitUntil(caches.open(SITE).then((c) => c.addAll(SHELL)).then(() => self.skipWaiting()));
});

self.addEventListener('activate', (e) => {
  e.waitUntil(caches.keys()
    .then((keys) => Promise.all(keys.filter((k) => k.startsWith('guide-site-') && k !== SITE).map((k) => caches.delete(k))))
    .then(() => self.clients.claim()));
});

self.addEventListener('fetch', (e) => {
  const url = new URL(e.request.url);
  if (e.request.method !== 'GET' || url.origin !== location.origin) return;
  const city = url.pathname.startsWith('/orbel/') || url.pathname.startsWith('/pano/');
  if (city) {
    e.respondWith(fetch(e.request).then((res) => {
      if (res.ok) {
        const copy = res.clone();
        caches.open(CITY).then((c) => c.put(e.request, copy));
      }
      return res;
    }).catch(() => caches.match(e.request, {cacheName: CITY, ignoreSearch: true})
      .then((r) => r || Response.error())));
    return;
  }
  e.respondWith(caches.match(e.request, {cacheName: SITE, ignoreSearch: true}).then((r) => r || fetch(e.request)));
});
