#!/usr/bin/env node
'use strict';
// companion-native doctor [--json]: whether each part works here, and what to do when not.
// Exit status 0 when every part is usable, 1 when one is not, 2 for a command it does not know.

const { allUsable, diagnose, formatReport } = require('../lib/doctor');

const usage = 'usage: companion-native doctor [--json]\n';

async function main(args) {
  const [command, ...rest] = args;
  const json = rest.length === 1 && rest[0] === '--json';
  if (command !== 'doctor' || (rest.length > 0 && !json)) {
    process.stderr.write(usage);
    return 2;
  }
  const report = await diagnose();
  process.stdout.write(json ? `${JSON.stringify(report, null, 2)}\n` : formatReport(report));
  return allUsable(report) ? 0 : 1;
}

main(process.argv.slice(2)).then(
  (status) => {
    process.exitCode = status;
  },
  (error) => {
    process.stderr.write(`companion-native: ${error.message}\n`);
    process.exitCode = 2;
  },
);
