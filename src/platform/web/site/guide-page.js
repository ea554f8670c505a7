// The page around the guide's program (guide-web.js, which runs on a worker of its own): the DOM's
// side of the web wing (src/platform/web/BrowserShell.h, BrowserCamera.h).
//
//   - Input: pointer events on the canvas in CSS pixels (a mouse as a mouse, touch and pen as
//     fingers), the wheel, Escape as the back key, the browser's back (popstate) while a web view
//     has a history entry; all handed to the program's queue (_guide_page_*).
//   - Web views: an iframe each over the canvas; a page's messages come only from its own frame's
//     window at this origin, as {guideview: "guideview://…"} (the tour pages send them,
//     tools/democity/viewer/pano.js).
//   - The camera: getUserMedia when the app asks for the camera permission; each of the track's
//     frames (MediaStreamTrackProcessor) whose planes are in memory gives its luma plane, the grey,
//     to the program's buffer (VideoFrame.copyTo). Else every new video frame is drawn as a WebGL
//     texture through a shader that writes its grey, four pixels to one RGBA pixel, read into a
//     pixel buffer (a quarter of the frame's bytes) and copied into the program's buffer at the
//     next video frame, when the GPU is done with it (bench/web measures these against a 2D
//     canvas, the video element's VideoFrame.copyTo and a readPixels that waits).
//   - Sound: the program's mix of each frame, into an AudioWorklet (guide-audio.js), whose context
//     starts at the first touch or key, as browsers require.
//   - The service worker (sw.js), which keeps the site and the packs once fetched.
//
// What tests read: window.guideTrace (the program's trace lines), guidePage.stats (the last frame's
// costs), guidePage.audio (what the worklet played), guidePage.locate(name) (where an object is).
(function () {
  'use strict';

  const canvas = document.getElementById('canvas');
  const views = document.getElementById('views');
  const video = document.getElementById('camera');
  const noticeBox = document.getElementById('notice');
  const statusBox = document.getElementById('status');
  let ready = false;

  const trace = (window.guideTrace = []);
  const page = (window.guidePage = {
    stats: {},
    audio: {played: 0, loud: 0, peak: 0, queued: 0},
    camera: {state: 'closed', width: 0, height: 0, frames: 0, pageMs: 0},
    loadStarted: performance.timeOrigin,
  });

  // ---- the program's module ----
  window.Module = {
    canvas: canvas,
    print: (t) => console.log(t),
    printErr: (t) => console.warn(t),
    onRuntimeInitialized: () => {
      ready = true;
      resize();
    },
  };
  const M = () => window.Module;

  page.started = () => {
    document.body.dataset.state = 'running';
    resize();
  };
  page.failed = (text) => {
    document.body.dataset.state = 'failed';
    statusBox.textContent = text;
  };
  page.quit = () => {
    document.body.dataset.state = 'ended';
    statusBox.textContent = '导览已退出';
    statusBox.style.display = 'block';
  };
  // What the page's goals are measured by (bench/web/page-goals.mjs): when the program's first
  // frame came and the first target was found, in ms since the page began to load; the sums of
  // the frames' costs, and of the camera copies' waits (the page's thread free meanwhile).
  page.marks = {firstFrame: 0, firstFound: 0, frames: 0, stepMs: 0, drawMs: 0, cameraMs: 0, cameraFrames: 0,
    cameraWaitMs: 0, cameraWaits: 0};
  page.frame = (lines, stats) => {
    const m = page.marks;
    if (!m.firstFrame) m.firstFrame = performance.now();
    if (lines) {
      if (!m.firstFound && /"tracker.status"[^\n]*"(Tracked|Detected)"/.test(lines)) m.firstFound = performance.now();
      for (const l of lines.split('\n')) if (l) trace.push(l);
      if (trace.length > 20000) trace.splice(0, trace.length - 20000);
    }
    page.stats = JSON.parse(stats);
    m.frames++;
    m.stepMs += page.stats.stepMs;
    m.drawMs += page.stats.drawMs;
    if (page.stats.cameraFrames !== m.cameraFrames) {
      m.cameraFrames = page.stats.cameraFrames;
      m.cameraMs += page.stats.cameraPageMs + page.stats.cameraReadMs;
      m.cameraCount = (m.cameraCount || 0) + 1;
    }
  };
  let noticeTimer = 0;
  page.notice = (text, seconds) => {
    noticeBox.textContent = text;
    noticeBox.hidden = false;
    noticeBox.style.opacity = 1;
    clearTimeout(noticeTimer);
    noticeTimer = setTimeout(() => { noticeBox.hidden = true; }, seconds * 1000);
  };

  // Where an object is, in CSS pixels of the page (null when not on the screen).
  const questions = new Map();
  let nextQuestion = 1;
  page.locate = (name) => new Promise((resolve) => {
    const id = nextQuestion++;
    questions.set(id, resolve);
    const n = M().lengthBytesUTF8(name) + 1;
    const p = M()._malloc(n);
    M().stringToUTF8(name, p, n);
    M()._guide_page_locate(id, p);
    M()._free(p);
  });
  page.answer = (id, json) => {
    const r = questions.get(id);
    questions.delete(id);
    if (!r) return;
    const at = JSON.parse(json);
    if (at) {
      const box = canvas.getBoundingClientRect();
      at.x += box.left;
      at.y += box.top;
    }
    r(at);
  };

  function withText(text, fn) {
    const n = M().lengthBytesUTF8(text) + 1;
    const p = M()._malloc(n);
    M().stringToUTF8(text, p, n);
    fn(p);
    M()._free(p);
  }

  // ---- size and input ----
  function resize() {
    if (!ready) return;
    const box = canvas.getBoundingClientRect();
    M()._guide_page_resize(box.width, box.height, window.devicePixelRatio || 1);
  }
  addEventListener('resize', resize);

  function at(e) {
    const box = canvas.getBoundingClientRect();
    return [e.clientX - box.left, e.clientY - box.top];
  }
  const phases = {pointerdown: 0, pointermove: 1, pointerup: 2, pointercancel: 2};
  for (const kind of Object.keys(phases)) {
    canvas.addEventListener(kind, (e) => {
      startSound();
      if (!ready) return;
      const [x, y] = at(e);
      const touch = e.pointerType !== 'mouse';
      if (kind === 'pointerdown') canvas.setPointerCapture(e.pointerId);
      const button = e.button === 2 ? 3 : 1;
      M()._guide_page_pointer(phases[kind], touch ? 1 : 0, touch ? e.pointerId : button, x, y);
      e.preventDefault();
    });
  }
  canvas.addEventListener('contextmenu', (e) => e.preventDefault());
  canvas.addEventListener('wheel', (e) => {
    if (!ready) return;
    const [x, y] = at(e);
    const notches = -e.deltaY / (e.deltaMode === 0 ? 100 : 1);
    M()._guide_page_wheel(notches, x, y, e.ctrlKey ? 1 : 0);
    e.preventDefault();
  }, {passive: false});
  addEventListener('keydown', (e) => {
    startSound();
    if (e.key !== 'Escape' || !ready) return;
    if (!e.repeat) M()._guide_page_back(0);
    e.preventDefault();
  });
  addEventListener('keyup', (e) => {
    if (e.key !== 'Escape' || !ready) return;
    M()._guide_page_back(1);
    e.preventDefault();
  });

  // The browser's back: one history entry while a web view that takes the back key is shown.
  let ignorePops = 0;
  page.history = (wanted) => {
    if (wanted) {
      history.pushState({guide: 'view'}, '');
    } else if (history.state && history.state.guide === 'view') {
      ignorePops++;
      history.back();
    }
  };
  addEventListener('popstate', () => {
    if (ignorePops > 0) {
      ignorePops--;
      return;
    }
    if (ready) M()._guide_page_back(2);
  });

  // ---- web views ----
  const frames = new Map();
  page.viewCreate = (id) => {
    const f = document.createElement('iframe');
    // Scripts and their own origin's storage, but never the page around them.
    f.setAttribute('sandbox', 'allow-scripts allow-same-origin');
    f.setAttribute('referrerpolicy', 'same-origin');
    f.dataset.view = id;
    f.addEventListener('load', () => {
      let href = '';
      try {
        href = f.contentWindow.location.href;
      } catch (e) {
        href = 'cross-origin:' + f.src;
      }
      withText(href, (p) => M()._guide_page_loaded(id, p));
    });
    views.appendChild(f);
    frames.set(id, f);
  };
  page.viewLoad = (id, url) => {
    const f = frames.get(id);
    if (f) f.src = url;
  };
  page.viewPlace = (id, x, y, w, h) => {
    const f = frames.get(id);
    if (!f) return;
    Object.assign(f.style, {left: x + 'px', top: y + 'px', width: w + 'px', height: h + 'px'});
  };
  page.viewShow = (id, shown, fade) => {
    const f = frames.get(id);
    if (!f) return;
    f.style.display = shown ? 'block' : 'none';
    if (shown && fade > 0) {
      f.style.transition = 'none';
      f.style.opacity = 0;
      requestAnimationFrame(() => {
        f.style.transition = 'opacity ' + fade + 's';
        f.style.opacity = 1;
      });
    }
  };
  page.viewBack = (id) => {
    const f = frames.get(id);
    try {
      if (f) f.contentWindow.history.back();
    } catch (e) {
      // a frame of another origin: nothing of ours to go back in
    }
  };
  page.viewDestroy = (id) => {
    const f = frames.get(id);
    frames.delete(id);
    if (f) f.remove();
    canvas.focus();
  };
  addEventListener('message', (e) => {
    if (e.origin !== location.origin || !ready || !e.data || typeof e.data !== 'object') return;
    for (const [id, f] of frames) {
      if (f.contentWindow !== e.source) continue;
      if (typeof e.data.guideview === 'string' && e.data.guideview.startsWith('guideview:')) {
        withText(e.data.guideview, (p) => M()._guide_page_message(id, p));
      } else if (e.data.guidekey === 'Escape') {
        M()._guide_page_back(2);
      }
    }
  });

  // ---- the camera ----
  const GREY_VERTEX = `#version 300 es
    out vec2 uv;
    void main() {
      vec2 p = vec2(gl_VertexID == 1 ? 3.0 : -1.0, gl_VertexID == 2 ? 3.0 : -1.0);
      uv = p * 0.5 + 0.5;
      gl_Position = vec4(p, 0.0, 1.0);
    }`;
  // Four grey pixels of a row into one RGBA pixel; rows from the top (readPixels reads from the
  // bottom, so the first row it reads is the picture's top).
  const GREY_FRAGMENT = `#version 300 es
    precision highp float;
    uniform sampler2D picture;
    uniform vec2 size;
    out vec4 grey;
    float at(float x, float y) {
      vec3 c = texture(picture, vec2((x + 0.5) / size.x, (y + 0.5) / size.y)).rgb;
      return dot(c, vec3(0.299, 0.587, 0.114));
    }
    void main() {
      float x = floor(gl_FragCoord.x) * 4.0;
      float y = floor(gl_FragCoord.y);
      grey = vec4(at(x, y), at(x + 1.0, y), at(x + 2.0, y), at(x + 3.0, y));
    }`;
  let grey = null;
  function greyPath(w, h) {
    if (grey && grey.w === w && grey.h === h) return grey;
    const c = grey ? grey.canvas : new OffscreenCanvas(w / 4, h);
    const gl = grey ? grey.gl : c.getContext('webgl2', {antialias: false, depth: false, alpha: true});
    c.width = w / 4;
    c.height = h;
    if (!grey) {
      const shader = (type, text) => {
        const s = gl.createShader(type);
        gl.shaderSource(s, text);
        gl.compileShader(s);
        if (!gl.getShaderParameter(s, gl.COMPILE_STATUS)) throw new Error(gl.getShaderInfoLog(s));
        return s;
      };
      const prog = gl.createProgram();
      gl.attachShader(prog, shader(gl.VERTEX_SHADER, GREY_VERTEX));
      gl.attachShader(prog, shader(gl.FRAGMENT_SHADER, GREY_FRAGMENT));
      gl.linkProgram(prog);
      gl.useProgram(prog);
      const tex = gl.createTexture();
      gl.bindTexture(gl.TEXTURE_2D, tex);
      for (const [k, v] of [[gl.TEXTURE_MIN_FILTER, gl.NEAREST], [gl.TEXTURE_MAG_FILTER, gl.NEAREST],
        [gl.TEXTURE_WRAP_S, gl.CLAMP_TO_EDGE], [gl.TEXTURE_WRAP_T, gl.CLAMP_TO_EDGE]]) gl.texParameteri(gl.TEXTURE_2D, k, v);
      // The video's rows from the top: texture row 0 is the top, as the shader reads.
      gl.pixelStorei(gl.UNPACK_FLIP_Y_WEBGL, false);
      grey = {canvas: c, gl, prog, sizeAt: gl.getUniformLocation(prog, 'size')};
    }
    gl.viewport(0, 0, w / 4, h);
    gl.uniform2f(grey.sizeAt, w, h);
    grey.w = w;
    grey.h = h;
    return grey;
  }

  // The frame's size for the tracker: the video's, at most 640 wide, a multiple of 4.
  function trackSize() {
    const vw = video.videoWidth, vh = video.videoHeight;
    const k = Math.min(1, 640 / vw);
    return [Math.max(4, Math.round((vw * k) / 4) * 4), Math.max(1, Math.round(vh * k))];
  }

  // Each new video frame: its grey is drawn and read into a pixel buffer, taken into the program's
  // buffer at the next frame (by then the GPU is done with it: no wait on it), so the page's part
  // of a frame is the upload and the copy out. The tracker sees each frame one camera frame late.
  let pending = null;
  function takeFrame() {
    if (page.camera.state !== 'open' || video.readyState < 2) return;
    const t0 = performance.now();
    const [w, h] = trackSize();
    const g = greyPath(w, h);
    const gl = g.gl;
    if (pending && pending.w === w && pending.h === h) {
      gl.clientWaitSync(pending.fence, 0, 0);
      const p = M()._guide_camera_buffer(w, h);
      gl.getBufferSubData(gl.PIXEL_PACK_BUFFER, 0, M().HEAPU8.subarray(p, p + w * h));
      gl.deleteSync(pending.fence);
      page.camera.frames++;
      M()._guide_camera_frame(pending.at, pending.ms + performance.now() - t0, 0);
    } else if (pending) {
      gl.deleteSync(pending.fence);
    }
    pending = null;
    const started = performance.now();
    if (!g.pbo || g.pboSize !== w * h) {
      if (g.pbo) gl.deleteBuffer(g.pbo);
      g.pbo = gl.createBuffer();
      g.pboSize = w * h;
      gl.bindBuffer(gl.PIXEL_PACK_BUFFER, g.pbo);
      gl.bufferData(gl.PIXEL_PACK_BUFFER, w * h, gl.STREAM_READ);
    }
    // A larger video is scaled down by the texture's sampling at the frame's size.
    gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA, gl.RGBA, gl.UNSIGNED_BYTE, video);
    gl.drawArrays(gl.TRIANGLES, 0, 3);
    gl.readPixels(0, 0, w / 4, h, gl.RGBA, gl.UNSIGNED_BYTE, 0);
    const fence = gl.fenceSync(gl.SYNC_GPU_COMMANDS_COMPLETE, 0);
    gl.flush();
    const now = performance.now();
    pending = {w, h, fence, at: started, ms: now - started};
    page.camera.pageMs = now - t0;
  }
  // The track's own frames (MediaStreamTrackProcessor), where the browser holds their planes in
  // memory (a camera's I420 or NV12 frames on most desktops, and the tests' fake camera) at the
  // track's size: the luma plane is the grey, copied out by VideoFrame.copyTo without the GPU. In
  // the page, the WebGL path's upload and read-back wait for the GPU process behind everything
  // else it draws (the app's canvas, the page's composition): 54-73 ms a frame there against
  // 1.2 ms alone. (The video element's frames are the compositor's, on the GPU: no planes to copy.)
  // A frame on the GPU, wider than 640 (to be scaled) or of another format: the WebGL path from
  // then on.
  const LUMA_FIRST = new Set(['I420', 'I420A', 'I422', 'I444', 'NV12']);
  let planes = null;
  async function readTrack(track) {
    const reader = new MediaStreamTrackProcessor({track}).readable.getReader();
    for (;;) {
      const {value: frame, done} = await reader.read();
      if (done || page.camera.state !== 'open') {
        if (frame) frame.close();
        reader.cancel().catch(() => {});
        return true;
      }
      const t0 = performance.now();
      const [w, h] = trackSize();
      const r = frame.visibleRect;
      if (!LUMA_FIRST.has(frame.format) || !r || r.width > 640 || r.width % 4 !== 0) {
        frame.close();
        reader.cancel().catch(() => {});
        return false;
      }
      if (r.width !== w || r.height !== h) {
        frame.close();  // the video's size is changing (the phone turned): the next frame
        continue;
      }
      const size = frame.allocationSize();
      if (!planes || planes.length !== size) planes = new Uint8Array(size);
      // The camera's luma is of limited range (16-235) unless its colour space says full.
      const limited = !(frame.colorSpace && frame.colorSpace.fullRange);
      // Planes packed one after another from the luma, each row as wide as the picture.
      const copying = frame.copyTo(planes);
      let ms = performance.now() - t0;
      const t1 = performance.now();
      try {
        await copying;
      } catch (e) {
        frame.close();
        reader.cancel().catch(() => {});
        console.warn('guide: the camera frame cannot be copied (' + e + '); through WebGL from now on');
        return false;
      }
      const t2 = performance.now();
      frame.close();
      page.marks.cameraWaitMs += t2 - t1;
      page.marks.cameraWaits++;
      const p = M()._guide_camera_buffer(w, h);
      M().HEAPU8.set(planes.subarray(0, w * h), p);
      page.camera.frames++;
      ms += performance.now() - t2;
      page.camera.pageMs = ms;
      page.camera.path = 'luma';
      M()._guide_camera_frame(t0, ms, limited ? 1 : 0);
    }
  }
  function onVideoFrame() {
    takeFrame();
    if (page.camera.state === 'open') video.requestVideoFrameCallback(onVideoFrame);
  }
  function throughWebGl() {
    page.camera.path = 'webgl';
    if (video.requestVideoFrameCallback) {
      video.requestVideoFrameCallback(onVideoFrame);
    } else {
      const loop = () => {
        takeFrame();
        if (page.camera.state === 'open') requestAnimationFrame(loop);
      };
      requestAnimationFrame(loop);
    }
  }

  // The rear camera; where the phone names several, the one with the widest field of view
  // (the lowest zoom it allows, else the one named "wide" or "0.5").
  async function rearCamera() {
    const want = {facingMode: {ideal: 'environment'}, width: {ideal: 640}, height: {ideal: 480}, frameRate: {ideal: 30}};
    let stream = await navigator.mediaDevices.getUserMedia({video: want, audio: false});
    try {
      const devices = (await navigator.mediaDevices.enumerateDevices()).filter((d) => d.kind === 'videoinput');
      const wide = devices.find((d) => /ultra|wide|0[.,]5/i.test(d.label) && /back|rear|environment|后/i.test(d.label));
      const current = stream.getVideoTracks()[0].getSettings().deviceId;
      if (wide && wide.deviceId !== current) {
        stream.getTracks().forEach((t) => t.stop());
        stream = await navigator.mediaDevices.getUserMedia({video: {...want, deviceId: {exact: wide.deviceId}}});
      }
      const track = stream.getVideoTracks()[0];
      const caps = track.getCapabilities ? track.getCapabilities() : {};
      if (caps.zoom && caps.zoom.min < 1) await track.applyConstraints({advanced: [{zoom: caps.zoom.min}]});
    } catch (e) {
      // keep the camera the browser gave
    }
    return stream;
  }

  page.openCamera = async () => {
    if (page.camera.state === 'open') {
      M()._guide_camera_answer(1, page.camera.width, page.camera.height, 0);
      return;
    }
    page.camera.state = 'asking';
    try {
      const stream = await rearCamera();
      video.srcObject = stream;
      await video.play();
      const [w, h] = trackSize();
      page.camera.state = 'open';
      page.camera.width = w;
      page.camera.height = h;
      const s = stream.getVideoTracks()[0].getSettings();
      page.camera.settings = s;
      M()._guide_camera_answer(1, w, h, 0);
      const track = stream.getVideoTracks()[0];
      if (window.MediaStreamTrackProcessor) {
        readTrack(track).then((finished) => finished || throughWebGl(), (e) => {
          console.warn('guide: the camera track cannot be read (' + e + '); through WebGL');
          throughWebGl();
        });
      } else {
        throughWebGl();
      }
    } catch (e) {
      console.warn('guide: no camera: ' + e);
      page.camera.state = 'refused';
      page.camera.error = String(e);
      M()._guide_camera_answer(0, 0, 0, 0);
    }
  };

  // ---- sound ----
  let audio = null;
  function startSound() {
    if (audio) {
      if (audio.context.state === 'suspended') audio.context.resume();
      return;
    }
    const context = new AudioContext({sampleRate: 48000, latencyHint: 'interactive'});
    audio = {context, node: null, pending: []};
    context.audioWorklet.addModule('guide-audio.js').then(() => {
      const node = new AudioWorkletNode(context, 'guide-mix', {outputChannelCount: [2]});
      node.connect(context.destination);
      node.port.onmessage = (e) => Object.assign(page.audio, e.data);
      audio.node = node;
      for (const b of audio.pending) node.port.postMessage(b, [b.buffer]);
      audio.pending = [];
    });
    context.resume();
  }
  page.sound = (pointer, count) => {
    const samples = M().HEAPF32.slice(pointer >> 2, (pointer >> 2) + count);
    M()._free(pointer);
    // Before the first touch there is no context yet: that sound is not heard.
    if (!audio) return;
    if (audio.node) {
      audio.node.port.postMessage(samples, [samples.buffer]);
    } else if (audio.pending.length < 50) {
      audio.pending.push(samples);
    }
  };

  // ---- installable, and the packs kept ----
  if ('serviceWorker' in navigator && !/[?&]nosw\b/.test(location.search)) {
    navigator.serviceWorker.register('sw.js').catch((e) => console.warn('guide: no service worker: ' + e));
  }
})();
