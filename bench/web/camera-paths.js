// Ways to get a camera frame's grey pixels out of the browser's video into memory, each timed per
// frame over the same fake camera (bench/web/camera-paths.mjs opens this page in Chromium).
(async function () {
  const v = document.getElementById('v');
  v.srcObject = await navigator.mediaDevices.getUserMedia({video: {width: 640, height: 480}});
  await v.play();
  const w = 640, h = 480;
  const out = new Uint8Array(w * h);
  const frames = () => new Promise((r) => v.requestVideoFrameCallback(() => r()));
  async function time(name, n, fn) {
    const ms = [];
    for (let i = 0; i < n; i++) {
      await frames();
      const t0 = performance.now();
      const own = await fn();
      // a way that waits for its frame itself times its own work
      ms.push(typeof own === 'number' ? own : performance.now() - t0);
    }
    ms.sort((a, b) => a - b);
    return {name, median: ms[n >> 1], p90: ms[Math.floor(n * 0.9)], min: ms[0]};
  }
  const results = [];
  // 1. a 2D canvas: drawImage, getImageData (RGBA), grey in JavaScript
  const c2 = new OffscreenCanvas(w, h).getContext('2d', {willReadFrequently: true});
  results.push(await time('2d drawImage + getImageData + grey in JS', 60, () => {
    c2.drawImage(v, 0, 0, w, h);
    const d = c2.getImageData(0, 0, w, h).data;
    for (let i = 0, j = 0; i < out.length; i++, j += 4) out[i] = (d[j] * 77 + d[j + 1] * 150 + d[j + 2] * 29) >> 8;
  }));
  // 2. VideoFrame.copyTo: the frame's own planes (I420/NV12: the luma plane is the first w*h bytes)
  if (window.VideoFrame) {
    const buf = new Uint8Array(w * h * 2);
    results.push(await time('VideoFrame.copyTo (all planes, the luma taken)', 60, async () => {
      const f = new VideoFrame(v);
      await f.copyTo(buf);
      out.set(buf.subarray(0, w * h));
      f.close();
    }));
  }
  // 2b. the track's own frames (MediaStreamTrackProcessor), their luma plane: what the page uses
  // (the video element's frames above are the compositor's, which the page's GPU work delays)
  if (window.MediaStreamTrackProcessor) {
    const reader = new MediaStreamTrackProcessor({track: v.srcObject.getVideoTracks()[0].clone()}).readable.getReader();
    let buf = null;
    results.push(await time('track frames (MediaStreamTrackProcessor) + copyTo, the luma taken', 60, async () => {
      const {value: f} = await reader.read();
      const t0 = performance.now();
      if (!buf) buf = new Uint8Array(f.allocationSize());
      await f.copyTo(buf);
      out.set(buf.subarray(0, w * h));
      f.close();
      return performance.now() - t0;
    }));
    reader.cancel();
  }
  // 3./4. WebGL 2: the frame as a texture, a shader packing four grey pixels into one RGBA pixel,
  // then readPixels of 300 KB: at once (3), or into a pixel buffer read a frame later (4).
  const gc = new OffscreenCanvas(w / 4, h);
  const gl = gc.getContext('webgl2', {antialias: false, depth: false});
  const sh = (t, s) => { const x = gl.createShader(t); gl.shaderSource(x, s); gl.compileShader(x); return x; };
  const p = gl.createProgram();
  gl.attachShader(p, sh(gl.VERTEX_SHADER, `#version 300 es
    void main() { vec2 p = vec2(gl_VertexID == 1 ? 3.0 : -1.0, gl_VertexID == 2 ? 3.0 : -1.0); gl_Position = vec4(p, 0.0, 1.0); }`));
  gl.attachShader(p, sh(gl.FRAGMENT_SHADER, `#version 300 es
    precision highp float; uniform sampler2D t; out vec4 o;
    float g(float x, float y) { return dot(texture(t, vec2((x + 0.5) / 640.0, (y + 0.5) / 480.0)).rgb, vec3(0.299, 0.587, 0.114)); }
    void main() { float x = floor(gl_FragCoord.x) * 4.0, y = floor(gl_FragCoord.y); o = vec4(g(x, y), g(x + 1.0, y), g(x + 2.0, y), g(x + 3.0, y)); }`));
  gl.linkProgram(p);
  gl.useProgram(p);
  gl.bindTexture(gl.TEXTURE_2D, gl.createTexture());
  gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MIN_FILTER, gl.NEAREST);
  gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MAG_FILTER, gl.NEAREST);
  gl.viewport(0, 0, w / 4, h);
  results.push(await time('WebGL texture + grey shader + readPixels (300 KB)', 60, () => {
    gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA, gl.RGBA, gl.UNSIGNED_BYTE, v);
    gl.drawArrays(gl.TRIANGLES, 0, 3);
    gl.readPixels(0, 0, w / 4, h, gl.RGBA, gl.UNSIGNED_BYTE, out);
  }));
  const pbo = gl.createBuffer();
  gl.bindBuffer(gl.PIXEL_PACK_BUFFER, pbo);
  gl.bufferData(gl.PIXEL_PACK_BUFFER, w * h, gl.STREAM_READ);
  let fence = null;
  results.push(await time('WebGL as above, read back a frame later (pixel buffer)', 60, () => {
    if (fence) {
      gl.clientWaitSync(fence, 0, 0);
      gl.deleteSync(fence);
      gl.getBufferSubData(gl.PIXEL_PACK_BUFFER, 0, out);
    }
    gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA, gl.RGBA, gl.UNSIGNED_BYTE, v);
    gl.drawArrays(gl.TRIANGLES, 0, 3);
    gl.readPixels(0, 0, w / 4, h, gl.RGBA, gl.UNSIGNED_BYTE, 0);
    fence = gl.fenceSync(gl.SYNC_GPU_COMMANDS_COMPLETE, 0);
    gl.flush();
  }));
  window.results = results;
})().catch((e) => { window.results = {error: String(e)}; });
