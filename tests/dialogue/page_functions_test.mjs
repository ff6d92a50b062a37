// The page's functions that touch no page, under node's own test runner (node --test): the
// modules loaded are the page's own files in web/, as the browser loads them.
import { test } from 'node:test';
import assert from 'node:assert/strict';

import { keyAction, textBytes, typedBytes } from '../../web/velmora-keys.js';
import { lineCollector } from '../../web/velmora-lines.js';
import { plural, batchOptions, statusTail, rowLine, rowFitArguments } from '../../web/velmora-fleet-rows.js';

// A keydown as the browser gives it: no modifier unless one is named.
function key(fields) {
  const state = fields.modifiers || {};
  return Object.assign({ key: '', code: '', keyCode: 0, isComposing: false, altKey: false, ctrlKey: false,
                         shiftKey: false, metaKey: false, getModifierState: (name) => Boolean(state[name]) },
                       fields);
}

// The program's own table of code page 437 for the few characters used here: ASCII as itself,
// é as 0x82, and nothing for the rest.
const keyByte = (codePoint) => (codePoint < 0x80 ? codePoint : codePoint === 0xe9 ? 0x82 : -1);

test('keys that give no character are the PC\'s bytes', () => {
  assert.deepEqual(keyAction(key({ key: 'Enter', code: 'Enter' })), [13]);
  assert.deepEqual(keyAction(key({ key: 'Backspace', code: 'Backspace' })), [8]);
  assert.deepEqual(keyAction(key({ key: 'Escape', code: 'Escape' })), [27]);
  assert.deepEqual(keyAction(key({ key: 'Tab', code: 'Tab' })), [9]);
  assert.deepEqual(keyAction(key({ key: 'Tab', code: 'Tab', shiftKey: true })), [0, 15]);
  assert.deepEqual(keyAction(key({ key: 'ArrowUp', code: 'ArrowUp' })), [0, 72]);
  assert.deepEqual(keyAction(key({ key: 'ArrowRight', code: 'ArrowRight' })), [0, 77]);
  assert.deepEqual(keyAction(key({ key: 'Delete', code: 'Delete' })), [0, 83]);
  assert.deepEqual(keyAction(key({ key: 'Insert', code: 'Insert' })), [0, 82]);
  assert.deepEqual(keyAction(key({ key: 'F1', code: 'F1' })), [0, 59]);
  assert.deepEqual(keyAction(key({ key: 'F12', code: 'F12' })), [0, 134]);
});

test('Ctrl with a letter is its control byte, by character or by place on the keyboard', () => {
  assert.deepEqual(keyAction(key({ key: 'a', code: 'KeyA', ctrlKey: true })), [1]);
  assert.deepEqual(keyAction(key({ key: 'Z', code: 'KeyZ', ctrlKey: true })), [26]);
  // A Russian layout: the key of F gives а.
  assert.deepEqual(keyAction(key({ key: 'а', code: 'KeyF', ctrlKey: true })), [6]);
  // A French layout: the key in Q's place gives a, and a it is.
  assert.deepEqual(keyAction(key({ key: 'a', code: 'KeyQ', ctrlKey: true })), [1]);
  assert.equal(keyAction(key({ key: '1', code: 'Digit1', ctrlKey: true })), null);
});

test('keys the browser keeps are not the program\'s', () => {
  assert.equal(keyAction(key({ key: 'c', code: 'KeyC', ctrlKey: true })), null);
  assert.equal(keyAction(key({ key: 'v', code: 'KeyV', ctrlKey: true })), null);
  assert.equal(keyAction(key({ key: 'A', code: 'KeyA', ctrlKey: true, shiftKey: true })), null);
  assert.equal(keyAction(key({ key: 'Insert', code: 'Insert', shiftKey: true })), null);
  assert.equal(keyAction(key({ key: 'x', code: 'KeyX', altKey: true })), null);
  assert.equal(keyAction(key({ key: 'Enter', code: 'Enter', metaKey: true })), null);
  assert.equal(keyAction(key({ key: 'a', code: 'KeyA' })), null); // a character comes as text
  assert.equal(keyAction(key({ key: 'Enter', code: 'Enter', isComposing: true })), null);
  assert.equal(keyAction(key({ key: 'Process', code: 'KeyA', keyCode: 229 })), null);
  // AltGr, which a browser may report as Ctrl+Alt, types a character.
  assert.equal(keyAction(key({ key: '@', code: 'KeyQ', ctrlKey: true, altKey: true,
                               modifiers: { AltGraph: true } })), null);
});

test('Alt+Shift+Q leaves the screen', () => {
  assert.equal(keyAction(key({ key: 'Q', code: 'KeyQ', altKey: true, shiftKey: true })), 'leave');
  assert.equal(keyAction(key({ key: 'Q', code: 'KeyQ', altKey: true, shiftKey: true, ctrlKey: true })), null);
});

test('text is its code page 437 bytes, each line end Enter', () => {
  assert.deepEqual(textBytes('a1', keyByte), [97, 49]);
  assert.deepEqual(textBytes('x\r\ny\rz\n', keyByte), [120, 13, 121, 13, 122, 13]);
  assert.deepEqual(textBytes('café', keyByte), [99, 97, 102, 0x82]);
  // A character the PC has none for is left out, one beyond the BMP too (asked once, whole).
  const asked = [];
  assert.deepEqual(textBytes('a€😀b', (codePoint) => { asked.push(codePoint); return keyByte(codePoint); }), [97, 98]);
  assert.deepEqual(asked, [97, 0x20ac, 0x1f600, 98]);
});

test('what is typed is new characters, and a Backspace for each one taken back', () => {
  const keys = (text) => textBytes(text, keyByte);
  assert.deepEqual(typedBytes('', '12', keys), [49, 50]);
  assert.deepEqual(typedBytes('12', '123', keys), [51]);
  assert.deepEqual(typedBytes('abc', 'abd', keys), [8, 100]);
  assert.deepEqual(typedBytes('abc', 'a', keys), [8, 8]);
  assert.deepEqual(typedBytes('a😀', 'ab', keys), [8, 98]); // one character, two UTF-16 units
  assert.deepEqual(typedBytes('ab', 'ab', keys), []);
});

test('the program\'s output is collected a line at a time, without its CR LF', () => {
  const lines = [];
  const collect = lineCollector((line) => lines.push(line));
  for (const byte of Buffer.from('695N/m/s 0 1mph 3.07N/m/s 1.8\r\nsecond\nthird\r')) {
    collect(byte);
  }
  collect(null); // no byte: nothing
  assert.deepEqual(lines, ['695N/m/s 0 1mph 3.07N/m/s 1.8', 'second']);
  collect(13);
  collect(10);
  assert.deepEqual(lines.slice(2), ['third\r']); // only the CR just before the LF goes
  collect(10);
  assert.equal(lines[3], '');
  collect(0x182); // a byte as the module hands it, wider than 8 bits
  collect(10);
  assert.equal(lines[4], '\x82');
});

test('the fleet\'s choices are the batch\'s options', () => {
  assert.deepEqual(batchOptions('', '', ''), []);
  assert.deepEqual(batchOptions('semicolon', 'comma', 'windows-1252'),
                   ['--delimiter', 'semicolon', '--decimal-comma', '--encoding', 'windows-1252']);
  assert.deepEqual(batchOptions('', 'point', ''), ['--decimal-point']);
});

test('a fleet\'s status and counts in words', () => {
  assert.equal(statusTail(0), '.');
  assert.equal(statusTail(2), ' (status 2: a row is malformed).');
  assert.equal(statusTail(4), ' (status 4: out of memory).');
  assert.equal(statusTail(9), ' (status 9).');
  assert.equal(plural(1, 'row', 'rows'), '1 row');
  assert.equal(plural(0, 'row', 'rows'), '0 rows');
  assert.equal(plural(12345, 'row', 'rows'), '12,345 rows');
});

test('a row\'s fit is drawn from the line after the header, read as UTF-8', () => {
  const bytes = (text) => Uint8Array.from(Buffer.from(text, 'latin1'));
  assert.equal(rowLine(bytes('class,weight\r\n')), 2);
  assert.equal(rowLine(bytes('class,weight\n')), 2);
  assert.equal(rowLine(bytes('class,weight\r')), 2);
  assert.equal(rowLine(bytes('class,"weight\r\n(t)"\r\n')), 3);
  assert.equal(rowLine(bytes('class,"a\rb\nc"\n')), 4);
  assert.deepEqual(rowFitArguments('/row.csv', bytes('class;weight\r\n'),
                                   ['--delimiter', 'semicolon', '--encoding', 'utf-16le', '--decimal-comma']),
                   ['--batch', '/row.csv', '--row', '2', '--delimiter', 'semicolon', '--decimal-comma']);
  assert.deepEqual(rowFitArguments('/r.csv', bytes('class\n'), []), ['--batch', '/r.csv', '--row', '2']);
});
