// The fleet panel's worker: one fleet through the program's batch, away from the page's own
// thread, so that the page answers however long the batch takes. The batch reads the file the
// user chose where it lies (WORKERFS, by the file's own name, which its messages then give) and
// writes its csv results to standard output, which is collected here in blocks: counted as
// records while they come (the progress), all of them for the download, and of the first rows
// only the cells the page's table shows, sent to the page in batches (a header of 10^5 columns
// makes each row 10^5 cells, which no page can lay out). Its messages are kept as far as the
// page shows them. Before the batch, the program's --explain says how it reads the same file
// with the same choices: that text is the page's first message, since the batch may take a
// while and a table whose header cannot be used gives nothing else to go by.
'use strict';

importScripts('velmora.js', 'velmora-instance.js');

// The chosen file is read in parts of this size.
const FILE_PART_BYTES = 4 << 20;
// The progress is told at most this often.
const PROGRESS_INTERVAL_MS = 100;
// The results go into the download's Blob in parts of about this size.
const DOWNLOAD_PART_BYTES = 16 << 20;
// A cell of the table, or a message, is shown up to this many bytes (the download has it all).
const SHOWN_CELL_BYTES = 4096;
// The table's rows go to the page this many at a time.
const ROWS_PER_BATCH = 100;

// The batch's csv as it comes: its records counted (a line end outside quotes ends one: every
// quote in the batch's csv stands in a quoted cell). The results go to the download's Blob a few
// MiB at a time, so that the worker never holds the whole csv (of a wide header, a thousand
// times the file).
function resultCollector() {
  let download = new Blob([]);
  let parts = [];
  let partBytes = 0;
  let size = 0;
  let quoted = false;
  let pendingCr = false;
  let records = 0;
  return {
    add(block) {
      parts.push(block);
      partBytes += block.length;
      if (partBytes >= DOWNLOAD_PART_BYTES) {
        download = new Blob([download].concat(parts));
        parts = [];
        partBytes = 0;
      }
      let i = 0;
      if (pendingCr) {
        pendingCr = false;
        ++records;
        if (block.length > 0 && block[0] === 10) {
          i = 1;
        }
      }
      // Most blocks hold no quote: outside quoted cells the batch ends every record in one line
      // end (its table's), so their records end at each LF (LF, CR LF) or, with no LF, at each
      // CR, found by the library's search.
      if (!quoted && block.indexOf(34, i) < 0) {
        const end = block.indexOf(10, i) >= 0 ? 10 : 13;
        for (let at = block.indexOf(end, i); at >= 0; at = block.indexOf(end, at + 1)) {
          if (end === 13 && at === block.length - 1) {
            pendingCr = true;
          } else {
            ++records;
          }
        }
        if (end === 10 && block[block.length - 1] === 13) {
          pendingCr = true;
        }
        size += block.length;
        return;
      }
      for (; i < block.length; ++i) {
        const byte = block[i];
        if (pendingCr) {
          pendingCr = false;
          ++records;
          if (byte === 10) {
            continue;
          }
        }
        if (byte === 34) {
          quoted = !quoted;
        } else if (!quoted) {
          if (byte === 10) {
            ++records;
          } else if (byte === 13) {
            pendingCr = true;
          }
        }
      }
      size += block.length;
    },
    finish() {
      if (pendingCr) {
        pendingCr = false;
        ++records;
      }
    },
    get records() { return records; },
    get size() { return size; },
    // All of the csv, byte for byte as the batch wrote it.
    download() {
      return new Blob([download].concat(parts), { type: 'text/csv' });
    },
  };
}

// The batch's own columns, at the end of its header and of each of its rows.
const RESULT_COLUMNS = 8;

// The separator of the batch's csv: the one its sep= line names, else the one between the
// batch's own columns at the end of its header.
const OWN_COLUMNS = /friction_a(.)friction_0\1friction_mph\1friction_t\1friction_exponent\1friction_line\1status\1message(?:\r\n|\n|\r|$)/u;

// A cell's text as the page shows it: at most SHOWN_CELL_BYTES of it, the rest cut off at a
// character's start and marked.
function cellText(decoder, cell) {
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

const NO_BYTES = new Uint8Array(0);

// The records of the batch's csv (RFC 4180: quoted cells, doubled quotes; CR LF, LF or CR), read
// from their bytes as they come, each record's cells kept only where the page shows them: the
// first `shownColumns` of the input's and the batch's own at the end; a header of 10^5 columns
// is never a row of 10^5 strings. The header comes first: the number of its cells tells which
// cells of each row are the batch's. onRecord(cells, end) has each record's cells and the offset
// after its line end; after `limit` records the rest is not read.
function recordReader(separator, shownColumns, limit, onRecord) {
  const mark = new TextEncoder().encode(separator);
  const decoder = new TextDecoder('utf-8');
  let inputs = -1; // the input's columns, once the header is read
  let records = 0;
  let index = 0;
  let first = [];
  let last = [];
  let cell = new Uint8Array(256);
  let length = 0;
  let cut = false;
  let capture = true;
  let quoted = false;
  let closed = false; // a quote has just closed a quoted part: another is a quote of the cell
  let matched = 0; // bytes of a separator of several so far
  let pendingCr = false;
  let recordStart = true;
  let full = false;

  const captured = () => inputs < 0 || index < Math.min(shownColumns, inputs) || index >= inputs;
  const append = (byte) => {
    if (!capture || cut) {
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
    if (capture) {
      const kept = { bytes: length === 0 ? NO_BYTES : cell.slice(0, length), cut };
      if (index < (inputs < 0 ? shownColumns : inputs)) {
        first.push(kept);
      }
      if (inputs < 0 || index >= inputs) {
        last.push(kept);
        if (last.length > RESULT_COLUMNS) {
          last.shift();
        }
      }
    }
    ++index;
    length = 0;
    cut = false;
    capture = captured();
  };
  const endRecord = (end) => {
    endCell();
    if (inputs < 0) {
      inputs = Math.max(index - RESULT_COLUMNS, 0);
      first = first.slice(0, Math.min(shownColumns, inputs));
    }
    const cells = first.concat(last).map((kept) => cellText(decoder, kept));
    while (cells.length < first.length + RESULT_COLUMNS) {
      cells.push(''); // (a row shorter than its header: the batch pads every row)
    }
    ++records;
    onRecord(cells, end);
    index = 0;
    first = [];
    last = [];
    capture = captured();
    recordStart = true;
  };
  const flushMatched = () => {
    for (let k = 0; k < matched; ++k) {
      append(mark[k]);
    }
    matched = 0;
  };

  return {
    // block: the batch's bytes from offset on.
    add(block, offset) {
      for (let i = 0; i < block.length && !full; ++i) {
        const byte = block[i];
        if (pendingCr) {
          pendingCr = false;
          if (byte === 10) {
            onRecord(null, offset + i + 1); // the same record's end, after its LF
            continue;
          }
        }
        if (recordStart) {
          if (records >= limit) {
            full = true;
            return;
          }
          recordStart = false;
        }
        if (matched > 0 && !quoted && byte !== mark[matched]) {
          flushMatched();
        }
        if (quoted) {
          if (byte === 34) {
            quoted = false;
            closed = true;
          } else {
            append(byte);
          }
          continue;
        }
        if (byte === 34) {
          if (closed) {
            append(34);
          }
          quoted = true;
          closed = false;
          continue;
        }
        closed = false;
        if (byte === mark[matched]) {
          if (++matched === mark.length) {
            matched = 0;
            endCell();
          }
        } else if (byte === 10 || byte === 13) {
          endRecord(offset + i + 1);
          pendingCr = byte === 13;
        } else {
          append(byte);
        }
      }
    },
    // The end of the csv: a last record without a line end is a record too.
    finish(size) {
      if (!full && !recordStart && records < limit) {
        flushMatched();
        endRecord(size);
      }
    },
    get inputs() { return Math.max(inputs, 0); },
  };
}

// The table the page shows, read from the batch's csv as it comes: its sep= line and header
// first, whose end says its separator, then its first rows, each record's shown cells handed
// to onRows a batch at a time. recordEnds: where each record read ends in the csv's bytes (the
// sep= line is one), for the fit of a row.
function tableCollector(tableRows, shownColumns, onRows) {
  let start = []; // the csv's blocks until its header's end is known
  let startSize = 0;
  let lead = null; // the byte-order mark's length and whether a sep= line follows it
  let lineEnds = 0; // line ends outside quotes found so far
  let quoted = false;
  let headerEnd = -1;
  let reader = null;
  let sepLineRead = false;
  let size = 0;
  let batch = [];
  const recordEnds = [];
  const flush = () => {
    if (batch.length > 0) {
      onRows(batch);
      batch = [];
    }
  };

  const startBytes = () => {
    const bytes = new Uint8Array(startSize);
    let at = 0;
    for (const block of start) {
      bytes.set(block, at);
      at += block.length;
    }
    return bytes;
  };
  const readLead = (bytes) => {
    const bom = bytes[0] === 0xef && bytes[1] === 0xbb && bytes[2] === 0xbf ? 3 : 0;
    const text = new TextDecoder('utf-8').decode(bytes.subarray(bom, bom + 4));
    return { bom, sepLine: text.toLowerCase() === 'sep=' };
  };
  // Once the header's end is known (or the csv's), its separator, and the reader from the header on.
  const startReader = (bytes, end) => {
    let from = lead.bom;
    let separator = null;
    if (lead.sepLine) {
      const line = /^sep=(.)(\r\n|\n|\r)/iu.exec(new TextDecoder('utf-8').decode(bytes.subarray(lead.bom, lead.bom + 16)));
      if (line !== null) {
        separator = line[1];
        from += new TextEncoder().encode(line[0]).length;
        recordEnds.push(from);
        sepLineRead = true;
      }
    }
    if (separator === null) {
      const tail = new TextDecoder('utf-8').decode(bytes.subarray(Math.max(from, end - 256), end));
      const own = OWN_COLUMNS.exec(tail);
      separator = own !== null ? own[1] : ',';
    }
    reader = recordReader(separator, shownColumns, tableRows + 1, (cells, recordEnd) => {
      if (cells === null) {
        recordEnds[recordEnds.length - 1] = recordEnd;
        return;
      }
      recordEnds.push(recordEnd);
      batch.push(cells);
      if (batch.length >= ROWS_PER_BATCH) {
        flush();
      }
    });
    reader.add(bytes.subarray(from), from);
  };

  // The header ends at its line end outside quotes (the sep= line's is the first): true once
  // it is found.
  let pendingCr = false;
  const lineEnd = (end) => {
    if (++lineEnds === (lead.sepLine ? 2 : 1)) {
      headerEnd = end;
      return true;
    }
    return false;
  };
  const scan = (block, offset, from) => {
    for (let b = from; b < block.length; ++b) {
      const byte = block[b];
      if (pendingCr) {
        pendingCr = false;
        if (byte === 10) {
          if (lineEnd(offset + b + 1)) {
            return;
          }
          continue;
        }
        if (lineEnd(offset + b)) {
          return;
        }
      }
      if (byte === 34) {
        quoted = !quoted;
      } else if (!quoted) {
        if (byte === 10) {
          if (lineEnd(offset + b + 1)) {
            return;
          }
        } else if (byte === 13) {
          pendingCr = true;
        }
      }
    }
  };

  return {
    add(block) {
      const offset = size;
      size += block.length;
      if (reader !== null) {
        reader.add(block, offset);
        return;
      }
      start.push(block);
      startSize += block.length;
      if (lead === null) {
        if (startSize < 16) {
          return;
        }
        // (The first blocks, looked at now.)
        lead = readLead(startBytes());
        let base = 0;
        for (const part of start) {
          scan(part, base, Math.max(lead.bom - base, 0));
          base += part.length;
          if (headerEnd >= 0) {
            break;
          }
        }
      } else {
        scan(block, offset, 0);
      }
      if (headerEnd >= 0) {
        const bytes = startBytes();
        start = [];
        startReader(bytes, headerEnd);
      }
    },
    finish() {
      if (reader === null && startSize > 0) {
        const bytes = startBytes();
        start = [];
        if (lead === null) {
          lead = readLead(bytes);
        }
        startReader(bytes, headerEnd >= 0 ? headerEnd : bytes.length);
      }
      if (reader !== null) {
        reader.finish(size);
      }
      flush();
    },
    get inputs() { return reader === null ? 0 : reader.inputs; },
    // The records before the first row: the header, and a sep= line before it.
    get headerRecords() { return sepLineRead ? 2 : 1; },
    recordEnds,
  };
}

// The program's name leads each message; on the page the file's name is enough.
function pageMessage(line) {
  return line.replace(/^velmora-friction: /, '');
}

// The chosen file as /fleet/NAME, read in place, a few MiB at a time (each read of a part of a
// file is a round trip to the browser, too slow for the batch's every block); onRead is told
// how far each read reached.
function mountFleet(m, file, onRead) {
  const workerFs = m.FS.filesystems.WORKERFS;
  const reader = new FileReaderSync();
  let part = new Uint8Array(0);
  let partStart = 0;
  workerFs.stream_ops.read = function (stream, buffer, offset, length, position) {
    const end = Math.min(position + length, stream.node.size);
    let done = 0;
    while (position + done < end) {
      const at = position + done;
      if (at < partStart || at >= partStart + part.length) {
        partStart = at;
        part = new Uint8Array(reader.readAsArrayBuffer(
          stream.node.contents.slice(at, Math.min(at + FILE_PART_BYTES, stream.node.size))));
      }
      const count = Math.min(end - at, partStart + part.length - at);
      buffer.set(part.subarray(at - partStart, at - partStart + count), offset + done);
      done += count;
    }
    onRead(position + done);
    return done;
  };
  m.FS.mkdir('/fleet');
  m.FS.mount(workerFs, { files: [file] }, '/fleet');
  m.FS.chdir('/fleet');
}

// The file by its own name (a name of "-" would be standard input).
function fileArgument(file) {
  return '--batch=' + (file.name === '-' ? './-' : file.name);
}

// Runs the program in an instance made for this one run (its runtime ends with its main). The
// ExitStatus that its end unwinds with is no error: onExit has had the status.
function callProgram(instance, args) {
  try {
    instance.callMain(args);
  } catch (error) {
    if (!(error && error.name === 'ExitStatus')) {
      throw error;
    }
  }
}

// Text as the program writes it, a line at a time: the first `limit` lines kept, the rest
// counted, and the last one kept too (on a table that cannot be used it says why).
function lineKeeper(limit) {
  const decoder = new TextDecoder('utf-8');
  const text = (bytes) => decoder.decode(Uint8Array.from(
    bytes.length > 0 && bytes[bytes.length - 1] === 13 ? bytes.slice(0, -1) : bytes));
  const kept = [];
  let line = [];
  let count = 0;
  let last = null;
  const end = () => {
    if (count < limit) {
      kept.push(text(line));
    } else {
      last = line;
    }
    ++count;
    line = [];
  };
  return {
    add(byte) {
      if (byte === 10) {
        end();
      } else {
        line.push(byte);
      }
    },
    // The first lines, how many more came between them and the last, and the last.
    finish() {
      if (line.length > 0) {
        end();
      }
      if (last === null) {
        return { lines: kept, more: 0, last: null };
      }
      if (count === limit + 1) {
        return { lines: kept.concat([text(last)]), more: 0, last: null };
      }
      return { lines: kept, more: count - limit - 1, last: text(last) };
    },
  };
}

// How the program reads the file with the choices made (--explain), posted as its own message.
// A table that cannot be used ends its text with why (status 2); options the program refuses
// write nothing to standard output, and then their message is the text.
async function explainFleet(request) {
  const { file } = request;
  const output = lineKeeper(request.explanationLines);
  const errors = lineKeeper(request.explanationLines);
  let status = null;
  const instance = await velmoraInstance({
    preRun: [function (m) {
      m.FS.init(() => null, (byte) => { if (byte !== null) output.add(byte & 0xff); },
                (byte) => { if (byte !== null) errors.add(byte & 0xff); });
      mountFleet(m, file, () => {});
    }],
    onExit(code) { status = code; },
  });
  callProgram(instance, [fileArgument(file), '--explain'].concat(request.options));
  let text = output.finish();
  if (text.lines.length === 0) {
    text = errors.finish();
    text.lines = text.lines.map(pageMessage);
    text.last = text.last === null ? null : pageMessage(text.last);
  }
  postMessage(Object.assign({ kind: 'explanation', status }, text));
}

// Messages as the batch writes them, in blocks: the first `limit` lines kept (each up to
// SHOWN_CELL_BYTES), the rest counted; 10^6 malformed rows are 10^6 lines.
function messageKeeper(limit) {
  const decoder = new TextDecoder('utf-8');
  const kept = [];
  let line = [];
  let lineBytes = 0;
  let cut = false;
  let begun = false; // a line with no line end yet
  let count = 0;
  const part = (bytes) => {
    if (count >= limit || cut) {
      return;
    }
    if (lineBytes + bytes.length > SHOWN_CELL_BYTES) {
      bytes = bytes.subarray(0, SHOWN_CELL_BYTES - lineBytes);
      cut = true;
    }
    line.push(bytes.slice());
    lineBytes += bytes.length;
  };
  const end = () => {
    if (count < limit) {
      const bytes = new Uint8Array(lineBytes);
      let at = 0;
      for (const piece of line) {
        bytes.set(piece, at);
        at += piece.length;
      }
      const length = !cut && lineBytes > 0 && bytes[lineBytes - 1] === 13 ? lineBytes - 1 : lineBytes;
      kept.push(cellText(decoder, { bytes: bytes.subarray(0, length), cut }));
    }
    ++count;
    line = [];
    lineBytes = 0;
    cut = false;
    begun = false;
  };
  return {
    add(block) {
      let from = 0;
      for (let at = block.indexOf(10); at >= 0; at = block.indexOf(10, from)) {
        part(block.subarray(from, at));
        end();
        from = at + 1;
      }
      if (from < block.length) {
        part(block.subarray(from));
        begun = true;
      }
    },
    finish() {
      if (begun) {
        end();
      }
      return { lines: kept.map(pageMessage), more: Math.max(count - limit, 0) };
    },
  };
}

// A standard stream of the instance as a file in memory that keeps nothing: what the program
// writes to it is handed to onBlock (as a regular file, standard output takes the batch's results
// in blocks of 64 KiB).
function streamTo(m, fd, path, onBlock) {
  m.FS.close(m.FS.getStream(fd));
  const stream = m.FS.open(path, 'w');
  if (stream.fd !== fd) {
    throw new Error(path + ' could not be stream ' + fd);
  }
  stream.stream_ops = Object.assign({}, stream.stream_ops, {
    write(to, buffer, offset, length) {
      onBlock(new Uint8Array(buffer.buffer, buffer.byteOffset + offset, length).slice());
      return length;
    },
  });
}

async function runFleet(request) {
  const { file } = request;
  const output = resultCollector();
  const table = tableCollector(request.tableRows, request.tableColumns,
                               (rows) => postMessage({ kind: 'rows', rows }));
  const messages = messageKeeper(request.messageLines);
  let status = null;
  let bytesRead = 0;
  let lastProgress = 0;
  const progress = (force) => {
    const now = performance.now();
    if (force || now - lastProgress >= PROGRESS_INTERVAL_MS) {
      lastProgress = now;
      postMessage({ kind: 'progress', rows: Math.max(output.records - 1, 0),
                    fraction: file.size > 0 ? Math.min(bytesRead / file.size, 1) : 1 });
    }
  };
  const instance = await velmoraInstance({
    preRun: [function (m) {
      m.FS.init(() => null, () => {}, () => {});
      streamTo(m, 1, '/results.csv', (block) => {
        output.add(block);
        table.add(block);
        progress(false);
      });
      streamTo(m, 2, '/messages.txt', (block) => messages.add(block));
      mountFleet(m, file, (end) => { bytesRead = Math.max(bytesRead, end); });
    }],
    onExit(code) { status = code; },
  });
  callProgram(instance, [fileArgument(file), '--format', 'csv'].concat(request.options));
  output.finish();
  table.finish();
  progress(true);

  const said = messages.finish();
  const result = {
    kind: 'done',
    status,
    messages: said.lines,
    moreMessages: said.more,
    rows: 0,
    columns: 0,
    download: null,
  };
  // A file that fails as a whole (no class column, no CSV) gives no results at all.
  if (output.size > 0) {
    // Where the table's records end in the download, for the fit of each row: a row's fit is
    // drawn from a table of the header (with its sep= line) and that row alone.
    result.recordEnds = table.recordEnds;
    result.headerRecords = table.headerRecords;
    result.rows = output.records - table.headerRecords;
    result.columns = table.inputs;
    result.download = output.download();
  }
  postMessage(result);
}

// The explanation first: it reads no more than the header's rows, and tells at once how the
// file is read however long the batch then takes. Its own failure leaves the batch to run.
onmessage = (event) => {
  explainFleet(event.data)
    .catch((error) => postMessage({ kind: 'explanation', status: null, lines: [], more: 0, last: null,
                                    error: String(error) }))
    .then(() => runFleet(event.data))
    .catch((error) => postMessage({ kind: 'error', error: String(error) }));
};
