// The fleet panel's worker: one fleet through the program's batch, away from the page's own
// thread, so that the page answers however long the batch takes. The batch reads the file the
// user chose where it lies (WORKERFS, by the file's own name, which its messages then give) and
// writes its csv results to standard output, which is collected here in blocks: counted as
// records while they come (the progress), the first rows kept for the page's table, all of
// them for the download.
'use strict';

importScripts('velmora.js');

// A character device for the results: a block of bytes at a time, as the batch writes them.
const RESULTS_DEVICE_MAJOR = 64;
// The progress is told at most this often.
const PROGRESS_INTERVAL_MS = 100;

let compiledModule = null;

function compileModule() {
  if (compiledModule === null) {
    compiledModule = fetch('velmora.wasm', { credentials: 'same-origin' })
      .then((response) => {
        if (!response.ok) {
          throw new Error('velmora.wasm: ' + response.status);
        }
        return response.arrayBuffer();
      })
      .then((bytes) => WebAssembly.compile(bytes));
  }
  return compiledModule;
}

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
      for (let i = 0; i < block.length; ++i) {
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

// The program's name leads each message; on the page the file's name is enough.
function pageMessage(line) {
  return line.replace(/^velmora-friction: /, '');
}

async function runFleet(request) {
  const module = await compileModule();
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
  const instance = await createVelmora({
    instantiateWasm(imports, receive) {
      WebAssembly.instantiate(module, imports).then((made) => receive(made, module));
      return {};
    },
    locateFile: (file) => file,
    preRun: [function (m) {
      m.FS.init(() => null, () => {}, (byte) => { if (byte !== null) errors.push(byte & 0xff); });
      // Standard output is the results' device.
      const device = m.FS.makedev(RESULTS_DEVICE_MAJOR, 0);
      m.FS.registerDevice(device, {
        write(stream, buffer, offset, length) {
          output.add(new Uint8Array(buffer.buffer, buffer.byteOffset + offset, length).slice());
          progress(false);
          return length;
        },
      });
      m.FS.mkdev('/dev/results', device);
      m.FS.close(m.FS.getStream(1));
      const stream = m.FS.open('/dev/results', 'w');
      if (stream.fd !== 1) {
        throw new Error('standard output could not be the results');
      }
      // The chosen file, read in place; how far the batch has read is the progress bar's.
      const workerFs = m.FS.filesystems.WORKERFS;
      const read = workerFs.stream_ops.read;
      workerFs.stream_ops.read = function (stream, buffer, offset, length, position) {
        const got = read.call(this, stream, buffer, offset, length, position);
        bytesRead = Math.max(bytesRead, position + got);
        return got;
      };
      m.FS.mkdir('/fleet');
      m.FS.mount(workerFs, { files: [file] }, '/fleet');
      m.FS.chdir('/fleet');
    }],
    onExit(code) { status = code; },
  });
  // The file by its own name (a name of "-" would be standard input).
  const argument = file.name === '-' ? './-' : file.name;
  try {
    instance.callMain(['--batch=' + argument, '--format', 'csv'].concat(request.options));
  } catch (error) {
    if (!(error && error.name === 'ExitStatus')) {
      throw error;
    }
  }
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
    const head = new TextDecoder('utf-8').decode(output.head());
    const dialect = csvSeparator(head);
    const records = parseCsv(head.slice(dialect.from), dialect.separator);
    result.table = records.slice(0, request.tableRows + 1);
    result.rows = output.records - 1 - (dialect.from > 0 ? 1 : 0);
    result.download = new Blob(output.blocks, { type: 'text/csv' });
  }
  postMessage(result);
}

onmessage = (event) => {
  runFleet(event.data).catch((error) => postMessage({ kind: 'error', error: String(error) }));
};
