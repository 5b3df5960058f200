'use strict';
// Stands in for activity-sensor under heavy input: keyboard records at a fixed rate on
// standard output, written synchronously so that a full pipe holds the writer back as it
// holds the real sensor. Every tick it writes how many records it has written to the file
// named by its first argument.
//   node flood-sensor.js <count-file> [records-per-second]

const fs = require('node:fs');

const countFile = process.argv[2];
const perSecond = Number(process.argv[3] || 3000);
const tickMs = 10;
const perTick = Math.max(1, Math.round((perSecond * tickMs) / 1000));

let written = 0;
let owed = 0; // records of earlier ticks that the pipe did not take yet

function tick() {
  owed += perTick;
  while (owed > 0) {
    const line = `{"type":"keyboard","at":${Date.now()},"rate":${written % 7}}\n`;
    try {
      fs.writeSync(1, line);
    } catch (error) {
      if (error.code === 'EAGAIN') break; // a non-blocking pipe that is full: try next tick
      process.exit(0); // the reader is gone
    }
    ++written;
    --owed;
  }
  fs.writeFileSync(countFile, String(written));
}

setInterval(tick, tickMs);
