#pragma once

#include <string>
#include <vector>

namespace korvex::appimage {

// What AppRun is told about where it runs from.
struct LaunchEnvironment {
  std::string appimage;  // the resolved path of the AppImage file
  std::string appdir;    // where its contents are: the mount or the extraction
  std::string argv0;     // how the AppImage was invoked
  std::string owd;       // the working directory it was invoked from
  // A pipe AppRun's process writes its process id to before it starts (the FUSE
  // server's lifeline), or -1.
  int announce_to = -1;
  // A descriptor AppRun inherits, or -1: the lock on an extraction, held for as
  // long as the program runs even if the runtime is killed.
  int inherited = -1;
};

// Runs APPDIR/AppRun with the arguments and returns its exit status (128 + the
// signal's number when a signal ended it). Interrupt, hang-up and termination
// signals sent to the runtime are passed on to AppRun. 127 when it cannot start.
int run_app(const LaunchEnvironment& environment, const std::vector<std::string>& args);

}  // namespace korvex::appimage
