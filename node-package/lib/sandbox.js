'use strict';
// The application sandbox the host runs in, if any, and the permissions it was given: a
// Flatpak describes its own in /.flatpak-info (an INI file), a Snap says only its name.

const fs = require('node:fs');
const path = require('node:path');

// Where /.flatpak-info is looked for; tests point it at a folder of their own.
const rootVariable = 'COMPANION_NATIVE_SANDBOX_ROOT';

// { section: { key: value } } of an INI text; later keys win.
function parseIni(text) {
  const sections = {};
  let current = null;
  for (const raw of text.split('\n')) {
    const line = raw.trim();
    if (line === '' || line.startsWith('#') || line.startsWith(';')) continue;
    const header = /^\[(.+)\]$/.exec(line);
    if (header) {
      current = sections[header[1]] ?? (sections[header[1]] = {});
      continue;
    }
    const equals = line.indexOf('=');
    if (current && equals > 0) current[line.slice(0, equals).trim()] = line.slice(equals + 1).trim();
  }
  return sections;
}

// A ';'-separated list of the INI file, without empty entries.
function list(value) {
  return (value ?? '').split(';').filter((entry) => entry !== '');
}

function readFlatpakInfo(root) {
  try {
    return parseIni(fs.readFileSync(path.join(root, '.flatpak-info'), 'utf8'));
  } catch {
    return null;
  }
}

// null, or { kind: 'flatpak', id, sockets, devices, filesystems, talkNames } or
// { kind: 'snap', name }. The environment is the one the programs get.
function detectSandbox(env = process.env) {
  const info = readFlatpakInfo(env[rootVariable] || '/');
  if (info || env.FLATPAK_ID) {
    const context = info?.Context ?? {};
    const busPolicy = info?.['Session Bus Policy'] ?? {};
    return {
      kind: 'flatpak',
      id: info?.Application?.name ?? env.FLATPAK_ID ?? null,
      known: info !== null,
      sockets: list(context.sockets),
      devices: list(context.devices),
      filesystems: list(context.filesystems),
      talkNames: Object.keys(busPolicy).filter((name) => ['talk', 'own'].includes(busPolicy[name])),
    };
  }
  if (env.SNAP) return { kind: 'snap', name: env.SNAP_NAME || path.basename(path.dirname(env.SNAP)) || null };
  return null;
}

// Whether a talk permission (a name, or a prefix ending in .*) covers the bus name.
function talksTo(sandbox, busName) {
  return sandbox.talkNames.some((name) =>
    name.endsWith('.*') ? busName.startsWith(name.slice(0, -1)) : name === busName,
  );
}

module.exports = { detectSandbox, parseIni, rootVariable, talksTo };
