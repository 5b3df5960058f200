/// <reference types="node" />
import { EventEmitter } from 'node:events';

/** How a calendar operation failed. */
export type CalendarErrorCode =
  /** Calendar access is refused, or the user did not answer within the agent's 90 s. */
  | 'permission-disabled'
  /** An export without a title or without a start. */
  | 'invalid-request'
  /** The agent could not read the request (a value of the wrong type, for one). */
  | 'invalid-input'
  /** The calendar store failed; `message` holds the agent's own text. */
  | 'store'
  /** The program is missing or not executable, was ended by a signal, answered nothing or no JSON, or ran past the time-out. */
  | 'agent-failed';

export interface CalendarError extends Error {
  name: 'CalendarError';
  code: CalendarErrorCode;
  /** The agent's exit status; null when it did not exit by itself. */
  exitCode: number | null;
  /** The signal that ended the agent, if one did. */
  signal: NodeJS.Signals | null;
  /** The agent's own error text, when it answered with one. */
  agentError: string | undefined;
  /** What the agent wrote on standard error (at most 64 KiB). */
  stderr: string;
}

export interface AgentOptions {
  /** A path to the program, in place of the packaged one. */
  executable?: string;
  /** The child's environment (default: this process's). */
  env?: NodeJS.ProcessEnv;
  /** Milliseconds before the agent is ended and the call fails with 'agent-failed' (default 120000). */
  timeoutMs?: number;
  /** Ends the agent and rejects with an AbortError. */
  signal?: AbortSignal;
}

export interface CalendarEvent {
  id: string;
  title: string;
  /** Milliseconds since the Unix epoch. */
  startMs: number;
  isAllDay: boolean;
  /** `startMs` as a Date. */
  start: Date;
}

export interface ImportQuery {
  /** Days ahead from now (default 14). */
  daysAhead?: number;
}

export type Recurrence = 'daily' | 'weekdays' | 'weekly';

export interface NewEvent {
  title: string;
  /** Start in milliseconds since the Unix epoch; the event lasts 15 minutes. */
  startDateMs: number;
  recurrence?: Recurrence;
  /** For a weekly event: 0 = Sunday to 6 = Saturday. */
  weeklyDays?: readonly number[];
}

export declare namespace calendar {
  /** The user's upcoming events, at most 40, earliest first. */
  function importEvents(query?: ImportQuery, options?: AgentOptions): Promise<CalendarEvent[]>;
  /** Saves one new event, single or repeating, in the default calendar. */
  function exportEvent(event: NewEvent, options?: AgentOptions): Promise<void>;
  const CalendarError: new (code: CalendarErrorCode, message: string) => CalendarError;
}

export interface MouseRecord {
  type: 'mouse';
  /** Milliseconds since the Unix epoch. */
  at: number;
  /** -1 (left, top) to 1 (right, bottom) of the rectangle around all displays. */
  roughCursor: { x: number; y: number };
  /** 0.05 to 1.5. */
  mouseSpeed: number;
}

export interface ScrollRecord {
  type: 'scroll';
  at: number;
  /** 0.2 to 1.5. */
  scrollIntensity: number;
  scrollDirection: 'up' | 'down';
}

export interface KeyboardRecord {
  type: 'keyboard';
  at: number;
  /** Key-downs per second over the last two seconds. */
  rate: number;
}

export type ActivityRecord = MouseRecord | ScrollRecord | KeyboardRecord;

export type SensorEndReason =
  /** After `stop()`. */
  | 'stopped'
  /** Exit status 2: no usable display, or input may not be observed. */
  | 'no-display'
  /** Exit status 0, unasked: the display went away. */
  | 'display-lost'
  /** Anything else, a program that could not be started included. */
  | 'failed';

export interface SensorEnd {
  reason: SensorEndReason;
  exitCode: number | null;
  signal: NodeJS.Signals | null;
  /** What the sensor wrote on standard error (at most 64 KiB). */
  stderr: string;
  /** Why the program could not be started, for 'failed'. */
  error?: Error;
}

export interface SensorOptions {
  /** A path to the program, in place of the packaged one. */
  executable?: string;
  /** The child's environment (default: this process's). */
  env?: NodeJS.ProcessEnv;
}

/** A running activity-sensor: 'record' for each record, 'end' once; iterable with for await. */
export interface ActivitySensor extends EventEmitter, AsyncIterable<ActivityRecord> {
  readonly pid: number | undefined;
  /** Ends the program and resolves with how it ended. */
  stop(): Promise<SensorEnd>;
  on(event: 'record', listener: (record: ActivityRecord) => void): this;
  on(event: 'end', listener: (end: SensorEnd) => void): this;
  on(event: string | symbol, listener: (...args: any[]) => void): this;
  once(event: 'record', listener: (record: ActivityRecord) => void): this;
  once(event: 'end', listener: (end: SensorEnd) => void): this;
  once(event: string | symbol, listener: (...args: any[]) => void): this;
  [Symbol.asyncIterator](): AsyncIterator<ActivityRecord>;
}

export declare namespace sensor {
  /** Starts activity-sensor. */
  function start(options?: SensorOptions): ActivitySensor;
  const ActivitySensor: new (options?: SensorOptions) => ActivitySensor;
}

/** Called synchronously when a native drag of the window begins, before the window moves. */
export type DragBeganCallback = () => void;

/** Called synchronously once the drag that began has ended (the left button went up). */
export type DragEndedCallback = () => void;

export declare namespace drag {
  /** Registers the callbacks (the first ones supplied stay for the process) and starts the event monitor; returns true. */
  function install(dragBegan?: DragBeganCallback, dragEnded?: DragEndedCallback): true;
  /** Switches dragging on for exactly one argument `true`, and off for anything else; returns true. */
  function setEnabled(enabled: boolean): true;
  /** Names the window to drag by its native handle (Electron's `getNativeWindowHandle()`); returns whether a window is now set. */
  function setWindow(handle: Buffer): boolean;
}
