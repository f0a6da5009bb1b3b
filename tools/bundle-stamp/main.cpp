// Packaging tool: stamps the bundle type into a packaged copy of the executable.
//
//   korvex-bundle-stamp FILE deb|rpm|appimage   rewrite FILE's marker slot in place
//   korvex-bundle-stamp --show FILE             print the type FILE would report
//
// Exits non-zero, leaving FILE untouched, when the unstamped marker is not
// found exactly once.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>

#include "bundle_stamp.hpp"

namespace {

bool read_file(const std::string& path, std::string& out) {
  std::error_code error;
  const auto size = std::filesystem::file_size(path, error);
  if (error) return false;
  std::ifstream in(path, std::ios::binary);
  out.resize(size);
  return in && in.read(out.data(), static_cast<std::streamsize>(size)) && in.gcount() == static_cast<std::streamsize>(size);
}

// Writes beside the target and renames over it, so a failed write never leaves
// a half-stamped executable; the file's mode is carried over by copying it first.
bool write_file(const std::string& path, const std::string& bytes) {
  const std::string temp = path + ".stamping";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out.write(bytes.data(), static_cast<std::streamsize>(bytes.size())) || !out.flush()) {
      std::remove(temp.c_str());
      return false;
    }
  }
  std::error_code ignored;
  std::filesystem::permissions(temp, std::filesystem::status(path).permissions(), ignored);
  if (std::rename(temp.c_str(), path.c_str()) != 0) {
    std::remove(temp.c_str());
    return false;
  }
  return true;
}

int usage() {
  std::cerr << "usage: korvex-bundle-stamp FILE deb|rpm|appimage\n"
               "       korvex-bundle-stamp --show FILE\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return usage();
  const std::string_view first = argv[1];
  std::string image;

  if (first == "--show") {
    if (!read_file(argv[2], image)) {
      std::cerr << "cannot read " << argv[2] << "\n";
      return 1;
    }
    std::cout << korvex::bundle_type_word(korvex::stamped_bundle_type(image)) << "\n";
    return 0;
  }

  const auto stamp = korvex::bundle_stamp_for(argv[2]);
  if (!stamp) {
    std::cerr << stamp.error().message << "\n";
    return 2;
  }
  if (!read_file(argv[1], image)) {
    std::cerr << "cannot read " << argv[1] << "\n";
    return 1;
  }
  if (const auto stamped = korvex::stamp_bundle_type(image, stamp.value()); !stamped) {
    std::cerr << argv[1] << ": " << stamped.error().message << "\n";
    return 1;
  }
  if (!write_file(argv[1], image)) {
    std::cerr << "cannot write " << argv[1] << "\n";
    return 1;
  }
  return 0;
}
