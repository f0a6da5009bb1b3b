/*
 * Turns the runtime's command line into an Invocation and supplies the help text. The first
 * argument is tested against the prefix, then looked up by its full name in a table; the action
 * found there decides how many further arguments are accepted. Failures come back as error
 * results, and nothing here prints or exits, so the caller does both.
 */
#include "runtime_options.hpp"

#include <string_view>

namespace korvex::appimage {

namespace {

constexpr std::string_view option_prefix = "--appimage-";

struct OptionName {
  std::string_view name;
  Action action;
};

// Names are compared whole, so --appimage-extract never catches --appimage-extract-and-run and the
// order of rows is free. The help text repeats these names by hand and must be kept in step.
constexpr OptionName options[] = {
    {"--appimage-help", Action::Help},
    {"--appimage-version", Action::Version},
    {"--appimage-offset", Action::Offset},
    {"--appimage-extract", Action::Extract},
    {"--appimage-extract-and-run", Action::ExtractAndRun},
    {"--appimage-mount", Action::Mount},
};

}  // namespace

Result<Invocation> parse_invocation(const std::vector<std::string>& args, ExtractAndRunRequest environment) {
  Invocation invocation;
  // The empty check must come first, since front() on an empty vector is undefined.
  const bool runtime_option = !args.empty() && std::string_view(args.front()).starts_with(option_prefix);
  if (!runtime_option) {
    invocation.action = environment == ExtractAndRunRequest::Present ? Action::ExtractAndRun : Action::Run;
    invocation.app_args = args;
    return invocation;
  }

  const std::string& option = args.front();
  const OptionName* known = nullptr;
  for (const auto& candidate : options) {
    if (candidate.name == option) known = &candidate;
  }
  // A misspelt option such as --appimage-mnt ends here instead of reaching the application.
  if (known == nullptr) return make_error("unknown option " + option + " (see --appimage-help)");
  invocation.action = known->action;

  const std::vector<std::string> rest(args.begin() + 1, args.end());
  switch (known->action) {
    case Action::ExtractAndRun:
      invocation.app_args = rest;
      break;
    case Action::Extract:
      if (rest.size() > 1) return make_error(option + " takes at most one pattern");
      // Without an argument the pattern stays empty, which extract_image takes as every entry.
      if (!rest.empty()) invocation.pattern = rest.front();
      break;
    // An action added to the table without its own case accepts no arguments.
    default:
      if (!rest.empty()) return make_error(option + " takes no argument");
      break;
  }
  return invocation;
}

std::string usage_text() {
  return "AppImage options (the first argument only; any other arguments go to the application):\n"
         "  --appimage-help                show this text\n"
         "  --appimage-version             print the runtime's version\n"
         "  --appimage-offset              print the byte offset of the file system image\n"
         "  --appimage-extract [PATTERN]   extract the contents (or the paths matching PATTERN) into ./squashfs-root\n"
         "  --appimage-extract-and-run ... extract into a temporary directory and run from there\n"
         "  --appimage-mount               mount the contents, print the mount point and wait for Ctrl-C\n"
         "Environment: APPIMAGE_EXTRACT_AND_RUN=1 always runs extracted; TARGET_APPIMAGE=FILE acts on FILE\n"
         "instead of this file; NO_CLEANUP=1 keeps an --appimage-extract-and-run directory.\n"
         "Where FUSE cannot be used, the contents run from a fresh extraction under\n"
         "$XDG_CACHE_HOME/appimage-extracted (or $TMPDIR), removed when the application ends.\n";
}

}  // namespace korvex::appimage
