// The AppImage runtime: the ELF part of every KorvexLine AppImage. It finds the
// squashfs image appended to itself, mounts it with FUSE (or, where FUSE cannot be
// used, runs from an extracted copy kept per user) and runs AppRun from it.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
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

int extract_here(const ImageFile& image, const std::string& pattern) {
  const std::string destination = "squashfs-root";
  const auto status = extract_image(image.path, image.offset, destination, pattern,
                                    [&](const std::string& path) { std::printf("%s/%s\n", destination.c_str(), path.c_str()); });
  return status ? 0 : fail(status.error().message);
}

int mount_and_wait(const ImageFile& image) {
  const std::string reason = fuse_unusable_reason();
  if (!reason.empty()) return fail("cannot mount: " + reason);
  auto mount = mount_image(image.path, image.offset);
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

int extract_and_run(const ImageFile& image, const char* argv0, const std::vector<std::string>& args) {
  std::string directory = temporary_root() + "/appimage_extracted_XXXXXX";
  if (::mkdtemp(directory.data()) == nullptr) return fail("cannot create a directory to extract into: " + std::string(std::strerror(errno)));
  const auto status = extract_image(image.path, image.offset, directory, "", nullptr);
  int exit_status = status ? run_app(launch_environment(image, directory, argv0), args)
                           : fail(status.error().message);
  if (!environment("NO_CLEANUP")) remove_tree(directory);
  return exit_status;
}

// Earlier extractions of this same file, made before it changed, are removed.
void remove_superseded(const std::string& root, const std::string& name, const std::string& image_path) {
  for (const auto& entry_name : directory_names(root)) {
    const std::string source = read_first_line(root + "/" + entry_name + ".source");
    if (!is_superseded(entry_name, source, name, image_path)) continue;
    remove_tree(root + "/" + entry_name);
    ::unlink((root + "/" + entry_name + ".source").c_str());
  }
}

// Runs from $XDG_CACHE_HOME/appimage-extracted/<digest>, extracting there first
// unless an earlier start already did. The extraction is made under a temporary
// name and renamed into place, so a half-made copy is never run.
int run_extracted_cached(const ImageFile& image, const char* argv0, const std::vector<std::string>& args,
                         const std::string& reason) {
  auto root = cache_root(environment("XDG_CACHE_HOME"), environment("HOME"));
  if (!root) return fail(root.error().message);
  auto digest = image_digest(image.path);
  if (!digest) return fail(digest.error().message);
  const std::string name = extraction_name(digest.value());
  const std::string directory = root.value() + "/" + name;
  std::fprintf(stderr, "appimage: FUSE cannot be used (%s); running from an extracted copy in %s\n", reason.c_str(),
               directory.c_str());

  if (!make_directory_path(root.value(), 0700)) return fail("cannot create " + root.value() + ": " + std::strerror(errno));
  struct stat existing{};
  if (::lstat(directory.c_str(), &existing) != 0 || !S_ISDIR(existing.st_mode)) {
    std::string partial = root.value() + "/.partial-XXXXXX";
    if (::mkdtemp(partial.data()) == nullptr) return fail("cannot create a directory in " + root.value() + ": " + std::strerror(errno));
    const auto status = extract_image(image.path, image.offset, partial, "", nullptr);
    if (!status) {
      remove_tree(partial);
      return fail(status.error().message);
    }
    ::chmod(partial.c_str(), 0755);
    // Another start may have finished the same extraction first; its copy is as good.
    if (::rename(partial.c_str(), directory.c_str()) != 0) remove_tree(partial);
  }
  write_text(directory + ".source", image.path + "\n");
  remove_superseded(root.value(), name, image.path);
  return run_app(launch_environment(image, directory, argv0), args);
}

int run_mounted_or_extracted(const ImageFile& image, const char* argv0, const std::vector<std::string>& args) {
  std::string reason = fuse_unusable_reason();
  if (reason.empty()) {
    auto mount = mount_image(image.path, image.offset);
    if (mount) {
      const int status = run_app(launch_environment(image, mount.value().directory, argv0), args);
      unmount_image(mount.value());
      return status;
    }
    if (mount.error().message == unreadable_image_text) return fail(image.path + ": " + unreadable_image_text);
    reason = mount.error().message;
  }
  return run_extracted_cached(image, argv0, args, reason);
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
