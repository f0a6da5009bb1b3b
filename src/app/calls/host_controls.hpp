#pragma once

#include <gtk/gtk.h>

#include <memory>
#include <nlohmann/json.hpp>

#include "app/startup_record.hpp"

namespace korvex {

class Channel;

// What the built-in services may ask of the running host. Implemented by
// AppHost; services hold a reference and never own the window.
class HostControls {
 public:
  virtual ~HostControls() = default;
  // The main window, or null before it exists and after it is gone.
  virtual GtkWindow* main_window() = 0;
  // Starts a pointer move of the main window from the last button press.
  virtual void begin_window_drag() = 0;
  virtual void exit_with(int status) = 0;
  virtual void restart() = 0;
  // What the process was started with.
  virtual const StartupRecord& startup_record() const = 0;
  // The host end of a channel argument the page passed; null when it is none.
  virtual std::unique_ptr<Channel> open_channel(const nlohmann::json& argument) = 0;
};

}  // namespace korvex
