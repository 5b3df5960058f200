'use strict';
// Splits a byte stream into lines that end at a line feed and hands on each one that parses
// as a JSON object. Anything else, a line too long to be a record, and a last line without
// its line feed are skipped.

const { StringDecoder } = require('node:string_decoder');

const longestLine = 64 * 1024;

function parseRecord(line) {
  let value;
  try {
    value = JSON.parse(line);
  } catch {
    return undefined;
  }
  return value !== null && typeof value === 'object' && !Array.isArray(value) ? value : undefined;
}

function recordReader(onRecord) {
  const decoder = new StringDecoder('utf8');
  let pending = '';
  let overlong = false; // the current line has passed longestLine: drop it up to its end
  return (chunk) => {
    pending += decoder.write(chunk);
    let start = 0;
    let end;
    while ((end = pending.indexOf('\n', start)) >= 0) {
      const record = overlong ? undefined : parseRecord(pending.slice(start, end));
      start = end + 1;
      overlong = false;
      if (record !== undefined) onRecord(record);
    }
    // The rest is copied once per chunk, not once per line.
    pending = pending.slice(start);
    if (pending.length > longestLine) {
      pending = '';
      overlong = true;
    }
  };
}

module.exports = { longestLine, parseRecord, recordReader };
