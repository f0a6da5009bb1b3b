#include "platform/update/package_install.hpp"

#include <gio/gio.h>
#include <sodium.h>

#include <optional>
#include <string>
#include <vector>

#include "core/text/utf8.hpp"
#include "core/update/package_format.hpp"
#include "platform/glib_handles.hpp"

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

// What a program's standard streams are: the program's own, its output
// captured, or (for the package tools) its input the package.
enum class Stdio { inherit, capture_output, all_piped, package_in, package_in_output_piped };

// Runs `argv` (looked up on PATH, never through a shell) and waits for it.
Exit run_program(const std::vector<std::string>& argv, Stdio stdio, const PackageFile* package = nullptr,
                 const std::string* input = nullptr) {
  std::vector<const char*> args;
  for (const auto& arg : argv) args.push_back(arg.c_str());
  args.push_back(nullptr);
  GSubprocessFlags flags = G_SUBPROCESS_FLAGS_NONE;
  if (stdio == Stdio::capture_output) flags = G_SUBPROCESS_FLAGS_STDOUT_PIPE;
  if (stdio == Stdio::all_piped)
    flags = static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDIN_PIPE | G_SUBPROCESS_FLAGS_STDOUT_PIPE |
                                          G_SUBPROCESS_FLAGS_STDERR_PIPE);
  if (stdio == Stdio::package_in_output_piped)
    flags = static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDOUT_PIPE | G_SUBPROCESS_FLAGS_STDERR_PIPE);
  Exit exit;
  const auto launcher = adopt(g_subprocess_launcher_new(flags));
  if (package) {
    // A description of its own for each program, read-only, at the start.
    auto fd = package->open_for_reading();
    if (!fd) {
      exit.error = fd.error().message;
      return exit;
    }
    g_subprocess_launcher_take_stdin_fd(launcher.get(), fd.value().release());
  }
  GErrorPtr error;
  auto process = adopt(g_subprocess_launcher_spawnv(launcher.get(), args.data(), out(error)));
  if (!process) {
    exit.error = error ? error->message : "the program could not be started";
    return exit;
  }
  exit.started = true;
  GBytesPtr stdin_bytes(input ? g_bytes_new_static(input->data(), input->size()) : nullptr);
  GBytesPtr out_owned, err_owned;
  const bool piped = flags != G_SUBPROCESS_FLAGS_NONE;
  const bool waited = piped ? g_subprocess_communicate(process.get(), stdin_bytes.get(), nullptr, out(out_owned),
                                                       out(err_owned), out(error))
                            : g_subprocess_wait(process.get(), nullptr, out(error));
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

// `sudo -k` invalidates the user's credential of this terminal (or of this
// program, without one): other terminals keep theirs. It asks for nothing.
class ForgetSudoCredential {
 public:
  ForgetSudoCredential() = default;
  ForgetSudoCredential(const ForgetSudoCredential&) = delete;
  ForgetSudoCredential& operator=(const ForgetSudoCredential&) = delete;
  ~ForgetSudoCredential() {
    const std::string nothing;
    (void)run_program({"sudo", "-k"}, Stdio::all_piped, nullptr, &nothing);
  }
};

}  // namespace

Status install_package(const PackageFile& package, PackageKind kind) {
  const bool valid = kind == PackageKind::deb ? looks_like_deb(package.bytes()) : looks_like_rpm(package.bytes());
  if (!valid) return make_error("invalid updater binary format");
  const std::string tool = kind == PackageKind::deb ? "dpkg" : "rpm";
  const std::string flag = kind == PackageKind::deb ? "-i" : "-U";
  const std::string path(kInstallerPackagePath);

  if (run_program({"pkexec", tool, flag, path}, Stdio::package_in, &package).success) return Done{};

  // Whatever sudo records once the password was given (for this terminal,
  // or for this program where it has none) would let every other process
  // there run as root without a password for minutes: it is forgotten when
  // the installation ends, however it ends.
  const ForgetSudoCredential forget;
  if (auto password = ask_password()) {
    // sudo -S reads the password from standard input, which the package tool
    // needs for the package: the password is given to a first sudo that only
    // validates it, and the tool runs under a second one that needs no
    // password any more (sudo keeps the credentials for the processes of one
    // parent, unless the system's sudo settings say otherwise).
    std::string input = password->text() + "\n";
    Exit validated = run_program({"sudo", "-S", "-v"}, Stdio::all_piped, nullptr, &input);
    sodium_memzero(input.data(), input.size());
    if (!validated.started || !validated.error.empty()) return make_error(validated.error);
    if (validated.success) {
      Exit exit = run_program({"sudo", "-n", tool, flag, path}, Stdio::package_in_output_piped, &package);
      if (!exit.started || !exit.error.empty()) return make_error(exit.error);
      if (exit.success) return Done{};
    }
  }

  Exit exit = run_program({"sudo", tool, flag, path}, Stdio::package_in, &package);
  if (!exit.started || !exit.error.empty()) return make_error(exit.error);
  if (!exit.success) return make_error("Failed to install package");
  return Done{};
}

}  // namespace korvex
