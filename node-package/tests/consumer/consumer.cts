// A CommonJS host written against the package's types.
import { calendar, drag, sensor } from 'companion-native';
import type { ActivityRecord, CalendarError, CalendarEvent, SensorEnd } from 'companion-native';

export async function host(): Promise<void> {
  const events: CalendarEvent[] = await calendar.importEvents({ daysAhead: 7 }, { timeoutMs: 100_000 });
  const first: Date | undefined = events[0]?.start;
  void first;
  await calendar.exportEvent(
    { title: 'Review', startDateMs: Date.now(), recurrence: 'weekly', weeklyDays: [1, 3] },
    { signal: AbortSignal.timeout(1000), env: { HOME: '/tmp' }, executable: '/opt/agent' },
  );
  try {
    await calendar.importEvents();
  } catch (caught) {
    const error = caught as CalendarError;
    const code: 'permission-disabled' | 'invalid-request' | 'invalid-input' | 'store' | 'agent-failed' = error.code;
    const status: number | null = error.exitCode;
    const text: string | undefined = error.agentError;
    void code, status, text;
  }

  const running = sensor.start({ env: { DISPLAY: ':1' } });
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
  for await (const record of running) {
    if (record.type === 'scroll') {
      const direction: 'up' | 'down' = record.scrollDirection;
      void direction;
    }
  }
  const end: SensorEnd = await running.stop();
  void end;

  const installed: true = drag.install(() => {}, () => {});
  const set: boolean = drag.setWindow(Buffer.alloc(4));
  drag.setEnabled(set && installed);

  // @ts-expect-error an export needs a title
  await calendar.exportEvent({ startDateMs: 0 });
  // @ts-expect-error no such repetition
  await calendar.exportEvent({ title: 'x', startDateMs: 0, recurrence: 'hourly' });
  // @ts-expect-error the records have no key codes
  running.on('record', (record: ActivityRecord) => record.keyCode);
  // @ts-expect-error the handle is a Buffer
  drag.setWindow('0x1234');
}
