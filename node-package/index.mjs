// The ES module entry re-exports the CommonJS one, so that a host that uses both ways of
// loading still has one instance of each part.
import native from './index.js';

export const { calendar, sensor, drag, diagnose, CalendarError, SensorError } = native;
export default native;
