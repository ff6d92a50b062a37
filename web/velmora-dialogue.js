// A run of the dialogue: a new instance of the module drawing on the screen and reading the
// keys typed there, its standard output the result lines, its standard error the terminal's
// own writing; only one runs at a time, and Start again runs it anew once it has ended.
import { COLUMNS, ROWS, screen, screenElement, gridElement, keysElement, buildScreen, eraseScreen, markRow,
         placeCursor, ringBell, announce, terminalWrite, restoreScreen } from './velmora-screen.js';
import { keyAction, textBytes, typedBytes } from './velmora-keys.js';
import { lineCollector } from './velmora-lines.js';
import { addResultLine, attachFit } from './velmora-results.js';
import { velmoraInstance } from './velmora-instance.js';

// Keys handed to the dialogue in one go before the page takes its turn (a long paste).
const KEYS_PER_TURN = 256;

const element = (id) => document.getElementById(id);
const hintElement = element('screen-hint');
const statusElement = element('status');
const restartButton = element('restart');
const coarsePointer = window.matchMedia('(pointer: coarse)');

let run = null;            // the dialogue's run now shown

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
    // Text typed before the module came, as keys by its table, where it was typed.
    expand(keysOf) {
      bytes = bytes.slice(head).flatMap((value) => (typeof value === 'string' ? keysOf(value) : [value]));
      head = 0;
    },
  };
}

function running() {
  return run !== null && run.module !== null && !run.ended;
}

// Keys typed on the first screen while the module is still coming wait in the run's queue.
function typeKeys(bytes) {
  if (run !== null && !run.ended && bytes.length > 0) {
    run.keys.push(bytes);
  }
}

// Text as keys, by the running program's own table of code page 437 (none when none runs).
function textKeys(text) {
  if (run !== null && !run.ended && run.module === null) {
    return text === '' ? [] : [text]; // for the module's table once it has come (keys.expand)
  }
  if (!running()) {
    return [];
  }
  return textBytes(text, (codePoint) => run.module._velmoraKeyByte(codePoint));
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
// correction) a Backspace. The element is emptied whenever no composition is going on. A paste
// lands there as the browser pastes (it is never cancelled: a page that takes a paste away
// breaks what a user or a password manager expects of a text field) and is typed from there,
// each line end Enter, what has no code page 437 byte left out.
let typedText = '';
function takeTyped(settled) {
  const value = keysElement.value;
  typeKeys(typedBytes(typedText, value, textKeys));
  typedText = value;
  if (settled) {
    keysElement.value = '';
    typedText = '';
  }
}
keysElement.addEventListener('input', (event) =>
  takeTyped(!event.isComposing || event.inputType === 'insertFromPaste'));
keysElement.addEventListener('compositionend', () => takeTyped(true));
// A paste event made by a script (an assistive tool's, a test's) pastes nothing by itself: its
// text is typed here instead.
keysElement.addEventListener('paste', (event) => {
  keysElement.classList.remove('under-pointer');
  if (!event.isTrusted && event.clipboardData) {
    typeKeys(textKeys(event.clipboardData.getData('text/plain')));
  }
});

// Focus: a click or tap on the screen types there (and opens a phone's keyboard), unless it
// selected text to copy; a right click where no text is selected puts the keys' element under
// the pointer, so that the context menu offers to paste into it (with text selected, it offers
// to copy that).
export function focusKeys() {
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
export function showFocus() {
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

function endOfRun(thisRun, status) {
  thisRun.ended = true;
  thisRun.module = null; // the instance and its memory go with the run
  thisRun.keys.clear();
  announce(true, 'The calculator has ended: the Start again button runs it anew.');
  statusElement.textContent = status === 0 ? '' : 'The calculator ended with status ' + status + '.';
  restartButton.hidden = false;
  restartButton.disabled = false;
}

export function startDialogue() {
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
    keys.expand((text) => textBytes(text, (codePoint) => module._velmoraKeyByte(codePoint)));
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
