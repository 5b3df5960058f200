'use strict';
// companion-native/sensor: the activity sensor's client alone.

const { ActivitySensor, SensorError, start } = require('../lib/sensor');

module.exports = { start, ActivitySensor, SensorError };
