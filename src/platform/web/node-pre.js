// Runs before the glue of the web build's programs. Under node 18 and newer, Debian's
// emscripten 3.1.6 glue would fetch its wasm with node's fetch, which takes no file path: hand
// it the bytes instead, so that plain `node build/web/guide-cli.js ...` runs (pthread workers
// get the compiled module from the main thread and read nothing).
if (typeof process == 'object' && typeof require == 'function' && !Module['ENVIRONMENT_IS_PTHREAD'] &&
    !Module['wasmBinary']) {
  Module['wasmBinary'] = require('fs').readFileSync(__filename.replace(/\.js$/, '.wasm'));
}
