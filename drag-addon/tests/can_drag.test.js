'use strict';
// canDrag() in the process that asks: the X11 build on no display, on a private Xvfb, and in
// a host whose windows are native Wayland surfaces (told by its session, its command line or
// its Electron version); each case runs in a Node.js of its own, as a host would.

const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const test = require('node:test');
const { builtFile } = require('./built_modules');
const { TestDisplay, skipReason } = require('./x11_display');

// Runs canDrag() in a fresh process with the given environment and extra arguments.
function canDragIn(env, { args = [], electron } = {}) {
  const script = `
    ${electron ? `Object.defineProperty(process.versions, 'electron', { value: ${JSON.stringify(electron)} });` : ''}
    console.log(JSON.stringify(require(${JSON.stringify(builtFile('drag-addon.node'))}).canDrag()));`;
  const clean = { ...process.env };
  for (const name of ['DISPLAY', 'WAYLAND_DISPLAY', 'ELECTRON_OZONE_PLATFORM_HINT']) delete clean[name];
  const output = execFileSync(process.execPath, ['-e', script, '--', ...args], { env: { ...clean, ...env } });
  return JSON.parse(output.toString());
}

test('canDrag answers for this process on X11, without a display and on native Wayland', { skip: skipReason }, async (t) => {
  const display = new TestDisplay();
  await display.start({ windowManager: false });
  t.after(() => display.stop());
  const x = display.name;
  const wayland = 'wayland-test-0';
  const cases = [
    { name: 'no display', env: {}, reason: 'no-display', problem: /DISPLAY is not set/ },
    { name: 'a display that is not there', env: { DISPLAY: ':9876' }, reason: 'no-display', problem: /could not open the X display :9876\./ },
    { name: 'Xvfb', env: { DISPLAY: x }, reason: null },
    { name: 'XWayland by default', env: { DISPLAY: x, WAYLAND_DISPLAY: wayland }, reason: null },
    { name: 'Wayland without XWayland', env: { WAYLAND_DISPLAY: wayland }, reason: 'native-wayland' },
    { name: 'the hint', env: { DISPLAY: x, WAYLAND_DISPLAY: wayland, ELECTRON_OZONE_PLATFORM_HINT: 'auto' }, reason: 'native-wayland' },
    { name: '--ozone-platform=wayland', env: { DISPLAY: x, WAYLAND_DISPLAY: wayland }, args: ['--ozone-platform=wayland'], reason: 'native-wayland' },
    { name: '--ozone-platform-hint wayland', env: { DISPLAY: x, WAYLAND_DISPLAY: wayland }, args: ['--ozone-platform-hint', 'wayland'], reason: 'native-wayland' },
    { name: 'Electron 38', env: { DISPLAY: x, WAYLAND_DISPLAY: wayland }, electron: '38.2.0', reason: 'native-wayland' },
    { name: 'Electron 38 kept on X11', env: { DISPLAY: x, WAYLAND_DISPLAY: wayland }, electron: '38.2.0', args: ['--ozone-platform=x11'], reason: null },
    { name: 'Electron 37', env: { DISPLAY: x, WAYLAND_DISPLAY: wayland }, electron: '37.6.1', reason: null },
    { name: 'Electron 38 on X11 alone', env: { DISPLAY: x }, electron: '38.2.0', reason: null },
  ];
  for (const c of cases) {
    const answer = canDragIn(c.env, c);
    assert.equal(answer.backend, 'x11', c.name);
    assert.equal(answer.usable, c.reason === null, c.name);
    assert.equal(answer.reason, c.reason, c.name);
    if (c.reason === null) assert.equal(answer.problem, null, c.name);
    else assert.match(answer.problem, c.problem ?? /Wayland/, c.name);
  }
});

test('the fake build answers that it can drag', () => {
  const addon = require(builtFile('drag-addon-fake.node'));
  assert.deepEqual(addon.canDrag(), { usable: true, backend: 'fake', reason: null, problem: null });
});
