// A new instance of the program's module, for the page and the fleet's worker alike: each run
// (of the dialogue, of a fleet, of a fit's picture) is an instance of its own, made from the one
// copy of the module compiled once; nothing is fetched but the site's own velmora.wasm.
import createVelmora from './velmora.js';

let velmoraCompiled = null;

// A page that holds the calculator may watch each instance made (its test counts them and the
// keys each reads): when globalThis.velmoraObserveInstance is a function, it is given the
// options and the function that makes the instance, and makes it.
// options: as for the module's factory, createVelmora (velmora.js, an ES module).
export function velmoraInstance(options) {
  const observe = globalThis.velmoraObserveInstance;
  return typeof observe === 'function' ? observe(options, made) : made(options);
}

function made(options) {
  if (velmoraCompiled === null) {
    velmoraCompiled = fetch('velmora.wasm', { credentials: 'same-origin' })
      .then((response) => {
        if (!response.ok) {
          throw new Error('velmora.wasm: ' + response.status);
        }
        // Compiled as it arrives where the server names its type (application/wasm, which
        // compileStreaming insists on); from the whole of its bytes where it names another, as
        // a plain static server may.
        const type = (response.headers.get('Content-Type') || '').split(';')[0].trim().toLowerCase();
        if (type === 'application/wasm' && typeof WebAssembly.compileStreaming === 'function') {
          return WebAssembly.compileStreaming(response);
        }
        return response.arrayBuffer().then((bytes) => WebAssembly.compile(bytes));
      });
  }
  return velmoraCompiled.then((module) => createVelmora(Object.assign({
    instantiateWasm(imports, receive) {
      WebAssembly.instantiate(module, imports).then((made) => receive(made, module));
      return {};
    },
    locateFile: (name) => name,
  }, options)));
}
