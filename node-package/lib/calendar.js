'use strict';
// The host's side of calendar-agent: import the upcoming events, export one new event.

const { CalendarError, runAgent } = require('./agent');
const { exportProblem, importProblem } = require('./request');

function eventsOf(response) {
  return response.events.map(({ id, title, startMs, isAllDay }) => ({
    id,
    title,
    startMs,
    isAllDay,
    start: new Date(startMs),
  }));
}

// Rejects a request that the client can tell is wrong, before an agent is started.
function check(problem) {
  if (!problem) return;
  const [field, message] = problem;
  throw new CalendarError('invalid-request', message, { field });
}

async function importEvents(query = {}, options = {}) {
  check(importProblem(query));
  const request = { action: 'import' };
  if (query.daysAhead !== undefined) request.daysAhead = query.daysAhead;
  return eventsOf(await runAgent(request, options));
}

async function exportEvent(event = {}, options = {}) {
  check(exportProblem(event));
  const { title, startDateMs, recurrence, weeklyDays } = event;
  await runAgent({ action: 'export', title, startDateMs, recurrence, weeklyDays }, options);
}

module.exports = { CalendarError, exportEvent, importEvents };
