// The program under node writes all its output to a pipe whose reader stalls: node may hand a
// child a pipe that does not wait, and a full one must be tried again, not taken for lost
// output. A batch of some megabytes of JSON Lines goes to a reader that takes nothing for a
// second, then everything.
//
// Usage: node slow_reader_test.js velmora-friction.js
'use strict';
const childProcess = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');

const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'velmora-slow-reader-'));
const table = path.join(folder, 'fleet.csv');
const rows = 20000;
fs.writeFileSync(table, 'name,class,axles,weight\n' + 'a wagon of the fleet,f,4,50\n'.repeat(rows));
const child = childProcess.spawn(process.execPath, [process.argv[2], '--batch', table, '--format', 'json'],
                                 {stdio: ['ignore', 'pipe', 'pipe']});
let lines = 0;
const errors = [];
child.stdout.pause();
setTimeout(() => {
  child.stdout.on('data', (data) => { lines += data.toString().split('\n').length - 1; });
  child.stdout.resume();
}, 1000);
child.stderr.on('data', (data) => errors.push(data));
child.on('close', (code) => {
  fs.rmSync(folder, { recursive: true, force: true });
  const said = Buffer.concat(errors).toString();
  if (code !== 0 || lines !== rows || said !== '') {
    console.log('FAILED: status ' + code + ', ' + lines + ' of ' + rows + ' lines, standard error ' + JSON.stringify(said));
    process.exit(1);
  }
  console.log('every line reached the reader that stalled');
});
