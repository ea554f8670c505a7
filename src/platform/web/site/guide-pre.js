// The page's part of the program's glue (emscripten's --pre-js): it runs in the page and in every
// worker of the program, inside the glue's scope (FS, IDBFS, HEAPU8 and the exports are its).
//
//   - guideFetch: the engine's HTTP requests (NodeHttp.cpp) as fetch, read chunk by chunk into
//     the program as node's responses are; an abort gives the request up.
//   - The data folder /data in the origin's IndexedDB (IDBFS): read before the program starts,
//     written back a moment after the program changed it, and when the page is hidden or left.
//     The engine writes each file whole under another name and renames it (as natively), and the
//     store takes whole files, so a page closed mid-write keeps the last complete one.

Module.guideFetch = function (id, url, headers, end) {
  const control = new AbortController();
  Module.guideRequests.set(id, {abort: () => control.abort()});
  const gone = () => !Module.guideRequests.has(id);
  // The caller's headers (a cached copy's If-None-Match): with one, the browser hands a 304 over
  // as it came instead of answering from its own cache.
  fetch(url, {signal: control.signal, credentials: 'same-origin', headers}).then(async (res) => {
    if (gone()) return;
    if (!Module._guide_http_connected(id)) return control.abort();
    const length = res.headers.get('content-length');
    const text = (s) => {
      const n = lengthBytesUTF8(s) + 1;
      const p = Module._malloc(n);
      stringToUTF8(s, p, n);
      return p;
    };
    const tag = text(res.headers.get('etag') || '');
    const modified = text(res.headers.get('last-modified') || '');
    const wanted = Module._guide_http_head(id, res.status, length === null ? -1 : Number(length), 0, tag, modified);
    Module._free(tag);
    Module._free(modified);
    if (!wanted) {
      Module.guideRequests.delete(id);
      return control.abort();
    }
    const reader = res.body.getReader();
    for (;;) {
      const {done, value} = await reader.read();
      if (done) break;
      if (gone()) return control.abort();
      const p = Module._malloc(value.length);
      HEAPU8.set(value, p);
      const more = Module._guide_http_data(id, p, value.length);
      Module._free(p);
      if (!more) {
        Module.guideRequests.delete(id);
        return control.abort();
      }
    }
    end('');
  }).catch((e) => {
    if (gone()) return;
    // No answer at all: the server is not there (or the browser is offline).
    end(e && e.name === 'AbortError' ? 'ECANCELED' : 'ECONNREFUSED');
  });
};

Module.guideStore = {
  syncing: false,
  again: false,
  waiting: [],
  // Writes the data folder back to IndexedDB; one write at a time, another after it if asked
  // meanwhile. `done` is called once what the folder held when it was asked is kept.
  save(done) {
    if (done) this.waiting.push(done);
    if (this.syncing) {
      this.again = true;
      return;
    }
    this.syncing = true;
    const told = this.waiting;
    this.waiting = [];
    FS.syncfs(false, (err) => {
      this.syncing = false;
      if (err) console.warn('guide: the data folder cannot be kept: ' + err);
      for (const d of told) d(err);
      if (this.again) {
        this.again = false;
        this.save();
      }
    });
  },
};

Module.preRun = Module.preRun || [];
Module.preRun.push(() => {
  FS.mkdir('/data');
  FS.mount(IDBFS, {}, '/data');
  addRunDependency('guide-data');
  FS.syncfs(true, (err) => {
    if (err) console.warn('guide: the kept data folder cannot be read (' + err + '); starting afresh');
    removeRunDependency('guide-data');
  });
  // A moment after the program renamed or removed a file (it writes each file whole and renames
  // it into place), every few seconds whatever happened, and when the page is hidden or left.
  const soon = () => {
    if (Module.guideStore.timer) return;
    Module.guideStore.timer = setTimeout(() => {
      Module.guideStore.timer = 0;
      Module.guideStore.save();
    }, 200);
  };
  for (const name of ['rename', 'unlink', 'rmdir']) {
    const original = FS[name];
    FS[name] = function (...args) {
      const r = original.apply(FS, args);
      if (String(args[0]).startsWith('/data/')) soon();
      return r;
    };
  }
  setInterval(() => Module.guideStore.save(), 5000);
  addEventListener('visibilitychange', () => { if (document.visibilityState === 'hidden') Module.guideStore.save(); });
  addEventListener('pagehide', () => Module.guideStore.save());
});
