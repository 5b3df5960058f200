'use strict';
// The package's types, as a CommonJS and an ES module host type-check against them.

const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const test = require('node:test');
const { temporaryFolder } = require('./fakes');
const { tsc, typeCheck } = require('./typecheck');

test('tsc --strict accepts the consumers and refuses what the types forbid', { skip: !fs.existsSync(tsc) && 'TypeScript is not installed (scripts/deps)' }, (t) => {
  const project = temporaryFolder(t);
  fs.writeFileSync(path.join(project, 'package.json'), '{"name":"host","private":true}');
  fs.mkdirSync(path.join(project, 'node_modules'));
  fs.symlinkSync(path.join(__dirname, '..'), path.join(project, 'node_modules', 'companion-native'));
  const { status, output } = typeCheck(project);
  assert.equal(status, 0, output);

  // The same check fails when a consumer misuses a type, so the pass above means something.
  const misuses = [
    "await calendar.exportEvent({ title: 1, startDateMs: 'now' });",
    "await calendar.exportEvent({ title: 'x', startDateMs: 0, recurrence: 'weekly', weeklyDays: [] });",
    "await calendar.exportEvent({ title: 'x', startDateMs: 0, recurrence: 'weekly' });",
  ];
  for (const misuse of misuses) {
    const broken = typeCheck(project, `\n${misuse}\n`);
    assert.notEqual(broken.status, 0, misuse);
    assert.match(broken.output, /consumer\.mts.*error TS\d+/, misuse);
  }
});
