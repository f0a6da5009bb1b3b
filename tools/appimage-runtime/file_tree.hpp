#pragma once

#include <string>
#include <vector>

namespace korvex::appimage {

// Small file-system helpers on plain POSIX calls: the C++ library's file streams
// and <filesystem> would bring its locale machinery into a static executable and
// add about a megabyte to every AppImage.

// Creates `path` and any missing parent directories; true when it is a directory.
bool make_directory_path(const std::string& path, unsigned mode);

// Removes `path` and everything under it, never following a symlink.
void remove_tree(const std::string& path);

// The names in a directory, without "." and ".."; empty when it cannot be read.
std::vector<std::string> directory_names(const std::string& path);

// The file's first line (without its newline), or "" when it cannot be read.
std::string read_first_line(const std::string& path);

// Replaces the file's contents with `text`; false on failure.
bool write_text(const std::string& path, const std::string& text);

}  // namespace korvex::appimage
