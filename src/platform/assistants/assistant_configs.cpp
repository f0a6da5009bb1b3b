#include "platform/assistants/assistant_configs.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>

#include "core/assistants/assistant_entry.hpp"
#include "core/assistants/assistant_facts.hpp"
#include "core/base/environment.hpp"
#include "core/base/os_error.hpp"
#include "core/text/utf8.hpp"
#include "platform/claude/claude_config_location.hpp"
#include "platform/files/atomic_file.hpp"

namespace korvex {
namespace {

// Far above any real settings file (Claude Code's grows with its history),
// and small enough to hold in memory.
constexpr std::size_t kMaxConfigFileSize = 16 * 1024 * 1024;
// Another program may rewrite its file between our read and our write; an
// edit is made again on what it wrote, a few times at most.
constexpr int kEditAttempts = 3;

struct Roots {
  std::string home;
  std::string config_home;
};

Result<Roots> find_roots() {
  std::optional<std::string> home = environment_variable("HOME");
  if (!home) home = user_database_home();
  if (!home) return make_error("Your home folder could not be found.");
  const auto config_home = find_config_directory();
  if (!config_home) return make_error("Your configuration folder could not be found.");
  return Roots{*home, config_home.value()};
}

std::string under(const Roots& roots, AssistantRoot root, std::string_view relative) {
  return (root == AssistantRoot::home ? roots.home : roots.config_home) + "/" + std::string(relative);
}

bool is_directory(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Whether `name` is an executable file in one of PATH's directories. Empty
// entries (the current directory) do not count: where the program happens to
// run says nothing about what is installed.
bool command_on_path(std::string_view name) {
  const std::optional<std::string> path = environment_variable("PATH");
  if (!path) return false;
  std::string_view rest = *path;
  while (!rest.empty()) {
    const std::size_t colon = rest.find(':');
    const std::string_view directory = rest.substr(0, colon);
    rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    if (directory.empty() || directory.front() != '/') continue;
    const std::string candidate = std::string(directory) + "/" + std::string(name);
    struct stat info {};
    if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(candidate.c_str(), X_OK) == 0) {
      return true;
    }
  }
  return false;
}

bool assistant_found(const Roots& roots, const AssistantFacts& facts) {
  if (is_directory(under(roots, facts.root, facts.folder))) return true;
  for (const std::string_view command : facts.commands) {
    if (command_on_path(command)) return true;
  }
  return false;
}

std::optional<std::string> real_path(const std::string& path) {
  const std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
  if (!resolved) return std::nullopt;
  return std::string(resolved.get());
}

bool inside(const std::string& path, const std::optional<std::string>& folder) {
  return folder && (path == *folder || path.starts_with(*folder == "/" ? *folder : *folder + "/"));
}

std::string file_error(const std::string& shown, const Error& error) {
  return error.message.find(shown) != std::string::npos ? error.message : shown + ": " + error.message;
}

// The file's bytes (nothing when it does not exist). Refuses, with a text
// naming it, what is not the user's own settings file: a link leading out of
// the home and configuration folders, a FIFO, a device, a huge file.
Result<std::optional<std::string>> read_settings_file(const Roots& roots, const std::string& path) {
  const std::string shown = utf8_lossy(path);
  struct stat link {};
  if (::lstat(path.c_str(), &link) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return std::optional<std::string>();
    return make_error(shown + ": " + os_error_text(errno));
  }
  const std::optional<std::string> resolved = real_path(path);
  if (!resolved) {
    if (S_ISLNK(link.st_mode)) return make_error(shown + " is a link to a file that does not exist: it was left unchanged.");
    return make_error(shown + ": " + os_error_text(errno));
  }
  if (!inside(*resolved, real_path(roots.home)) && !inside(*resolved, real_path(roots.config_home))) {
    return make_error(shown + " leads to " + utf8_lossy(*resolved) +
                      ", outside your home folder: it was left unchanged.");
  }
  auto read = read_file_if_present(*resolved, kMaxConfigFileSize);
  if (!read) return make_error(file_error(shown, read.error()));
  return read;
}

struct Located {
  const AssistantFacts* facts;
  Roots roots;
  std::string path;
};

Result<Located> locate(std::string_view id) {
  const AssistantFacts* facts = find_assistant(id);
  if (!facts) return make_error("Unknown assistant: " + utf8_lossy(id));
  auto roots = find_roots();
  if (!roots) return roots.error();
  std::string path = under(roots.value(), facts->root, facts->file);
  return Located{facts, std::move(roots.value()), std::move(path)};
}

std::string parent_of(const std::string& path) { return path.substr(0, path.rfind('/')); }

// Reads, edits and writes the file, doing the edit again when the file
// changed while it was being made.
template <typename Edit>
Status edit_settings_file(const Located& where, Edit edit) {
  const std::string shown = utf8_lossy(where.path);
  for (int attempt = 0;; ++attempt) {
    const auto current = read_settings_file(where.roots, where.path);
    if (!current) return current.error();
    const auto edited = edit(current.value().value_or(""), shown);
    if (!edited) return edited.error();
    if (current.value() && edited.value() == *current.value()) return Done{};
    if (!current.value() && edited.value().empty()) return Done{};

    const auto again = read_settings_file(where.roots, where.path);
    if (!again) return again.error();
    if (again.value() != current.value() && attempt + 1 < kEditAttempts) continue;
    if (again.value() != current.value()) {
      return make_error(shown + " kept changing while it was edited: it was left unchanged. Close " +
                        std::string(where.facts->name) + " and try again.");
    }
    if (auto created = create_directories(parent_of(where.path)); !created) {
      return make_error(file_error(shown, created.error()));
    }
    if (!current.value()) {
      // A new file goes where the folders really are, which must be ours too.
      const std::optional<std::string> folder = real_path(parent_of(where.path));
      if (!folder || (!inside(*folder, real_path(where.roots.home)) &&
                      !inside(*folder, real_path(where.roots.config_home)))) {
        return make_error(shown + " would be written outside your home folder: it was not created.");
      }
    }
    if (auto written = replace_file(where.path, edited.value(), ReplacedFileAccess::as_before); !written) {
      return make_error(file_error(shown, written.error()));
    }
    return Done{};
  }
}

}  // namespace

std::vector<AssistantStatus> list_assistants() {
  std::vector<AssistantStatus> statuses;
  const auto roots = find_roots();
  for (const AssistantFacts& facts : supported_assistants()) {
    AssistantStatus status{std::string(facts.id), std::string(facts.name), AssistantPresence::not_found,
                           std::nullopt};
    if (!roots) {
      status.problem = roots.error().message;
      statuses.push_back(std::move(status));
      continue;
    }
    const bool found = assistant_found(roots.value(), facts);
    status.presence = found ? AssistantPresence::not_added : AssistantPresence::not_found;
    const std::string path = under(roots.value(), facts.root, facts.file);
    // The file is read even for an assistant that is gone, so that an entry
    // it left behind can still be removed.
    const auto current = read_settings_file(roots.value(), path);
    if (!current) {
      if (found) status.problem = current.error().message;
    } else if (current.value()) {
      const auto added = has_assistant_entry(facts, *current.value(), utf8_lossy(path));
      if (!added) {
        if (found) status.problem = added.error().message;
      } else if (added.value()) {
        status.presence = AssistantPresence::added;
      }
    }
    statuses.push_back(std::move(status));
  }
  return statuses;
}

Result<std::string> add_assistant_server(std::string_view id, std::string_view launcher_path) {
  const auto where = locate(id);
  if (!where) return where.error();
  const AssistantFacts& facts = *where.value().facts;
  if (!assistant_found(where.value().roots, facts)) {
    return make_error(std::string(facts.name) + " was not found on this computer.");
  }
  if (launcher_path.empty() || launcher_path.front() != '/') {
    return make_error("The program's own path is not known, so " + std::string(facts.name) +
                      " could not be told how to start it.");
  }
  const auto done = edit_settings_file(where.value(), [&](std::string_view bytes, std::string_view shown) {
    return add_assistant_entry(facts, bytes, launcher_path, shown);
  });
  if (!done) return done.error();
  return "Added to " + utf8_lossy(where.value().path) + " - restart " + std::string(facts.name) + ".";
}

Result<std::string> remove_assistant_server(std::string_view id) {
  const auto where = locate(id);
  if (!where) return where.error();
  const AssistantFacts& facts = *where.value().facts;
  const auto done = edit_settings_file(where.value(), [&](std::string_view bytes, std::string_view shown) {
    return remove_assistant_entry(facts, bytes, shown);
  });
  if (!done) return done.error();
  return "Removed from " + utf8_lossy(where.value().path) + " - restart " + std::string(facts.name) + ".";
}

}  // namespace korvex
