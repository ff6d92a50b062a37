// The dialogue's first screen as the page's module draws it, for the site to show before the
// module has come (cmake/web_site.py writes it into index.html's screen):
//
//     node first_screen.mjs VELMORA_JS VELMORA_WASM OUT_JSON
//
// The module (-sENVIRONMENT=web,worker, an ES module) is run here as the page runs it
// (web/velmora-dialogue.js): an instance with a Module.velmoraPage, no arguments, standard
// input empty, until the dialogue first waits for a key. Node is neither a window nor a worker,
// so it is given what the browser would give it: the wasm's bytes (read here, where the page
// fetches them) and the names of its files. What its console drew by then (erase, cells,
// finish) is kept as the page's screen keeps it, and OUT_JSON gets the 25 rows of 80 cells
// ([code point, attribute] each) and the cursor's cell at the last finish:
//
//     {"columns": 80, "rows": 25, "cells": [[[cp, attr], ...], ...], "cursor": [column, row]}
//
// It fails when the module ends, writes to standard error, or draws no finished screen before
// its first wait (the page would then have nothing true to show).

import { readFileSync, writeFileSync } from 'node:fs';
import { pathToFileURL } from 'node:url';
import process from 'node:process';

const COLUMNS = 80;
const ROWS = 25;

const [script, wasm, out] = process.argv.slice(2);
if (!script || !wasm || !out) {
  console.error('usage: node first_screen.mjs VELMORA_JS VELMORA_WASM OUT_JSON');
  process.exit(2);
}

function fail(message) {
  console.error('first_screen.mjs: ' + message);
  process.exit(1);
}

const { default: createVelmora } = await import(pathToFileURL(script).href);
const bytes = readFileSync(wasm);

let cells = null;       // the screen as drawn so far, null before the first erase
let finished = null;    // the screen and cursor at the last finish
const errors = [];

const velmoraPage = {
  erase(attribute) {
    cells = [];
    for (let row = 0; row < ROWS; ++row) {
      cells.push(Array.from({ length: COLUMNS }, () => [0x20, attribute]));
    }
  },
  cells(column, row, values) {
    if (cells === null) {
      fail('cells drawn before the screen was erased');
    }
    if (row < 0 || row >= ROWS || column < 0 || column + values.length / 2 > COLUMNS) {
      fail(`cells outside the screen: column ${column}, row ${row}, ${values.length / 2} cells`);
    }
    for (let i = 0; i < values.length / 2; ++i) {
      cells[row][column + i] = [values[2 * i], values[2 * i + 1]];
    }
  },
  finish(changed, bells, column, row) {
    if (cells === null) {
      fail('an update finished before the screen was erased');
    }
    finished = { cells: cells.map((line) => line.map((cell) => cell.slice())), cursor: [column, row] };
  },
  restore() {
    fail('the program gave the screen back before its first key');
  },
  nextKey() {
    // The first wait for a key: the first screen is complete.
    if (errors.length > 0) {
      fail('the program wrote to standard error: ' + Buffer.from(errors).toString('utf8'));
    }
    if (finished === null) {
      fail('no finished screen before the first key');
    }
    writeFileSync(out, JSON.stringify({ columns: COLUMNS, rows: ROWS, cells: finished.cells,
                                        cursor: finished.cursor }) + '\n');
    process.exit(0);
    return new Promise(() => {});
  },
  fit() {},
};

const module = await createVelmora({
  velmoraPage,
  instantiateWasm(imports, receive) {
    WebAssembly.instantiate(bytes, imports).then((made) => receive(made.instance, made.module));
    return {};
  },
  locateFile: (name) => name,
  preRun: [(module) => {
    module.FS.init(() => null, () => {}, (byte) => {
      if (byte !== null) {
        errors.push(byte & 0xff);
      }
    });
  }],
  onExit(status) {
    fail('the program ended (status ' + status + ') before its first key');
  },
});
module.callMain([]);
// callMain returns at the first wait, which exits; coming here without one is a fault.
setTimeout(() => fail('the program neither waited for a key nor ended'), 10000);
