// The fleet panel's worker (a module worker): one fleet through the program's batch, away from
// the page's own thread, so that the page answers however long the batch takes. The batch reads
// the file the user chose where it lies (a device of the module's file system that reads the
// file a few MiB at a time, by the file's own name, which its messages then give) and writes its
// csv results to standard output, another device, whose blocks are collected here: all of them
// for the download, and read once by the page's one record scanner (velmora-records.js) for
// their count (the progress) and, of the first rows, only the cells the page's table shows, sent
// to the page in batches (a header of 10^5 columns makes each row 10^5 cells, which no page can
// lay out). Its messages are kept as far as the page shows them. Before the batch, the program's
// --explain says how it reads the same file with the same choices: that text is the page's first
// message, since the batch may take a while and a table whose header cannot be used gives
// nothing else to go by.
import { velmoraInstance } from './velmora-instance.js';
import { csvRecords, cellText, SHOWN_CELL_BYTES } from './velmora-records.js';

// The chosen file is read in parts of this size.
const FILE_PART_BYTES = 4 << 20;
// The progress is told at most this often.
const PROGRESS_INTERVAL_MS = 100;
// The results go into the download's Blob in parts of about this size.
const DOWNLOAD_PART_BYTES = 16 << 20;
// The table's rows go to the page this many at a time.
const ROWS_PER_BATCH = 100;
// The devices of the module's file system: the chosen file's, and standard output's and
// error's (major numbers of their own, clear of the module's /dev/null, /dev/tty and the like).
const FLEET_DEVICE = 64;
const OUTPUT_DEVICE = 65;
const ERROR_DEVICE = 66;

// The batch's csv as it comes, in blocks: all of it for the download, in a Blob that takes the
// blocks a few MiB at a time, so that the worker never holds the whole csv (of a wide header, a
// thousand times the file).
function downloadCollector() {
  let download = new Blob([]);
  let parts = [];
  let partBytes = 0;
  return {
    add(block) {
      parts.push(block);
      partBytes += block.length;
      if (partBytes >= DOWNLOAD_PART_BYTES) {
        download = new Blob([download].concat(parts));
        parts = [];
        partBytes = 0;
      }
    },
    // All of the csv, byte for byte as the batch wrote it.
    download() {
      return new Blob([download].concat(parts), { type: 'text/csv' });
    },
  };
}

// The program's name leads each message; on the page the file's name is enough.
function pageMessage(line) {
  return line.replace(/^velmora-friction: /, '');
}

// The chosen file as /fleet/NAME: a device of the module's file system whose reads take the
// file a few MiB at a time (each read of a part of a file is a round trip to the browser, too slow
// for the batch's every block); onRead is told how far each read reached.
function mountFleet(m, file, onRead) {
  const reader = new FileReaderSync();
  let part = new Uint8Array(0);
  let partStart = 0;
  m.FS.registerDevice(m.FS.makedev(FLEET_DEVICE, 0), {
    read(stream, buffer, offset, length, position) {
      const end = Math.min(position + length, file.size);
      let done = 0;
      while (position + done < end) {
        const at = position + done;
        if (at < partStart || at >= partStart + part.length) {
          partStart = at;
          part = new Uint8Array(reader.readAsArrayBuffer(file.slice(at, Math.min(at + FILE_PART_BYTES, file.size))));
        }
        const count = Math.min(end - at, partStart + part.length - at);
        buffer.set(part.subarray(at - partStart, at - partStart + count), offset + done);
        done += count;
      }
      onRead(position + done);
      return done;
    },
  });
  m.FS.mkdir('/fleet');
  m.FS.mkdev('/fleet/' + file.name, 0o444, m.FS.makedev(FLEET_DEVICE, 0));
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

// A standard stream of the instance as a device that keeps nothing: what the program writes to
// it is handed to onBlock, a block at a time.
function streamTo(m, fd, major, onBlock) {
  const device = m.FS.makedev(major, 0);
  m.FS.registerDevice(device, {
    write(stream, buffer, offset, length) {
      onBlock(buffer.slice(offset, offset + length));
      return length;
    },
  });
  const path = '/dev/velmora-' + fd;
  m.FS.mkdev(path, 0o222, device);
  m.FS.close(m.FS.getStream(fd));
  const stream = m.FS.open(path, 1); // (O_WRONLY: a device is not truncated)
  if (stream.fd !== fd) {
    throw new Error(path + ' could not be stream ' + fd);
  }
}

async function runFleet(request) {
  const { file } = request;
  const output = downloadCollector();
  let batch = [];
  const flushRows = () => {
    if (batch.length > 0) {
      postMessage({ kind: 'rows', rows: batch });
      batch = [];
    }
  };
  // The header and the table's rows are shown.
  const records = csvRecords({
    shownColumns: request.tableColumns,
    shownRecords: request.tableRows + 1,
    onRecord(cells) {
      batch.push(cells);
      if (batch.length >= ROWS_PER_BATCH) {
        flushRows();
      }
    },
  });
  const messages = messageKeeper(request.messageLines);
  let status = null;
  let bytesRead = 0;
  let lastProgress = 0;
  const progress = (force) => {
    const now = performance.now();
    if (force || now - lastProgress >= PROGRESS_INTERVAL_MS) {
      lastProgress = now;
      postMessage({ kind: 'progress', rows: Math.max(records.records - records.headerRecords, 0),
                    fraction: file.size > 0 ? Math.min(bytesRead / file.size, 1) : 1 });
    }
  };
  const instance = await velmoraInstance({
    preRun: [function (m) {
      m.FS.init(() => null, () => {}, () => {});
      streamTo(m, 1, OUTPUT_DEVICE, (block) => {
        output.add(block);
        records.add(block);
        progress(false);
      });
      streamTo(m, 2, ERROR_DEVICE, (block) => messages.add(block));
      mountFleet(m, file, (end) => { bytesRead = Math.max(bytesRead, end); });
    }],
    onExit(code) { status = code; },
  });
  callProgram(instance, [fileArgument(file), '--format', 'csv'].concat(request.options));
  records.finish();
  flushRows();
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
  if (records.size > 0) {
    // Where the table's records end in the download, for the fit of each row: a row's fit is
    // drawn from a table of the header (with its sep= line) and that row alone.
    result.recordEnds = records.recordEnds;
    result.headerRecords = records.headerRecords;
    result.rows = records.records - records.headerRecords;
    result.columns = records.inputs;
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
