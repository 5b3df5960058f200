'use strict';
// The package's entry: the calendar agent's client, the activity sensor's client and the
// drag module, which is opened only when one of its functions is first called, and
// diagnose(), which asks all three whether they work here.

const calendar = require('./calendar');
const sensor = require('./sensor');
const { drag } = require('./lib/drag');
const { diagnose } = require('./lib/doctor');

module.exports = {
  calendar,
  sensor,
  drag,
  diagnose,
  CalendarError: calendar.CalendarError,
  SensorError: sensor.SensorError,
};
