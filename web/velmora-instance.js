// A new instance of the program's module, for the page and the fleet's worker alike: each run
// (of the dialogue, of a fleet, of a fit's picture) is an instance of its own, made from the one
// copy of the module compiled once; nothing is fetched but the site's own velmora.wasm.
'use strict';

let velmoraCompiled = null;

// options: as for the module's factory, createVelmora (velmora.js).
function velmoraInstance(options) {
  if (velmoraCompiled === null) {
    velmoraCompiled = fetch('velmora.wasm', { credentials: 'same-origin' })
      .then((response) => {
        if (!response.ok) {
          throw new Error('velmora.wasm: ' + response.status);
        }
        return response.arrayBuffer();
      })
      .then((bytes) => WebAssembly.compile(bytes));
  }
  return velmoraCompiled.then((module) => createVelmora(Object.assign({
    instantiateWasm(imports, receive) {
      WebAssembly.instantiate(module, imports).then((made) => receive(made, module));
      return {};
    },
    locateFile: (name) => name,
  }, options)));
}
