#pragma once

#include <gio/gio.h>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "app/run_on_main.hpp"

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

  // Runs `work` on a worker and hands what it returns to `finish` on the main
  // thread, through `run_on_main()`. `finish` is only ever called, and
  // destroyed, on the main thread (it may hold a bridge reply); when `work`
  // throws, `finish` is destroyed there without being called.
  template <typename T>
  void start_then(std::function<T(GCancellable*)> work, std::function<void(T)> finish);

  // Cancels every running piece of work and returns once all have returned.
  void cancel_and_wait();

  struct Shared;

 private:
  std::shared_ptr<Shared> m_shared;
};

template <typename T>
void CancellableWorkers::start_then(std::function<T(GCancellable*)> work, std::function<void(T)> finish) {
  start([work = std::move(work), finish = std::move(finish)](GCancellable* cancellable) mutable {
    auto outcome = std::make_shared<std::optional<T>>();
    try {
      outcome->emplace(work(cancellable));
    } catch (...) {
      // Nothing to hand over; `finish` still goes back to the main thread.
    }
    // Taken out of this worker's job first: the job may be destroyed on this
    // thread, and `finish` must not be.
    run_on_main([finish = std::exchange(finish, nullptr), outcome] {
      if (*outcome) finish(std::move(**outcome));
    });
  });
}

}  // namespace korvex
