// The panorama viewer of the tour pages: shows the page's equirectangular picture on the
// inside of a sphere (three.js) and lets the visitor look around with a drag of the mouse or
// a finger, zoom with the wheel or two fingers, and use the arrow keys and + / -.
//
// The page tells its state on <body data-state>: "loading", "ready" (the picture has been
// drawn), "fallback" (no WebGL: the flat picture in a strip that scrolls sideways) or "error"
// (the picture did not load), the view it drew last on the viewer's data-view as
// "longitude,latitude,field of view" in degrees, and data-moving "1" while another frame is
// due (a glide after a flick) and "0" once the view rests; the first paint of the panorama
// is the mark "panorama-drawn" of the performance timeline. It draws only when the view
// changes, to spare the phone.
(function () {
  'use strict';

  var MIN_FOV = 30, MAX_FOV = 90, MAX_LAT = 85;
  var body = document.body;
  var host = document.getElementById('viewer');
  var message = document.getElementById('message');
  var picture = host.getAttribute('data-src');

  function setState(state) {
    body.setAttribute('data-state', state);
  }

  function showFallback() {
    var box = document.getElementById('fallback');
    box.querySelector('img').src = picture;
    box.hidden = false;
    host.hidden = true;
    setState('fallback');
  }

  function webgl(canvas, kind) {
    try {
      return canvas.getContext(kind, {alpha: false, antialias: false, depth: true, stencil: false});
    } catch (e) {
      return null;
    }
  }

  // A WebGL 1 context, unless it lacks the extensions that three.js asks WebGL 1 for (it warns
  // on the console for each missing one, as on Mesa's software driver): then WebGL 2, where
  // they are built in. Software WebGL 2 is slower elsewhere, so it is not the first choice.
  function webglCanvas() {
    if (!window.THREE || !window.WebGLRenderingContext) return null;
    var canvas = document.createElement('canvas');
    var gl = webgl(canvas, 'webgl') || webgl(canvas, 'experimental-webgl');
    var wanted = ['WEBGL_depth_texture', 'OES_texture_float', 'OES_texture_half_float', 'OES_texture_half_float_linear',
                  'OES_standard_derivatives', 'OES_element_index_uint', 'ANGLE_instanced_arrays', 'OES_texture_float_linear'];
    var has = gl ? gl.getSupportedExtensions() || [] : [];
    if (gl && wanted.every(function (name) { return has.indexOf(name) >= 0; })) return {canvas: canvas, gl: gl};
    var canvas2 = document.createElement('canvas');
    var gl2 = window.WebGL2RenderingContext ? webgl(canvas2, 'webgl2') : null;
    if (gl2) return {canvas: canvas2, gl: gl2};
    return gl ? {canvas: canvas, gl: gl} : null;
  }

  var surface = webglCanvas();
  if (!surface) {
    showFallback();
    return;
  }
  var canvas = surface.canvas, gl = surface.gl;

  var renderer = new THREE.WebGLRenderer({canvas: canvas, context: gl, antialias: false});
  renderer.setPixelRatio(Math.min(window.devicePixelRatio || 1, 2));
  host.appendChild(canvas);

  var scene = new THREE.Scene();
  var camera = new THREE.PerspectiveCamera(75, 1, 1, 1100);
  var sphere = new THREE.SphereBufferGeometry(500, 64, 32);
  sphere.scale(-1, 1, 1);  // seen from inside
  var material = new THREE.MeshBasicMaterial({color: 0x10141a});
  scene.add(new THREE.Mesh(sphere, material));

  // The picture's middle column faces the visitor first (longitude 180 on this sphere),
  // a little above the horizon, where the spot's sign is.
  var view = {lon: 180, lat: 8, fov: 75};
  var spin = {lon: 0, lat: 0};
  var loaded = false, drawPending = false;

  function resize() {
    var w = host.clientWidth || window.innerWidth, h = host.clientHeight || window.innerHeight;
    renderer.setSize(w, h, false);
    camera.aspect = w / Math.max(h, 1);
    camera.updateProjectionMatrix();
    requestDraw();
  }

  function draw() {
    drawPending = false;
    view.lat = Math.max(-MAX_LAT, Math.min(MAX_LAT, view.lat));
    view.fov = Math.max(MIN_FOV, Math.min(MAX_FOV, view.fov));
    if (camera.fov !== view.fov) {
      camera.fov = view.fov;
      camera.updateProjectionMatrix();
    }
    var phi = (90 - view.lat) * Math.PI / 180, theta = view.lon * Math.PI / 180;
    camera.lookAt(Math.sin(phi) * Math.cos(theta), Math.cos(phi), Math.sin(phi) * Math.sin(theta));
    renderer.render(scene, camera);
    host.setAttribute('data-view', [view.lon, view.lat, view.fov].map(function (v) { return v.toFixed(2); }).join(','));
    if (loaded && body.getAttribute('data-state') !== 'ready') {
      setState('ready');
      // The first paint of the panorama, in the page's performance timeline.
      if (window.performance && performance.mark) performance.mark('panorama-drawn');
    }
    // After a flick the view glides to a stop.
    if (!dragging && (Math.abs(spin.lon) > 0.01 || Math.abs(spin.lat) > 0.01)) {
      view.lon += spin.lon;
      view.lat += spin.lat;
      spin.lon *= 0.92;
      spin.lat *= 0.92;
      requestDraw();
    }
    if (!drawPending) host.setAttribute('data-moving', '0');
  }

  function requestDraw() {
    if (drawPending) return;
    drawPending = true;
    host.setAttribute('data-moving', '1');
    window.requestAnimationFrame(draw);
  }

  new THREE.TextureLoader().load(
      picture,
      function (texture) {
        texture.wrapS = THREE.RepeatWrapping;  // the two edges of the picture are one meridian
        // Within the zoom's range the picture is only ever magnified (at the widest view, a
        // third of its width fills a wide screen): no mipmaps, which a software renderer would
        // spend the first paint's time making.
        texture.generateMipmaps = false;
        texture.minFilter = THREE.LinearFilter;
        material.map = texture;
        material.color.set(0xffffff);
        material.needsUpdate = true;
        loaded = true;
        requestDraw();
      },
      undefined,
      function () {
        setState('error');
        message.textContent = '全景图片加载失败';
      });

  // Pointers: one drags the view, two pinch the zoom.
  var pointers = {};
  var dragging = false, last = null, pinch = null, lastMoveTime = 0;

  function pointerList() {
    return Object.keys(pointers).map(function (id) { return pointers[id]; });
  }

  function distance(a, b) {
    return Math.sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y));
  }

  function hideHint() {
    var hint = document.getElementById('hint');
    if (hint) hint.classList.add('gone');
  }

  function down(id, x, y) {
    pointers[id] = {x: x, y: y};
    var list = pointerList();
    spin.lon = spin.lat = 0;
    hideHint();
    if (list.length === 1) {
      dragging = true;
      last = {x: x, y: y};
      host.classList.add('dragging');
    } else if (list.length === 2) {
      pinch = {distance: Math.max(distance(list[0], list[1]), 1), fov: view.fov};
    }
  }

  function move(id, x, y) {
    if (!pointers[id]) return;
    pointers[id] = {x: x, y: y};
    var list = pointerList();
    if (list.length >= 2 && pinch) {
      view.fov = pinch.fov * pinch.distance / Math.max(distance(list[0], list[1]), 1);
    } else if (dragging && last) {
      // Degrees per pixel follow the zoom, so the picture stays under the finger.
      var scale = view.fov / Math.max(host.clientHeight, 1);
      spin.lon = (last.x - x) * scale;
      spin.lat = (y - last.y) * scale;
      view.lon += spin.lon;
      view.lat += spin.lat;
      last = {x: x, y: y};
      lastMoveTime = Date.now();
    }
    requestDraw();
  }

  function up(id) {
    delete pointers[id];
    var list = pointerList();
    if (list.length < 2) pinch = null;
    if (list.length === 1) {
      last = {x: list[0].x, y: list[0].y};
      spin.lon = spin.lat = 0;
    }
    if (list.length === 0) {
      // Only a pointer still moving when it lifts sets the view gliding.
      if (Date.now() - lastMoveTime > 80) spin.lon = spin.lat = 0;
      dragging = false;
      last = null;
      host.classList.remove('dragging');
      requestDraw();
    }
  }

  if (window.PointerEvent) {
    host.addEventListener('pointerdown', function (e) {
      if (host.setPointerCapture) host.setPointerCapture(e.pointerId);
      down(e.pointerId, e.clientX, e.clientY);
      e.preventDefault();
    });
    host.addEventListener('pointermove', function (e) { move(e.pointerId, e.clientX, e.clientY); });
    host.addEventListener('pointerup', function (e) { up(e.pointerId); });
    host.addEventListener('pointercancel', function (e) { up(e.pointerId); });
  } else {
    host.addEventListener('mousedown', function (e) { down('mouse', e.clientX, e.clientY); e.preventDefault(); });
    window.addEventListener('mousemove', function (e) { move('mouse', e.clientX, e.clientY); });
    window.addEventListener('mouseup', function () { up('mouse'); });
    var touches = function (handler) {
      return function (e) {
        for (var i = 0; i < e.changedTouches.length; ++i) {
          var t = e.changedTouches[i];
          handler('t' + t.identifier, t.clientX, t.clientY);
        }
        e.preventDefault();
      };
    };
    host.addEventListener('touchstart', touches(down), {passive: false});
    host.addEventListener('touchmove', touches(move), {passive: false});
    host.addEventListener('touchend', touches(up), {passive: false});
    host.addEventListener('touchcancel', touches(up), {passive: false});
  }

  host.addEventListener('wheel', function (e) {
    var lines = e.deltaMode === 1 ? 16 : e.deltaMode === 2 ? 400 : 1;
    view.fov += e.deltaY * lines * 0.04;
    hideHint();
    requestDraw();
    e.preventDefault();
  }, {passive: false});

  window.addEventListener('keydown', function (e) {
    var step = {ArrowLeft: [-5, 0, 0], ArrowRight: [5, 0, 0], ArrowUp: [0, 5, 0], ArrowDown: [0, -5, 0],
                '+': [0, 0, -5], '=': [0, 0, -5], '-': [0, 0, 5]}[e.key];
    if (!step) return;
    view.lon += step[0];
    view.lat += step[1];
    view.fov += step[2];
    hideHint();
    requestDraw();
    e.preventDefault();
  });

  // Framed by the guide's web app (an iframe of its page, the same origin): a link to the app's
  // scheme cannot be followed there, so it is posted to the page instead, which hands it to the
  // app as this view's message; Escape, which the frame takes from the page, is posted as the
  // back key.
  if (window.parent !== window) {
    document.addEventListener('click', function (e) {
      var link = e.target.closest && e.target.closest('a[href^="guideview:"]');
      if (!link) return;
      e.preventDefault();
      window.parent.postMessage({guideview: link.getAttribute('href')}, location.origin);
    });
    window.addEventListener('keydown', function (e) {
      if (e.key === 'Escape') window.parent.postMessage({guidekey: 'Escape'}, location.origin);
    });
  }

  window.addEventListener('resize', resize);
  window.setTimeout(hideHint, 6000);
  resize();
})();
