// The choice of store: the forcing variable and the bus addresses the probe can use.
#include <gtest/gtest.h>

#include "session_bus.h"
#include "store_choice.h"

namespace calendar_linux {
namespace {

TEST(StoreChoice, OnlyTheTwoExactNamesForceAStore) {
  EXPECT_EQ(forcedStore("eds"), StoreKind::eds);
  EXPECT_EQ(forcedStore("vdir"), StoreKind::vdir);
  for (const char* other : {"", "EDS", " vdir", "evolution", "auto"})
    EXPECT_EQ(forcedStore(other), std::nullopt) << other;
  EXPECT_EQ(forcedStore(nullptr), std::nullopt);
}

TEST(SessionBusAddress, TheFirstUnixSocketOfTheListIsUsed) {
  struct Case {
    const char* address;
    std::optional<std::string> socket;
  };
  const Case cases[] = {
      {"unix:path=/run/user/1000/bus", "/run/user/1000/bus"},
      {"unix:path=/run/user/1000/a%20b,guid=0123", "/run/user/1000/a b"},
      {"unix:guid=0123,abstract=/dbus-x", std::string(1, '\0') + "/dbus-x"},
      {"tcp:host=localhost,port=1;unix:path=/s", "/s"},
      {"unix:path=/first;unix:path=/second", "/first"},
      {"unix:tmpdir=/var/run", std::nullopt},
      {"unix:path=/bad%zz;unix:path=/good", "/good"},
      {"unix:path=/x%", std::nullopt},
      {"unix:path=/nul%00byte", std::nullopt},
      {"", std::nullopt},
      {"garbage", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(unixSocketPath(c.address), c.socket) << c.address;
}

TEST(SessionBusAddress, ABusThatIsNotThereIsNotOffered) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  EXPECT_FALSE(connectToBus("unix:path=/nonexistent/bus", deadline).has_value());
  setenv("DBUS_SESSION_BUS_ADDRESS", "", 1);
  EXPECT_FALSE(sessionBusOffers(sourceRegistryBusName, deadline));
  unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

}  // namespace
}  // namespace calendar_linux
