// The batch's csv as the fleet's worker reads it back, in one pass as its blocks come: the one
// record scanner of the page's side (RFC 4180: quoted cells, doubled quotes; CR LF, LF or CR).
// It counts every record (the progress, the rows of the download), and of the first ones (the
// header and the rows the page's table shows) it keeps where each ends and only the cells the
// table shows: the first `shownColumns` of the input's and the batch's own at the end. A header
// of 10^5 columns is never a row of 10^5 strings. Nothing here touches the page, so that node's
// tests load it as it is.
import { RESULT_COLUMNS } from './velmora-tables.js';

// A cell of the table is kept up to this many bytes, the rest cut off (the download has it all).
export const SHOWN_CELL_BYTES = 4096;

const QUOTE = 34;
const LF = 10;
const CR = 13;
const NO_BYTES = new Uint8Array(0);
// The lead of the csv looked at for a byte-order mark and a sep= line.
const LEAD_BYTES = 16;

// The separator between the batch's own columns at the end of its header's text (they are
// plain words: never quoted), or ',' when they are not found.
const OWN_COLUMNS = new RegExp(RESULT_COLUMNS[0] +
  RESULT_COLUMNS.slice(1).map((name, i) => (i === 0 ? '(.)' : '\\1') + name).join('') + '$', 'u');
export function headerSeparator(text) {
  const own = OWN_COLUMNS.exec(text.replace(/(\r\n|\n|\r)$/, ''));
  return own !== null ? own[1] : ',';
}

// A kept cell's text: at most SHOWN_CELL_BYTES of it, the rest cut off at a character's start
// and marked.
export function cellText(decoder, cell) {
  if (cell.bytes.length === 0) {
    return '';
  }
  if (!cell.cut) {
    return decoder.decode(cell.bytes);
  }
  const text = decoder.decode(cell.bytes, { stream: true }); // (a character cut off is left out)
  decoder.decode();
  return text + '\u2026';
}

// shownRecords: how many records from the header on have their cells kept, each handed to
// onRecord(cells) as it ends. The separator is the sep= line's, else the one the header's end
// shows (the header is looked at whole before its cells are split).
export function csvRecords({ shownColumns, shownRecords, onRecord }) {
  const decoder = new TextDecoder('utf-8');
  // 'lead': the first bytes, for a byte-order mark and a sep= line; 'header': until the
  // header's end is found; 'cells': records whose cells are kept; 'count': records only counted.
  let mode = 'lead';
  let pending = []; // the blocks of the lead and the header, kept until the header's end
  let pendingSize = 0;
  let size = 0;
  let mark = null; // the separator's bytes, once known
  let headerStart = 0;
  let headerRecords = 1;
  let inputs = -1; // the input's columns, once the header's cells are split
  let records = 0; // all ended, the sep= line and the header among them
  let shown = 0;
  const recordEnds = [];
  let lastEndKept = false; // the last record ended is one of recordEnds (its LF after a CR moves it)

  // The state of the scan within a record.
  let quoted = false;
  let closed = false; // a quote has just closed a quoted part: another is a quote of the cell
  let matched = 0; // bytes of a separator of several so far
  let pendingCr = false;
  let index = 0; // the cell's index within its record
  let first = [];
  let last = [];
  let cell = new Uint8Array(256);
  let length = 0;
  let cut = false;
  let capture = true;
  let inRecord = false;

  // The scan back at a record's start, to read the header again once its end is found.
  const restart = () => {
    quoted = false;
    closed = false;
    matched = 0;
    pendingCr = false;
    index = 0;
    length = 0;
    cut = false;
    inRecord = false;
    capture = true;
  };

  const captured = () => inputs < 0 || index < Math.min(shownColumns, inputs) || index >= inputs;
  const append = (byte) => {
    inRecord = true;
    if (mode !== 'cells' || !capture || cut) {
      return;
    }
    if (length === SHOWN_CELL_BYTES) {
      cut = true;
      return;
    }
    if (length === cell.length) {
      const wider = new Uint8Array(Math.min(cell.length * 2, SHOWN_CELL_BYTES));
      wider.set(cell);
      cell = wider;
    }
    cell[length++] = byte;
  };
  const endCell = () => {
    if (mode === 'cells' && capture) {
      const kept = { bytes: length === 0 ? NO_BYTES : cell.slice(0, length), cut };
      if (index < (inputs < 0 ? shownColumns : inputs)) {
        first.push(kept);
      }
      if (inputs < 0 || index >= inputs) {
        last.push(kept);
        if (last.length > RESULT_COLUMNS.length) {
          last.shift();
        }
      }
    }
    ++index;
    length = 0;
    cut = false;
    capture = captured();
  };
  const flushMatched = () => {
    for (let k = 0; k < matched; ++k) {
      append(mark[k]);
    }
    matched = 0;
  };
  const endRecord = (end) => {
    ++records;
    lastEndKept = false;
    if (mode === 'cells') {
      endCell();
      if (inputs < 0) {
        inputs = Math.max(index - RESULT_COLUMNS.length, 0);
        first = first.slice(0, Math.min(shownColumns, inputs));
      }
      const cells = first.concat(last).map((kept) => cellText(decoder, kept));
      while (cells.length < first.length + RESULT_COLUMNS.length) {
        cells.push(''); // (a row shorter than its header: the batch pads every row)
      }
      recordEnds.push(end);
      lastEndKept = true;
      onRecord(cells);
      if (++shown >= shownRecords) {
        mode = 'count';
      }
    }
    index = 0;
    first = [];
    last = [];
    capture = captured();
    inRecord = false;
  };

  // The bytes of block from `from` on, at offset in the csv. In the header's search it stops at
  // the header's end and returns true.
  const scan = (block, offset, from) => {
    for (let i = from; i < block.length; ++i) {
      const byte = block[i];
      if (pendingCr) {
        pendingCr = false;
        if (byte === LF) {
          if (lastEndKept) {
            recordEnds[recordEnds.length - 1] = offset + i + 1; // the same record's end, after its LF
          }
          continue;
        }
      }
      if (matched > 0 && !quoted && byte !== mark[matched]) {
        flushMatched();
      }
      if (quoted) {
        if (byte === QUOTE) {
          quoted = false;
          closed = true;
        } else {
          append(byte);
        }
        continue;
      }
      if (byte === QUOTE) {
        if (closed) {
          append(QUOTE);
        }
        quoted = true;
        closed = false;
        inRecord = true;
        continue;
      }
      closed = false;
      if (mark !== null && byte === mark[matched]) {
        inRecord = true;
        if (++matched === mark.length) {
          matched = 0;
          endCell();
        }
      } else if (byte === LF || byte === CR) {
        if (mode === 'header') {
          return offset + i + 1;
        }
        endRecord(offset + i + 1);
        pendingCr = byte === CR;
      } else {
        append(byte);
      }
    }
    return -1;
  };

  // Most blocks after the shown records hold no quote: outside quoted cells the batch ends every
  // record in one line end (its table's), so their records end at each LF (LF, CR LF) or, with
  // no LF, at each CR, found by the library's search.
  const count = (block) => {
    let i = 0;
    if (pendingCr) {
      pendingCr = false;
      if (block.length > 0 && block[0] === LF) {
        i = 1;
      }
    }
    const end = block.indexOf(LF, i) >= 0 ? LF : CR;
    for (let at = block.indexOf(end, i); at >= 0; at = block.indexOf(end, at + 1)) {
      ++records;
    }
    if (block.length > i) {
      inRecord = block[block.length - 1] !== end;
      if (block[block.length - 1] === CR) {
        if (end === LF) {
          ++records; // a CR LF cut between two blocks: its record ends here
        }
        pendingCr = true;
        inRecord = false;
      }
    }
  };

  const joined = () => {
    const bytes = new Uint8Array(pendingSize);
    let at = 0;
    for (const part of pending) {
      bytes.set(part, at);
      at += part.length;
    }
    pending = [];
    pendingSize = 0;
    return bytes;
  };
  // The lead's byte-order mark and sep= line, once LEAD_BYTES have come (or the whole csv).
  const readLead = (bytes) => {
    const bom = bytes[0] === 0xef && bytes[1] === 0xbb && bytes[2] === 0xbf ? 3 : 0;
    headerStart = bom;
    const sepLine = /^sep=(.)(\r\n|\n|\r)/iu.exec(decoder.decode(bytes.subarray(bom, bom + LEAD_BYTES)));
    if (sepLine !== null) {
      mark = new TextEncoder().encode(sepLine[1]);
      headerStart += new TextEncoder().encode(sepLine[0]).length;
      ++records;
      recordEnds.push(headerStart);
      headerRecords = 2;
    }
  };
  // The header's end found (or the csv's, at `end`): its separator, and its cells and what came
  // after them read again as records.
  const startCells = (bytes, end) => {
    if (mark === null) {
      mark = new TextEncoder().encode(headerSeparator(decoder.decode(bytes.subarray(headerStart, end))));
    }
    mode = 'cells';
    scan(bytes, 0, headerStart);
  };
  // The header looked for in what has come so far; the cells read once it is found.
  const seekHeader = () => {
    const bytes = joined();
    const end = scan(bytes, 0, headerStart);
    restart(); // (from the header's start again: now for its cells, or when more has come)
    if (end >= 0) {
      startCells(bytes, end);
    } else {
      pending = [bytes];
      pendingSize = bytes.length;
    }
  };

  return {
    add(block) {
      const offset = size;
      size += block.length;
      if (mode === 'count') {
        if (!quoted && block.indexOf(QUOTE) < 0) {
          count(block);
        } else {
          scan(block, offset, 0);
        }
        return;
      }
      if (mode === 'cells') {
        scan(block, offset, 0);
        return;
      }
      pending.push(block);
      pendingSize += block.length;
      if (mode === 'lead') {
        if (pendingSize < LEAD_BYTES) {
          return;
        }
        const bytes = joined();
        readLead(bytes);
        pending = [bytes];
        pendingSize = bytes.length;
        mode = 'header';
      }
      seekHeader();
    },
    // The end of the csv: a last record without a line end is a record too.
    finish() {
      if (mode === 'lead' || mode === 'header') {
        const bytes = joined();
        if (mode === 'lead') {
          readLead(bytes);
        }
        mode = 'header';
        const end = scan(bytes, 0, headerStart);
        restart();
        startCells(bytes, end >= 0 ? end : bytes.length);
      }
      if (inRecord) {
        if (matched > 0) {
          flushMatched();
        }
        endRecord(size);
      }
    },
    get records() { return records; },
    get size() { return size; },
    // The input's columns (the header's, less the batch's own).
    get inputs() { return Math.max(inputs, 0); },
    // The records before the first row: the header, and a sep= line before it.
    get headerRecords() { return headerRecords; },
    // Where each record kept ends in the csv's bytes (the sep= line's among them), for the fit
    // of a row.
    recordEnds,
  };
}
