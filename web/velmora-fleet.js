// The fleet panel: a table of vehicles from a CSV file through the batch in a worker
// (velmora-fleet-worker.js, which decodes its results into rows), its first rows as a table with
// each row's fit, and all of them as a file to download.
import { fitToggle, drawFit } from './velmora-fit.js';
import { plural, batchOptions, statusTail, failureText, batchErrorText, rowFitArguments } from './velmora-fleet-rows.js';
import { RESULT_COLUMNS } from './velmora-tables.js';

// Rows of the fleet's results shown on the page; the download holds them all.
const FLEET_TABLE_ROWS = 1000;
// The fleet's own columns shown on the page, its first ones, before the batch's eight (a
// header may have 10^5); the download holds them all.
const FLEET_TABLE_COLUMNS = 12;
// Messages of a fleet shown on the page, at most: as many as its rows, a message each.
const FLEET_MESSAGE_LINES = FLEET_TABLE_ROWS;
// Lines of how the fleet's file was read shown on the page, at most, besides the last (a
// header of 10^5 columns has a line for each).
const FLEET_EXPLANATION_LINES = 200;

const element = (id) => document.getElementById(id);
const fleetFile = element('fleet-file');
const fleetDrop = element('fleet-drop');
const fleetStatus = element('fleet-status');
const fleetProgress = element('fleet-progress');
const fleetProgressBar = element('fleet-progress-bar');
const fleetProgressText = element('fleet-progress-text');
const fleetMessages = element('fleet-messages');
const fleetColumns = element('fleet-columns');
const fleetTableBox = element('fleet-table-box');
const fleetTable = element('fleet-table');
const fleetMore = element('fleet-more');
const fleetDownload = element('fleet-download');
const fleetExplanation = element('fleet-explanation');
const fleetExplanationText = element('fleet-explanation-text');
const fleetFits = element('fleet-fits');
const fleetSeparator = element('fleet-separator');
const fleetDecimalMark = element('fleet-decimal-mark');
const fleetEncoding = element('fleet-encoding');
let fleetWorker = null;
let fleetChosen = null;
let downloadUrl = null;

// The batch's options for the choices made: what the batch would be told on its command line.
function fleetOptions() {
  return batchOptions(fleetSeparator.value, fleetDecimalMark.value, fleetEncoding.value);
}

function clearFleet() {
  ++tableToken;
  fleetTable.textContent = '';
  fleetTableBox.hidden = true;
  fleetColumns.hidden = true;
  fleetColumns.textContent = ''; // (the table's description, hidden or not)
  for (const image of fleetFits.querySelectorAll('img')) {
    URL.revokeObjectURL(image.src); // (the picture's link goes with it)
  }
  fleetFits.textContent = '';
  fleetFits.hidden = true;
  fleetMore.hidden = true;
  fleetMessages.hidden = true;
  fleetMessages.textContent = '';
  fleetDownload.hidden = true;
  fleetExplanation.hidden = true;
  fleetExplanation.open = false;
  fleetExplanationText.textContent = '';
  if (downloadUrl !== null) {
    URL.revokeObjectURL(downloadUrl);
    downloadUrl = null;
  }
}

function showMessages(lines, more) {
  fleetMessages.textContent = lines.join('\n') +
    (more > 0 ? '\n(' + plural(more, 'more message', 'more messages') + ')' : '');
  fleetMessages.hidden = lines.length === 0;
}

// How the file was read (the program's --explain), a line each, as the program wrote it: a
// line that wraps goes on below its own text, past its indent, so that the columns' lines stay
// apart on a phone too. A table that cannot be used opens the section, since why is the
// first thing to know.
function showExplanation(explanation) {
  const lines = explanation.error ?
    ['How the file is read could not be told: ' + explanation.error] : explanation.lines.slice();
  if (explanation.more > 0) {
    const indent = /^ */.exec(lines[lines.length - 1] || '')[0];
    lines.push(indent + '(' + plural(explanation.more, 'more line', 'more lines') + ')');
  }
  if (explanation.last !== null) {
    lines.push(explanation.last);
  }
  const text = document.createDocumentFragment();
  for (const line of lines) {
    const span = document.createElement('span');
    const hang = /^ */.exec(line)[0].length + 2;
    span.className = 'line';
    span.style.paddingLeft = hang + 'ch';
    span.style.textIndent = -hang + 'ch';
    span.textContent = line + '\n';
    text.appendChild(span);
  }
  fleetExplanationText.textContent = '';
  fleetExplanationText.appendChild(text);
  fleetExplanation.hidden = lines.length === 0;
  fleetExplanation.open = explanation.status !== 0;
}

// The table is laid out at once in fixed columns, each as wide as its longest text (in the
// monospace font's ch, up to a limit, past which a cell wraps), and filled a hundred rows a
// frame: a thousand rows never hold the page up.
const TABLE_ROWS_PER_FRAME = 50;
const WIDEST_COLUMN_CH = 64;
let tableToken = 0;
// The rows whose vehicle got as far as the search have a fit.
const FITTED_STATUSES = ['ok', 'beyond-reach'];
const FIT_COLUMN_CH = 6;

// A row's fit is drawn from a table of the results' header and that row alone, both as the
// batch wrote them (taken from the download, where the worker said they end), read again with
// the same choices (the results are UTF-8 whatever the file was): the row is the one line
// after the header's lines.
async function drawRowFit(fleet, row) {
  const ends = fleet.recordEnds;
  const headerEnd = ends[fleet.headerRecords - 1];
  const rowRecord = fleet.headerRecords - 1 + row;
  const bytes = new Uint8Array(await new Blob([fleet.download.slice(0, headerEnd),
    fleet.download.slice(ends[rowRecord - 1], ends[rowRecord])]).arrayBuffer());
  return drawFit(rowFitArguments('/row.csv', bytes.subarray(0, headerEnd), fleet.options), { '/row.csv': bytes });
}

// The button of a row's fit, in the table's first column; the picture stands below the table.
function rowFitCell(fleet, row, name) {
  const cell = document.createElement('td');
  cell.className = 'fit-cell';
  const toggle = fitToggle('row ' + row + ' of ' + name,
    name.replace(/\.(csv|txt|tsv)$/i, '') + '-row-' + row + '-fit.svg',
    () => drawRowFit(fleet, row), (figure) => {
      const heading = document.createElement('p');
      heading.textContent = 'The fit of row ' + row + ':';
      const holder = document.createElement('div');
      holder.className = 'row-fit';
      holder.append(heading, figure);
      fleetFits.appendChild(holder);
      fleetFits.hidden = false;
      return holder;
    });
  cell.appendChild(toggle);
  return cell;
}

// records: the shown cells of the header and the first rows, the file's first columns and then
// the batch's own; gap: where the columns left out would be (-1 when none are).
function showTable(records, fleet, name, gap) {
  const token = ++tableToken;
  const columns = records[0].length;
  const statusColumn = records[0].lastIndexOf('status');
  const firstResult = columns - RESULT_COLUMNS.length; // (the batch's own columns after the file's)
  const group = document.createElement('colgroup');
  const fitCol = document.createElement('col');
  fitCol.style.width = 'calc(' + (FIT_COLUMN_CH + 8) + 'ch + 1.2rem + 1px)';
  group.appendChild(fitCol);
  let total = FIT_COLUMN_CH + 8;
  for (let column = 0; column < columns; ++column) {
    let widest = 1;
    for (const record of records) {
      widest = Math.max(widest, (record[column] || '').length);
    }
    widest = Math.min(widest, WIDEST_COLUMN_CH);
    total += widest;
    const col = document.createElement('col');
    col.style.width = 'calc(' + widest + 'ch + 1.2rem + 1px)';
    group.appendChild(col);
  }
  fleetTable.style.width = 'calc(' + total + 'ch + ' + (1.2 * (columns + 1)) + 'rem + ' + (columns + 1) + 'px)';
  fleetTable.appendChild(group);
  let next = 0;
  const fill = () => {
    if (token !== tableToken) {
      return; // another fleet's table has taken its place
    }
    const rows = document.createDocumentFragment();
    const end = Math.min(next + TABLE_ROWS_PER_FRAME, records.length);
    for (; next < end; ++next) {
      const rowElement = document.createElement('tr');
      if (next === 0) {
        rowElement.className = 'header';
        const heading = document.createElement('th');
        heading.scope = 'col';
        heading.textContent = 'fit';
        rowElement.appendChild(heading);
      } else if (FITTED_STATUSES.includes(records[next][statusColumn])) {
        rowElement.appendChild(rowFitCell(fleet, next, name));
      } else {
        rowElement.appendChild(document.createElement('td'));
      }
      records[next].forEach((value, column) => {
        const cell = document.createElement(next === 0 ? 'th' : 'td');
        if (next === 0) {
          cell.scope = 'col';
        } else {
          // On a phone each row is a card of its cells, each named by its column: the first
          // column (a name, as a rule), the batch's results, then the file's other columns.
          cell.dataset.label = records[0][column];
          cell.classList.add(column === 0 ? 'first' : column >= firstResult ? 'batch' : 'kept');
        }
        if (column === gap) {
          cell.classList.add('after-gap');
        }
        cell.textContent = value;
        rowElement.appendChild(cell);
      });
      rows.appendChild(rowElement);
    }
    fleetTable.appendChild(rows);
    if (next < records.length) {
      requestAnimationFrame(fill);
    }
  };
  fill();
}

function showFleetResults(name, result) {
  fleetProgress.hidden = true;
  showMessages(result.messages, result.moreMessages);
  if (result.download === null) {
    // The file failed as a whole (no class column, no CSV at all): its message says why.
    fleetStatus.textContent = failureText(name, result.status, result.messages);
    return;
  }
  const tail = statusTail(result.status);
  fleetStatus.textContent = name + ': ' + plural(result.rows, 'vehicle', 'vehicles') + tail;
  const shownColumns = Math.min(result.columns, FLEET_TABLE_COLUMNS);
  const leftOut = result.columns - shownColumns;
  showTable(result.table, result, name, leftOut > 0 ? shownColumns : -1);
  fleetTableBox.hidden = false;
  if (leftOut > 0) {
    fleetColumns.textContent = plural(leftOut, 'column', 'columns') + ' of the file ' +
      (leftOut === 1 ? 'is' : 'are') + ' not shown here; the download has them all.';
    fleetColumns.hidden = false;
  }
  const shown = result.table.length - 1;
  if (result.rows > shown) {
    fleetMore.textContent = 'The table shows the first ' + plural(shown, 'row', 'rows') + ' of ' +
      result.rows.toLocaleString('en') + ': ' + plural(result.rows - shown, 'more is', 'more are') +
      ' in the download.';
    fleetMore.hidden = false;
  }
  downloadUrl = URL.createObjectURL(result.download);
  fleetDownload.href = downloadUrl;
  fleetDownload.download = name.replace(/\.(csv|txt|tsv)$/i, '') + '-friction.csv';
  fleetDownload.textContent = 'Download the results of ' + name + ' (CSV, ' + plural(result.rows, 'row', 'rows') + ')';
  fleetDownload.hidden = false;
}

function runFleet(file) {
  fleetChosen = file;
  if (fleetWorker !== null) {
    fleetWorker.terminate(); // a fleet still running gives way to the one chosen now
  }
  clearFleet();
  const name = file.name || 'fleet.csv';
  fleetStatus.textContent = 'Computing ' + name + ' ...';
  fleetProgress.hidden = false;
  fleetProgressBar.value = 0;
  fleetProgressText.textContent = '';
  const options = fleetOptions();
  const worker = new Worker('velmora-fleet-worker.js', { type: 'module' });
  fleetWorker = worker;
  const table = []; // the table's records as the worker sends them
  const finished = () => {
    worker.terminate();
    if (fleetWorker === worker) {
      fleetWorker = null;
    }
  };
  worker.onmessage = (event) => {
    if (fleetWorker !== worker) {
      return;
    }
    const message = event.data;
    if (message.kind === 'progress') {
      fleetProgressBar.value = message.fraction;
      fleetProgressText.textContent = plural(message.rows, 'row', 'rows') + ' done';
    } else if (message.kind === 'explanation') {
      showExplanation(message);
    } else if (message.kind === 'rows') {
      for (const record of message.rows) {
        table.push(record);
      }
    } else if (message.kind === 'done') {
      finished();
      message.table = table;
      message.options = options; // a row's fit is read with the same choices
      showFleetResults(name, message);
    } else {
      finished();
      fleetProgress.hidden = true;
      fleetStatus.textContent = name + ': ' + batchErrorText(message.error);
    }
  };
  worker.onerror = (event) => {
    event.preventDefault();
    finished();
    fleetProgress.hidden = true;
    fleetStatus.textContent = name + ': ' + batchErrorText(event.message);
  };
  worker.postMessage({ file, name, options, tableRows: FLEET_TABLE_ROWS, tableColumns: FLEET_TABLE_COLUMNS,
                       messageLines: FLEET_MESSAGE_LINES, explanationLines: FLEET_EXPLANATION_LINES });
}

// A fleet chosen: run, or said in words why it cannot be. A page opened as a file, where a
// browser runs its modules at all, can start no worker: it says, as its screen does, to serve it.
const FILE_PAGE_NOTE = 'The fleet is computed only when a web server serves this page: in its folder, run ' +
  'python3 -m http.server 8000 --bind 127.0.0.1 and open http://127.0.0.1:8000/ in the browser.';
function chooseFleet(file) {
  if (window.location.protocol === 'file:') {
    fleetStatus.textContent = FILE_PAGE_NOTE;
    return;
  }
  try {
    runFleet(file);
  } catch (error) {
    fleetWorker = null;
    fleetProgress.hidden = true;
    fleetStatus.textContent = (file.name || 'fleet.csv') + ': ' + batchErrorText(String(error));
  }
}

fleetFile.addEventListener('change', () => {
  if (fleetFile.files.length > 0) {
    chooseFleet(fleetFile.files[0]);
  }
});
// A choice changed after a file was chosen reads that file again with it.
for (const choice of [fleetSeparator, fleetDecimalMark, fleetEncoding]) {
  choice.addEventListener('change', () => {
    if (fleetChosen !== null) {
      chooseFleet(fleetChosen);
    }
  });
}
fleetDrop.addEventListener('dragover', (event) => {
  event.preventDefault();
  fleetDrop.classList.add('over');
});
fleetDrop.addEventListener('dragleave', () => fleetDrop.classList.remove('over'));
fleetDrop.addEventListener('drop', (event) => {
  event.preventDefault();
  fleetDrop.classList.remove('over');
  if (event.dataTransfer.files.length > 0) {
    chooseFleet(event.dataTransfer.files[0]);
  }
});
// A file chosen before this module came (the page loads it once it has loaded) is read now.
if (fleetFile.files.length > 0) {
  chooseFleet(fleetFile.files[0]);
}
