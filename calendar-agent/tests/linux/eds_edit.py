#!/usr/bin/python3
# Makes repeating events in EDS's built-in calendar through ECalClient, as GNOME Calendar and
# Evolution do, and edits single occurrences the same way, so that EDS writes the result in
# its own form. Each event repeats weekly, four times, from <first day> at 09:00. Lists the
# occurrences as EDS itself expands them for a client in the given zone, one
# "<start seconds> <uid> <title>" a line.
# Usage: eds_edit.py make <first day YYYYMMDD>
#        eds_edit.py occurrences <zone> <from seconds> <to seconds>
import sys

import gi

gi.require_version("ECal", "2.0")
gi.require_version("EDataServer", "1.2")
gi.require_version("ICalGLib", "3.0")
from gi.repository import ECal, EDataServer, ICalGLib  # noqa: E402

registry = EDataServer.SourceRegistry.new_sync(None)
# The largest wait means "do not wait to be told that the backend is online": in a private
# session that news never comes, and any other wait runs to its end.
client = ECal.Client.connect_sync(
    registry.ref_builtin_calendar(), ECal.ClientSourceType.EVENTS, 0xFFFFFFFF, None)
berlin = ICalGLib.Timezone.get_builtin_timezone("Europe/Berlin")
utc = ICalGLib.Timezone.get_utc_timezone()
first = ""  # the first day, for make


def day_after(weeks, days=0):
    t = ICalGLib.Time.new_from_string(first)
    t.adjust(weeks * 7 + days, 0, 0, 0)
    return t.as_ical_string()


def at(day, clock, zone):
    """A DATE-TIME in the zone (None: floating), as the editor builds it."""
    t = ICalGLib.Time.new_from_string(day + "T" + clock + ("Z" if zone is utc else ""))
    if zone is not None and zone is not utc:
        t.set_timezone(zone)
    tzid = None if zone is None else ("UTC" if zone is utc else zone.get_tzid())
    return ECal.ComponentDateTime.new(t, tzid)


def create(uid, zone, extra=()):
    event = ECal.Component.new()
    event.set_new_vtype(ECal.ComponentVType.EVENT)
    event.set_uid(uid)
    event.set_summary(ECal.ComponentText.new("Weekly", None))
    event.set_dtstart(at(first, "090000", zone))
    event.set_dtend(at(first, "093000", zone))
    event.set_rrules([ICalGLib.Recurrence.new_from_string("FREQ=WEEKLY;COUNT=4")])
    native = event.get_icalcomponent()
    for line in extra:
        native.add_property(ICalGLib.Property.new_from_string(line))
    client.create_object_sync(native, ECal.OperationFlags.NONE, None)


def remove_second(uid):
    """'Delete only this event' on the second occurrence."""
    client.remove_object_sync(uid, day_after(1) + "T090000", ECal.ObjModType.THIS,
                              ECal.OperationFlags.NONE, None)


def make():
    client.add_timezone_sync(berlin, None)
    # A zoned event with one occurrence deleted: EDS writes an EXDATE without a zone.
    create("deleted-in-zone", berlin)
    remove_second("deleted-in-zone")

    # A floating event with one occurrence deleted.
    create("deleted-floating", None)
    remove_second("deleted-floating")

    # A zoned event whose second occurrence is moved to 11:00 and renamed, "this only", by a
    # client that names the occurrence by its wall time alone.
    create("moved-in-zone", berlin)
    _, master = client.get_object_sync("moved-in-zone", None, None)
    moved = ECal.Component.new_from_icalcomponent(master.clone())
    moved.set_rrules(None)
    moved.set_recurid(ECal.ComponentRange.new(ECal.ComponentRangeKind.SINGLE,
                                              at(day_after(1), "090000", None)))
    moved.set_dtstart(at(day_after(1), "110000", berlin))
    moved.set_dtend(at(day_after(1), "113000", berlin))
    moved.set_summary(ECal.ComponentText.new("Moved", None))
    client.modify_object_sync(moved.get_icalcomponent(), ECal.ObjModType.THIS,
                              ECal.OperationFlags.NONE, None)

    # A zoned event with an extra date written without a zone, four days after the first.
    create("added-in-zone", berlin, ["RDATE:" + day_after(0, 4) + "T090000"])

    # A UTC event with an exception written without a zone.
    create("deleted-in-utc", utc, ["EXDATE:" + day_after(1) + "T090000"])


def occurrences(zone, start, end):
    # As GNOME Calendar does, the client's zone is the user's.
    client.set_default_timezone(ICalGLib.Timezone.get_builtin_timezone(zone))
    found = []

    def add(component, begins, *_):
        found.append((begins.as_timet_with_zone(begins.get_timezone()), component.get_uid(),
                      component.get_summary()))
        return True

    client.generate_instances_sync(start, end, None, add, None)
    for begins, uid, title in sorted(found):
        print(begins, uid, title)


if sys.argv[1] == "make":
    first = sys.argv[2]
    make()
else:
    occurrences(sys.argv[2], int(sys.argv[3]), int(sys.argv[4]))
