// The types need @types/node (an optional peer dependency of the package).
/// <reference types="node" />
import { EventEmitter } from 'node:events';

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
  /** After `stop()`, or an abort of the `signal`. */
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
  /** For 'no-display': what the sensor's probe (run once, after the end) said is wrong, when it could say. */
  probe?: { backend: 'x11' | 'libinput' | 'cgeventtap'; reason: string };
}

/** What a for-await loop over the sensor throws when it ends with 'failed' or 'no-display'. */
export declare class SensorError extends Error {
  private constructor();
  name: 'SensorError';
  code: 'failed' | 'no-display';
  end: SensorEnd;
  exitCode: number | null;
  signal: NodeJS.Signals | null;
  /** What the program wrote on standard error: for 'no-display', its fixed text, the same on every platform. */
  stderr: string;
  /** For 'no-display': why input cannot be observed here, from the sensor's probe (also the end of `message`); null when the probe could not say. */
  reason: string | null;
}

export interface SensorOptions {
  /** A path to the program, in place of the packaged one. */
  executable?: string;
  /** Variables added to this process's environment for the sensor; a variable set to undefined is left out. */
  env?: NodeJS.ProcessEnv;
  /** False: `env` is the sensor's whole environment (default true). */
  extendEnv?: boolean;
  /** Stops the sensor on abort; an aborted signal starts nothing. */
  signal?: AbortSignal;
  /**
   * Records a for-await loop may fall behind (default 1000) before the sensor's output is
   * paused until the loop has read them; the pipe and the sensor's own write then hold the
   * rest, so nothing is lost. 'record' listeners wait while it is paused.
   * @throws RangeError from `start` when it is not a whole number of 1 or more.
   */
  highWaterMark?: number;
}

/**
 * A running activity-sensor: 'record' for each record, 'end' once; iterable with for await,
 * which stops the sensor when left early, ends on 'stopped' and 'display-lost', and throws a
 * SensorError on 'failed' and 'no-display'.
 */
export declare class ActivitySensor extends EventEmitter implements AsyncIterable<ActivityRecord> {
  constructor(options?: SensorOptions);
  readonly pid: number | undefined;
  /** Ends the program and resolves with how it ended. */
  stop(): Promise<SensorEnd>;
  /** Lets the host's event loop end while the sensor runs (a running sensor keeps it alive, as any stream does); the sensor is still ended at the host's exit. */
  unref(): this;
  /** Undoes `unref()`. */
  ref(): this;
  on(event: 'record', listener: (record: ActivityRecord) => void): this;
  on(event: 'end', listener: (end: SensorEnd) => void): this;
  on(event: string | symbol, listener: (...args: any[]) => void): this;
  once(event: 'record', listener: (record: ActivityRecord) => void): this;
  once(event: 'end', listener: (end: SensorEnd) => void): this;
  once(event: string | symbol, listener: (...args: any[]) => void): this;
  [Symbol.asyncIterator](): AsyncIterator<ActivityRecord>;
}

/** Starts activity-sensor. */
export declare function start(options?: SensorOptions): ActivitySensor;
