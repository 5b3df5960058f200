'use strict';
// What the client can tell is wrong with a request before any agent runs: each check names
// the field, so that a host can tell its user what to correct. The agent would answer such
// requests with "could not read the request", with a store error, or with a single event
// where a weekly one was meant.

// The first and the last instant of the years 1 to 9999, in UTC: outside them a calendar
// store cannot hold the date.
const earliestStartMs = Date.parse('0001-01-01T00:00:00.000Z');
const latestStartMs = Date.parse('9999-12-31T23:59:59.999Z');

function shown(value) {
  if (typeof value === 'number' || typeof value === 'bigint') return String(value);
  if (value === undefined) return 'undefined';
  try {
    const text = JSON.stringify(value);
    return text === undefined ? typeof value : text.length > 40 ? `${text.slice(0, 40)}…` : text;
  } catch {
    return typeof value;
  }
}

const isAbsent = (value) => value === undefined || value === null;
const isWhole = (value) => Number.isSafeInteger(value);

// The problem with one request, as [field, message], or null when the client sees none.
function importProblem(query) {
  if (query === null || typeof query !== 'object') return ['query', `the import query must be an object (got ${shown(query)})`];
  const { daysAhead } = query;
  if (isAbsent(daysAhead)) return null;
  if (!isWhole(daysAhead) || daysAhead < 1) {
    return ['daysAhead', `daysAhead must be a whole number of days, 1 or more (got ${shown(daysAhead)})`];
  }
  return null;
}

function exportProblem(event) {
  if (event === null || typeof event !== 'object') return ['event', `the event must be an object (got ${shown(event)})`];
  const { title, startDateMs, recurrence, weeklyDays } = event;
  // A missing title or start is the agent's own answer ('invalid-request' too).
  if (!isAbsent(title) && typeof title !== 'string') return ['title', `title must be a string (got ${shown(title)})`];
  if (!isAbsent(startDateMs)) {
    if (typeof startDateMs !== 'number' || !Number.isFinite(startDateMs)) {
      return ['startDateMs', `startDateMs must be a finite number of milliseconds since the epoch (got ${shown(startDateMs)})`];
    }
    if (startDateMs < earliestStartMs || startDateMs > latestStartMs) {
      return ['startDateMs', `startDateMs must fall within the years 1 to 9999 (got ${shown(startDateMs)})`];
    }
  }
  if (!isAbsent(recurrence) && typeof recurrence !== 'string') {
    return ['recurrence', `recurrence must be 'daily', 'weekdays' or 'weekly' (got ${shown(recurrence)})`];
  }
  if (!isAbsent(weeklyDays)) {
    if (!Array.isArray(weeklyDays)) return ['weeklyDays', `weeklyDays must be an array of day numbers (got ${shown(weeklyDays)})`];
    const bad = weeklyDays.findIndex((day) => !isWhole(day));
    if (bad >= 0) {
      return ['weeklyDays', `weeklyDays[${bad}] must be a whole day number, 0 = Sunday to 6 = Saturday (got ${shown(weeklyDays[bad])})`];
    }
  }
  if (recurrence === 'weekly' && (isAbsent(weeklyDays) || weeklyDays.length === 0)) {
    return ['weeklyDays', "a weekly event needs weeklyDays with at least one day (0 = Sunday to 6 = Saturday)"];
  }
  return null;
}

module.exports = { earliestStartMs, exportProblem, importProblem, latestStartMs };
