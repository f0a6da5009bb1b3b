#pragma once

#include <gio/gio.h>

#include <functional>
#include <memory>

namespace korvex {

// Long work on GIO's worker pool (a GTask each), every piece with a
// cancellable of its own, so the owner can stop them all and wait until none
// runs any more before it goes away. Started and stopped on the main thread.
class CancellableWorkers {
 public:
  CancellableWorkers();
  ~CancellableWorkers();  // cancels and waits
  CancellableWorkers(const CancellableWorkers&) = delete;
  CancellableWorkers& operator=(const CancellableWorkers&) = delete;

  // Runs `work` on a worker; it should give up soon once its cancellable is
  // cancelled.
  void start(std::function<void(GCancellable*)> work);

  // Cancels every running piece of work and returns once all have returned.
  void cancel_and_wait();

  struct Shared;

 private:
  std::shared_ptr<Shared> m_shared;
};

}  // namespace korvex
