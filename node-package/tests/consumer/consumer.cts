// A CommonJS host written against the package's types.
import { CalendarError, SensorError, calendar, drag, sensor } from 'companion-native';
import type { AbortError, ActivityRecord, CalendarEvent, CalendarFailure, SensorEnd } from 'companion-native';
import { importEvents } from 'companion-native/calendar';
import { start } from 'companion-native/sensor';
import { setEnabled } from 'companion-native/drag';

export async function host(): Promise<void> {
  const events: CalendarEvent[] = await calendar.importEvents({ daysAhead: 7 }, { timeoutMs: 100_000, appName: 'Focus Timer' });
  const first: Date | undefined = events[0]?.start;
  void first;
  await calendar.exportEvent(
    { title: 'Review', startDateMs: Date.now(), recurrence: 'weekly', weeklyDays: [1, 3] },
    { signal: AbortSignal.timeout(1000), env: { HOME: '/tmp', DISPLAY: undefined }, extendEnv: false, executable: '/opt/agent' },
  );
  try {
    await calendar.importEvents();
  } catch (caught) {
    if (caught instanceof CalendarError) {
      const code:
        | 'permission-disabled'
        | 'permission-unavailable'
        | 'invalid-request'
        | 'invalid-input'
        | 'store'
        | 'timeout'
        | 'agent-not-runnable'
        | 'agent-failed' = caught.code;
      const status: number | null = caught.exitCode;
      const text: string | undefined = caught.agentError;
      const field: string | undefined = caught.field;
      void field;
      const timedOut: boolean = caught.timedOut;
      void code, status, text, timedOut;
    }
    const failure = caught as CalendarFailure;
    if (failure.name === 'AbortError') {
      const aborted: AbortError = failure as AbortError;
      void aborted.cause;
    }
  }
  const fromSubpath: CalendarEvent[] = await importEvents();
  void fromSubpath;

  const running = sensor.start({ env: { DISPLAY: ':1' }, signal: AbortSignal.timeout(1000), highWaterMark: 100 });
  running.on('record', (record: ActivityRecord) => {
    if (record.type === 'mouse') {
      const x: number = record.roughCursor.x;
      void x;
    }
  });
  running.once('end', (end: SensorEnd) => {
    const reason: 'stopped' | 'no-display' | 'display-lost' | 'failed' = end.reason;
    void reason;
  });
  try {
    for await (const record of running) {
      if (record.type === 'scroll') {
        const direction: 'up' | 'down' = record.scrollDirection;
        void direction;
      }
    }
  } catch (caught) {
    if (caught instanceof SensorError) {
      const code: 'failed' | 'no-display' = caught.code;
      const end: SensorEnd = caught.end;
      const why: string | null = caught.reason;
      const probed: string | undefined = end.probe?.reason;
      void code, end, why, probed;
    }
  }
  void start({ extendEnv: false }).unref().ref();
  const end: SensorEnd = await running.stop();
  void end;

  const installed: true = drag.install(() => {}, () => {});
  const set: boolean = drag.setWindow(Buffer.alloc(4));
  drag.setEnabled(set && installed);
  setEnabled(false);

  // @ts-expect-error an export needs a title
  await calendar.exportEvent({ startDateMs: 0 });
  // @ts-expect-error no such repetition
  await calendar.exportEvent({ title: 'x', startDateMs: 0, recurrence: 'hourly' });
  // @ts-expect-error the records have no key codes
  running.on('record', (record: ActivityRecord) => record.keyCode);
  // @ts-expect-error the handle is a Buffer
  drag.setWindow('0x1234');
  // @ts-expect-error the functions are the calendar's own
  calendar.start();
}
