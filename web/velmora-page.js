// The page's side of the calculator: the PC text screen that the module's console draws on,
// the keys it reads, the list of result lines, and the fleet panel that runs the batch.
// Each run (of the dialogue, or of one fleet) is a new instance of the module, from the one
// compiled module; nothing is fetched but the page's own files.
'use strict';

(function () {
  const COLUMNS = 80;
  const ROWS = 25;
  // Blinking cells are shown and hidden in turn for this long each, all at once, as on the PC.
  const BLINK_HALF_PERIOD_MS = 535;

  // The fleet runs the program's batch, as its command line would: the table and the results
  // are files of the module's file system in memory, the results a CSV table with a row for
  // every row of the fleet, its own cells first. This is the one place that says how.
  const FLEET_INPUT = '/fleet.csv';
  const FLEET_OUTPUT = '/fleet-results.csv';
  const FLEET_ARGUMENTS = ['--batch', FLEET_INPUT, '--format', 'csv', '--output', FLEET_OUTPUT];

  // Keys that give no character: 0 and the PC's scan code.
  const SCAN_CODES = {
    ArrowUp: 72, ArrowDown: 80, ArrowLeft: 75, ArrowRight: 77,
    Home: 71, End: 79, PageUp: 73, PageDown: 81, Insert: 82, Delete: 83,
    F1: 59, F2: 60, F3: 61, F4: 62, F5: 63, F6: 64, F7: 65, F8: 66, F9: 67, F10: 68,
    F11: 133, F12: 134,
  };
  // Keys that give a control byte of their own.
  const CONTROL_BYTES = { Enter: 13, Backspace: 8, Escape: 27, Tab: 9 };

  const element = (id) => document.getElementById(id);
  const screenElement = element('screen');
  setInterval(() => screenElement.classList.toggle('blink-off'), BLINK_HALF_PERIOD_MS);
  const statusElement = element('status');
  const restartButton = element('restart');
  const resultList = element('result-lines');

  let compiledModule = null; // the WebAssembly module, compiled once
  let run = null;            // the dialogue's run now shown

  function compileModule() {
    if (compiledModule === null) {
      compiledModule = fetch('velmora.wasm', { credentials: 'same-origin' })
        .then((response) => {
          if (!response.ok) {
            throw new Error('velmora.wasm: ' + response.status);
          }
          return response.arrayBuffer();
        })
        .then((bytes) => WebAssembly.compile(bytes));
    }
    return compiledModule;
  }

  // A new instance of the module; options as for the module's factory.
  function newInstance(options) {
    return compileModule().then((module) => createVelmora(Object.assign({
      instantiateWasm(imports, receive) {
        WebAssembly.instantiate(module, imports).then((instance) => receive(instance, module));
        return {};
      },
      locateFile: (name) => name,
    }, options)));
  }

  // Bytes as the program writes them, collected line by line (each line without its CR LF).
  function lineCollector(onLine) {
    let bytes = [];
    const collector = (byte) => {
      if (byte === null) {
        return;
      }
      const value = byte & 0xff;
      if (value === 10) {
        if (bytes.length > 0 && bytes[bytes.length - 1] === 13) {
          bytes.pop();
        }
        onLine(String.fromCharCode.apply(null, bytes));
        bytes = [];
      } else {
        bytes.push(value);
      }
    };
    collector.rest = () => String.fromCharCode.apply(null, bytes);
    return collector;
  }

  // The screen: 25 row elements of 80 cells; a cell is its character and its PC attribute.
  const screen = {
    cells: [],
    dirty: new Set(),
    rows: [],
    cursor: null,
  };

  function buildScreen() {
    screenElement.textContent = '';
    screen.rows = [];
    for (let row = 0; row < ROWS; ++row) {
      const rowElement = document.createElement('div');
      rowElement.className = 'row';
      screenElement.appendChild(rowElement);
      screen.rows.push(rowElement);
    }
    screen.cursor = document.createElement('div');
    screen.cursor.className = 'cursor';
    screen.cursor.setAttribute('aria-hidden', 'true');
    screenElement.appendChild(screen.cursor);
    eraseScreen(7);
    placeCursor(0, 0);
  }

  function eraseScreen(attribute) {
    screen.cells = [];
    for (let i = 0; i < COLUMNS * ROWS; ++i) {
      screen.cells.push({ text: ' ', attribute });
    }
    for (let row = 0; row < ROWS; ++row) {
      screen.dirty.add(row);
    }
  }

  function attributeClass(attribute) {
    let name = 'f' + (attribute & 0x0f) + ' b' + ((attribute >> 4) & 0x07);
    if ((attribute & 0x80) !== 0) {
      name += ' blink';
    }
    return name;
  }

  // One row as runs of cells of one attribute, each run a span of text.
  function drawRow(row) {
    const rowElement = screen.rows[row];
    rowElement.textContent = '';
    let column = 0;
    while (column < COLUMNS) {
      const attribute = screen.cells[row * COLUMNS + column].attribute;
      let text = '';
      for (; column < COLUMNS && screen.cells[row * COLUMNS + column].attribute === attribute; ++column) {
        text += screen.cells[row * COLUMNS + column].text;
      }
      const span = document.createElement('span');
      span.className = attributeClass(attribute);
      span.textContent = text;
      rowElement.appendChild(span);
    }
  }

  function placeCursor(column, row) {
    const rowElement = screen.rows[row];
    const cellWidth = rowElement.getBoundingClientRect().width / COLUMNS;
    screen.cursor.style.left = (rowElement.offsetLeft + column * cellWidth) + 'px';
    screen.cursor.style.top = (rowElement.offsetTop + rowElement.offsetHeight * 0.82) + 'px';
  }

  function ringBell() {
    screenElement.classList.add('bell');
    setTimeout(() => screenElement.classList.remove('bell'), 150);
  }

  // What the module's console calls: the changed runs of an update, then its end.
  function pageFor(keys) {
    return {
      erase: eraseScreen,
      cells(column, row, values) {
        for (let i = 0; i < values.length / 2; ++i) {
          screen.cells[row * COLUMNS + column + i] = {
            text: String.fromCodePoint(values[2 * i]),
            attribute: values[2 * i + 1],
          };
        }
        screen.dirty.add(row);
      },
      finish(bells, column, row) {
        for (const dirtyRow of screen.dirty) {
          drawRow(dirtyRow);
        }
        screen.dirty.clear();
        placeCursor(column, row);
        if (bells > 0) {
          ringBell();
        }
      },
      nextKey: () => keys.next(),
    };
  }

  // The keys typed on the screen, waiting for the dialogue to read them.
  function keyQueue() {
    const bytes = [];
    let waiting = null;
    return {
      push(...values) {
        bytes.push(...values);
        if (waiting !== null && bytes.length > 0) {
          const resolve = waiting;
          waiting = null;
          resolve(bytes.shift());
        }
      },
      next() {
        if (bytes.length > 0) {
          return Promise.resolve(bytes.shift());
        }
        return new Promise((resolve) => { waiting = resolve; });
      },
    };
  }

  // The bytes of a key as the PC's keyboard gives them, or null for a key that is the
  // browser's (with Ctrl, Alt or the command key: copying, the browser's own shortcuts).
  function keyBytes(event, module) {
    if (event.ctrlKey || event.altKey || event.metaKey) {
      return null;
    }
    if (event.key in CONTROL_BYTES) {
      return [CONTROL_BYTES[event.key]];
    }
    if (event.key in SCAN_CODES) {
      return [0, SCAN_CODES[event.key]];
    }
    const codePoints = Array.from(event.key);
    if (codePoints.length !== 1) {
      return null; // Shift, Caps Lock and the like give nothing of their own
    }
    const byte = module._velmoraKeyByte(codePoints[0].codePointAt(0));
    return byte < 0 ? [] : [byte];
  }

  function addResultLine(text) {
    const item = document.createElement('li');
    const code = document.createElement('code');
    code.textContent = text;
    const copy = document.createElement('button');
    copy.type = 'button';
    copy.textContent = 'Copy';
    copy.setAttribute('aria-label', 'Copy this result line');
    copy.addEventListener('click', () => copyText(text, copy));
    item.append(copy, code);
    resultList.appendChild(item);
  }

  function copyText(text, button) {
    const done = () => {
      button.textContent = 'Copied';
      setTimeout(() => { button.textContent = 'Copy'; }, 1200);
    };
    if (navigator.clipboard && window.isSecureContext) {
      navigator.clipboard.writeText(text).then(done, () => copyBySelection(text, done));
    } else {
      copyBySelection(text, done);
    }
  }

  function copyBySelection(text, done) {
    const area = document.createElement('textarea');
    area.value = text;
    document.body.appendChild(area);
    area.select();
    if (document.execCommand('copy')) {
      done();
    }
    area.remove();
  }

  function endOfRun(status, errors) {
    // (The fault's message ends its last line in CR CR LF, as it always has.)
    const message = errors.map((line) => line.replace(/\r+$/, '')).join('\n');
    if (status === 0) {
      statusElement.textContent = '';
    } else {
      statusElement.textContent = 'The calculator ended with status ' + status + (message ? ': ' + message : '.');
    }
    restartButton.hidden = false;
    restartButton.focus();
  }

  function startDialogue() {
    restartButton.hidden = true;
    statusElement.textContent = '';
    buildScreen();
    const keys = keyQueue();
    const errors = [];
    const errorLines = lineCollector((line) => errors.push(line));
    const thisRun = { keys, module: null, ended: false };
    run = thisRun;
    newInstance({
      velmoraPage: pageFor(keys),
      preRun: [function (module) {
        module.FS.init(() => null, lineCollector(addResultLine), errorLines);
      }],
      onExit(status) {
        thisRun.ended = true;
        if (errorLines.rest()) {
          errors.push(errorLines.rest());
        }
        endOfRun(status, errors);
      },
    }).then((module) => {
      thisRun.module = module;
      screenElement.focus();
      module.callMain([]);
    }, (error) => {
      statusElement.textContent = 'The calculator could not start: ' + error;
    });
  }

  // The program's end unwinds the module's stack with an ExitStatus, which reaches the page
  // when the end comes after a wait for a key (as the rejection of the wait's promise): it is
  // the end that onExit already reported, no error.
  window.addEventListener('unhandledrejection', (event) => {
    if (event.reason && event.reason.name === 'ExitStatus') {
      event.preventDefault();
    }
  });

  screenElement.addEventListener('keydown', (event) => {
    if (run === null || run.module === null || run.ended) {
      return;
    }
    const bytes = keyBytes(event, run.module);
    if (bytes === null) {
      return;
    }
    event.preventDefault();
    run.keys.push(...bytes);
  });
  // A key whose keydown names no key (an input method's, or a character typed in by a tool)
  // still gives its character in the keypress that follows; the keys handled above have none,
  // their keydown being cancelled.
  screenElement.addEventListener('keypress', (event) => {
    if (run === null || run.module === null || run.ended || event.charCode === 0 ||
        event.ctrlKey || event.altKey || event.metaKey) {
      return;
    }
    event.preventDefault();
    const byte = run.module._velmoraKeyByte(event.charCode);
    if (byte >= 0) {
      run.keys.push(byte);
    }
  });
  screenElement.addEventListener('click', () => screenElement.focus());
  restartButton.addEventListener('click', startDialogue);

  // The fleet panel: the chosen table through the batch, its results as a table and a file.
  const fleetFile = element('fleet-file');
  const fleetDrop = element('fleet-drop');
  const fleetStatus = element('fleet-status');
  const fleetMessages = element('fleet-messages');
  const fleetTable = element('fleet-table');
  const fleetDownload = element('fleet-download');
  let downloadUrl = null;

  // The separator of the batch's csv, which is in the table's own dialect: the one its sep= line
  // names, or the one after its friction_a column (the batch's own first column).
  function csvSeparator(text) {
    const line = /^sep=(.)(\r\n|\n|\r)/.exec(text);
    if (line !== null) {
      return { separator: line[1], from: line[0].length };
    }
    const at = text.indexOf('friction_a');
    return { separator: at >= 0 ? text.charAt(at + 'friction_a'.length) : ',', from: 0 };
  }

  // The fields of CSV text (RFC 4180: quoted fields, doubled quotes, CR LF, LF or CR alone).
  function parseCsv(text, separator) {
    const records = [];
    let record = [];
    let field = '';
    let quoted = false;
    for (let i = 0; i < text.length; ++i) {
      const c = text[i];
      if (quoted) {
        if (c === '"' && text[i + 1] === '"') {
          field += '"';
          ++i;
        } else if (c === '"') {
          quoted = false;
        } else {
          field += c;
        }
      } else if (c === '"') {
        quoted = true;
      } else if (c === separator) {
        record.push(field);
        field = '';
      } else if (c === '\n' || c === '\r') {
        if (c === '\r' && text[i + 1] === '\n') {
          ++i;
        }
        record.push(field);
        records.push(record);
        record = [];
        field = '';
      } else {
        field += c;
      }
    }
    if (field !== '' || record.length > 0) {
      record.push(field);
      records.push(record);
    }
    return records;
  }

  // The results as a table on the page and, as the batch wrote them, a CSV file to download.
  function showFleet(name, results, resultBytes, errors, status) {
    const dialect = csvSeparator(results);
    const records = parseCsv(results.slice(dialect.from), dialect.separator);
    const csv = resultBytes;
    fleetTable.textContent = '';
    records.forEach((record, index) => {
      const rowElement = document.createElement('tr');
      for (const value of record) {
        const cell = document.createElement(index === 0 ? 'th' : 'td');
        cell.textContent = value;
        rowElement.appendChild(cell);
      }
      fleetTable.appendChild(rowElement);
    });
    fleetTable.hidden = records.length === 0;
    fleetMessages.textContent = errors;
    fleetMessages.hidden = errors === '';
    const vehicles = Math.max(records.length - 1, 0);
    fleetStatus.textContent = name + ': ' + vehicles + (vehicles === 1 ? ' vehicle' : ' vehicles') +
      (status === 0 ? '.' : ' (status ' + status + ').');
    if (downloadUrl !== null) {
      URL.revokeObjectURL(downloadUrl);
    }
    downloadUrl = URL.createObjectURL(new Blob([csv], { type: 'text/csv' }));
    fleetDownload.href = downloadUrl;
    fleetDownload.download = name.replace(/\.csv$/i, '') + '-results.csv';
    fleetDownload.hidden = false;
  }

  function runFleet(file) {
    fleetStatus.textContent = 'Computing ' + file.name + ' ...';
    file.arrayBuffer().then((content) => {
      const errors = [];
      let status = -1;
      return newInstance({
        preRun: [function (module) {
          module.FS.init(() => null, () => {}, // the results go to their file
            (byte) => { if (byte !== null) errors.push(byte & 0xff); });
        }],
        onExit(code) { status = code; },
      }).then((module) => {
        module.FS.writeFile(FLEET_INPUT, new Uint8Array(content));
        try {
          module.callMain(FLEET_ARGUMENTS.slice());
        } catch (error) {
          if (!(error && error.name === 'ExitStatus')) {
            throw error;
          }
        }
        // The table's own text (its names, say) comes back in the results and the messages as
        // it was given: UTF-8, as a CSV file is today.
        // No results at all when the table's header could not be used: the messages say why.
        const bytes = module.FS.analyzePath(FLEET_OUTPUT).exists ? module.FS.readFile(FLEET_OUTPUT) : new Uint8Array(0);
        const text = new TextDecoder('utf-8').decode(bytes);
        const messages = new TextDecoder('utf-8').decode(Uint8Array.from(errors))
          .replace(/\r\n/g, '\n').replace(/\n$/, '');
        showFleet(file.name, text, bytes, messages, status);
      });
    }).catch((error) => {
      fleetStatus.textContent = file.name + ': the batch could not run: ' + error;
    });
  }

  fleetFile.addEventListener('change', () => {
    if (fleetFile.files.length > 0) {
      runFleet(fleetFile.files[0]);
    }
  });
  fleetDrop.addEventListener('dragover', (event) => {
    event.preventDefault();
    fleetDrop.classList.add('over');
  });
  fleetDrop.addEventListener('dragleave', () => fleetDrop.classList.remove('over'));
  fleetDrop.addEventListener('drop', (event) => {
    event.preventDefault();
    fleetDrop.classList.remove('over');
    if (event.dataTransfer.files.length > 0) {
      runFleet(event.dataTransfer.files[0]);
    }
  });

  startDialogue();
})();
