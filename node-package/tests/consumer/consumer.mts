// An ES module host written against the package's types: named exports and the default one.
import native, { calendar, drag, sensor } from 'companion-native';
import type { CalendarEvent, SensorEndReason } from 'companion-native';

const same: typeof calendar = native.calendar;
const events: CalendarEvent[] = await same.importEvents({ daysAhead: 1 });
const ids: string[] = events.map((event) => event.id);
void ids;

const running = sensor.start();
const reason: SensorEndReason = (await running.stop()).reason;
void reason;
const installed: true = drag.install();
void installed;

// @ts-expect-error importEvents resolves to events, not to a string
const wrong: string = await calendar.importEvents();
void wrong;
