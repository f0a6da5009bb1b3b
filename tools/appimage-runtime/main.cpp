// The AppImage runtime: the ELF part of every KorvexLine AppImage. It finds the
// squashfs image appended to itself, mounts it with FUSE (or, where FUSE cannot be
// used, runs from a fresh extraction) and runs AppRun from it.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app_launch.hpp"
#include "extraction_cache.hpp"
#include "file_tree.hpp"
#include "fuse_mount.hpp"
#include "image_file.hpp"
#include "runtime_options.hpp"
#include "squash_extract.hpp"

using namespace korvex;
using namespace korvex::appimage;

namespace {

int fail(const std::string& reason) {
  std::fprintf(stderr, "appimage: %s\n", reason.c_str());
  return 127;
}

std::optional<std::string> environment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::string working_directory() {
  char buffer[PATH_MAX];
  return ::getcwd(buffer, sizeof buffer) != nullptr ? buffer : "";
}

LaunchEnvironment launch_environment(const ImageFile& image, const std::string& appdir, const char* argv0) {
  return {image.path, appdir, argv0 != nullptr ? argv0 : image.path, working_directory()};
}

std::string temporary_root() {
  const char* tmp = std::getenv("TMPDIR");
  return tmp != nullptr && *tmp == '/' ? tmp : "/tmp";
}

constexpr int directory_flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Extracts into ./squashfs-root: a new directory, or one of this user's own
// from an earlier extraction. Anything else there (a symlink above all) is
// refused, never written through.
int extract_here(const ImageFile& image, const std::string& pattern) {
  const std::string destination = "squashfs-root";
  if (::mkdirat(AT_FDCWD, destination.c_str(), 0755) != 0 && errno != EEXIST) {
    return fail("cannot create ./" + destination + ": " + std::strerror(errno));
  }
  const UniqueFd directory(::openat(AT_FDCWD, destination.c_str(), directory_flags));
  struct stat status{};
  if (!directory.valid() && (errno == ELOOP || errno == ENOTDIR)) {
    return fail("./" + destination + " exists and is not a directory; move it away first");
  }
  if (!directory.valid() || ::fstat(directory.get(), &status) != 0) {
    return fail("cannot open ./" + destination + ": " + std::strerror(errno));
  }
  if (status.st_uid != ::geteuid()) return fail("./" + destination + " belongs to another user; move it away first");
  const auto extracted = extract_image(image.fd.get(), image.offset, image.path, directory.get(), destination, pattern,
                                       [&](const std::string& path) { std::printf("%s/%s\n", destination.c_str(), path.c_str()); });
  return extracted ? 0 : fail(extracted.error().message);
}

int mount_and_wait(const ImageFile& image) {
  const std::string reason = fuse_unusable_reason();
  if (!reason.empty()) return fail("cannot mount: " + reason);
  auto mount = mount_image(image.fd.get(), image.offset);
  if (!mount) return fail("cannot mount: " + mount.error().message);
  // The signals that end the wait are taken synchronously, before anything can arrive.
  sigset_t ending;
  sigemptyset(&ending);
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&ending, signal_number);
  sigprocmask(SIG_BLOCK, &ending, nullptr);
  std::printf("%s\n", mount.value().directory.c_str());
  std::fflush(stdout);
  int received = 0;
  sigwait(&ending, &received);
  unmount_image(mount.value());
  return 0;
}

// A new, empty directory of this start's own in `parent`, locked for as long as
// it is in use (the program inherits the lock), so that another start's
// clean-up never takes it.
struct Extraction {
  std::string name;
  std::string path;
  UniqueFd directory;
};

Result<Extraction> make_extraction_directory(const OpenDirectory& parent, std::string_view prefix) {
  const std::string path_prefix = parent.path == "/" ? "" : parent.path;
  for (int attempt = 0; attempt < 10; ++attempt) {
    auto name = make_unique_directory_at(parent.fd.get(), std::string(prefix), 0700);
    if (!name) return make_error("cannot create a directory in " + parent.path + ": " + name.error().message);
    UniqueFd directory(::openat(parent.fd.get(), name.value().c_str(), directory_flags));
    struct stat status{};
    // A clean-up that took the directory between its creation and the lock
    // leaves it unlinked; another name is tried.
    if (directory.valid() && ::flock(directory.get(), LOCK_EX) == 0 && ::fstat(directory.get(), &status) == 0 &&
        status.st_nlink > 0) {
      return Extraction{name.value(), path_prefix + "/" + name.value(), std::move(directory)};
    }
    if (directory.valid()) ::unlinkat(parent.fd.get(), name.value().c_str(), AT_REMOVEDIR);
  }
  return make_error("cannot create a directory in " + parent.path);
}

// Removes from the cache directory what earlier starts left and nothing holds.
// Nothing there is opened but as a directory, so a FIFO or device cannot hang
// the start; a symlink is removed itself.
void remove_leftovers(int root) {
  const int listing_fd = ::dup(root);
  DIR* listing = listing_fd >= 0 ? ::fdopendir(listing_fd) : nullptr;
  if (listing == nullptr) {
    if (listing_fd >= 0) ::close(listing_fd);
    return;
  }
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(listing)) {
    if (is_leftover_entry(entry->d_name)) names.emplace_back(entry->d_name);
  }
  ::closedir(listing);
  for (const auto& name : names) {
    const UniqueFd entry(::openat(root, name.c_str(), directory_flags | O_NONBLOCK));
    if (!entry.valid()) {
      ::unlinkat(root, name.c_str(), 0);
      continue;
    }
    if (::flock(entry.get(), LOCK_EX | LOCK_NB) == 0) remove_tree_at(root, name);
  }
}

int run_from(const ImageFile& image, const OpenDirectory& parent, const Extraction& extraction, const char* argv0,
             const std::vector<std::string>& args) {
  const auto extracted = extract_image(image.fd.get(), image.offset, image.path, extraction.directory.get(),
                                       extraction.path, "", nullptr);
  if (!extracted) {
    remove_tree_at(parent.fd.get(), extraction.name);
    return fail(extracted.error().message);
  }
  LaunchEnvironment launch = launch_environment(image, extraction.path, argv0);
  launch.inherited = extraction.directory.get();
  const int status = run_app(launch, args);
  if (!environment("NO_CLEANUP")) remove_tree_at(parent.fd.get(), extraction.name);
  return status;
}

int extract_and_run(const ImageFile& image, const char* argv0, const std::vector<std::string>& args) {
  auto parent = open_shared_directory(temporary_root());
  if (!parent) return fail("cannot extract: " + parent.error().message);
  auto extraction = make_extraction_directory(parent.value(), "appimage_extracted_");
  if (!extraction) return fail(extraction.error().message);
  return run_from(image, parent.value(), extraction.value(), argv0, args);
}

// Runs from a fresh extraction in $XDG_CACHE_HOME/appimage-extracted, removed
// when the program ends. Nothing found there is ever run: another program that
// can write there could have put anything under any name, and checking a copy
// against the image costs as much as extracting it. Where the cache directory
// is not this user's alone, the extraction goes to the temporary directory.
int run_extracted(const ImageFile& image, const char* argv0, const std::vector<std::string>& args,
                  const std::string& reason) {
  std::string cache_problem;
  std::optional<OpenDirectory> place;
  auto root = cache_root(environment("XDG_CACHE_HOME"), environment("HOME"));
  if (root) {
    auto cache = open_private_directory(root.value().base, root.value().below);
    if (cache) place = std::move(cache.value());
    else cache_problem = cache.error().message;
  } else {
    cache_problem = root.error().message;
  }
  const bool in_cache = place.has_value();
  if (in_cache) {
    remove_leftovers(place->fd.get());
  } else {
    auto temporary = open_shared_directory(temporary_root());
    if (!temporary) return fail("FUSE cannot be used (" + reason + ") and there is no safe place to extract into: " + cache_problem);
    place = std::move(temporary.value());
  }
  auto extraction = make_extraction_directory(*place, in_cache ? run_prefix : "appimage_extracted_");
  if (!extraction) return fail(extraction.error().message);
  const std::string why_not_cache = in_cache ? "" : " (not the cache: " + cache_problem + ")";
  std::fprintf(stderr, "appimage: FUSE cannot be used (%s); running from an extracted copy in %s%s\n", reason.c_str(),
               extraction.value().path.c_str(), why_not_cache.c_str());
  return run_from(image, *place, extraction.value(), argv0, args);
}

int run_mounted_or_extracted(const ImageFile& image, const char* argv0, const std::vector<std::string>& args) {
  std::string reason = fuse_unusable_reason();
  if (reason.empty()) {
    auto mount = mount_image(image.fd.get(), image.offset);
    if (mount) {
      LaunchEnvironment launch = launch_environment(image, mount.value().directory, argv0);
      launch.announce_to = mount.value().lifeline.get();
      const int status = run_app(launch, args);
      unmount_image(mount.value());
      return status;
    }
    if (mount.error().message == unreadable_image_text) return fail(image.path + ": " + unreadable_image_text);
    reason = mount.error().message;
  }
  return run_extracted(image, argv0, args, reason);
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  const auto request = environment("APPIMAGE_EXTRACT_AND_RUN") == "1" ? ExtractAndRunRequest::Present
                                                                         : ExtractAndRunRequest::Absent;
  auto invocation = parse_invocation(args, request);
  if (!invocation) return fail(invocation.error().message);

  switch (invocation.value().action) {
    case Action::Help:
      std::fputs(usage_text().c_str(), stdout);
      return 0;
    case Action::Version:
      std::printf("KorvexLine AppImage runtime %s (type 2)\n", KORVEX_RUNTIME_VERSION);
      return 0;
    default:
      break;
  }

  const char* target = std::getenv("TARGET_APPIMAGE");
  auto image = locate_image(target);
  if (!image) return fail(image.error().message);
  // ARGV0 names what the user invoked: the AppImage, or TARGET_APPIMAGE when a
  // bare runtime acts on another file.
  const char* argv0 = target != nullptr && *target != '\0' ? target : argv[0];

  switch (invocation.value().action) {
    case Action::Offset:
      std::printf("%llu\n", static_cast<unsigned long long>(image.value().offset));
      return 0;
    case Action::Extract:
      return extract_here(image.value(), invocation.value().pattern);
    case Action::Mount:
      return mount_and_wait(image.value());
    case Action::ExtractAndRun:
      return extract_and_run(image.value(), argv0, invocation.value().app_args);
    default:
      return run_mounted_or_extracted(image.value(), argv0, invocation.value().app_args);
  }
}
