#include "app/cancellable_workers.hpp"

#include <condition_variable>
#include <mutex>
#include <set>
#include <vector>

#include "platform/glib_handles.hpp"

namespace korvex {

struct CancellableWorkers::Shared {
  std::mutex mutex;
  std::condition_variable idle;
  std::set<GCancellable*> running;  // each holds a reference while its work runs
};

namespace {

struct Job {
  std::shared_ptr<CancellableWorkers::Shared> shared;
  std::function<void(GCancellable*)> work;
  GObjectPtr<GCancellable> cancellable;
};

void run_job(GTask* task, gpointer, gpointer data, GCancellable*) noexcept {
  auto* job = static_cast<Job*>(data);
  try {
    job->work(job->cancellable.get());
  } catch (...) {
    // The work reports its own failures; nothing may unwind into GLib.
  }
  g_task_return_boolean(task, TRUE);
  // Last: once this is gone from the set, the owner may be destroyed.
  std::lock_guard lock(job->shared->mutex);
  job->shared->running.erase(job->cancellable.get());
  job->shared->idle.notify_all();
}

}  // namespace

CancellableWorkers::CancellableWorkers() : m_shared(std::make_shared<Shared>()) {}

CancellableWorkers::~CancellableWorkers() { cancel_and_wait(); }

void CancellableWorkers::start(std::function<void(GCancellable*)> work) {
  auto job = std::make_unique<Job>(Job{m_shared, std::move(work), adopt(g_cancellable_new())});
  {
    std::lock_guard lock(m_shared->mutex);
    m_shared->running.insert(job->cancellable.get());
  }
  const auto task = adopt(g_task_new(nullptr, job->cancellable.get(), nullptr, nullptr));
  // The task owns the job from here and deletes it with the task's last reference.
  g_task_set_task_data(task.get(), job.release(), [](gpointer data) noexcept { delete static_cast<Job*>(data); });
  g_task_run_in_thread(task.get(), run_job);
}

void CancellableWorkers::cancel_and_wait() {
  // Cancelled outside the lock: cancelling runs the cancellable's handlers
  // at once, in this thread.
  std::vector<GObjectPtr<GCancellable>> running;
  {
    std::lock_guard lock(m_shared->mutex);
    for (GCancellable* cancellable : m_shared->running) running.push_back(retain(cancellable));
  }
  for (const auto& cancellable : running) g_cancellable_cancel(cancellable.get());
  std::unique_lock lock(m_shared->mutex);
  m_shared->idle.wait(lock, [this] { return m_shared->running.empty(); });
}

}  // namespace korvex
