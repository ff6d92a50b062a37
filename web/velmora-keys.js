// Keys as the program reads them: what a key event or a run of typed text becomes, as the bytes
// of a PC's keyboard. Nothing here touches the page, so that node's tests load it as it is.

// Keys that give no character: 0 and the PC's scan code, from the program's own table.
import { SCAN_CODES } from './velmora-tables.js';

export { SCAN_CODES };

// Keys that give a control byte of their own.
export const CONTROL_BYTES = { Enter: 13, Backspace: 8, Escape: 27 };
// Ctrl with these letters stays the browser's: copying and pasting.
const BROWSER_CONTROL_LETTERS = new Set(['c', 'v']);

// Text as keys, each character its code page 437 byte (keyByte: the program's own table, -1 for
// a character the PC has no byte for, which is left out) and each line end Enter, as a terminal
// types what is pasted into it.
export function textBytes(text, keyByte) {
  const bytes = [];
  const normalised = text.replace(/\r\n?/g, '\n');
  for (const character of normalised) {
    if (character === '\n') {
      bytes.push(13);
      continue;
    }
    const byte = keyByte(character.codePointAt(0));
    if (byte >= 0) {
      bytes.push(byte);
    }
  }
  return bytes;
}

// What changed in the keys' element from what was typed before to what it holds now: a
// Backspace for each character taken back past what both share, then the new text as keys.
export function typedBytes(before, now, keysOf) {
  let common = 0;
  while (common < before.length && common < now.length && before[common] === now[common]) {
    ++common;
  }
  const bytes = [];
  for (let i = Array.from(before.slice(common)).length; i > 0; --i) {
    bytes.push(8);
  }
  return bytes.concat(keysOf(now.slice(common)));
}

// The letter of a key with Ctrl, by the character it gives or, on a layout of another script,
// by its place on the keyboard.
export function controlLetter(event) {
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
export function keyAction(event) {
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
