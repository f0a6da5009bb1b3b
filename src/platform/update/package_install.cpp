#include "platform/update/package_install.hpp"

#include <gio/gio.h>
#include <sodium.h>

#include <optional>
#include <string>
#include <vector>

#include "core/page/asset_resolution.hpp"
#include "core/update/package_format.hpp"
#include "platform/glib_handles.hpp"
#include "platform/update/update_staging.hpp"

namespace korvex {
namespace {

constexpr char kPasswordPrompt[] = "Enter your password to install the update:";

// A secret held in memory is wiped when it goes.
class Password {
 public:
  explicit Password(std::string text) : m_text(std::move(text)) {}
  Password(Password&& other) noexcept : m_text(std::move(other.m_text)) {}
  Password& operator=(Password&&) = delete;
  ~Password() { sodium_memzero(m_text.data(), m_text.size()); }
  [[nodiscard]] const std::string& text() const { return m_text; }

 private:
  std::string m_text;
};

struct Exit {
  bool started = false;
  bool success = false;
  std::string error;   // why it could not be started or waited for
  std::string output;  // standard output, when captured
};

enum class Stdio { inherit, capture_output, all_piped };

// Runs `argv` (looked up on PATH, never through a shell) and waits for it.
Exit run_program(const std::vector<std::string>& argv, Stdio stdio, const std::string* input = nullptr) {
  std::vector<const char*> args;
  for (const auto& arg : argv) args.push_back(arg.c_str());
  args.push_back(nullptr);
  GSubprocessFlags flags = G_SUBPROCESS_FLAGS_NONE;
  if (stdio == Stdio::capture_output) flags = G_SUBPROCESS_FLAGS_STDOUT_PIPE;
  if (stdio == Stdio::all_piped)
    flags = static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDIN_PIPE | G_SUBPROCESS_FLAGS_STDOUT_PIPE |
                                          G_SUBPROCESS_FLAGS_STDERR_PIPE);
  Exit exit;
  GErrorPtr error;
  auto process = adopt(g_subprocess_newv(args.data(), flags, out(error)));
  if (!process) {
    exit.error = error ? error->message : "the program could not be started";
    return exit;
  }
  exit.started = true;
  GBytesPtr stdin_bytes(input ? g_bytes_new_static(input->data(), input->size()) : nullptr);
  GBytesPtr out_owned, err_owned;
  const bool waited = stdio == Stdio::inherit
                          ? g_subprocess_wait(process.get(), nullptr, out(error))
                          : g_subprocess_communicate(process.get(), stdin_bytes.get(), nullptr, out(out_owned),
                                                     out(err_owned), out(error));
  if (!waited) {
    exit.error = error ? error->message : "the program could not be waited for";
    return exit;
  }
  exit.success = g_subprocess_get_if_exited(process.get()) && g_subprocess_get_exit_status(process.get()) == 0;
  if (out_owned) {
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(out_owned.get(), &size));
    exit.output.assign(data ? data : "", size);
  }
  return exit;
}

std::string trim_whitespace(std::string text) {
  const auto first = text.find_first_not_of(" \t\r\n\v\f");
  if (first == std::string::npos) {
    sodium_memzero(text.data(), text.size());
    return {};
  }
  const auto last = text.find_last_not_of(" \t\r\n\v\f");
  std::string trimmed = text.substr(first, last - first + 1);
  sodium_memzero(text.data(), text.size());
  return trimmed;
}

std::optional<Password> ask_password() {
  const std::vector<std::vector<std::string>> dialogs = {
      {"zenity", "--password", "--title=Authentication Required", std::string("--text=") + kPasswordPrompt},
      {"kdialog", "--password", kPasswordPrompt}};
  for (const auto& dialog : dialogs) {
    Exit exit = run_program(dialog, Stdio::capture_output);
    Password raw(std::move(exit.output));
    if (exit.success) return Password(trim_whitespace(utf8_lossy(raw.text())));
  }
  return std::nullopt;
}

}  // namespace

Status install_package(std::span<const std::uint8_t> package, PackageKind kind,
                       const std::filesystem::path& extract_path) {
  const bool valid = kind == PackageKind::deb ? looks_like_deb(package) : looks_like_rpm(package);
  if (!valid) return make_error("invalid updater binary format");
  const std::string tool = kind == PackageKind::deb ? "dpkg" : "rpm";
  const std::string flag = kind == PackageKind::deb ? "-i" : "-U";
  const std::string file_name = kind == PackageKind::deb ? "package.deb" : "package.rpm";

  std::optional<StagingDir> staging;
  std::filesystem::path package_path;
  for (const auto& place : update_staging_places(extract_path)) {
    auto dir = StagingDir::create(place);
    if (!dir) continue;
    auto path = dir.value().path() / file_name;
    if (!write_new_file(path, package, 0644)) continue;
    staging.emplace(std::move(dir).value());
    package_path = path;
    break;
  }
  if (!staging) return make_error("failed to create temporary directory");

  if (run_program({"pkexec", tool, flag, package_path}, Stdio::inherit).success) return Done{};

  if (auto password = ask_password()) {
    std::string input = password->text() + "\n";
    Exit exit = run_program({"sudo", "-S", tool, flag, package_path}, Stdio::all_piped, &input);
    sodium_memzero(input.data(), input.size());
    if (!exit.started || !exit.error.empty()) return make_error(exit.error);
    if (exit.success) return Done{};
  }

  Exit exit = run_program({"sudo", tool, flag, package_path}, Stdio::inherit);
  if (!exit.started || !exit.error.empty()) return make_error(exit.error);
  if (!exit.success) return make_error("Failed to install package");
  return Done{};
}

}  // namespace korvex
