#pragma once

#include <functional>

namespace korvex {

// Queues `task` to run on the main thread's GLib context. The only way work
// done on a worker reaches GTK, WebKit or a bridge reply.
void run_on_main(std::function<void()> task);

}  // namespace korvex
