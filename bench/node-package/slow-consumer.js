'use strict';
// A slow for-await consumer of the sensor client against a flood of records: the consumer
// sleeps after each record while the stand-in sensor writes thousands a second. Prints the
// heap before and after (after a full collection), how many records were written and read,
// and how old the last record read was. Without back-pressure the queue, and with it the
// heap and the age of what the consumer reads, grow for as long as the flood lasts.
//   node --expose-gc bench/node-package/slow-consumer.js [--seconds 30] [--rate 3000]
//        [--sleep-ms 100] [--lib node-package/lib]

const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { parseArgs } = require('node:util');

const { values } = parseArgs({
  options: {
    seconds: { type: 'string', default: '30' },
    rate: { type: 'string', default: '3000' },
    'sleep-ms': { type: 'string', default: '100' },
    lib: { type: 'string', default: path.join(__dirname, '..', '..', 'node-package', 'lib') },
  },
});
if (typeof global.gc !== 'function') {
  console.error('run with node --expose-gc');
  process.exit(64);
}

const { start } = require(path.resolve(values.lib, 'sensor.js'));
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const megabytes = (bytes) => (bytes / 1024 / 1024).toFixed(1);

function heapUsed() {
  global.gc();
  return process.memoryUsage().heapUsed;
}

async function main() {
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'slow-consumer-'));
  const countFile = path.join(work, 'written');
  const executable = path.join(work, 'sensor');
  fs.writeFileSync(
    executable,
    `#!/bin/sh\nexec '${process.execPath}' '${path.join(__dirname, 'flood-sensor.js')}' '${countFile}' ${Number(values.rate)}\n`,
    { mode: 0o755 },
  );
  const before = heapUsed();
  const sensor = start({ executable });
  const deadline = Date.now() + Number(values.seconds) * 1000;
  let read = 0;
  let lastAge = 0;
  let after = before;
  for await (const record of sensor) {
    ++read;
    lastAge = Date.now() - record.at;
    // Measured while the loop still holds whatever it has not read yet.
    if (Date.now() >= deadline) {
      after = heapUsed();
      break;
    }
    await sleep(Number(values['sleep-ms']));
  }
  const written = Number(fs.readFileSync(countFile, 'utf8'));
  fs.rmSync(work, { recursive: true, force: true });
  console.log(
    `heap before ${megabytes(before)} MB, after ${megabytes(after)} MB; ` +
      `records written ${written}, read ${read}; the last one read was ${(lastAge / 1000).toFixed(1)} s old`,
  );
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
