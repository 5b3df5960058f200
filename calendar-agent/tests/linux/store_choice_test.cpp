// The choice of store: the forcing variable, the bus addresses the probe can use, and peers
// on the bus socket that never answer as a bus would.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

#include "session_bus.h"
#include "store_choice.h"

namespace calendar_linux {
namespace {

enum class PeerConduct { silent, hangsUp, authenticatesThenSilent };

// A listening socket in a fresh directory whose peer thread takes one connection and acts as
// told, until the object goes.
class FakeBusPeer {
 public:
  explicit FakeBusPeer(PeerConduct conduct) {
    std::string pattern = (std::filesystem::temp_directory_path() / "bus-peer-XXXXXX").string();
    const char* made = mkdtemp(pattern.data());
    directory_ = made != nullptr ? made : "";
    const std::string path = directory_ + "/bus";
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    listener_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const bool listening =
        bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
        listen(listener_, 4) == 0 && pipe(stop_) == 0;
    EXPECT_TRUE(listening) << std::strerror(errno);
    address_ = "unix:path=" + path;
    peer_ = std::thread([this, conduct] { serve(conduct); });
  }
  ~FakeBusPeer() {
    (void)!write(stop_[1], "x", 1);
    peer_.join();
    for (const int fd : {listener_, stop_[0], stop_[1]}) close(fd);
    std::filesystem::remove_all(directory_);
  }
  const std::string& address() const { return address_; }

 private:
  // Waits for `fd` to be readable; false once the peer is told to stop.
  bool readable(int fd) const {
    pollfd fds[] = {{fd, POLLIN, 0}, {stop_[0], POLLIN, 0}};
    return poll(fds, 2, -1) > 0 && (fds[1].revents & POLLIN) == 0;
  }
  void serve(PeerConduct conduct) {
    if (!readable(listener_)) return;
    const int connection = accept(listener_, nullptr, nullptr);
    std::string received;
    char buffer[512];
    while (conduct != PeerConduct::hangsUp && readable(connection)) {
      const ssize_t n = read(connection, buffer, sizeof buffer);
      if (n <= 0) break;
      received.append(buffer, static_cast<std::size_t>(n));
      if (conduct != PeerConduct::authenticatesThenSilent) continue;
      // The server's side of the handshake, then nothing more.
      for (auto end = received.find("\r\n"); end != std::string::npos;
           end = received.find("\r\n")) {
        const std::string line = received.substr(0, end);
        received.erase(0, end + 2);
        std::string answer;
        if (line.find("AUTH ") != std::string::npos)
          answer = "OK 0123456789abcdef0123456789abcdef\r\n";
        if (line == "NEGOTIATE_UNIX_FD") answer = "AGREE_UNIX_FD\r\n";
        if (!answer.empty()) (void)!write(connection, answer.data(), answer.size());
      }
    }
    close(connection);
  }

  std::string directory_;
  std::string address_;
  int listener_ = -1;
  int stop_[2] = {-1, -1};
  std::thread peer_;
};

TEST(StoreChoice, OnlyTheExactNamesForceAStore) {
  EXPECT_EQ(forcedStore("akonadi"), StoreKind::akonadi);
  EXPECT_EQ(forcedStore("eds"), StoreKind::eds);
  EXPECT_EQ(forcedStore("vdir"), StoreKind::vdir);
  for (const char* other : {"", "EDS", " vdir", "evolution", "auto", "Akonadi", "kde"})
    EXPECT_EQ(forcedStore(other), std::nullopt) << other;
  EXPECT_EQ(forcedStore(nullptr), std::nullopt);
}

// Akonadi is asked about only where the desktop is KDE's: a name of the list, in any case.
TEST(StoreChoice, OnlyADesktopListNamingKdeIsKde) {
  for (const char* kde : {"KDE", "kde", "ubuntu:KDE", "KDE:", "X-Generic:Kde:Other"})
    EXPECT_TRUE(isKdeDesktop(kde)) << kde;
  for (const char* other : {"GNOME", "ubuntu:GNOME", "XFCE", "", "KDEX", "XKDE", "K:DE", "KD"})
    EXPECT_FALSE(isKdeDesktop(other)) << other;
  EXPECT_FALSE(isKdeDesktop(nullptr));
}

TEST(StoreChoice, AkonadiOfANamedInstanceHasItsOwnBusName) {
  EXPECT_EQ(akonadiControlName(nullptr), "org.freedesktop.Akonadi.Control");
  EXPECT_EQ(akonadiControlName(""), "org.freedesktop.Akonadi.Control");
  EXPECT_EQ(akonadiControlName("work"), "org.freedesktop.Akonadi.Control.work");
  EXPECT_STREQ(storeName(StoreKind::akonadi), "akonadi");
  EXPECT_EQ(forcedStore(storeName(StoreKind::akonadi)), StoreKind::akonadi);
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
      {"autolaunch:;unix:path=/s", "/s"},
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
  testing::internal::CaptureStderr();
  EXPECT_EQ(busOffers("unix:path=/nonexistent/bus", sourceRegistryBusName, deadline),
            BusAnswer::notOffered);
  // Never a launched bus in its place.
  EXPECT_EQ(busOffers("autolaunch:", sourceRegistryBusName, deadline), BusAnswer::notOffered);
  setenv("DBUS_SESSION_BUS_ADDRESS", "", 1);
  EXPECT_EQ(sessionBusOffers(sourceRegistryBusName, deadline), BusAnswer::notOffered);
  unsetenv("DBUS_SESSION_BUS_ADDRESS");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// libdbus's own blocking calls would wait 25 seconds; the check gives up at its deadline,
// prints nothing and leaves the process running when the peer hangs up. A peer that hangs
// up has no store to offer; one that is silent may be a bus too slow to answer, which is
// told apart, so that a slow bus never sends the agent to the other store.
TEST(SessionBusAddress, APeerThatDoesNotActAsABusIsGivenUpAtTheDeadline) {
  for (const auto& [conduct, expected] :
       {std::pair{PeerConduct::silent, BusAnswer::noAnswer},
        std::pair{PeerConduct::hangsUp, BusAnswer::notOffered},
        std::pair{PeerConduct::authenticatesThenSilent, BusAnswer::noAnswer}}) {
    SCOPED_TRACE(static_cast<int>(conduct));
    const FakeBusPeer peer(conduct);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(
        busOffers(peer.address(), sourceRegistryBusName, started + std::chrono::milliseconds(500)),
        expected);
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_LT(took, std::chrono::seconds(3));
  }
}

}  // namespace
}  // namespace calendar_linux
