// The fleet's results as the page reads them back: the batch's options for the choices made,
// the words of its status, and the arguments that draw one row's fit. Nothing here touches the
// page, so that node's tests load it as it is.

export const STATUS_WORDS = {
  1: 'a vehicle is beyond the model\'s reach',
  2: 'a row is malformed',
  3: 'a row met a floating-point fault',
  4: 'out of memory',
};

export function plural(count, one, more) {
  return count.toLocaleString('en') + ' ' + (count === 1 ? one : more);
}

// The batch's options for the choices made ('' where the file decides): what the batch would
// be told on its command line.
export function batchOptions(separator, decimalMark, encoding) {
  const options = [];
  if (separator !== '') {
    options.push('--delimiter', separator);
  }
  if (decimalMark !== '') {
    options.push('--decimal-' + decimalMark);
  }
  if (encoding !== '') {
    options.push('--encoding', encoding);
  }
  return options;
}

// The words of a status the batch is not known to give.
const UNKNOWN_STATUS = 'a status the batch does not give';

// What follows a fleet's count of vehicles: its status, in words.
export function statusTail(status) {
  return status === 0 ? '.' : ' (status ' + status + ': ' + (STATUS_WORDS[status] || UNKNOWN_STATUS) + ').';
}

// What the panel says of a file that failed as a whole (no class column, no CSV at all): the
// program's own message (the first; the messages shown below have them all), or the words of
// its status when it wrote none.
export function failureText(name, status, messages) {
  const said = messages.length > 0 ? messages[0] : STATUS_WORDS[status] || UNKNOWN_STATUS;
  return name + ': no results (status ' + status + ': ' + said + ').';
}

// What the panel says when the batch could not run at all (error: the worker's words for what
// stopped it): a file the browser could not read (moved, changed or taken away since it was
// chosen) is said so.
export function batchErrorText(error) {
  const unread = /^(NotReadableError|NotFoundError)\b:?\s*(.*)$/.exec(error);
  if (unread !== null) {
    return 'the file could not be read: ' + (unread[2] || unread[1]);
  }
  return 'the batch could not run: ' + (error || 'the worker failed');
}

// The line on which the row after the results' header stands: one past the header's line ends
// (a quoted cell may hold some), each a CR LF, an LF or a lone CR.
export function rowLine(header) {
  let lines = 1;
  for (let i = 0; i < header.length; ++i) {
    if (header[i] === 10 || (header[i] === 13 && header[i + 1] !== 10)) {
      ++lines;
    }
  }
  return lines;
}

// The program's arguments that draw the fit of the one row of a table at path whose header is
// header (its bytes), read with the fleet's options but as UTF-8, the results' own encoding.
export function rowFitArguments(path, header, options) {
  const kept = [];
  for (let i = 0; i < options.length; ++i) {
    if (options[i] === '--encoding') {
      ++i; // and its value
    } else {
      kept.push(options[i]);
    }
  }
  return ['--batch', path, '--row', String(rowLine(header))].concat(kept);
}
