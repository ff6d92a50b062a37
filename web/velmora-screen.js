// The PC text screen that the module's console draws on: 25 row elements of 80 cells, a cell
// its character (in the screen's font) and its PC attribute, the underline cursor, the bell, the
// blinking, and the live region that speaks what changed.

export const COLUMNS = 80;
export const ROWS = 25;
// The colour display's 60 frames a second: a blinking character is shown for 16 frames and
// hidden for 16, the cursor shown for 8 and hidden for 8, every cell in step.
const FRAME_MS = 1000 / 60;
const BLINK_HALF_PERIOD_MS = 16 * FRAME_MS;
const CURSOR_HALF_PERIOD_MS = 8 * FRAME_MS;
// The attribute of what the terminal itself writes once the program has given the screen back
// (a fault's message): its own colours, light grey on black.
const TERMINAL_ATTRIBUTE = 7;

const element = (id) => document.getElementById(id);
export const screenElement = element('screen');
export const gridElement = element('screen-grid');
export const keysElement = element('screen-keys');
const announcer = element('announcer');
const reducedMotion = window.matchMedia('(prefers-reduced-motion: reduce)');

// The rows are drawn once a frame at most, however many updates come (a long paste).
export const screen = {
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

export function buildScreen() {
  // The page's first screen may be drawn already, as the module draws it (the site's build
  // writes the dialogue's first screen into the page, so that it shows before the module has
  // come): its rows are taken as they are, and the module's drawing of the same screen changes
  // nothing.
  const drawn = screen.rows.length === 0 ? Array.from(gridElement.querySelectorAll(':scope > .row')) : [];
  if (adoptScreen(drawn)) {
    return;
  }
  for (const row of screen.rows.concat(drawn)) {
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

// The cells of rows drawn in the page (drawRow's markup), the cursor at its place; false when
// they are not a whole screen of it, which is then drawn anew.
function adoptScreen(rows) {
  if (rows.length !== ROWS) {
    return false;
  }
  const cells = [];
  for (const [row, rowElement] of rows.entries()) {
    for (const span of rowElement.children) {
      const classes = /^f(\d+) b(\d)( blink)?$/.exec(span.className);
      if (span.tagName !== 'SPAN' || classes === null) {
        return false;
      }
      const attribute = Number(classes[1]) | (Number(classes[2]) << 4) | (classes[3] ? 0x80 : 0);
      for (const text of span.textContent) {
        cells.push({ text, attribute });
      }
    }
    if (cells.length !== (row + 1) * COLUMNS) {
      return false;
    }
  }
  screen.rows = rows;
  screen.cells = cells;
  screen.terminal = null;
  screen.unannounced.clear();
  screen.unannouncedCells = 0;
  placeCursor(Number(screen.cursor.dataset.column) || 0, Number(screen.cursor.dataset.row) || 0);
  return true;
}

export function eraseScreen(attribute) {
  screen.cells = [];
  for (let i = 0; i < COLUMNS * ROWS; ++i) {
    screen.cells.push({ text: ' ', attribute });
  }
  for (let row = 0; row < ROWS; ++row) {
    markRow(row, COLUMNS);
  }
}

export function markRow(row, cells) {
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
export function measureCells() {
  cellHeight = parseFloat(getComputedStyle(gridElement).fontSize);
  placeCursor(screen.cursorColumn, screen.cursorRow);
}

// Cells are 9 x 16 pixels at the screen's font size of 16 px, so a cell is 9/16 em wide and
// 1 em high; the underline cursor is the cell's two bottom scan lines, 14 and 15.
export function placeCursor(column, row) {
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

export function ringBell() {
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
export function announce(force, after) {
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

export function terminalWrite(text) {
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

export function restoreScreen(rowBelowUse) {
  screen.terminal = { column: 0, row: Math.min(rowBelowUse, ROWS - 1) };
  if (rowBelowUse >= ROWS) {
    terminalLineFeed();
  }
  placeCursor(0, screen.terminal.row);
}

// Blinking: one clock for every blinking cell and the cursor, so that all are in step; with
// reduced motion asked for, nothing blinks and everything stays shown.
function tick() {
  const now = performance.now();
  const still = reducedMotion.matches;
  screenElement.classList.toggle('blink-off', !still && Math.floor(now / BLINK_HALF_PERIOD_MS) % 2 === 1);
  screenElement.classList.toggle('cursor-off', !still && Math.floor(now / CURSOR_HALF_PERIOD_MS) % 2 === 1);
  setTimeout(tick, CURSOR_HALF_PERIOD_MS - (now % CURSOR_HALF_PERIOD_MS) + 1);
}

// The cursor on the screen and the blinking's clock; the cells follow with the first run.
// (The cursor of a first screen drawn in the page is taken as it is.)
export function startScreen() {
  screen.cursor = gridElement.querySelector(':scope > .cursor');
  if (screen.cursor === null) {
    screen.cursor = document.createElement('div');
    screen.cursor.className = 'cursor';
    screen.cursor.setAttribute('aria-hidden', 'true');
    gridElement.appendChild(screen.cursor);
  }
  tick();
}
