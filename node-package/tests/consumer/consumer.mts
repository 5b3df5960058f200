// An ES module host written against the package's types: named exports and the default one.
import native, { CalendarError, calendar, diagnose, drag, sensor } from 'companion-native';
import type { CalendarEvent, Diagnosis, DragUnusableReason, SensorEndReason } from 'companion-native';
import calendarOnly, { exportEvent, CalendarError as SameError } from 'companion-native/calendar';
import sensorOnly, { SensorError } from 'companion-native/sensor';
import dragOnly, { canDrag, install } from 'companion-native/drag';

try {
  await exportEvent({ title: 'x', startDateMs: 0 });
} catch (error) {
  if (error instanceof CalendarError && error instanceof SameError) {
    const message: string = `${error.code}: ${error.message}`;
    void message;
  }
  if (error instanceof SensorError) void error.end.reason;
}
void calendarOnly.importEvents, sensorOnly.start, dragOnly.setWindow, install;

const same: typeof calendar = native.calendar;
const events: CalendarEvent[] = await same.importEvents({ daysAhead: 1 });
const ids: string[] = events.map((event) => event.id);
void ids;

const running = sensor.start();
const reason: SensorEndReason = (await running.stop()).reason;
void reason;
const installed: true = drag.install();
void installed;

const report: Diagnosis = await diagnose({ timeoutMs: 1000, env: { CALENDAR_AGENT_STORE: 'vdir' } });
const access: 'granted' | 'denied' | 'not-asked' | null = report.calendar.access;
const fix: string | null = report.sensor.usable ? null : report.sensor.fix;
const dragReason = canDrag().reason;
const noApplication: DragUnusableReason = 'no-application';
void access, fix, dragReason, noApplication, native.diagnose;

const calendarReport = await diagnose({ parts: ['calendar'], signal: AbortSignal.timeout(5000) });
const file: string | null = calendarReport.calendar.accessFile;
// @ts-expect-error a part left out of `parts` is not in the report
void calendarReport.sensor;
void file;
// @ts-expect-error diagnose resolves to a report, not to a boolean
const healthy: boolean = await diagnose();
void healthy;

// @ts-expect-error importEvents resolves to events, not to a string
const wrong: string = await calendar.importEvents();
void wrong;
