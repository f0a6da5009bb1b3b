#include "platform/claude/claude_desktop_config.hpp"

#include "core/claude/claude_document.hpp"
#include "core/text/utf8.hpp"
#include "platform/files/atomic_file.hpp"
#include "platform/claude/claude_config_location.hpp"

namespace korvex {
namespace {

// Far above any real configuration, and small enough to hold in memory.
constexpr std::size_t kMaxConfigFileSize = 16 * 1024 * 1024;

}  // namespace

Result<std::string> register_mcp_server(std::string_view korvex_key) {
  const auto config_directory = find_config_directory();
  if (!config_directory) return config_directory.error();
  const std::string path = claude_config_file(config_directory.value());
  const std::string shown_path = utf8_lossy(path);

  const auto current = read_file_if_present(path, kMaxConfigFileSize);
  if (!current) return current.error();
  const auto edited = edit_claude_document(current.value().value_or(""), shown_path, korvex_key);
  if (!edited) return edited.error();

  // Only now, with a document worth writing, is anything created on disk.
  if (auto created = create_directories(claude_config_directory(config_directory.value()));
      !created) {
    return created.error();
  }
  if (auto written = replace_file(path, edited.value()); !written) return written.error();
  return "Added to " + shown_path + " - restart Claude Desktop.";
}

}  // namespace korvex
