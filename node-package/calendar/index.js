'use strict';
// companion-native/calendar: the calendar agent's client alone.

const { CalendarError, exportEvent, importEvents } = require('../lib/calendar');

module.exports = { importEvents, exportEvent, CalendarError };
