// The types need @types/node (an optional peer dependency of the package).
/// <reference types="node" />

/** How a calendar operation failed. */
export type CalendarErrorCode =
  /** Calendar access is refused, or the user did not answer within the agent's 90 s. */
  | 'permission-disabled'
  /** The agent could not ask the user for access (no graphical session, no dialog program); `message` holds its own words. */
  | 'permission-unavailable'
  /**
   * A request the client found wrong before starting the agent (`field` names what to correct):
   * a number that is not finite, a fraction where a whole number is meant, `daysAhead` below 1,
   * a start outside the years 1 to 9999 (UTC), a weekly event without days, a value of the
   * wrong type; or, from the agent, an export without a title or without a start.
   */
  | 'invalid-request'
  /** The agent could not read the request (a value of the wrong type, for one). */
  | 'invalid-input'
  /** The calendar store failed; `message` holds the agent's own text. */
  | 'store'
  /** The agent ran past `timeoutMs` and was ended; `timedOut` is true. */
  | 'timeout'
  /** The program is missing or not executable, or exited with status 126 or 127 (a missing shared library, for one); `message` holds the first line of its standard error. */
  | 'agent-not-runnable'
  /** The agent was ended by a signal, or answered nothing, no JSON or too much. */
  | 'agent-failed';

/** How a calendar call rejects when the agent did not do what was asked. */
export declare class CalendarError extends Error {
  constructor(code: CalendarErrorCode, message: string);
  name: 'CalendarError';
  code: CalendarErrorCode;
  /** The agent's exit status; null when it did not exit by itself. */
  exitCode: number | null;
  /** The signal that ended the agent, if one did (after a time-out: SIGTERM, or SIGKILL after the grace period). */
  signal: NodeJS.Signals | null;
  /** True for 'timeout'. */
  timedOut: boolean;
  /** The agent's own error text, when it answered with one. */
  agentError: string | undefined;
  /** The request's field that the client refused ('daysAhead', 'startDateMs', 'weeklyDays', ...), for its own 'invalid-request'. */
  field: string | undefined;
  /** What the agent wrote on standard error (at most 64 KiB). */
  stderr: string;
}

/** How a call rejects when its `signal` aborts it; the agent has been ended by then. */
export interface AbortError extends Error {
  name: 'AbortError';
  code: 'ABORT_ERR';
  /** The signal's reason. */
  cause: unknown;
}

/** Everything a calendar call rejects with: a `RangeError` for a `timeoutMs` that is no usable number of milliseconds, a `TypeError` for an `appName` that is no string. */
export type CalendarFailure = CalendarError | AbortError | RangeError | TypeError;

export interface AgentOptions {
  /** A path to the program, in place of the packaged one. */
  executable?: string;
  /** Variables added to this process's environment for the agent; a variable set to undefined is left out. */
  env?: NodeJS.ProcessEnv;
  /** False: `env` is the agent's whole environment (default true). */
  extendEnv?: boolean;
  /** Milliseconds, 1 to 2147483647, before the agent and whatever it started are ended and the call fails with 'timeout' (default 120000); it settles at most 2 s later. */
  timeoutMs?: number;
  /** Ends the agent and whatever it started, and rejects with an AbortError. */
  signal?: AbortSignal;
  /**
   * The host application's name, which the access question on Linux shows as plain text:
   * "Allow <appName> to read your calendars and add events to them?" (default: "the companion
   * application"). One line of at most 64 characters is shown; it is cut beyond. On a Mac the
   * system asks and names the host application itself. A non-string rejects with a TypeError.
   */
  appName?: string;
}

export interface CalendarEvent {
  /** The calendar item's identifier: the occurrences of a repeating event share it. */
  id: string;
  title: string;
  /** Milliseconds since the Unix epoch. */
  startMs: number;
  isAllDay: boolean;
  /** `startMs` as a Date. */
  start: Date;
}

export interface ImportQuery {
  /** Days ahead from now: a whole number, 1 or more (default 14). */
  daysAhead?: number;
}

/** No recurrence gives a single event. */
export type Recurrence = 'daily' | 'weekdays' | 'weekly';

interface NewEventBase {
  title: string;
  /** Start in milliseconds since the Unix epoch, within the years 1 to 9999 (UTC); the event lasts 15 minutes. */
  startDateMs: number;
}

/** A single event, or one repeating daily or on the five days Monday to Friday. */
export interface OnceOrDailyEvent extends NewEventBase {
  recurrence?: 'daily' | 'weekdays';
  /** Used only by a weekly event. */
  weeklyDays?: readonly number[];
}

/** An event repeating weekly on at least one day. */
export interface WeeklyEvent extends NewEventBase {
  recurrence: 'weekly';
  /** Whole numbers, 0 = Sunday to 6 = Saturday; a number outside 0 to 6 means Saturday. */
  weeklyDays: readonly [number, ...number[]];
}

export type NewEvent = OnceOrDailyEvent | WeeklyEvent;

/**
 * The user's upcoming events, at most 40 (the earliest; later ones are left out), earliest
 * first. Each occurrence of a repeating event is an event of its own, with the same `id`.
 * Rejects with a CalendarFailure.
 */
export declare function importEvents(query?: ImportQuery, options?: AgentOptions): Promise<CalendarEvent[]>;
/** Saves one new event, single or repeating, in the default calendar. Rejects with a CalendarFailure. */
export declare function exportEvent(event: NewEvent, options?: AgentOptions): Promise<void>;
