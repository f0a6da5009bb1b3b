#pragma once

#include <gio/gio.h>
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/base/result.hpp"
#include "core/update/helper_frames.hpp"
#include "platform/file_descriptor.hpp"

namespace korvex {

// One update helper process, seen from the updater: started with its request
// (and, for a download, the package's memory file), read frame by frame, and
// killed and reaped whenever the updater is done with it, however that
// happens. Its frames are read as hostile.
class HelperProcess {
 public:
  // Starts `program` as the helper (see platform/update/update_helper.hpp),
  // handing it `package_fd` (a download's memory file) when there is one.
  [[nodiscard]] static Result<HelperProcess> start(const std::string& program, const std::string& request,
                                                   int package_fd = -1);
  HelperProcess(HelperProcess&& other) noexcept;
  HelperProcess& operator=(HelperProcess&&) = delete;
  HelperProcess(const HelperProcess&) = delete;
  ~HelperProcess();  // kills and reaps a helper still running

  enum class Wake { messages, deadline, cancelled, ended, unreadable };
  // Waits until messages arrive, the moment `until_us` (monotonic clock)
  // passes, `cancellable` is cancelled, the helper's answer stream ends, or
  // the stream turns out not to be frames. Complete messages are appended to
  // `messages` in every case.
  Wake wait(std::int64_t until_us, GCancellable* cancellable, std::vector<HelperMessage>& messages);

  // Gives a helper that has sent its answer `grace_us` to exit, then kills
  // it; reaps it either way.
  void finish(std::int64_t grace_us);
  // Kills and reaps the helper now.
  void stop();
  // After it was reaped: "exit status N" or "signal N".
  [[nodiscard]] std::string how_it_ended() const;
  [[nodiscard]] pid_t pid() const { return m_pid; }

 private:
  HelperProcess(pid_t pid, FileDescriptor answers, FileDescriptor pidfd)
      : m_pid(pid), m_answers(std::move(answers)), m_pidfd(std::move(pidfd)) {}
  // Reads what the pipe holds now, in at most `reads` pieces; false at its end.
  bool drain(std::vector<HelperMessage>& messages, bool& unreadable, int reads);
  void reap();

  pid_t m_pid = -1;
  FileDescriptor m_answers;
  FileDescriptor m_pidfd;
  HelperFrameReader m_reader;
  bool m_reaped = false;
  int m_status = 0;
};

}  // namespace korvex
