#pragma once

#include <string>
#include <vector>

#include "core/base/result.hpp"

namespace korvex::appimage {

enum class Action { Run, Help, Version, Offset, Extract, ExtractAndRun, Mount };

struct Invocation {
  Action action = Action::Run;
  // --appimage-extract's optional pattern (shell-style, matched against the whole path).
  std::string pattern;
  // What AppRun is given: everything after the runtime's own option, if any.
  std::vector<std::string> app_args;
};

enum class ExtractAndRunRequest { Absent, Present };

// Reads the arguments after the program name. Only a first argument that starts
// with "--appimage-" belongs to the runtime; every other argument is the
// application's, untouched. APPIMAGE_EXTRACT_AND_RUN=1 turns a plain run into an
// extracted one.
[[nodiscard]] Result<Invocation> parse_invocation(const std::vector<std::string>& args,
                                                  ExtractAndRunRequest environment);

// The text --appimage-help prints.
std::string usage_text();

}  // namespace korvex::appimage
