'use strict';
// What the Windows tests run in node.exe need of a host: windows of the JavaScript thread and
// the message loop that runs on it (drag-test-host.node), and real input, asked of the input
// server outside Wine that run_under_wine.js starts.

const net = require('node:net');
const { builtFile } = require('./built_modules');

const skipReason = process.platform !== 'win32' ? 'the Windows backend runs on Windows (or Wine) only' : false;
const inputAddress = process.env.DRAG_TEST_INPUT;
const inputSkipReason =
  skipReason ||
  (!inputAddress && 'no input from outside Wine (DRAG_TEST_INPUT is unset; run_under_wine.js sets it)');

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function loadHost() {
  return require(builtFile('drag-test-host.node'));
}

// Runs the host's message loop every few milliseconds, as Electron's runs on its JavaScript
// thread; `inside` tells whether the loop is running at this moment.
function pumpMessages(host) {
  const loop = { inside: false };
  const timer = setInterval(() => {
    loop.inside = true;
    try {
      host.pump();
    } finally {
      loop.inside = false;
    }
  }, 5);
  loop.stop = () => clearInterval(timer);
  return loop;
}

// Performs the steps outside Wine and resolves once all are done: an array is one XTest
// command line (move-to X Y, move-by DX DY, press, release, key-down KEYSYM, key-up KEYSYM),
// a number a pause in milliseconds.
function input(...steps) {
  const [host, port] = inputAddress.split(':');
  return new Promise((resolve, reject) => {
    const socket = net.connect(Number(port), host, () => socket.end(JSON.stringify(steps)));
    let answer = '';
    socket.setEncoding('utf8');
    socket.on('data', (chunk) => (answer += chunk));
    socket.on('error', reject);
    socket.on('end', () => {
      const { error, outputs } = JSON.parse(answer);
      if (error) reject(new Error(`input outside Wine: ${error}`));
      else resolve(outputs);
    });
  });
}

module.exports = { input, inputSkipReason, loadHost, pumpMessages, skipReason, sleep };
