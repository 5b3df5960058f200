#!/usr/bin/env node
'use strict';
// companion-native doctor [--json]: whether each part works here, and what to do when not.
// Exit status 0 when every part is usable, 1 when one is not, 2 for a command it does not know.
// --help prints the usage and --version the package's version, both with status 0.

const { version } = require('../package.json');
const { allUsable, diagnose, formatReport } = require('../lib/doctor');

const usage = 'usage: companion-native doctor [--json]\n       companion-native --help | --version\n';
const help = `${usage}
doctor         whether the calendar, the sensor and the drag module work in this session,
               and for each part that does not, the problem and what to do about it
doctor --json  the same as JSON, exactly what diagnose() gives

Exit status: 0 when every part is usable, 1 when one is not, 2 for a usage error.
`;

async function main(args) {
  if (args.length === 1 && (args[0] === '--help' || args[0] === '-h')) {
    process.stdout.write(help);
    return 0;
  }
  if (args.length === 1 && args[0] === '--version') {
    process.stdout.write(`${version}\n`);
    return 0;
  }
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
