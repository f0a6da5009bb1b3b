#pragma once

#include <sys/types.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "platform/file_descriptor.hpp"

namespace korvex {

// Where the web engine runs bubblewrap from: a full path, never a search.
inline constexpr const char* kBubblewrapPath = "/usr/bin/bwrap";

enum class SandboxSupport { Available, Unavailable };

// Whether bubblewrap can build the kind of sandbox the web engine puts its web
// processes in, found out by building one: new pid, network and host-name
// namespaces (and a user namespace where bubblewrap needs one to mount), its
// own /proc, /dev and /tmp, running `true`. Distributions that restrict
// unprivileged user namespaces and containers that refuse mounts fail here as
// they would fail the engine, which cannot start the page then at all.
//
// The probe runs beside the host's own start-up and is asked for its answer
// only when the web context is made, so it costs start-up nothing unless it is
// the slower of the two.
class BubblewrapProbe {
 public:
  static constexpr std::int64_t kNoDeadline = std::numeric_limits<std::int64_t>::max();

  // Starts `bwrap` (a failure to start is the answer Unavailable).
  explicit BubblewrapProbe(const std::string& bwrap = kBubblewrapPath);
  BubblewrapProbe(const BubblewrapProbe&) = delete;
  BubblewrapProbe& operator=(const BubblewrapProbe&) = delete;
  ~BubblewrapProbe();  // kills and reaps a probe still running

  // The probe's answer, waiting for it until `until_us` (monotonic clock);
  // a probe still running then is killed and counts as Unavailable.
  [[nodiscard]] SandboxSupport result(std::int64_t until_us = kNoDeadline);
  // Why the answer is Unavailable, in a few words for the user: how
  // bubblewrap failed and the first line it wrote. Empty otherwise.
  [[nodiscard]] const std::string& reason() const { return m_reason; }
  // When the probe was started (monotonic clock).
  [[nodiscard]] std::int64_t started_us() const { return m_started_us; }

 private:
  void stop_and_reap();
  void read_complaint();
  void fail(std::string how);

  std::string m_program;
  std::int64_t m_started_us = 0;
  pid_t m_pid = -1;
  FileDescriptor m_pidfd;
  FileDescriptor m_complaints;  // bubblewrap's standard error
  std::string m_complaint;      // the start of what it wrote there
  std::optional<SandboxSupport> m_result;
  std::string m_reason;
};

}  // namespace korvex
