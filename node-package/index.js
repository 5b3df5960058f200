'use strict';
// The package's entry: the calendar agent's client, the activity sensor's client and the
// drag module, which is opened only when one of its functions is first called.

const calendar = require('./calendar');
const sensor = require('./sensor');
const { drag } = require('./lib/drag');

module.exports = { calendar, sensor, drag, CalendarError: calendar.CalendarError, SensorError: sensor.SensorError };
