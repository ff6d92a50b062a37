// The page's functions that touch no page, under node's own test runner (node --test): the
// modules loaded are the page's own files in web/, as the browser loads them.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';

import { keyAction, textBytes, typedBytes } from '../../web/velmora-keys.js';
import { lineCollector, KEPT_RESULTS, keptResults, keptResultsText, withoutOldest, fitSummary, speedTableWords,
         fitAltText } from '../../web/velmora-lines.js';
import { plural, batchOptions, statusTail, failureText, batchErrorText, rowLine,
         rowFitArguments } from '../../web/velmora-fleet-rows.js';
import { VEHICLE_CLASSES, PRESET_ANSWERS, vehicleClass, answerText, vehicleArguments,
         programMessages } from '../../web/velmora-vehicle.js';

// The program's own sources, whose questionnaires and menus the phone's form asks as they do.
const source = (path) => readFileSync(new URL('../../' + path, import.meta.url), 'utf8');

// A keydown as the browser gives it: no modifier unless one is named.
function key(fields) {
  const state = fields.modifiers || {};
  return Object.assign({ key: '', code: '', keyCode: 0, isComposing: false, altKey: false, ctrlKey: false,
                         shiftKey: false, metaKey: false, getModifierState: (name) => Boolean(state[name]) },
                       fields);
}

// The program's own table of code page 437 for the few characters used here: ASCII as itself,
// é as 0x82, and nothing for the rest.
const keyByte = (codePoint) => (codePoint < 0x80 ? codePoint : codePoint === 0xe9 ? 0x82 : -1);

test('keys that give no character are the PC\'s bytes', () => {
  assert.deepEqual(keyAction(key({ key: 'Enter', code: 'Enter' })), [13]);
  assert.deepEqual(keyAction(key({ key: 'Backspace', code: 'Backspace' })), [8]);
  assert.deepEqual(keyAction(key({ key: 'Escape', code: 'Escape' })), [27]);
  assert.deepEqual(keyAction(key({ key: 'Tab', code: 'Tab' })), [9]);
  assert.deepEqual(keyAction(key({ key: 'Tab', code: 'Tab', shiftKey: true })), [0, 15]);
  assert.deepEqual(keyAction(key({ key: 'ArrowUp', code: 'ArrowUp' })), [0, 72]);
  assert.deepEqual(keyAction(key({ key: 'ArrowRight', code: 'ArrowRight' })), [0, 77]);
  assert.deepEqual(keyAction(key({ key: 'Delete', code: 'Delete' })), [0, 83]);
  assert.deepEqual(keyAction(key({ key: 'Insert', code: 'Insert' })), [0, 82]);
  assert.deepEqual(keyAction(key({ key: 'F1', code: 'F1' })), [0, 59]);
  assert.deepEqual(keyAction(key({ key: 'F12', code: 'F12' })), [0, 134]);
});

test('Ctrl with a letter is its control byte, by character or by place on the keyboard', () => {
  assert.deepEqual(keyAction(key({ key: 'a', code: 'KeyA', ctrlKey: true })), [1]);
  assert.deepEqual(keyAction(key({ key: 'Z', code: 'KeyZ', ctrlKey: true })), [26]);
  // A Russian layout: the key of F gives а.
  assert.deepEqual(keyAction(key({ key: 'а', code: 'KeyF', ctrlKey: true })), [6]);
  // A French layout: the key in Q's place gives a, and a it is.
  assert.deepEqual(keyAction(key({ key: 'a', code: 'KeyQ', ctrlKey: true })), [1]);
  assert.equal(keyAction(key({ key: '1', code: 'Digit1', ctrlKey: true })), null);
});

test('keys the browser keeps are not the program\'s', () => {
  assert.equal(keyAction(key({ key: 'c', code: 'KeyC', ctrlKey: true })), null);
  assert.equal(keyAction(key({ key: 'v', code: 'KeyV', ctrlKey: true })), null);
  assert.equal(keyAction(key({ key: 'A', code: 'KeyA', ctrlKey: true, shiftKey: true })), null);
  assert.equal(keyAction(key({ key: 'Insert', code: 'Insert', shiftKey: true })), null);
  assert.equal(keyAction(key({ key: 'x', code: 'KeyX', altKey: true })), null);
  assert.equal(keyAction(key({ key: 'Enter', code: 'Enter', metaKey: true })), null);
  assert.equal(keyAction(key({ key: 'a', code: 'KeyA' })), null); // a character comes as text
  assert.equal(keyAction(key({ key: 'Enter', code: 'Enter', isComposing: true })), null);
  assert.equal(keyAction(key({ key: 'Process', code: 'KeyA', keyCode: 229 })), null);
  // AltGr, which a browser may report as Ctrl+Alt, types a character.
  assert.equal(keyAction(key({ key: '@', code: 'KeyQ', ctrlKey: true, altKey: true,
                               modifiers: { AltGraph: true } })), null);
});

test('Alt+Shift+Q leaves the screen', () => {
  assert.equal(keyAction(key({ key: 'Q', code: 'KeyQ', altKey: true, shiftKey: true })), 'leave');
  assert.equal(keyAction(key({ key: 'Q', code: 'KeyQ', altKey: true, shiftKey: true, ctrlKey: true })), null);
});

test('text is its code page 437 bytes, each line end Enter', () => {
  assert.deepEqual(textBytes('a1', keyByte), [97, 49]);
  assert.deepEqual(textBytes('x\r\ny\rz\n', keyByte), [120, 13, 121, 13, 122, 13]);
  assert.deepEqual(textBytes('café', keyByte), [99, 97, 102, 0x82]);
  // A character the PC has none for is left out, one beyond the BMP too (asked once, whole).
  const asked = [];
  assert.deepEqual(textBytes('a€😀b', (codePoint) => { asked.push(codePoint); return keyByte(codePoint); }), [97, 98]);
  assert.deepEqual(asked, [97, 0x20ac, 0x1f600, 98]);
});

test('what is typed is new characters, and a Backspace for each one taken back', () => {
  const keys = (text) => textBytes(text, keyByte);
  assert.deepEqual(typedBytes('', '12', keys), [49, 50]);
  assert.deepEqual(typedBytes('12', '123', keys), [51]);
  assert.deepEqual(typedBytes('abc', 'abd', keys), [8, 100]);
  assert.deepEqual(typedBytes('abc', 'a', keys), [8, 8]);
  assert.deepEqual(typedBytes('a😀', 'ab', keys), [8, 98]); // one character, two UTF-16 units
  assert.deepEqual(typedBytes('ab', 'ab', keys), []);
});

test('the program\'s output is collected a line at a time, without its CR LF', () => {
  const lines = [];
  const collect = lineCollector((line) => lines.push(line));
  for (const byte of Buffer.from('695N/m/s 0 1mph 3.07N/m/s 1.8\r\nsecond\nthird\r')) {
    collect(byte);
  }
  collect(null); // no byte: nothing
  assert.deepEqual(lines, ['695N/m/s 0 1mph 3.07N/m/s 1.8', 'second']);
  collect(13);
  collect(10);
  assert.deepEqual(lines.slice(2), ['third\r']); // only the CR just before the LF goes
  collect(10);
  assert.equal(lines[3], '');
  collect(0x182); // a byte as the module hands it, wider than 8 bits
  collect(10);
  assert.equal(lines[4], '\x82');
});

test('the fleet\'s choices are the batch\'s options', () => {
  assert.deepEqual(batchOptions('', '', ''), []);
  assert.deepEqual(batchOptions('semicolon', 'comma', 'windows-1252'),
                   ['--delimiter', 'semicolon', '--decimal-comma', '--encoding', 'windows-1252']);
  assert.deepEqual(batchOptions('', 'point', ''), ['--decimal-point']);
});

test('a fleet\'s status and counts in words', () => {
  assert.equal(statusTail(0), '.');
  assert.equal(statusTail(2), ' (status 2: a row is malformed).');
  assert.equal(statusTail(4), ' (status 4: out of memory).');
  assert.equal(statusTail(1), ' (status 1: a vehicle is beyond the model\'s reach).');
  // A status the batch does not give is said so, never a number alone.
  assert.equal(statusTail(9), ' (status 9: a status the batch does not give).');
  assert.equal(plural(1, 'row', 'rows'), '1 row');
  assert.equal(plural(0, 'row', 'rows'), '0 rows');
  assert.equal(plural(12345, 'row', 'rows'), '12,345 rows');
});

test('a row\'s fit is drawn from the line after the header, read as UTF-8', () => {
  const bytes = (text) => Uint8Array.from(Buffer.from(text, 'latin1'));
  assert.equal(rowLine(bytes('class,weight\r\n')), 2);
  assert.equal(rowLine(bytes('class,weight\n')), 2);
  assert.equal(rowLine(bytes('class,weight\r')), 2);
  assert.equal(rowLine(bytes('class,"weight\r\n(t)"\r\n')), 3);
  assert.equal(rowLine(bytes('class,"a\rb\nc"\n')), 4);
  assert.deepEqual(rowFitArguments('/row.csv', bytes('class;weight\r\n'),
                                   ['--delimiter', 'semicolon', '--encoding', 'utf-16le', '--decimal-comma']),
                   ['--batch', '/row.csv', '--row', '2', '--delimiter', 'semicolon', '--decimal-comma']);
  assert.deepEqual(rowFitArguments('/r.csv', bytes('class\n'), []), ['--batch', '/r.csv', '--row', '2']);
});

test('a fleet that fails as a whole says why in the program\'s words', () => {
  const table = [
    // status, messages, what the panel says
    [2, ['no class.csv:1: the header has no class column', 'second'],
     'no class.csv: no results (status 2: no class.csv:1: the header has no class column).'],
    [4, [], 'no class.csv: no results (status 4: out of memory).'],
    [7, [], 'no class.csv: no results (status 7: a status the batch does not give).'],
  ];
  for (const [status, messages, said] of table) {
    assert.equal(failureText('no class.csv', status, messages), said);
  }
});

test('a batch that could not run says why in words', () => {
  const table = [
    ['NotReadableError: The requested file could not be read.',
     'the file could not be read: The requested file could not be read.'],
    ['NotFoundError', 'the file could not be read: NotFoundError'],
    ['RuntimeError: memory access out of bounds', 'the batch could not run: RuntimeError: memory access out of bounds'],
    ['', 'the batch could not run: the worker failed'],
    [undefined, 'the batch could not run: the worker failed'],
  ];
  for (const [error, said] of table) {
    assert.equal(batchErrorText(error), said);
  }
});

// The questionnaires as the program writes them: each class's array of questions (its text,
// the hint after it, the field it stores), in the order kQuestionnaires indexes them by class.
function programQuestionnaires() {
  const text = source('src/dialogue/questionnaires.cpp');
  const constants = {};
  for (const match of text.matchAll(/constexpr char (k\w+Hint)\[\] = "([^"]*)";/g)) {
    constants[match[1]] = match[2];
  }
  const clean = (written) => written.replace(/\\n|\\r/g, '').trim();
  const fields = { axles: 'axles', frontalArea: 'area', dragCoefficient: 'drag', weight: 'weight', length: 'length' };
  const arrays = {};
  for (const match of text.matchAll(/constexpr std::array (k\w+) = \{([\s\S]*?)\n\};/g)) {
    arrays[match[1]] = Array.from(match[2].matchAll(/Question\{"((?:[^"\\]|\\.)*)",\s*(nullptr|k\w+),\s*&VehicleInputs::(\w+)\}/g),
      (question) => ({ text: clean(question[1]), hint: question[2] === 'nullptr' ? '' : clean(constants[question[2]]),
                       field: fields[question[3]] }));
  }
  const order = /kQuestionnaires = \{([^}]*)\}/.exec(text)[1].split(',').map((name) => name.trim()).filter(Boolean);
  return order.map((name) => arrays[name]);
}

// The menus' names: the class menu's (dialogue.cpp) and the high-speed menu's, "K = name".
function menuNames(path) {
  return Object.fromEntries(Array.from(source(path).matchAll(/consolePrint\("\\n\\r +([A-Z]) = ([^"\\]+)/g),
    (match) => [match[1], match[2]]));
}

test('the form asks each class the questions of its questionnaire, by the menus\' names', () => {
  const questionnaires = programQuestionnaires();
  // The classes in the program's order (VehicleClass): the command line's keys.
  assert.deepEqual(VEHICLE_CLASSES.map((entry) => entry.key), ['L', 'P', 'F', 'T', 'HL', 'HP']);
  assert.equal(questionnaires.length, VEHICLE_CLASSES.length);
  VEHICLE_CLASSES.forEach((entry, index) => {
    assert.deepEqual(entry.questions.map(({ text, hint, field }) => ({ text, hint, field })), questionnaires[index],
                     entry.key + ': the questions');
  });
  const menu = menuNames('src/dialogue/dialogue.cpp');
  const highSpeed = menuNames('src/dialogue/questionnaires.cpp');
  const names = VEHICLE_CLASSES.map((entry) => entry.menu);
  assert.deepEqual(names, [menu.L, menu.P, menu.F, menu.T, menu.H + ': ' + highSpeed.L, menu.H + ': ' + highSpeed.P]);
  // Each field's option and unit, as the command line reads it.
  const units = { axles: ['--axles', ''], area: ['--area', 'm²'], drag: ['--drag', ''], weight: ['--weight', 't'],
                  length: ['--length', 'm'] };
  for (const entry of VEHICLE_CLASSES) {
    for (const question of entry.questions) {
      assert.deepEqual([question.option, question.unit], units[question.field], entry.key + ' ' + question.field);
    }
  }
  assert.equal(vehicleClass('HP').menu, names[5]);
  assert.equal(vehicleClass('X'), null);
  assert.deepEqual(PRESET_ANSWERS, { axles: '4', drag: '1' });
});

test('an answer with a decimal comma is given with a point, anything else as typed', () => {
  const table = [
    ['52,5', '52.5'], [' 52,5 ', ' 52.5 '], [',5', '.5'], ['52.5', '52.5'], ['50', '50'],
    // Not one decimal mark: left for the program to read or refuse.
    ['1,000.5', '1,000.5'], ['1,0,0', '1,0,0'], ['5O', '5O'], ['', ''], ['52500kg', '52500kg'],
  ];
  for (const [typed, given] of table) {
    assert.equal(answerText(typed), given, JSON.stringify(typed));
  }
});

test('the answers are the command line\'s options for one vehicle', () => {
  const table = [
    ['F', { axles: '4', weight: '50' }, null, ['--class', 'F', '--axles', '4', '--weight', '50']],
    ['F', { axles: '4', weight: '52,5' }, '/fit.svg',
     ['--class', 'F', '--axles', '4', '--weight', '52.5', '--plot', '/fit.svg']],
    // An empty answer is not given (the program presets it or says the class needs it); an
    // answer for a field the class does not ask is not given either.
    ['P', { axles: ' ', weight: '', length: '25' }, null, ['--class', 'P']],
    ['L', { weight: '120', drag: '1.2', axles: '6', area: '10.5' }, null,
     ['--class', 'L', '--axles', '6', '--area', '10.5', '--drag', '1.2', '--weight', '120']],
    ['HP', { axles: '4', weight: '45', length: '26.4' }, null,
     ['--class', 'HP', '--axles', '4', '--weight', '45', '--length', '26.4']],
  ];
  for (const [key, answers, plot, args] of table) {
    assert.deepEqual(vehicleArguments(key, answers, plot), args);
  }
  assert.throws(() => vehicleArguments('Q', {}, null), /no class Q/);
});

test('the program\'s standard error in the page\'s words', () => {
  const table = [
    ['velmora-friction: --weight: "5O" is not a number\nTry \'velmora-friction --help\' for more information.\n',
     ['--weight: "5O" is not a number']],
    ['velmora-friction: warning: --weight: "5000" is above 1000 t\r\n', ['warning: --weight: "5000" is above 1000 t']],
    ['Floating point error: Overflow.\nAbnormal program termination\n',
     ['Floating point error: Overflow.', 'Abnormal program termination']],
    ['', []],
  ];
  for (const [text, messages] of table) {
    assert.deepEqual(programMessages(text), messages);
  }
});

test('the result lines are kept with their pictures, the newest ones when there are many', () => {
  const results = [{ line: 'one', fit: '<svg/>' }, { line: 'two', fit: null }];
  assert.deepEqual(keptResults(keptResultsText(results)), results);
  // Nothing stored, or what is no list of results, keeps none; damaged entries are left out.
  for (const stored of [null, '', '{', '{"line": "x"}', '42']) {
    assert.deepEqual(keptResults(stored), [], JSON.stringify(stored));
  }
  assert.deepEqual(keptResults('[{"line": "a", "fit": 3}, null, {"fit": "x"}, {"line": "b", "fit": "<svg/>"}]'),
                   [{ line: 'a', fit: null }, { line: 'b', fit: '<svg/>' }]);
  const many = Array.from({ length: KEPT_RESULTS + 5 }, (_, index) => ({ line: 'line ' + index, fit: null }));
  const kept = keptResults(keptResultsText(many));
  assert.equal(kept.length, KEPT_RESULTS);
  assert.deepEqual(kept[0], many[5]);
  assert.deepEqual(kept[kept.length - 1], many[many.length - 1]);
});

test('a full storage drops the oldest pictures, then the oldest lines', () => {
  let kept = [{ line: 'a', fit: 'A' }, { line: 'b', fit: null }, { line: 'c', fit: 'C' }];
  const steps = [];
  while (kept !== null) {
    steps.push(kept.map((result) => result.line + (result.fit === null ? '' : '+')).join(' '));
    kept = withoutOldest(kept);
  }
  assert.deepEqual(steps, ['a+ b c+', 'a b c+', 'a b c', 'b c', 'c', '']);
});

test('the picture of a fit says its title, description and table of four speeds', () => {
  const svg = source('doc/freight-fit.svg');
  const summary = fitSummary(svg);
  const title = /<title>([^<]*)<\/title>/.exec(svg)[1];
  const desc = /<desc>([^<]*)<\/desc>/.exec(svg)[1];
  assert.equal(summary.title, title);
  assert.equal(summary.desc, desc);
  assert.ok(title.startsWith(summary.heading + ':'), summary.heading);
  assert.match(summary.values, /^a = .*, t = .*, e = /);
  assert.equal(summary.table.caption, 'Both at four speeds');
  assert.deepEqual(summary.table.header, ['mph', 'R1 kN', 'R2 kN', 'R2\u2212R1']);
  // The four speeds are the quarters of the reference speed the description names.
  const reference = Number(/reference speed, ([0-9.]+) mph/.exec(desc)[1]);
  assert.deepEqual(summary.table.rows.map((row) => Number(row[0])), [1, 2, 3, 4].map((quarter) => quarter * reference / 4));
  for (const row of summary.table.rows) {
    assert.equal(row.length, 4);
    assert.match(row[3], /%$/);
    // Each row's cells, as the picture writes them, in the text for a screen reader.
    assert.ok(fitAltText(summary).includes(row[0] + ' mph: R1 ' + row[1] + ' kN, R2 ' + row[2] + ' kN, R2\u2212R1 ' + row[3]),
              row.join(' '));
  }
  assert.ok(fitAltText(summary).startsWith(title + '. ' + desc + ' Both at four speeds: '));
});

test('the text of a picture is its words, entities and superscripts read', () => {
  const cells = ['mph', 'R1 kN', 'R2 kN', 'R2&#x2212;R1', '25', '1', '&#8211;', '&#8211;', '50', '2', '3', '4%',
                 '75', '5', '6', '7%', '100', '8', '9', '10%'];
  const svg = '<svg><title>A &amp; B</title><desc>x &lt; y</desc>\n<text x="1" y="2" font-size="15">A &amp; B</text>\n' +
    '<text x="1" y="3">v<tspan dy="-4">e</tspan></text>\n<text x="1" y="4">Both at four speeds</text>\n' +
    cells.map((cell) => '<text x="1" y="5" text-anchor="end">' + cell + '</text>\n').join('') + '</svg>';
  const summary = fitSummary(svg);
  assert.deepEqual([summary.title, summary.desc, summary.heading, summary.values], ['A & B', 'x < y', 'A & B', 've']);
  assert.deepEqual(summary.table.header, ['mph', 'R1 kN', 'R2 kN', 'R2\u2212R1']);
  assert.deepEqual(summary.table.rows[0], ['25', '1', '\u2013', '\u2013']);
  assert.equal(speedTableWords(summary.table), 'Both at four speeds: 25 mph: R1 1 kN, R2 \u2013 kN, R2\u2212R1 \u2013; ' +
    '50 mph: R1 2 kN, R2 3 kN, R2\u2212R1 4%; 75 mph: R1 5 kN, R2 6 kN, R2\u2212R1 7%; 100 mph: R1 8 kN, R2 9 kN, R2\u2212R1 10%.');
  // A picture without the table (or with too little of it) has none, and its text says the rest.
  const bare = fitSummary(svg.slice(0, svg.indexOf('<text x="1" y="5"')));
  assert.equal(bare.table, null);
  assert.equal(fitAltText(bare), 'A & B. x < y');
});
