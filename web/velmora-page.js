// The page's side of the calculator: the PC text screen that the module's console draws on,
// the keys it reads, the list of result lines, and the fleet panel, whose batch runs in a worker
// (velmora-fleet-worker.js). Each run of the dialogue is a new instance of the one compiled
// module, and only one runs at a time; nothing is fetched but the page's own files.
'use strict';

(function () {
  const COLUMNS = 80;
  const ROWS = 25;
  // The colour display's 60 frames a second: a blinking character is shown for 16 frames and
  // hidden for 16, the cursor shown for 8 and hidden for 8, every cell in step.
  const FRAME_MS = 1000 / 60;
  const BLINK_HALF_PERIOD_MS = 16 * FRAME_MS;
  const CURSOR_HALF_PERIOD_MS = 8 * FRAME_MS;
  // The attribute of what the terminal itself writes once the program has given the screen back
  // (a fault's message): its own colours, light grey on black.
  const TERMINAL_ATTRIBUTE = 7;
  // Keys handed to the dialogue in one go before the page takes its turn (a long paste).
  const KEYS_PER_TURN = 256;
  // Rows of the fleet's results shown on the page; the download holds them all.
  const FLEET_TABLE_ROWS = 1000;
  // The fleet's own columns shown on the page, its first ones, before the batch's eight (a
  // header may have 10^5); the download holds them all.
  const FLEET_TABLE_COLUMNS = 12;
  // Messages of a fleet shown on the page, at most: as many as its rows, a message each.
  const FLEET_MESSAGE_LINES = FLEET_TABLE_ROWS;
  // Lines of how the fleet's file was read shown on the page, at most, besides the last (a
  // header of 10^5 columns has a line for each).
  const FLEET_EXPLANATION_LINES = 200;

  // Keys that give no character: 0 and the PC's scan code.
  const SCAN_CODES = {
    ArrowUp: 72, ArrowDown: 80, ArrowLeft: 75, ArrowRight: 77,
    Home: 71, End: 79, PageUp: 73, PageDown: 81, Insert: 82, Delete: 83,
    F1: 59, F2: 60, F3: 61, F4: 62, F5: 63, F6: 64, F7: 65, F8: 66, F9: 67, F10: 68,
    F11: 133, F12: 134,
  };
  // Keys that give a control byte of their own.
  const CONTROL_BYTES = { Enter: 13, Backspace: 8, Escape: 27 };
  // Ctrl with these letters stays the browser's: copying and pasting.
  const BROWSER_CONTROL_LETTERS = new Set(['c', 'v']);

  const element = (id) => document.getElementById(id);
  const screenElement = element('screen');
  const gridElement = element('screen-grid');
  const keysElement = element('screen-keys');
  const hintElement = element('screen-hint');
  const statusElement = element('status');
  const restartButton = element('restart');
  const resultList = element('result-lines');
  const announcer = element('announcer');
  const reducedMotion = window.matchMedia('(prefers-reduced-motion: reduce)');
  const coarsePointer = window.matchMedia('(pointer: coarse)');

  let run = null;            // the dialogue's run now shown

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
    return collector;
  }

  // The screen: 25 row elements of 80 cells; a cell is its character and its PC attribute. The
  // rows are drawn once a frame at most, however many updates come (a long paste).
  const screen = {
    cells: [],
    dirty: new Set(),
    rows: [],
    cursor: null,
    cursorColumn: 0,
    cursorRow: 0,
    drawPending: false,
    // Rows changed, and how many cells, since the live region last spoke.
    unannounced: new Set(),
    unannouncedCells: 0,
    // Where the terminal writes once the program has given the screen back (null before).
    terminal: null,
  };

  function buildScreen() {
    for (const row of screen.rows) {
      row.remove();
    }
    screen.rows = [];
    for (let row = 0; row < ROWS; ++row) {
      const rowElement = document.createElement('div');
      rowElement.className = 'row';
      gridElement.insertBefore(rowElement, screen.cursor);
      screen.rows.push(rowElement);
    }
    screen.terminal = null;
    screen.unannounced.clear();
    screen.unannouncedCells = 0;
    eraseScreen(TERMINAL_ATTRIBUTE);
    placeCursor(0, 0);
  }

  function eraseScreen(attribute) {
    screen.cells = [];
    for (let i = 0; i < COLUMNS * ROWS; ++i) {
      screen.cells.push({ text: ' ', attribute });
    }
    for (let row = 0; row < ROWS; ++row) {
      markRow(row, COLUMNS);
    }
  }

  function markRow(row, cells) {
    screen.dirty.add(row);
    screen.unannounced.add(row);
    screen.unannouncedCells += cells;
    if (!screen.drawPending) {
      screen.drawPending = true;
      requestAnimationFrame(drawScreen);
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

  function drawScreen() {
    screen.drawPending = false;
    for (const row of screen.dirty) {
      drawRow(row);
    }
    screen.dirty.clear();
    // The cursor is drawn in the colour of the character under it, as the PC draws it.
    const cell = screen.cells[screen.cursorRow * COLUMNS + screen.cursorColumn];
    screen.cursor.style.background = 'var(--pc' + (cell.attribute & 0x0f) + ')';
  }

  // The height of a cell in pixels: the screen's font size, which follows the page's width.
  let cellHeight = 16;
  function measureCells() {
    cellHeight = parseFloat(getComputedStyle(gridElement).fontSize);
    placeCursor(screen.cursorColumn, screen.cursorRow);
  }

  // Cells are 9 x 16 pixels at the screen's font size of 16 px, so a cell is 9/16 em wide and
  // 1 em high; the underline cursor is the cell's two bottom scan lines, 14 and 15.
  function placeCursor(column, row) {
    screen.cursorColumn = column;
    screen.cursorRow = row;
    const left = (column * 9 / 16) + 'em';
    screen.cursor.style.left = left;
    screen.cursor.style.top = (row + 14 / 16) + 'em';
    // The keys' element follows the cursor, so that an input method shows its window there
    // (its own font size is a phone's least, so it is placed in pixels of the screen's cells).
    if (!keysElement.classList.contains('under-pointer')) {
      keysElement.style.left = (column * 9 / 16 * cellHeight) + 'px';
      keysElement.style.top = (row * cellHeight) + 'px';
    }
    if (!screen.drawPending) {
      screen.drawPending = true;
      requestAnimationFrame(drawScreen);
    }
  }

  function ringBell() {
    screenElement.classList.add('bell');
    setTimeout(() => screenElement.classList.remove('bell'), 150);
  }

  function rowText(row) {
    let text = '';
    for (let column = 0; column < COLUMNS; ++column) {
      text += screen.cells[row * COLUMNS + column].text;
    }
    return text.replace(/\s+/g, ' ').trim();
  }

  // The live region speaks the rows that changed since it last spoke, top to bottom: a new
  // question, a result line, the closing banner. The echo of a typed key alone is not spoken
  // (the reader has heard the key).
  function announce(force, after) {
    if (screen.unannouncedCells > 1 || force) {
      const lines = Array.from(screen.unannounced).sort((a, b) => a - b).map(rowText).filter((text) => text);
      if (after) {
        lines.push(after);
      }
      if (lines.length > 0) {
        announcer.textContent = lines.join('\n');
      }
    }
    screen.unannounced.clear();
    screen.unannouncedCells = 0;
  }

  // The terminal's own writing on the screen once the program has given it back: text at its
  // cursor in its own colours, a line end as CR LF, wrapping at the right edge and scrolling at
  // the bottom, as a terminal writes a program's last message below its screen.
  function terminalLineFeed() {
    if (screen.terminal.row < ROWS - 1) {
      ++screen.terminal.row;
      return;
    }
    screen.cells.splice(0, COLUMNS);
    for (let i = 0; i < COLUMNS; ++i) {
      screen.cells.push({ text: ' ', attribute: TERMINAL_ATTRIBUTE });
    }
    for (let row = 0; row < ROWS; ++row) {
      markRow(row, 0);
    }
  }

  function terminalWrite(text) {
    const at = screen.terminal;
    for (const character of text) {
      if (character === '\n') {
        at.column = 0;
        terminalLineFeed();
      } else if (character === '\r') {
        at.column = 0;
      } else if (character === '\b') {
        at.column = Math.max(at.column - 1, 0);
      } else if (character === '\x07') {
        ringBell();
      } else {
        if (at.column >= COLUMNS) {
          at.column = 0;
          terminalLineFeed();
        }
        screen.cells[at.row * COLUMNS + at.column] = { text: character, attribute: TERMINAL_ATTRIBUTE };
        markRow(at.row, 1);
        ++at.column;
      }
    }
    placeCursor(Math.min(at.column, COLUMNS - 1), at.row);
  }

  function restoreScreen(rowBelowUse) {
    screen.terminal = { column: 0, row: Math.min(rowBelowUse, ROWS - 1) };
    if (rowBelowUse >= ROWS) {
      terminalLineFeed();
    }
    placeCursor(0, screen.terminal.row);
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
        markRow(row, 0);
      },
      finish(changed, bells, column, row) {
        screen.unannouncedCells += changed;
        placeCursor(column, row);
        if (bells > 0) {
          ringBell();
        }
      },
      restore: restoreScreen,
      nextKey: () => keys.next(),
      // The picture of the fit of the result line just written, as --plot draws it.
      fit: attachFit,
    };
  }

  // The keys typed on the screen, waiting for the dialogue to read them. A long paste is handed
  // over a few hundred keys at a time, the page taking its turn in between.
  function keyQueue() {
    let bytes = [];
    let head = 0;
    let waiting = null;
    let handed = 0;
    const take = () => {
      const byte = bytes[head++];
      if (head === bytes.length) {
        bytes = [];
        head = 0;
      }
      return byte;
    };
    return {
      push(values) {
        for (const value of values) {
          bytes.push(value);
        }
        if (waiting !== null && head < bytes.length) {
          const resolve = waiting;
          waiting = null;
          resolve(take());
        }
      },
      next() {
        if (head < bytes.length) {
          if (++handed < KEYS_PER_TURN) {
            return Promise.resolve(take());
          }
          handed = 0;
          return new Promise((resolve) => setTimeout(() => resolve(take()), 0));
        }
        handed = 0;
        announce(false); // the dialogue waits for the user: what it asks is complete
        return new Promise((resolve) => { waiting = resolve; });
      },
      clear() {
        bytes = [];
        head = 0;
        waiting = null;
      },
    };
  }

  function running() {
    return run !== null && run.module !== null && !run.ended;
  }

  function typeKeys(bytes) {
    if (running() && bytes.length > 0) {
      run.keys.push(bytes);
    }
  }

  // Text as keys, each character its code page 437 byte and each line end Enter, as a terminal
  // types what is pasted into it; characters the PC has no byte for are left out.
  function textKeys(text) {
    const bytes = [];
    if (!running()) {
      return bytes;
    }
    const normalised = text.replace(/\r\n?/g, '\n');
    for (const character of normalised) {
      if (character === '\n') {
        bytes.push(13);
        continue;
      }
      const byte = run.module._velmoraKeyByte(character.codePointAt(0));
      if (byte >= 0) {
        bytes.push(byte);
      }
    }
    return bytes;
  }

  // The letter of a key with Ctrl, by the character it gives or, on a layout of another script,
  // by its place on the keyboard.
  function controlLetter(event) {
    if (/^[a-zA-Z]$/.test(event.key)) {
      return event.key.toLowerCase();
    }
    const place = /^Key([A-Z])$/.exec(event.code);
    return place === null ? null : place[1].toLowerCase();
  }

  // What a keydown gives: 'leave' for the way out of the screen, the bytes of a key that gives
  // no character as the PC gives them, or null for a key that the browser handles: characters
  // (they come as the text typed, from any keyboard or input method), Ctrl+C and Ctrl+V, and
  // keys with Alt or the command key.
  function keyAction(event) {
    if (event.isComposing || event.keyCode === 229) {
      return null;
    }
    if (event.altKey && event.shiftKey && !event.ctrlKey && !event.metaKey && event.code === 'KeyQ') {
      return 'leave';
    }
    const altGraph = event.getModifierState && event.getModifierState('AltGraph');
    if (event.metaKey || (event.altKey && !event.ctrlKey && !altGraph)) {
      return null;
    }
    if (event.ctrlKey && !event.altKey && !altGraph) {
      const letter = controlLetter(event);
      if (letter === null || event.shiftKey || BROWSER_CONTROL_LETTERS.has(letter)) {
        return null;
      }
      return [letter.charCodeAt(0) - 96];
    }
    if (event.key === 'Tab') {
      return event.shiftKey ? [0, 15] : [9];
    }
    if (event.key === 'Insert' && event.shiftKey) {
      return null; // Shift+Insert pastes
    }
    if (event.key in CONTROL_BYTES) {
      return [CONTROL_BYTES[event.key]];
    }
    if (event.key in SCAN_CODES) {
      return [0, SCAN_CODES[event.key]];
    }
    return null;
  }

  // The way out of the screen, whose Tab and Shift+Tab are keys of the dialogue: to the next
  // control of the page.
  function leaveScreen() {
    const controls = Array.from(document.querySelectorAll(
      'button, a[href], input, select, textarea, [tabindex]:not([tabindex="-1"])'))
      .filter((control) => control !== keysElement && !control.disabled && control.getClientRects().length > 0);
    const next = controls.find((control) =>
      (keysElement.compareDocumentPosition(control) & Node.DOCUMENT_POSITION_FOLLOWING) !== 0);
    (next || controls[0]).focus();
  }

  keysElement.addEventListener('keydown', (event) => {
    const action = keyAction(event);
    if (action === null) {
      return;
    }
    event.preventDefault();
    if (action === 'leave') {
      leaveScreen();
    } else {
      typeKeys(action);
    }
  });

  // What is typed arrives as text in the keys' element, from a keyboard, an input method or a
  // phone's keyboard alike: each new character is a key, each one taken back (an input method's
  // correction) a Backspace. The element is emptied whenever no composition is going on.
  let typedText = '';
  function takeTyped(settled) {
    const value = keysElement.value;
    let common = 0;
    while (common < typedText.length && common < value.length && typedText[common] === value[common]) {
      ++common;
    }
    const bytes = [];
    for (let i = Array.from(typedText.slice(common)).length; i > 0; --i) {
      bytes.push(8);
    }
    typeKeys(bytes.concat(textKeys(value.slice(common))));
    typedText = value;
    if (settled) {
      keysElement.value = '';
      typedText = '';
    }
  }
  keysElement.addEventListener('input', (event) => takeTyped(!event.isComposing));
  keysElement.addEventListener('compositionend', () => takeTyped(true));
  keysElement.addEventListener('paste', (event) => {
    event.preventDefault();
    typeKeys(textKeys(event.clipboardData.getData('text/plain')));
    keysElement.classList.remove('under-pointer');
  });

  // Focus: a click or tap on the screen types there (and opens a phone's keyboard), unless it
  // selected text to copy; a right click where no text is selected puts the keys' element under
  // the pointer, so that the context menu offers to paste into it (with text selected, it offers
  // to copy that).
  function focusKeys() {
    keysElement.focus({ preventScroll: true });
  }
  screenElement.addEventListener('click', () => {
    if (window.getSelection().isCollapsed) {
      focusKeys();
    }
  });
  screenElement.addEventListener('mousedown', (event) => {
    if (event.button !== 2 || !window.getSelection().isCollapsed) {
      return;
    }
    event.preventDefault(); // the focus stays where it is given here
    const box = gridElement.getBoundingClientRect();
    keysElement.classList.add('under-pointer');
    keysElement.style.left = (event.clientX - box.left - 10) + 'px';
    keysElement.style.top = (event.clientY - box.top - 10) + 'px';
    focusKeys();
  });
  keysElement.addEventListener('contextmenu', () => {
    setTimeout(() => {
      keysElement.classList.remove('under-pointer');
      placeCursor(screen.cursorColumn, screen.cursorRow);
    }, 0);
  });
  function showFocus() {
    const focused = document.activeElement === keysElement;
    screenElement.classList.toggle('focused', focused);
    hintElement.hidden = focused;
    hintElement.textContent = coarsePointer.matches ? 'Tap here to type' : 'Click here to type';
  }
  keysElement.addEventListener('focus', showFocus);
  keysElement.addEventListener('blur', showFocus);
  hintElement.addEventListener('click', (event) => {
    event.stopPropagation();
    focusKeys();
  });

  // Blinking: one clock for every blinking cell and the cursor, so that all are in step; with
  // reduced motion asked for, nothing blinks and everything stays shown.
  function tick() {
    const now = performance.now();
    const still = reducedMotion.matches;
    screenElement.classList.toggle('blink-off', !still && Math.floor(now / BLINK_HALF_PERIOD_MS) % 2 === 1);
    screenElement.classList.toggle('cursor-off', !still && Math.floor(now / CURSOR_HALF_PERIOD_MS) % 2 === 1);
    setTimeout(tick, CURSOR_HALF_PERIOD_MS - (now % CURSOR_HALF_PERIOD_MS) + 1);
  }

  function addResultLine(text) {
    const item = document.createElement('li');
    item.className = 'result';
    const code = document.createElement('code');
    code.className = 'result-line';
    code.textContent = text;
    // The line's controls: a copy button, and room for more beside it.
    const actions = document.createElement('span');
    actions.className = 'result-actions';
    const copy = document.createElement('button');
    copy.type = 'button';
    copy.textContent = 'Copy';
    const number = resultList.children.length + 1;
    copy.setAttribute('aria-label', 'Copy result line ' + number + ': ' + text.replace(/\s+/g, ' ').trim());
    copy.addEventListener('click', () => copyText(text, copy));
    actions.appendChild(copy);
    item.append(code, actions);
    resultList.appendChild(item);
  }

  // The picture of a vehicle's fit across speeds as the module drew it (the program's --plot
  // picture, never redrawn here): an image scaled to the width it has, its title and description
  // as its text for a screen reader, and a link that saves it.
  function fitFigure(svg, fileName) {
    const figure = document.createElement('figure');
    figure.className = 'fit';
    const url = URL.createObjectURL(new Blob([svg], { type: 'image/svg+xml' }));
    const drawing = new DOMParser().parseFromString(svg, 'image/svg+xml');
    const text = (selector) => {
      const found = drawing.querySelector(selector);
      return found === null ? '' : found.textContent;
    };
    const image = document.createElement('img');
    image.src = url;
    image.width = 640;
    image.height = 400;
    image.alt = text('title') + '. ' + text('desc');
    const save = document.createElement('a');
    save.href = url;
    save.download = fileName;
    save.textContent = 'Download the picture (SVG)';
    const caption = document.createElement('figcaption');
    caption.append(save);
    figure.append(image, caption);
    return figure;
  }

  // A toggle that shows and hides a fit's picture; the first press draws it (draw: a promise of
  // the picture's SVG text), and place puts the figure where it belongs, returning what is shown
  // and hidden with it (the figure, or what holds it).
  function fitToggle(label, fileName, draw, place) {
    const button = document.createElement('button');
    button.type = 'button';
    button.className = 'fit-toggle';
    button.textContent = 'Show the fit';
    button.setAttribute('aria-label', label);
    button.setAttribute('aria-expanded', 'false');
    let figure = null;
    const shown = (open) => {
      figure.hidden = !open;
      button.setAttribute('aria-expanded', String(open));
      button.textContent = open ? 'Hide the fit' : 'Show the fit';
    };
    button.addEventListener('click', () => {
      if (figure !== null) {
        shown(figure.hidden);
        return;
      }
      button.disabled = true;
      draw().then((svg) => {
        figure = place(fitFigure(svg, fileName));
        shown(true);
      }, (error) => {
        button.textContent = 'No fit: ' + error.message;
      }).finally(() => { button.disabled = false; });
    });
    return button;
  }

  // The dialogue's picture of the line it has just written goes with that line.
  function attachFit(svg) {
    const item = resultList.lastElementChild;
    if (item === null || item.querySelector('.fit-toggle') !== null) {
      return;
    }
    const number = resultList.children.length;
    const toggle = fitToggle('Show the fit of result line ' + number, 'result-' + number + '-fit.svg',
      () => Promise.resolve(svg), (figure) => item.appendChild(figure));
    item.querySelector('.result-actions').appendChild(toggle);
  }

  // The picture the program's --plot draws for the arguments, by a new instance of the module
  // given the files it reads; rejected with the program's own message when it draws none.
  function drawFit(args, files) {
    const errors = [];
    return velmoraInstance({
      preRun: [function (module) {
        module.FS.init(() => null, () => {}, (byte) => { if (byte !== null) errors.push(byte & 0xff); });
        for (const [path, bytes] of Object.entries(files)) {
          module.FS.writeFile(path, bytes);
        }
      }],
    }).then((module) => {
      try {
        module.callMain(args.concat(['--plot', '/fit.svg']));
      } catch (error) {
        if (!(error && error.name === 'ExitStatus')) {
          throw error;
        }
      }
      try {
        return module.FS.readFile('/fit.svg', { encoding: 'utf8' });
      } catch (error) {
        const said = new TextDecoder('utf-8').decode(Uint8Array.from(errors)).trim();
        throw new Error(said.replace(/^velmora-friction: /, '') || 'the picture was not drawn');
      }
    });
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

  function endOfRun(thisRun, status) {
    thisRun.ended = true;
    thisRun.module = null; // the instance and its memory go with the run
    thisRun.keys.clear();
    announce(true, 'The calculator has ended: the Start again button runs it anew.');
    statusElement.textContent = status === 0 ? '' : 'The calculator ended with status ' + status + '.';
    restartButton.hidden = false;
    restartButton.disabled = false;
  }

  function startDialogue() {
    if (run !== null && !run.ended) {
      return; // one run at a time
    }
    restartButton.hidden = true;
    restartButton.disabled = true;
    statusElement.textContent = '';
    buildScreen();
    const keys = keyQueue();
    const thisRun = { keys, module: null, ended: false };
    run = thisRun;
    // The program's standard error is the terminal's own writing on the screen (a fault's
    // message), taken a line at a time.
    const errorBytes = [];
    const writeErrors = () => {
      if (errorBytes.length > 0) {
        terminalWrite(new TextDecoder('utf-8').decode(Uint8Array.from(errorBytes.splice(0))));
      }
    };
    velmoraInstance({
      velmoraPage: pageFor(keys),
      preRun: [function (module) {
        module.FS.init(() => null, lineCollector(addResultLine), (byte) => {
          if (byte !== null) {
            errorBytes.push(byte & 0xff);
            if ((byte & 0xff) === 10) {
              writeErrors();
            }
          }
        });
      }],
      onExit(status) {
        if (screen.terminal === null) {
          restoreScreen(ROWS - 1);
        }
        writeErrors();
        endOfRun(thisRun, status);
      },
    }).then((module) => {
      if (thisRun.ended) {
        return;
      }
      thisRun.module = module;
      module.callMain([]);
    }).catch((error) => {
      if (error && error.name === 'ExitStatus') {
        return; // the end that onExit reported
      }
      thisRun.ended = true;
      statusElement.textContent = 'The calculator could not start: ' + error;
      restartButton.hidden = false;
      restartButton.disabled = false;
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

  restartButton.addEventListener('click', () => {
    startDialogue();
    focusKeys();
  });

  // The fleet panel: the chosen table through the batch in the worker, its first rows as a
  // table and all of them as a file to download.
  const fleetFile = element('fleet-file');
  const fleetDrop = element('fleet-drop');
  const fleetStatus = element('fleet-status');
  const fleetProgress = element('fleet-progress');
  const fleetProgressBar = element('fleet-progress-bar');
  const fleetProgressText = element('fleet-progress-text');
  const fleetMessages = element('fleet-messages');
  const fleetColumns = element('fleet-columns');
  const fleetTableBox = element('fleet-table-box');
  const fleetTable = element('fleet-table');
  const fleetMore = element('fleet-more');
  const fleetDownload = element('fleet-download');
  const fleetExplanation = element('fleet-explanation');
  const fleetExplanationText = element('fleet-explanation-text');
  const fleetFits = element('fleet-fits');
  const fleetSeparator = element('fleet-separator');
  const fleetDecimalMark = element('fleet-decimal-mark');
  const fleetEncoding = element('fleet-encoding');
  let fleetWorker = null;
  let fleetChosen = null;
  let downloadUrl = null;

  // The batch's options for the choices made: what the batch would be told on its command line.
  function fleetOptions() {
    const options = [];
    if (fleetSeparator.value !== '') {
      options.push('--delimiter', fleetSeparator.value);
    }
    if (fleetDecimalMark.value !== '') {
      options.push('--decimal-' + fleetDecimalMark.value);
    }
    if (fleetEncoding.value !== '') {
      options.push('--encoding', fleetEncoding.value);
    }
    return options;
  }

  const STATUS_WORDS = {
    1: 'a vehicle is beyond the model\'s reach',
    2: 'a row is malformed',
    3: 'a row met a floating-point fault',
    4: 'out of memory',
  };

  function plural(count, one, more) {
    return count.toLocaleString('en') + ' ' + (count === 1 ? one : more);
  }

  function clearFleet() {
    ++tableToken;
    fleetTable.textContent = '';
    fleetTableBox.hidden = true;
    fleetColumns.hidden = true;
    fleetColumns.textContent = ''; // (the table's description, hidden or not)
    for (const image of fleetFits.querySelectorAll('img')) {
      URL.revokeObjectURL(image.src); // (the picture's link goes with it)
    }
    fleetFits.textContent = '';
    fleetFits.hidden = true;
    fleetMore.hidden = true;
    fleetMessages.hidden = true;
    fleetMessages.textContent = '';
    fleetDownload.hidden = true;
    fleetExplanation.hidden = true;
    fleetExplanation.open = false;
    fleetExplanationText.textContent = '';
    if (downloadUrl !== null) {
      URL.revokeObjectURL(downloadUrl);
      downloadUrl = null;
    }
  }

  function showMessages(lines, more) {
    fleetMessages.textContent = lines.join('\n') +
      (more > 0 ? '\n(' + plural(more, 'more message', 'more messages') + ')' : '');
    fleetMessages.hidden = lines.length === 0;
  }

  // How the file was read (the program's --explain), a line each, as the program wrote it: a
  // line that wraps goes on below its own text, past its indent, so that the columns' lines stay
  // apart on a phone too. A table that cannot be used opens the section, since why is the
  // first thing to know.
  function showExplanation(explanation) {
    const lines = explanation.error ?
      ['How the file is read could not be told: ' + explanation.error] : explanation.lines.slice();
    if (explanation.more > 0) {
      const indent = /^ */.exec(lines[lines.length - 1] || '')[0];
      lines.push(indent + '(' + plural(explanation.more, 'more line', 'more lines') + ')');
    }
    if (explanation.last !== null) {
      lines.push(explanation.last);
    }
    const text = document.createDocumentFragment();
    for (const line of lines) {
      const span = document.createElement('span');
      const hang = /^ */.exec(line)[0].length + 2;
      span.className = 'line';
      span.style.paddingLeft = hang + 'ch';
      span.style.textIndent = -hang + 'ch';
      span.textContent = line + '\n';
      text.appendChild(span);
    }
    fleetExplanationText.textContent = '';
    fleetExplanationText.appendChild(text);
    fleetExplanation.hidden = lines.length === 0;
    fleetExplanation.open = explanation.status !== 0;
  }

  // The table is laid out at once in fixed columns, each as wide as its longest text (in the
  // monospace font's ch, up to a limit, past which a cell wraps), and filled a hundred rows a
  // frame: a thousand rows never hold the page up.
  const TABLE_ROWS_PER_FRAME = 50;
  const WIDEST_COLUMN_CH = 64;
  let tableToken = 0;
  // The rows whose vehicle got as far as the search have a fit.
  const FITTED_STATUSES = ['ok', 'beyond-reach'];
  const FIT_COLUMN_CH = 6;

  // A row's fit is drawn from a table of the results' header and that row alone, both as the
  // batch wrote them (taken from the download, where the worker said they end), read again with
  // the same choices (the results are UTF-8 whatever the file was): the row is the one line
  // after the header's lines.
  async function drawRowFit(fleet, row) {
    const ends = fleet.recordEnds;
    const headerEnd = ends[fleet.headerRecords - 1];
    const rowRecord = fleet.headerRecords - 1 + row;
    const bytes = new Uint8Array(await new Blob([fleet.download.slice(0, headerEnd),
      fleet.download.slice(ends[rowRecord - 1], ends[rowRecord])]).arrayBuffer());
    const header = bytes.subarray(0, headerEnd);
    let lines = 1;
    for (let i = 0; i < header.length; ++i) {
      if (header[i] === 10 || (header[i] === 13 && header[i + 1] !== 10)) {
        ++lines;
      }
    }
    const options = [];
    for (let i = 0; i < fleet.options.length; ++i) {
      if (fleet.options[i] === '--encoding') {
        ++i; // and its value
      } else {
        options.push(fleet.options[i]);
      }
    }
    return drawFit(['--batch', '/row.csv', '--row', String(lines)].concat(options), { '/row.csv': bytes });
  }

  // The button of a row's fit, in the table's first column; the picture stands below the table.
  function rowFitCell(fleet, row, name) {
    const cell = document.createElement('td');
    cell.className = 'fit-cell';
    const toggle = fitToggle('Show the fit of row ' + row + ' of ' + name,
      name.replace(/\.(csv|txt|tsv)$/i, '') + '-row-' + row + '-fit.svg',
      () => drawRowFit(fleet, row), (figure) => {
        const heading = document.createElement('p');
        heading.textContent = 'The fit of row ' + row + ':';
        const holder = document.createElement('div');
        holder.className = 'row-fit';
        holder.append(heading, figure);
        fleetFits.appendChild(holder);
        fleetFits.hidden = false;
        return holder;
      });
    cell.appendChild(toggle);
    return cell;
  }

  // records: the shown cells of the header and the first rows, the file's first columns and then
  // the batch's own; gap: where the columns left out would be (-1 when none are).
  function showTable(records, fleet, name, gap) {
    const token = ++tableToken;
    const columns = records[0].length;
    const statusColumn = records[0].lastIndexOf('status');
    const group = document.createElement('colgroup');
    const fitCol = document.createElement('col');
    fitCol.style.width = 'calc(' + (FIT_COLUMN_CH + 8) + 'ch + 1.2rem + 1px)';
    group.appendChild(fitCol);
    let total = FIT_COLUMN_CH + 8;
    for (let column = 0; column < columns; ++column) {
      let widest = 1;
      for (const record of records) {
        widest = Math.max(widest, (record[column] || '').length);
      }
      widest = Math.min(widest, WIDEST_COLUMN_CH);
      total += widest;
      const col = document.createElement('col');
      col.style.width = 'calc(' + widest + 'ch + 1.2rem + 1px)';
      group.appendChild(col);
    }
    fleetTable.style.width = 'calc(' + total + 'ch + ' + (1.2 * (columns + 1)) + 'rem + ' + (columns + 1) + 'px)';
    fleetTable.appendChild(group);
    let next = 0;
    const fill = () => {
      if (token !== tableToken) {
        return; // another fleet's table has taken its place
      }
      const rows = document.createDocumentFragment();
      const end = Math.min(next + TABLE_ROWS_PER_FRAME, records.length);
      for (; next < end; ++next) {
        const rowElement = document.createElement('tr');
        if (next === 0) {
          const heading = document.createElement('th');
          heading.scope = 'col';
          heading.textContent = 'fit';
          rowElement.appendChild(heading);
        } else if (FITTED_STATUSES.includes(records[next][statusColumn])) {
          rowElement.appendChild(rowFitCell(fleet, next, name));
        } else {
          rowElement.appendChild(document.createElement('td'));
        }
        records[next].forEach((value, column) => {
          const cell = document.createElement(next === 0 ? 'th' : 'td');
          if (next === 0) {
            cell.scope = 'col';
          }
          if (column === gap) {
            cell.className = 'after-gap';
          }
          cell.textContent = value;
          rowElement.appendChild(cell);
        });
        rows.appendChild(rowElement);
      }
      fleetTable.appendChild(rows);
      if (next < records.length) {
        requestAnimationFrame(fill);
      }
    };
    fill();
  }

  function showFleetResults(name, result) {
    fleetProgress.hidden = true;
    showMessages(result.messages, result.moreMessages);
    if (result.download === null) {
      // The file failed as a whole (no class column, no CSV at all): its message says why.
      fleetStatus.textContent = name + ': no results (status ' + result.status + ').';
      return;
    }
    const tail = result.status === 0 ? '.' :
      ' (status ' + result.status + (STATUS_WORDS[result.status] ? ': ' + STATUS_WORDS[result.status] : '') + ').';
    fleetStatus.textContent = name + ': ' + plural(result.rows, 'vehicle', 'vehicles') + tail;
    const shownColumns = Math.min(result.columns, FLEET_TABLE_COLUMNS);
    const leftOut = result.columns - shownColumns;
    showTable(result.table, result, name, leftOut > 0 ? shownColumns : -1);
    fleetTableBox.hidden = false;
    if (leftOut > 0) {
      fleetColumns.textContent = plural(leftOut, 'column', 'columns') + ' of the file ' +
        (leftOut === 1 ? 'is' : 'are') + ' not shown here; the download has them all.';
      fleetColumns.hidden = false;
    }
    const shown = result.table.length - 1;
    if (result.rows > shown) {
      fleetMore.textContent = 'The table shows the first ' + plural(shown, 'row', 'rows') + ' of ' +
        result.rows.toLocaleString('en') + ': ' + plural(result.rows - shown, 'more is', 'more are') +
        ' in the download.';
      fleetMore.hidden = false;
    }
    downloadUrl = URL.createObjectURL(result.download);
    fleetDownload.href = downloadUrl;
    fleetDownload.download = name.replace(/\.(csv|txt|tsv)$/i, '') + '-friction.csv';
    fleetDownload.textContent = 'Download the results of ' + name + ' (CSV, ' + plural(result.rows, 'row', 'rows') + ')';
    fleetDownload.hidden = false;
  }

  function runFleet(file) {
    fleetChosen = file;
    if (fleetWorker !== null) {
      fleetWorker.terminate(); // a fleet still running gives way to the one chosen now
    }
    clearFleet();
    const name = file.name || 'fleet.csv';
    fleetStatus.textContent = 'Computing ' + name + ' ...';
    fleetProgress.hidden = false;
    fleetProgressBar.value = 0;
    fleetProgressText.textContent = '';
    const options = fleetOptions();
    const worker = new Worker('velmora-fleet-worker.js');
    fleetWorker = worker;
    const table = []; // the table's records as the worker sends them
    const finished = () => {
      worker.terminate();
      if (fleetWorker === worker) {
        fleetWorker = null;
      }
    };
    worker.onmessage = (event) => {
      if (fleetWorker !== worker) {
        return;
      }
      const message = event.data;
      if (message.kind === 'progress') {
        fleetProgressBar.value = message.fraction;
        fleetProgressText.textContent = plural(message.rows, 'row', 'rows') + ' done';
      } else if (message.kind === 'explanation') {
        showExplanation(message);
      } else if (message.kind === 'rows') {
        for (const record of message.rows) {
          table.push(record);
        }
      } else if (message.kind === 'done') {
        finished();
        message.table = table;
        message.options = options; // a row's fit is read with the same choices
        showFleetResults(name, message);
      } else {
        finished();
        fleetProgress.hidden = true;
        fleetStatus.textContent = name + ': the batch could not run: ' + message.error;
      }
    };
    worker.onerror = (event) => {
      event.preventDefault();
      finished();
      fleetProgress.hidden = true;
      fleetStatus.textContent = name + ': the batch could not run: ' + (event.message || 'the worker failed');
    };
    worker.postMessage({ file, name, options, tableRows: FLEET_TABLE_ROWS, tableColumns: FLEET_TABLE_COLUMNS,
                         messageLines: FLEET_MESSAGE_LINES, explanationLines: FLEET_EXPLANATION_LINES });
  }

  fleetFile.addEventListener('change', () => {
    if (fleetFile.files.length > 0) {
      runFleet(fleetFile.files[0]);
    }
  });
  // A choice changed after a file was chosen reads that file again with it.
  for (const choice of [fleetSeparator, fleetDecimalMark, fleetEncoding]) {
    choice.addEventListener('change', () => {
      if (fleetChosen !== null) {
        runFleet(fleetChosen);
      }
    });
  }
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

  screen.cursor = document.createElement('div');
  screen.cursor.className = 'cursor';
  screen.cursor.setAttribute('aria-hidden', 'true');
  gridElement.appendChild(screen.cursor);
  tick();
  showFocus();
  measureCells();
  window.addEventListener('resize', measureCells);
  if (window.location.protocol === 'file:') {
    // A page opened as a file may fetch nothing, not even its own module.
    buildScreen();
    const note = 'This page runs only when a web server serves it. In its folder, run\n' +
      '  python3 -m http.server 8000 --bind 127.0.0.1\n' +
      'and open http://127.0.0.1:8000/ in the browser.';
    restoreScreen(0);
    terminalWrite(note.replace(/\n/g, '\r\n') + '\r\n');
    statusElement.textContent = note;
    run = { ended: true };
  } else {
    startDialogue();
    focusKeys();
  }
})();
