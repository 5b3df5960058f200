// The types need @types/node (an optional peer dependency of the package).
/// <reference types="node" />
import * as calendar from './calendar/index.js';
import * as sensor from './sensor/index.js';
/** The drag module; opened at the first call of one of its functions. */
import * as drag from './drag/index.js';

export { calendar, sensor, drag };
export { CalendarError } from './calendar/index.js';
export { SensorError } from './sensor/index.js';
export type {
  AbortError,
  AgentOptions,
  CalendarErrorCode,
  CalendarEvent,
  CalendarFailure,
  ImportQuery,
  NewEvent,
  Recurrence,
} from './calendar/index.js';
export type {
  ActivityRecord,
  ActivitySensor,
  KeyboardRecord,
  MouseRecord,
  ScrollRecord,
  SensorEnd,
  SensorEndReason,
  SensorOptions,
} from './sensor/index.js';
export type { DragBeganCallback, DragEndedCallback } from './drag/index.js';
