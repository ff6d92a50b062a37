// The fleet worker's reading of the batch's csv (web/velmora-records.js): the records counted,
// the cells the table shows, where the shown records end, however the csv is cut into blocks.
import { test } from 'node:test';
import assert from 'node:assert/strict';

import { csvRecords, headerSeparator, SHOWN_CELL_BYTES } from '../../web/velmora-records.js';
import { RESULT_COLUMNS } from '../../web/velmora-tables.js';

const encoder = new TextEncoder();
const OWN = RESULT_COLUMNS.join(',');

// What the scanner makes of the text when it comes in blocks of `blockSize` bytes.
function read(text, { shownColumns = 12, shownRecords = 100, blockSize = 65536 } = {}) {
  const rows = [];
  const records = csvRecords({ shownColumns, shownRecords, onRecord: (cells) => rows.push(cells) });
  const bytes = typeof text === 'string' ? encoder.encode(text) : text;
  for (let at = 0; at < bytes.length; at += blockSize) {
    records.add(bytes.slice(at, at + blockSize));
  }
  records.finish();
  return { rows, records: records.records, inputs: records.inputs, headerRecords: records.headerRecords,
           recordEnds: records.recordEnds.slice(), size: records.size };
}

// A row of the batch's own cells after the inputs.
const own = (line, status = '0') => ['1', '2', '3', '4', '5', line, status, ''];

const CASES = [
  {
    name: 'LF ends',
    text: `name,mass,${OWN}\nA,10,1,2,3,4,5,L1,0,\nB,20,1,2,3,4,5,L2,0,\n`,
    rows: [['name', 'mass', ...RESULT_COLUMNS], ['A', '10', ...own('L1')], ['B', '20', ...own('L2')]],
    records: 3, inputs: 2, headerRecords: 1,
  },
  {
    name: 'CR LF ends: each record ends after its LF',
    text: `name,${OWN}\r\nA,1,2,3,4,5,L1,0,\r\n`,
    rows: [['name', ...RESULT_COLUMNS], ['A', ...own('L1')]],
    records: 2, inputs: 1, headerRecords: 1,
    recordEnds: [`name,${OWN}\r\n`.length, `name,${OWN}\r\nA,1,2,3,4,5,L1,0,\r\n`.length],
  },
  {
    name: 'lone CR ends',
    text: `name,${OWN}\rA,1,2,3,4,5,L1,0,\rB,1,2,3,4,5,L2,0,\r`,
    rows: [['name', ...RESULT_COLUMNS], ['A', ...own('L1')], ['B', ...own('L2')]],
    records: 3, inputs: 1, headerRecords: 1,
  },
  {
    name: 'quoted cells hold separators, line ends and doubled quotes',
    text: `name,${OWN}\n"a,""b""\nc",1,2,3,4,5,L1,0,\n`,
    rows: [['name', ...RESULT_COLUMNS], ['a,"b"\nc', ...own('L1')]],
    records: 2, inputs: 1, headerRecords: 1,
  },
  {
    name: 'the separator from the header\'s end: semicolons, a comma in a cell',
    text: `name;mass;${RESULT_COLUMNS.join(';')}\nA,x;1;1;2;3;4;5;L1;2;too heavy\n`,
    rows: [['name', 'mass', ...RESULT_COLUMNS], ['A,x', '1', ...own('L1', '2').slice(0, 7), 'too heavy']],
    records: 2, inputs: 2, headerRecords: 1,
  },
  {
    name: 'a sep= line names the separator and is a record of its own',
    text: `\ufeffsep=\t\nname\t${RESULT_COLUMNS.join('\t')}\nA\t1\t2\t3\t4\t5\tL1\t0\t\n`,
    rows: [['name', ...RESULT_COLUMNS], ['A', ...own('L1')]],
    records: 3, inputs: 1, headerRecords: 2,
    recordEnds: [3 + 6, 3 + 6 + `name\t${RESULT_COLUMNS.join('\t')}\n`.length,
                 3 + 6 + `name\t${RESULT_COLUMNS.join('\t')}\nA\t1\t2\t3\t4\t5\tL1\t0\t\n`.length],
  },
  {
    name: 'a last record without its line end',
    text: `name,${OWN}\nA,1,2,3,4,5,L1,0,`,
    rows: [['name', ...RESULT_COLUMNS], ['A', ...own('L1')]],
    records: 2, inputs: 1, headerRecords: 1,
  },
  {
    name: 'a header alone, without a line end',
    text: `name,${OWN}`,
    rows: [['name', ...RESULT_COLUMNS]],
    records: 1, inputs: 1, headerRecords: 1,
  },
  {
    name: 'nothing at all',
    text: '',
    rows: [],
    records: 0, inputs: 0, headerRecords: 1,
  },
];

for (const { name, text, rows, records, inputs, headerRecords, recordEnds } of CASES) {
  // Every cut of the csv into blocks gives the same reading as the csv in one block.
  for (const blockSize of [65536, 1, 2, 3, 7]) {
    test(`${name}, in blocks of ${blockSize}`, () => {
      const got = read(text, { blockSize });
      assert.deepEqual(got.rows, rows);
      assert.equal(got.records, records);
      assert.equal(got.inputs, inputs);
      assert.equal(got.headerRecords, headerRecords);
      if (recordEnds) {
        assert.deepEqual(got.recordEnds, recordEnds);
      }
      assert.equal(got.recordEnds.length, rows.length + headerRecords - 1);
    });
  }
}

test('a wide header: only the first shown columns and the batch\'s own are kept', () => {
  const names = Array.from({ length: 1000 }, (_, i) => 'c' + i);
  const header = names.concat(RESULT_COLUMNS).join(',');
  const row = names.map((_, i) => String(i)).concat(own('L1')).join(',');
  const got = read(`${header}\n${row}\n`, { shownColumns: 3, blockSize: 4096 });
  assert.deepEqual(got.rows, [['c0', 'c1', 'c2', ...RESULT_COLUMNS], ['0', '1', '2', ...own('L1')]]);
  assert.equal(got.inputs, 1000);
});

test('rows after the shown ones are counted, not kept, quoted or not, CR LF cut between blocks', () => {
  const lines = [`name,${OWN}`];
  for (let i = 0; i < 500; ++i) {
    lines.push(i % 7 === 0 ? `"r,${i}\r\nx",1,2,3,4,5,L,0,` : `r${i},1,2,3,4,5,L,0,`);
  }
  const text = lines.join('\r\n') + '\r\n';
  for (const blockSize of [65536, 5, 64, 1000]) {
    const got = read(text, { shownRecords: 3, blockSize });
    assert.equal(got.rows.length, 3, `blocks of ${blockSize}`);
    assert.deepEqual(got.rows[1], ['"r,0\r\nx"'.slice(1, -1), ...own('L')]);
    assert.equal(got.records, 501, `blocks of ${blockSize}`);
    assert.equal(got.recordEnds.length, 3);
  }
});

test('a cell over the shown bytes is cut at a character and marked', () => {
  const long = 'é'.repeat(SHOWN_CELL_BYTES); // two bytes each
  const got = read(`name,${OWN}\n${long}x,1,2,3,4,5,L,0,\n`);
  assert.equal(got.rows[1][0], 'é'.repeat(SHOWN_CELL_BYTES / 2) + '\u2026');
  assert.deepEqual(got.rows[1].slice(1), own('L'));
});

test('the header\'s separator: the one between the batch\'s own columns, else a comma', () => {
  const table = [
    [`a;b;${RESULT_COLUMNS.join(';')}\r\n`, ';'],
    [`a\t${RESULT_COLUMNS.join('\t')}`, '\t'],
    [`a|${RESULT_COLUMNS.join('|')}\n`, '|'],
    [`a;b;${RESULT_COLUMNS.slice(0, 7).join(';')}`, ','], // not the batch's header
    ['', ','],
  ];
  for (const [text, separator] of table) {
    assert.equal(headerSeparator(text), separator, JSON.stringify(text));
  }
});
