#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "core/base/result.hpp"

namespace korvex {

// Where an update is staged, in the order tried: the system temporary
// directory, the user's cache directory, the directory of `extract_path`.
std::vector<std::filesystem::path> update_staging_places(const std::filesystem::path& extract_path);

// A fresh private directory (mode 0700) removed with everything in it when
// this object goes.
class StagingDir {
 public:
  [[nodiscard]] static Result<StagingDir> create(const std::filesystem::path& place);
  StagingDir(StagingDir&& other) noexcept : m_path(std::move(other.m_path)) { other.m_path.clear(); }
  StagingDir& operator=(StagingDir&&) = delete;
  StagingDir(const StagingDir&) = delete;
  ~StagingDir();

  [[nodiscard]] const std::filesystem::path& path() const { return m_path; }

 private:
  explicit StagingDir(std::filesystem::path path) : m_path(std::move(path)) {}
  std::filesystem::path m_path;
};

// Writes `bytes` to a new file (never following or replacing what is there),
// with `mode`, and flushes it to disk. On failure nothing is left behind.
[[nodiscard]] Status write_new_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
                                    mode_t mode);

}  // namespace korvex
