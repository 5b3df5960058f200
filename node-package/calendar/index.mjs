// The ES module entry re-exports the CommonJS one: one instance for both ways of loading.
import calendar from './index.js';

export const { importEvents, exportEvent, CalendarError } = calendar;
export default calendar;
