// The fleet panel's worker: one fleet through the program's batch, away from the page's own
// thread, so that the page answers however long the batch takes. The batch reads the file the
// user chose where it lies (WORKERFS, by the file's own name, which its messages then give) and
// writes its csv results to standard output, which is collected here in blocks: counted as
// records while they come (the progress), the first rows kept for the page's table, all of
// them for the download. Before the batch, the program's --explain says how it reads the same
// file with the same choices: that text is the page's first message, since the batch may take
// a while and a table whose header cannot be used gives nothing else to go by.
'use strict';

importScripts('velmora.js', 'velmora-instance.js');

// The chosen file is read in parts of this size.
const FILE_PART_BYTES = 4 << 20;
// The progress is told at most this often.
const PROGRESS_INTERVAL_MS = 100;

// The batch's csv as it comes: its records counted (a line end outside quotes ends one: every
// quote in the batch's csv stands in a quoted cell), the bytes of the first ones kept apart.
function resultCollector(headRecords) {
  const blocks = [];
  let size = 0;
  let quoted = false;
  let pendingCr = false;
  let records = 0;
  let headEnd = -1;
  const endRecord = (end) => {
    ++records;
    if (records === headRecords) {
      headEnd = end;
    }
  };
  return {
    add(block) {
      blocks.push(block);
      let i = 0;
      if (pendingCr) {
        pendingCr = false;
        if (block.length > 0 && block[0] === 10) {
          endRecord(size + 1);
          i = 1;
        } else {
          endRecord(size);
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
            endRecord(size + at + 1);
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
          if (byte === 10) {
            endRecord(size + i + 1);
            continue;
          }
          endRecord(size + i);
        }
        if (byte === 34) {
          quoted = !quoted;
        } else if (!quoted) {
          if (byte === 10) {
            endRecord(size + i + 1);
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
        endRecord(size);
      }
    },
    get records() { return records; },
    get size() { return size; },
    blocks,
    // The bytes of the first headRecords records (all of them when there are fewer).
    head() {
      const end = headEnd < 0 ? size : headEnd;
      const bytes = new Uint8Array(end);
      let at = 0;
      for (const block of blocks) {
        if (at >= end) {
          break;
        }
        const part = block.subarray(0, Math.min(block.length, end - at));
        bytes.set(part, at);
        at += part.length;
      }
      return bytes;
    },
  };
}

// The separator of the batch's csv: the one its sep= line names, else the one between the
// batch's own columns at the end of its header.
const OWN_COLUMNS = /friction_a(.)friction_0\1friction_mph\1friction_t\1friction_exponent\1friction_line\1status\1message(?:\r\n|\n|\r|$)/u;

function csvSeparator(text) {
  const line = /^sep=(.)(\r\n|\n|\r)/u.exec(text);
  if (line !== null) {
    return { separator: line[1], from: line[0].length };
  }
  const own = OWN_COLUMNS.exec(text);
  return { separator: own !== null ? own[1] : ',', from: 0 };
}

// The fields of the batch's CSV text (RFC 4180: quoted fields, doubled quotes; CR LF, LF or CR).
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
    } else if (text.startsWith(separator, i)) {
      record.push(field);
      field = '';
      i += separator.length - 1;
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

// Where each record of the batch's csv ends in its bytes (after its line end): a line end outside
// quotes ends one, LF, CR LF or CR alone.
function recordEnds(bytes) {
  const ends = [];
  let quoted = false;
  for (let i = 0; i < bytes.length; ++i) {
    const byte = bytes[i];
    if (byte === 34) {
      quoted = !quoted;
    } else if (!quoted && (byte === 10 || (byte === 13 && bytes[i + 1] !== 10))) {
      ends.push(i + 1);
    }
  }
  if (ends.length === 0 || ends[ends.length - 1] !== bytes.length) {
    ends.push(bytes.length); // the last record, with no line end after it
  }
  return ends;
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

async function runFleet(request) {
  const { file, name } = request;
  // A sep= line and the header come before the first row.
  const output = resultCollector(request.tableRows + 2);
  const errors = [];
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
      m.FS.init(() => null, () => {}, (byte) => { if (byte !== null) errors.push(byte & 0xff); });
      // Standard output is a file in memory that keeps nothing: what the batch writes to it is
      // collected here. As a regular file it takes the batch's results in blocks of 64 KiB.
      m.FS.close(m.FS.getStream(1));
      const results = m.FS.open('/results.csv', 'w');
      if (results.fd !== 1) {
        throw new Error('standard output could not be the results');
      }
      results.stream_ops = Object.assign({}, results.stream_ops, {
        write(stream, buffer, offset, length) {
          output.add(new Uint8Array(buffer.buffer, buffer.byteOffset + offset, length).slice());
          progress(false);
          return length;
        },
      });
      mountFleet(m, file, (end) => { bytesRead = Math.max(bytesRead, end); });
    }],
    onExit(code) { status = code; },
  });
  callProgram(instance, [fileArgument(file), '--format', 'csv'].concat(request.options));
  output.finish();
  progress(true);

  const messageText = new TextDecoder('utf-8').decode(Uint8Array.from(errors))
    .replace(/\r\n/g, '\n').replace(/\n$/, '');
  const lines = messageText === '' ? [] : messageText.split('\n');
  const result = {
    kind: 'done',
    status,
    messages: lines.slice(0, request.messageLines).map(pageMessage),
    moreMessages: Math.max(lines.length - request.messageLines, 0),
    rows: 0,
    table: [],
    download: null,
  };
  // A file that fails as a whole (no class column, no CSV) gives no results at all.
  if (output.size > 0) {
    const bytes = output.head();
    const head = new TextDecoder('utf-8').decode(bytes);
    const dialect = csvSeparator(head);
    const records = parseCsv(head.slice(dialect.from), dialect.separator);
    result.table = records.slice(0, request.tableRows + 1);
    // The bytes of the table's rows as the batch wrote them, for the fit of each: a row's fit is
    // drawn from a table of the header (with its sep= line) and that row alone.
    result.head = bytes;
    result.recordEnds = recordEnds(bytes);
    result.headerRecords = dialect.from > 0 ? 2 : 1;
    result.rows = output.records - 1 - (dialect.from > 0 ? 1 : 0);
    result.download = new Blob(output.blocks, { type: 'text/csv' });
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
