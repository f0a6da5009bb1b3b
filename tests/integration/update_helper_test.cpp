// The update helper seen from the updater, against the local HTTPS update
// server: every way a server (or a helper it has taken over) can stall,
// flood or garble the exchange ends the request with a text, the helper is
// reaped, and this process goes on.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sodium.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fcntl.h>

#include <chrono>
#include <functional>
#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>

#include "platform/update/update_helper.hpp"
#include "platform/update/update_in_helper.hpp"
#include "update_server_fixture.hpp"

namespace korvex {
namespace {

using testing::kTestHelper;
using testing::UpdateServer;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

HelperCheckRequest check_of(const std::string& endpoint) {
  return HelperCheckRequest{UpdateCheckInput{{endpoint}, "0.1.4", BundleType::deb}, {}};
}

DownloadRequest download_of(const std::string& url) {
  return DownloadRequest{.url = url, .headers = {}, .headers_origin = {}, .proxy = {}, .max_bytes = kMaxPackageBytes};
}

// A port that accepts connections (the kernel completes them) and never
// says a word: a server stalled in the TLS handshake.
class SilentPort {
 public:
  SilentPort() : m_fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(m_fd, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(m_fd, 8) != 0 ||
        getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      throw std::runtime_error("no silent port");
    m_port = ntohs(address.sin_port);
  }
  ~SilentPort() { close(m_fd); }
  [[nodiscard]] int port() const { return m_port; }

 private:
  int m_fd;
  int m_port = 0;
};

TEST(UpdateHelper, TheCheckEndsAtItsDeadlineWhereverTheServerStalls) {
  auto& server = UpdateServer::instance();
  const SilentPort silent;
  HelperLimits limits;
  limits.check_deadline_us = 2'000'000;
  const struct {
    const char* what;
    std::string endpoint;
    std::optional<double> timeout;  // the page's
    std::string error;
    double least_s;
  } cases[] = {
      {"connected, no TLS handshake", "https://127.0.0.1:" + std::to_string(silent.port()) + "/latest.json",
       std::nullopt, "The update check did not finish within 2 seconds", 2},
      {"headers a byte at a time", server.url("/slow-headers?every=300"), std::nullopt,
       "The update check did not finish within 2 seconds", 2},
      {"102 Processing for ever", server.url("/processing?every=300"), std::nullopt,
       "The update check did not finish within 2 seconds", 2},
      {"a body that trickles", server.url("/endless/manifest?delay=300"), std::nullopt,
       "The update check did not finish within 2 seconds", 2},
      {"the page's time limit replaces the default", server.url("/processing?every=300"), 1.5,
       "The update check did not finish within 1.5 seconds", 1.5},
      {"the page's time limit is at least a second", server.url("/processing?every=300"), 0.001,
       "The update check did not finish within 1 second", 1},
  };
  for (const auto& c : cases) {
    const auto started = Clock::now();
    auto found = check_in_helper(kTestHelper, check_of(c.endpoint), c.timeout, nullptr, limits);
    const std::chrono::duration<double> elapsed = Clock::now() - started;
    ASSERT_FALSE(found) << c.what;
    EXPECT_EQ(found.error().message, c.error) << c.what;
    EXPECT_GE(elapsed.count(), c.least_s) << c.what;
    EXPECT_LT(elapsed.count(), c.least_s + 10) << c.what;
    EXPECT_TRUE(testing::helper_processes().empty()) << c.what << ": the helper is killed and reaped";
  }
}

TEST(UpdateHelper, ADownloadEndsWhenAnyWindowOfItHoldsTooLittle) {
  auto& server = UpdateServer::instance();
  // The floor scaled down: 64 KiB in any few seconds. The first window also
  // holds the helper's start and its TLS handshake, which a sanitizer build on
  // a busy machine can stretch to seconds: the download that must pass gets a
  // window wide enough for that, and lasts longer than its window.
  const auto floor_of = [](int seconds) {
    HelperLimits limits;
    limits.floor = {.min_bytes = 64 * 1024, .window_us = seconds * 1'000'000LL};
    return limits;
  };
  const std::string stalled = "The download stalled: fewer than 64 KiB arrived in 5 seconds";
  const struct {
    const char* what;
    std::string path;
    HelperLimits limits;
    std::string error;  // empty: the whole download arrives
    std::uint64_t bytes;  // when it arrives whole
    double at_least_s, at_most_s;
  } cases[] = {
      // 48 KiB every 4.2 s: a count reset after each check would see 96 KiB
      // between checks; the window sliding past the first burst holds only
      // the second, 5 s after the first burst.
      {"bursts that game a reset after each one", "/bursts?bytes=49152&every=4200&count=6", floor_of(5), stalled, 0, 5,
       12},
      {"headers and then nothing", "/processing?every=1000", floor_of(5), stalled, 0, 5, 10},
      {"bursts dense enough", "/bursts?bytes=49152&every=500&count=24", floor_of(10), "", 24 * 49152, 10.5, 40},
  };
  for (const auto& c : cases) {
    std::uint64_t received = 0;
    bool finished = false;
    const DownloadEvents events{.started = {},
                                .progress = [&](std::uint64_t n) { received += n; },
                                .finished = [&] { finished = true; }};
    const auto started = Clock::now();
    auto package = download_in_helper(kTestHelper, download_of(server.url(c.path)), events, nullptr, c.limits);
    const std::chrono::duration<double> elapsed = Clock::now() - started;
    EXPECT_EQ(package ? "" : package.error().message, c.error) << c.what;
    EXPECT_GE(elapsed.count(), c.at_least_s) << c.what;
    EXPECT_LE(elapsed.count(), c.at_most_s) << c.what;
    if (c.error.empty()) {
      EXPECT_TRUE(finished) << c.what;
      EXPECT_EQ(received, c.bytes) << c.what;
      if (package) {
        EXPECT_EQ(package.value().bytes().size(), c.bytes) << c.what;
      }
    }
    EXPECT_TRUE(testing::helper_processes().empty()) << c.what;
  }
}

// Resident memory of a process in KiB, read without allocating (the
// sanitizer holds freed memory back, so reading it must not free any).
std::uint64_t rss_kib(pid_t pid) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/statm", static_cast<int>(pid));
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char text[128] = {};
  const ssize_t n = ::read(fd, text, sizeof text - 1);
  ::close(fd);
  unsigned long long size = 0, resident = 0;
  if (n <= 0 || std::sscanf(text, "%llu %llu", &size, &resident) != 2) return 0;
  return resident * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE)) / 1024;
}

TEST(UpdateHelper, APackageInOneByteChunksCostsFewEventsAndLittleMemory) {
  auto& server = UpdateServer::instance();
  std::string package(4u << 20, '\0');
  randombytes_buf(package.data(), package.size());
  server.put("bytewise.bin", package);
  // The sanitizer keeps up to 256 MiB of freed memory from being reused; the
  // helper is told to keep almost none, so what is measured is the helper's
  // own use.
  const std::string saved = std::getenv("ASAN_OPTIONS") ? std::getenv("ASAN_OPTIONS") : "";
  setenv("ASAN_OPTIONS", (saved + (saved.empty() ? "" : ":") + "quarantine_size_mb=1").c_str(), 1);

  // The tree's start: this process before the download, and the helper as
  // it is when the first bytes arrive.
  const std::uint64_t parent_start = rss_kib(getpid());
  pid_t helper = 0;
  std::uint64_t start_kib = 0, peak_kib = 0;
  std::size_t progress_events = 0;
  std::uint64_t received = 0;
  auto sample = [&] {
    const std::uint64_t now = rss_kib(getpid()) + (helper ? rss_kib(helper) : 0);
    peak_kib = std::max(peak_kib, now);
  };
  const DownloadEvents events{.started =
                                  [&](std::optional<std::uint64_t>) {
                                    const auto helpers = testing::helper_processes();
                                    if (!helpers.empty()) helper = helpers.front();
                                    start_kib = parent_start + (helper ? rss_kib(helper) : 0);
                                    peak_kib = start_kib;
                                  },
                              .progress =
                                  [&](std::uint64_t n) {
                                    ++progress_events;
                                    received += n;
                                    sample();
                                  },
                              .finished = sample};
  const auto started = Clock::now();
  auto got = download_in_helper(kTestHelper, download_of(server.url("/bytewise/bytewise.bin")), events, nullptr);
  const std::chrono::duration<double> elapsed = Clock::now() - started;
  setenv("ASAN_OPTIONS", saved.c_str(), 1);
  ASSERT_TRUE(got) << got.error().message;
  EXPECT_TRUE(std::string(got.value().bytes().begin(), got.value().bytes().end()) == package);
  EXPECT_EQ(received, package.size());
  ASSERT_NE(helper, 0) << "the helper was seen";
  // No length is announced: events come at most every 100 ms.
  EXPECT_LE(progress_events, 200u) << "in " << elapsed.count() << " s";
  EXPECT_LE(progress_events, static_cast<std::size_t>(elapsed.count() * 10) + 2) << "in " << elapsed.count() << " s";
  EXPECT_LE(peak_kib, start_kib + 64 * 1024) << "from " << start_kib << " KiB";
  std::printf("4 MiB in one-byte chunks: %.1f s, %zu progress events, tree %llu -> peak %llu KiB\n", elapsed.count(),
              progress_events, static_cast<unsigned long long>(start_kib), static_cast<unsigned long long>(peak_kib));
}

// A stand-in helper: a shell script in a fresh directory.
class StandInHelper {
 public:
  explicit StandInHelper(const std::string& body) {
    char pattern[] = "/tmp/korvex-helper-test.XXXXXX";
    m_dir = mkdtemp(pattern);
    testing::write_file(m_dir / "helper", "#!/bin/sh\n" + body + "\n");
    fs::permissions(m_dir / "helper", fs::perms::owner_all);
  }
  ~StandInHelper() { fs::remove_all(m_dir); }
  [[nodiscard]] std::string program() const { return (m_dir / "helper").string(); }

 private:
  fs::path m_dir;
};

// A frame as sh's printf writes it: every byte as an octal escape.
std::string printf_frame(char kind, const std::string& payload) {
  std::string bytes(1, kind);
  const auto length = static_cast<std::uint32_t>(payload.size());
  for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>((length >> (8 * i)) & 0xff));
  bytes += payload;
  std::string escaped = "printf '";
  for (const unsigned char b : bytes) {
    char octal[8];
    std::snprintf(octal, sizeof octal, "\\%03o", b);
    escaped += octal;
  }
  return escaped + "' >&3";
}

TEST(UpdateHelper, AHelperThatMisbehavesEndsTheRequestWithATextAndIsReaped) {
  const std::string unreadable = "The update helper gave an answer that cannot be read";
  nlohmann::json http_answer = {
      {"update",
       {{"record",
         {{"currentVersion", "0.1.4"}, {"version", "0.2.0"}, {"date", nullptr}, {"body", nullptr}, {"rawJson", {{"a", 1}}}}},
        {"download", {{"url", "http://127.0.0.1/p.deb"}, {"signature", "c2ln"}}},
        {"endpoint", 0}}}};
  const struct {
    const char* what;
    std::string body;
    std::string check_error, download_error;
  } cases[] = {
      {"garbage", "printf 'garbage' >&3", unreadable, unreadable},
      {"a frame too long to be one", "printf 'R\\377\\377\\377\\377' >&3; exec sleep 30", unreadable, unreadable},
      {"a crash", "kill -SEGV $$", "The update helper ended without an answer (signal 11)",
       "The update helper ended without an answer (signal 11)"},
      {"an exit without a word", "exit 3", "The update helper ended without an answer (exit status 3)",
       "The update helper ended without an answer (exit status 3)"},
      {"half a frame, then an exit", "printf 'E\\010\\000\\000\\000abc' >&3",
       "The update helper ended without an answer (exit status 0)",
       "The update helper ended without an answer (exit status 0)"},
      {"an exit while a child of its holds the pipe", "sleep 3 & exit 0",
       "The update helper ended without an answer (exit status 0)",
       "The update helper ended without an answer (exit status 0)"},
      {"an update over plain http", printf_frame('R', http_answer.dump()), unreadable, unreadable},
      {"progress with no start", printf_frame('P', std::string("\x05\0\0\0\0\0\0\0", 8)), unreadable, unreadable},
      {"a hang", "exec sleep 60", "The update check did not finish within 2 seconds",
       "The download stalled: fewer than 64 KiB arrived in 2 seconds"},
  };
  HelperLimits limits;
  limits.check_deadline_us = 2'000'000;
  limits.floor = {.min_bytes = 64 * 1024, .window_us = 2'000'000};
  for (const auto& c : cases) {
    const StandInHelper helper(c.body);
    const auto started = Clock::now();
    auto found = check_in_helper(helper.program(), check_of("https://127.0.0.1:9/latest.json"), std::nullopt, nullptr,
                                 limits);
    EXPECT_EQ(found ? "" : found.error().message, c.check_error) << c.what;
    auto package = download_in_helper(helper.program(), download_of("https://127.0.0.1:9/p"), {}, nullptr, limits);
    EXPECT_EQ(package ? "" : package.error().message, c.download_error) << c.what;
    EXPECT_LT(std::chrono::duration<double>(Clock::now() - started).count(), 15) << c.what;
    EXPECT_TRUE(testing::helper_processes().empty()) << c.what;
  }
}

// Descriptors 4 to 9 that the helper has open, as it sees them.
std::string helpers_descriptors(const std::function<void(const std::string& helper)>& run) {
  char pattern[] = "/tmp/korvex-helper-fds.XXXXXX";
  const fs::path dir = mkdtemp(pattern);
  const auto seen = dir / "seen";
  const StandInHelper helper("for fd in 4 5 6 7 8 9; do [ -e /proc/$$/fd/$fd ] && printf '%s ' $fd >> " +
                             seen.string() + "; done; : >> " + seen.string());
  run(helper.program());
  std::string text = testing::read_file(seen);
  fs::remove_all(dir);
  return text;
}

TEST(UpdateHelper, AHelperGetsNoDescriptorOfTheProgramBeyondItsOwn) {
  // Descriptor 4 open and inheritable here, as something in the program may
  // leave it: only a download's helper has its package there.
  const int original_flags = fcntl(4, F_GETFD);
  const int saved = original_flags >= 0 ? fcntl(4, F_DUPFD_CLOEXEC, 100) : -1;
  const int devnull = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(devnull, 0);
  if (devnull != 4) {
    ASSERT_EQ(dup2(devnull, 4), 4);
    ::close(devnull);
  }
  const std::string check = helpers_descriptors([](const std::string& helper) {
    (void)check_in_helper(helper, check_of("https://127.0.0.1:9/latest.json"), std::nullopt, nullptr);
  });
  const std::string download = helpers_descriptors([](const std::string& helper) {
    (void)download_in_helper(helper, download_of("https://127.0.0.1:9/p"), {}, nullptr);
  });
  if (saved >= 0) {
    dup3(saved, 4, (original_flags & FD_CLOEXEC) ? O_CLOEXEC : 0);
    ::close(saved);
  } else {
    ::close(4);
  }
  EXPECT_EQ(check, "");
  EXPECT_EQ(download, "4 ");
}

TEST(UpdateHelper, AHelperKilledOrCancelledMidDownloadEndsItWithAText) {
  auto& server = UpdateServer::instance();
  const std::string endless = server.url("/endless/package?delay=20");
  for (const bool kill_it : {true, false}) {
    GCancellable* cancellable = g_cancellable_new();
    bool done = false;
    const DownloadEvents events{.started = {},
                                .progress =
                                    [&](std::uint64_t) {
                                      if (done) return;
                                      done = true;
                                      if (!kill_it) return g_cancellable_cancel(cancellable);
                                      for (const pid_t child : testing::helper_processes()) ::kill(child, SIGKILL);
                                    },
                                .finished = {}};
    auto package = download_in_helper(kTestHelper, download_of(endless), events, cancellable);
    g_object_unref(cancellable);
    ASSERT_FALSE(package);
    EXPECT_EQ(package.error().message, kill_it ? "The update helper ended without an answer (signal 9)"
                                               : "The update was cancelled");
    EXPECT_TRUE(testing::helper_processes().empty());
  }
}

TEST(UpdateHelper, ThePagesHeadersStayWithTheEndpointsOrigin) {
  auto& server = UpdateServer::instance();
  const std::string other_origin = "https://localhost:" + std::to_string(server.port());
  auto manifest = [&](const std::string& download) {
    return nlohmann::json{{"version", "0.2.0"}, {"url", download}, {"signature", "c2ln"}}.dump();
  };
  server.put("origin-same.json", manifest(server.url("/files/origin-same.bin")));
  server.put("origin-other.json", manifest(other_origin + "/files/origin-other.bin"));
  server.put("origin-same.bin", "package");
  server.put("origin-other.bin", "package");
  HelperCheckRequest request = check_of("");
  request.options.headers = {{"Authorization", "Bearer page-secret"}};
  const struct {
    const char* what;
    std::string endpoint;
  } cases[] = {
      {"the endpoint itself", server.url("/files/origin-same.json")},
      {"a redirect within the origin", server.url("/redirect?to=/files/origin-same.json")},
      {"a redirect to another origin", server.url("/redirect?to=" + other_origin + "/files/origin-other.json")},
  };
  for (const auto& c : cases) {
    request.input.endpoints = {c.endpoint};
    auto found = find_update(kTestHelper, request, nullptr);
    ASSERT_TRUE(found && found.value()) << c.what << ": " << (found ? "none" : found.error().message);
    ASSERT_TRUE(download_in_helper(kTestHelper, found.value()->download.request, {}, nullptr)) << c.what;
  }
  // The requests as the server saw them, by path.
  std::map<std::string, std::vector<nlohmann::json>> seen;
  for (const auto& entry : nlohmann::json::parse(server.requests())) seen[entry["path"]].push_back(entry["authorization"]);
  const nlohmann::json secret = "Bearer page-secret";
  const std::vector<std::pair<std::string, std::vector<nlohmann::json>>> expected = {
      {"/files/origin-same.json", {secret, secret}},  // directly, then after the redirect within the origin
      {"/redirect?to=/files/origin-same.json", {secret}},
      {"/redirect?to=" + other_origin + "/files/origin-other.json", {secret}},
      {"/files/origin-other.json", {nullptr}},  // the other origin gets none
      {"/files/origin-same.bin", {secret, secret}},  // a download at the endpoint's origin
      {"/files/origin-other.bin", {nullptr}},         // one elsewhere gets none
  };
  for (const auto& [path, authorizations] : expected) EXPECT_EQ(seen[path], authorizations) << path;
}

}  // namespace
}  // namespace korvex
