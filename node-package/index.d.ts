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
  OnceOrDailyEvent,
  Recurrence,
  WeeklyEvent,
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
export type { DragBeganCallback, DragEndedCallback, DragLoadError, DragSupport, DragUnusableReason } from './drag/index.js';

/** What diagnose() found of one part; `problem` and `fix` are one sentence each, null when usable. */
export interface PartDiagnosis<Backend extends string> {
  usable: boolean;
  /** The backend that answered; null when the part could not even say. */
  backend: Backend | null;
  problem: string | null;
  /** What the user or the host's developer does about `problem`. */
  fix: string | null;
}

/** The parts that diagnose() can ask about. */
export type PartName = 'calendar' | 'sensor' | 'drag';

export interface PartDiagnoses {
  calendar: PartDiagnosis<'eds' | 'vdir' | 'akonadi' | 'eventkit'> & {
    /** The user's decision; null when the agent did not answer. 'not-asked' with `usable` true: the first call asks. */
    access: 'granted' | 'denied' | 'not-asked' | null;
    /** The file that holds the decision on Linux (delete it to be asked again); null on macOS or when the agent did not answer. */
    accessFile: string | null;
  };
  sensor: PartDiagnosis<'x11' | 'libinput' | 'cgeventtap'>;
  drag: PartDiagnosis<'x11' | 'appkit'>;
}

/** The parts asked about (all of them unless `parts` names fewer). */
export type Diagnosis<Part extends PartName = PartName> = {
  /** `${process.platform}-${process.arch}`, as 'linux-x64'. */
  platform: string;
  /** The application sandbox the host runs in, if any. */
  sandbox: 'flatpak' | 'snap' | null;
} & Pick<PartDiagnoses, Part>;

export interface DiagnoseOptions<Part extends PartName = PartName> {
  /** Variables added to this process's environment for the agent and the sensor; a variable set to undefined is left out. */
  env?: NodeJS.ProcessEnv;
  /** False: `env` is the programs' whole environment (default true). */
  extendEnv?: boolean;
  /** Milliseconds each program may take to answer (default 2500); they run at the same time. */
  timeoutMs?: number;
  /** Paths in place of the packaged programs. */
  calendarExecutable?: string;
  sensorExecutable?: string;
  /** The parts to ask about (default all three): a part left out starts no program and loads no module, and is absent from the report. */
  parts?: readonly Part[];
  /** Ends the programs still running and rejects with an AbortError. */
  signal?: AbortSignal;
}

/**
 * Asks each part whether it works in this process and session: the calendar agent's status
 * request (which asks nobody and writes nothing), the sensor's probe, and the drag module's
 * canDrag() in this very process. Never rejects but for a bad `timeoutMs` or `parts` (a
 * RangeError) and an abort of `signal` (an AbortError).
 */
export declare function diagnose<Part extends PartName = PartName>(options?: DiagnoseOptions<Part>): Promise<Diagnosis<Part>>;
