'use strict';
// The package's entry: the calendar agent's client, the activity sensor's client and the
// drag module.

const { CalendarError, exportEvent, importEvents } = require('./lib/calendar');
const { ActivitySensor, start } = require('./lib/sensor');

const calendar = { importEvents, exportEvent, CalendarError };
const sensor = { start, ActivitySensor };
const drag = require('./lib/drag');

module.exports = { calendar, sensor, drag };
