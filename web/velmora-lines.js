// The program's output as the page reads it: the bytes its standard output writes, collected line
// by line, the result lines kept across reloads, and what the picture of a fit says. Nothing
// here touches the page, so that node's tests load it as it is.

// A collector of the bytes the program writes (null: no byte), calling onLine with each line
// without its CR LF, each byte a character of its own value.
export function lineCollector(onLine) {
  let bytes = [];
  const collector = (byte) => {
    if (byte === null) {
      return;
    }
    const value = byte & 0xff;
    if (value === 10) {
      if (bytes.length > 0 && bytes[bytes.length - 1] === 13) {
        bytes.pop();
      }
      onLine(String.fromCharCode.apply(null, bytes));
      bytes = [];
    } else {
      bytes.push(value);
    }
  };
  return collector;
}

// The result lines kept across reloads of the page (in its localStorage): the last
// KEPT_RESULTS, each with the picture of its fit (some 10 kB) or null, newest last.
export const KEPT_RESULTS = 100;

// The kept results from what was stored (null when nothing was): whatever is not a list of
// results, from another version of the page or damaged, is none.
export function keptResults(stored) {
  let parsed = null;
  try {
    parsed = JSON.parse(stored);
  } catch (error) {
    return [];
  }
  if (!Array.isArray(parsed)) {
    return [];
  }
  return parsed.filter((result) => result !== null && typeof result === 'object' && typeof result.line === 'string')
    .map((result) => ({ line: result.line, fit: typeof result.fit === 'string' ? result.fit : null }))
    .slice(-KEPT_RESULTS);
}

export function keptResultsText(results) {
  return JSON.stringify(results.slice(-KEPT_RESULTS).map((result) => ({ line: result.line, fit: result.fit })));
}

// What is kept when the storage is full: the oldest result's picture goes first, then, when no
// result has one left, the oldest result; null once nothing is left to drop.
export function withoutOldest(results) {
  const pictured = results.findIndex((result) => result.fit !== null);
  if (pictured >= 0) {
    return results.map((result, index) => (index === pictured ? { line: result.line, fit: null } : result));
  }
  return results.length > 0 ? results.slice(1) : null;
}

// The texts of the program's picture of a fit (its --plot SVG), in the order it draws them: its
// title, its description, and each text element's words (a superscript's among them).
const ENTITIES = { amp: '&', lt: '<', gt: '>', quot: '"', apos: '\'' };
function svgText(markup) {
  return markup.replace(/<[^>]*>/g, '').replace(/&(#x[0-9a-fA-F]+|#[0-9]+|[a-z]+);/g, (whole, name) => {
    if (name[0] === '#') {
      return String.fromCodePoint(name[1] === 'x' ? parseInt(name.slice(2), 16) : parseInt(name.slice(1), 10));
    }
    return ENTITIES[name] !== undefined ? ENTITIES[name] : whole;
  });
}

// What the picture says, for a reader of the page: its title and description, its heading and
// the line of the model's values under it (the picture's first two texts), and its table of
// four speeds (the caption, the heading row and a row for each speed; null in a picture without
// one), each cell as the picture writes it.
export const SPEED_TABLE_CAPTION = 'Both at four speeds';
const SPEED_TABLE_COLUMNS = 4;
const SPEED_TABLE_ROWS = 4;
export function fitSummary(svg) {
  const found = { title: '', desc: '' };
  const texts = [];
  for (const match of svg.matchAll(/<(title|desc|text)\b[^>]*>([\s\S]*?)<\/\1>/g)) {
    if (match[1] === 'text') {
      texts.push(svgText(match[2]));
    } else {
      found[match[1]] = svgText(match[2]);
    }
  }
  let table = null;
  const at = texts.indexOf(SPEED_TABLE_CAPTION);
  if (at >= 0 && texts.length >= at + 1 + SPEED_TABLE_COLUMNS * (SPEED_TABLE_ROWS + 1)) {
    const cells = texts.slice(at + 1, at + 1 + SPEED_TABLE_COLUMNS * (SPEED_TABLE_ROWS + 1));
    const rows = [];
    for (let row = 0; row <= SPEED_TABLE_ROWS; ++row) {
      rows.push(cells.slice(row * SPEED_TABLE_COLUMNS, (row + 1) * SPEED_TABLE_COLUMNS));
    }
    table = { caption: SPEED_TABLE_CAPTION, header: rows[0], rows: rows.slice(1) };
  }
  return { title: found.title, desc: found.desc, heading: texts[0] || '', values: texts[1] || '', table };
}

// The table of four speeds in words: a speed's row as "25 mph: R1 0.9396 kN, ..." (the first
// column's heading is its unit; the others' are the name, then the unit where there is one).
export function speedTableWords(table) {
  const rows = table.rows.map((row) => row.map((cell, column) => {
    const heading = table.header[column];
    if (column === 0) {
      return cell + ' ' + heading;
    }
    const space = heading.lastIndexOf(' ');
    return space < 0 ? heading + ' ' + cell : heading.slice(0, space) + ' ' + cell + ' ' + heading.slice(space + 1);
  }));
  return table.caption + ': ' + rows.map((cells) => cells[0] + ': ' + cells.slice(1).join(', ')).join('; ') + '.';
}

// The picture's text for a screen reader: its title, its description and its table of four
// speeds.
export function fitAltText(summary) {
  const text = summary.title + '. ' + summary.desc;
  return summary.table === null ? text : text + ' ' + speedTableWords(summary.table);
}
