#include "platform/tls_trust.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <set>
#include <string>

#include "core/environment.hpp"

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
  g_autoptr(GError) error = nullptr;
  GList* list = g_tls_certificate_list_new_from_file(file.c_str(), &error);
  std::string pem;
  for (GList* item = list; item; item = item->next) {
    g_autofree gchar* text = nullptr;
    g_object_get(item->data, "certificate-pem", &text, nullptr);
    if (text) pem += text;
  }
  g_list_free_full(list, g_object_unref);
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

// GnuTLS takes authorities from a file only, so those of a directory are
// written into one private file.
Result<std::unique_ptr<TlsTrust>> trust_from_pem(const std::string& pem) {
  const std::string directory = std::filesystem::temp_directory_path().string();
  std::string path = directory + "/korvex-trust-XXXXXX";
  const int fd = mkostemp(path.data(), O_CLOEXEC);
  if (fd < 0) return make_error("the trusted certificates could not be gathered");
  bool written = true;
  for (std::size_t at = 0; at < pem.size() && written;) {
    const ssize_t n = write(fd, pem.data() + at, pem.size() - at);
    if (n > 0) at += static_cast<std::size_t>(n);
    else written = false;
  }
  close(fd);
  g_autoptr(GError) error = nullptr;
  GTlsDatabase* database = written ? g_tls_file_database_new(path.c_str(), &error) : nullptr;
  if (!database) {
    unlink(path.c_str());
    return tls_error("the trusted certificates could not be read", error);
  }
  return std::make_unique<TlsTrust>(adopt(database), path);
}

}  // namespace

TlsTrust::~TlsTrust() {
  if (!m_gathered_file.empty()) unlink(m_gathered_file.c_str());
}

Result<std::unique_ptr<TlsTrust>> updater_tls_trust() {
  const auto file = environment_variable("SSL_CERT_FILE");
  const auto directory = environment_variable("SSL_CERT_DIR");
  if (file && !directory) {
    g_autoptr(GError) error = nullptr;
    GTlsDatabase* database = g_tls_file_database_new(file->c_str(), &error);
    if (!database) return tls_error("the certificates in SSL_CERT_FILE could not be read", error);
    return std::make_unique<TlsTrust>(adopt(database), std::string());
  }
  if (directory) {
    std::string pem = directory_pem(*directory);
    if (file) pem += certificates_pem(*file);
    return trust_from_pem(pem);
  }
  GTlsDatabase* system = g_tls_backend_get_default_database(g_tls_backend_get_default());
  if (!system) return make_error("the system's trusted certificates could not be found");
  return std::make_unique<TlsTrust>(adopt(system), std::string());
}

}  // namespace korvex
