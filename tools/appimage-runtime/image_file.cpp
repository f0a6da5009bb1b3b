#include "image_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "elf_extent.hpp"

namespace korvex::appimage {

namespace {

std::string system_error(const std::string& what) { return what + ": " + std::strerror(errno); }

}  // namespace

Result<ImageFile> locate_image(const char* target) {
  const char* named = target != nullptr && *target != '\0' ? target : "/proc/self/exe";
  char resolved[PATH_MAX];
  if (::realpath(named, resolved) == nullptr) return make_error(system_error(std::string("cannot resolve ") + named));

  // Non-blocking, so that a FIFO named by TARGET_APPIMAGE is refused below instead of waiting for a writer.
  UniqueFd file(::open(resolved, O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (file.get() < 0) return make_error(system_error(std::string("cannot open ") + resolved));
  struct stat status{};
  if (::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
    return make_error(std::string(resolved) + " is not a regular file");
  }
  const auto file_size = static_cast<std::uint64_t>(status.st_size);
  const ReadAt read = [&](std::uint64_t offset, void* out, std::size_t size) {
    if (offset > file_size || size > file_size - offset) return false;
    return ::pread(file.get(), out, size, static_cast<off_t>(offset)) == static_cast<ssize_t>(size);
  };
  auto end = elf_end(read);
  if (!end) return make_error(std::string(resolved) + ": " + end.error().message);
  // A squashfs superblock alone is 96 bytes; anything shorter is no image.
  if (end.value() + 96 > file_size) return make_error(std::string(resolved) + " holds no file system image after its ELF part");
  char magic[4]{};
  if (!read(end.value(), magic, sizeof magic) || std::memcmp(magic, "hsqs", 4) != 0) {
    return make_error(std::string(resolved) + " holds no squashfs image after its ELF part");
  }
  // The superblock's compression id (little-endian, at byte 20); 3 is LZO, whose
  // library is not linked in (see no_lzo.cpp).
  unsigned char compression[2]{};
  if (!read(end.value() + 20, compression, sizeof compression) || (compression[0] == 3 && compression[1] == 0)) {
    return make_error(std::string(resolved) + " holds an LZO-compressed image, which this runtime does not read");
  }
  return ImageFile{resolved, end.value(), std::move(file)};
}

}  // namespace korvex::appimage
