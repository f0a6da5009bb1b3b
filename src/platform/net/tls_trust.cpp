#include "platform/net/tls_trust.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <mutex>
#include <set>
#include <string>

#include "core/base/environment.hpp"

namespace korvex {
namespace {

// A directory of authorities is read in full; these bound what a hostile or
// mistaken directory can cost.
constexpr std::size_t kMaxDirectoryFiles = 4096;
constexpr std::uintmax_t kMaxCertificateFile = std::uintmax_t{4} << 20;

Error tls_error(const std::string& what, const GError* error) {
  return make_error(what + (error ? std::string(": ") + error->message : std::string()));
}

// The PEM text of every certificate in one file; nothing for a file that holds
// none (a directory of authorities also holds other files).
std::string certificates_pem(const std::filesystem::path& file) {
  // A file that holds no certificate is no failure here: the error is not read.
  GErrorPtr ignored;
  std::string pem;
  for (const auto& certificate :
       adopt_list<GTlsCertificate>(g_tls_certificate_list_new_from_file(file.c_str(), out(ignored)))) {
    gchar* text = nullptr;
    g_object_get(certificate.get(), "certificate-pem", &text, nullptr);
    const GCharPtr owned(text);
    if (owned) pem += owned.get();
  }
  return pem;
}

std::string directory_pem(const std::filesystem::path& directory) {
  std::string pem;
  std::error_code error;
  std::size_t files = 0;
  // A hashed directory names each file again under its hash: read each once.
  std::set<std::filesystem::path> seen;
  for (const auto& entry : std::filesystem::directory_iterator(directory, error)) {
    if (++files > kMaxDirectoryFiles) break;
    std::error_code status_error;
    // Regular files only (symbolic links followed): a FIFO would block the read.
    if (!entry.is_regular_file(status_error) || entry.file_size(status_error) > kMaxCertificateFile) continue;
    if (!seen.insert(std::filesystem::canonical(entry.path(), status_error)).second) continue;
    pem += certificates_pem(entry.path());
  }
  return pem;
}

// GnuTLS takes authorities from a file only, and rereads it for each
// connection, so those of a directory go into an anonymous file in memory,
// named through /proc for as long as it is open: nothing on disk, nothing
// left behind.
Result<std::unique_ptr<TlsTrust>> trust_from_pem(const std::string& pem) {
  FileDescriptor fd(memfd_create("korvex-trust", MFD_CLOEXEC));
  if (!fd) return make_error("the trusted certificates could not be gathered");
  bool written = true;
  for (std::size_t at = 0; at < pem.size() && written;) {
    const ssize_t n = write(fd.get(), pem.data() + at, pem.size() - at);
    if (n > 0) at += static_cast<std::size_t>(n);
    else written = false;
  }
  const std::string path = "/proc/self/fd/" + std::to_string(fd.get());
  GErrorPtr error;
  auto database = adopt(written ? g_tls_file_database_new(path.c_str(), out(error)) : nullptr);
  if (!database) return tls_error("the trusted certificates could not be read", error.get());
  return std::make_unique<TlsTrust>(std::move(database), std::move(fd));
}

Result<std::unique_ptr<TlsTrust>> read_trust(const std::optional<std::string>& file,
                                             const std::optional<std::string>& directory) {
  if (file && !directory) {
    GErrorPtr error;
    auto database = adopt(g_tls_file_database_new(file->c_str(), out(error)));
    if (!database) return tls_error("the certificates in SSL_CERT_FILE could not be read", error.get());
    return std::make_unique<TlsTrust>(std::move(database), FileDescriptor());
  }
  if (directory) {
    std::string pem = directory_pem(*directory);
    if (file) pem += certificates_pem(*file);
    return trust_from_pem(pem);
  }
  GTlsDatabase* system = g_tls_backend_get_default_database(g_tls_backend_get_default());
  if (!system) return make_error("the system's trusted certificates could not be found");
  return std::make_unique<TlsTrust>(adopt(system), FileDescriptor());
}

}  // namespace

Result<std::shared_ptr<const TlsTrust>> updater_tls_trust() {
  const auto file = environment_variable("SSL_CERT_FILE");
  const auto directory = environment_variable("SSL_CERT_DIR");
  // Reading a directory of authorities costs far more than a request to the
  // update server, so what was gathered serves every request of the process
  // while the variables name the same places.
  static std::mutex mutex;
  static std::optional<std::string> gathered_file;
  static std::optional<std::string> gathered_directory;
  static std::shared_ptr<const TlsTrust> gathered;
  std::lock_guard lock(mutex);
  if (gathered && gathered_file == file && gathered_directory == directory) return gathered;
  auto trust = read_trust(file, directory);
  if (!trust) return trust.error();
  std::shared_ptr<const TlsTrust> shared = std::move(trust).value();
  if (directory) {
    gathered = shared;
    gathered_file = file;
    gathered_directory = directory;
  }
  return shared;
}

}  // namespace korvex
