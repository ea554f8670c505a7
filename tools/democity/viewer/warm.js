// The script of warm.html (a file of its own: the pages' content security policy runs no
// inline script).
(function () {
  'use strict';
  var body = document.body;
  if (!window.THREE || !window.WebGLRenderingContext) {
    body.setAttribute('data-state', 'fallback');
    return;
  }
  function webgl(canvas, kind) {
    try {
      return canvas.getContext(kind, {alpha: false, antialias: false, depth: true, stencil: false});
    } catch (e) {
      return null;
    }
  }
  // The context the viewer takes (pano.js): WebGL 1 with the extensions three.js asks it for,
  // else WebGL 2.
  var canvas = document.createElement('canvas');
  var gl = webgl(canvas, 'webgl') || webgl(canvas, 'experimental-webgl');
  var wanted = ['WEBGL_depth_texture', 'OES_texture_float', 'OES_texture_half_float', 'OES_texture_half_float_linear',
                'OES_standard_derivatives', 'OES_element_index_uint', 'ANGLE_instanced_arrays', 'OES_texture_float_linear'];
  var has = gl ? gl.getSupportedExtensions() || [] : [];
  if (!gl || !wanted.every(function (name) { return has.indexOf(name) >= 0; })) {
    var canvas2 = document.createElement('canvas');
    var gl2 = window.WebGL2RenderingContext ? webgl(canvas2, 'webgl2') : null;
    if (gl2) {
      canvas = canvas2;
      gl = gl2;
    }
  }
  if (!gl) {
    body.setAttribute('data-state', 'fallback');
    return;
  }
  var renderer = new THREE.WebGLRenderer({canvas: canvas, context: gl, antialias: false});
  renderer.setSize(64, 32, false);
  var scene = new THREE.Scene();
  var camera = new THREE.PerspectiveCamera(75, 2, 1, 1100);
  var sphere = new THREE.SphereBufferGeometry(500, 64, 32);
  sphere.scale(-1, 1, 1);
  // A picture as the viewer's: a map on a basic material, repeated round the sphere.
  var texture = new THREE.DataTexture(new Uint8Array([200, 200, 200, 40, 40, 40]), 2, 1, THREE.RGBFormat);
  texture.wrapS = THREE.RepeatWrapping;
  texture.needsUpdate = true;
  var material = new THREE.MeshBasicMaterial({map: texture});
  scene.add(new THREE.Mesh(sphere, material));
  camera.lookAt(0, 0, -1);
  renderer.render(scene, camera);
  body.setAttribute('data-state', 'ready');
})();
