'use strict';
// The host's side of calendar-agent: import the upcoming events, export one new event.

const { CalendarError, runAgent } = require('./agent');

function eventsOf(response) {
  return response.events.map(({ id, title, startMs, isAllDay }) => ({
    id,
    title,
    startMs,
    isAllDay,
    start: new Date(startMs),
  }));
}

async function importEvents(query = {}, options = {}) {
  const request = { action: 'import' };
  if (query.daysAhead !== undefined) request.daysAhead = query.daysAhead;
  return eventsOf(await runAgent(request, options));
}

async function exportEvent(event = {}, options = {}) {
  const { title, startDateMs, recurrence, weeklyDays } = event;
  await runAgent({ action: 'export', title, startDateMs, recurrence, weeklyDays }, options);
}

module.exports = { CalendarError, exportEvent, importEvents };
