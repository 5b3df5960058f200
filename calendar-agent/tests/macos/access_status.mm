// Prints the calendar authorization status for events as the agent reads it: 0 not
// determined, 1 restricted, 2 denied, 3 full access, 4 write-only. It only asks.
#import <EventKit/EventKit.h>

#include <cstdio>

int main() {
  const EKAuthorizationStatus status =
      [EKEventStore authorizationStatusForEntityType:EKEntityTypeEvent];
  std::printf("%ld\n", static_cast<long>(status));
  return 0;
}
