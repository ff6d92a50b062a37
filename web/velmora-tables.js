// Made by cmake/page_tables.cpp from the program's own headers; web.tables checks it.
// Do not edit: rebuild and run velmora-page-tables.

// Keys that give no character: 0 and the PC's scan code, by the key's name in the browser.
export const SCAN_CODES = Object.freeze({
  ArrowUp: 72,
  ArrowDown: 80,
  ArrowLeft: 75,
  ArrowRight: 77,
  Home: 71,
  End: 79,
  PageUp: 73,
  PageDown: 81,
  Insert: 82,
  Delete: 83,
  F11: 133,
  F12: 134,
  F1: 59,
  F2: 60,
  F3: 61,
  F4: 62,
  F5: 63,
  F6: 64,
  F7: 65,
  F8: 66,
  F9: 67,
  F10: 68,
});

// The batch's own columns, in order, after the input's in its header and in each row.
export const RESULT_COLUMNS = Object.freeze(['friction_a', 'friction_0', 'friction_mph', 'friction_t', 'friction_exponent', 'friction_line', 'status', 'message']);
