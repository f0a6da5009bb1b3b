#pragma once

#include <gio/gio.h>

#include <memory>

#include "core/base/result.hpp"
#include "platform/file_descriptor.hpp"
#include "platform/glib_handles.hpp"

namespace korvex {

// The certificate authorities the updater trusts: those in SSL_CERT_FILE
// and/or SSL_CERT_DIR when either is set (users with a corporate authority
// expect that, as with other tools), else the system's own store as GnuTLS
// finds it on each distribution. Keep it for as long as connections are made
// with it: the authorities of a directory are gathered into an anonymous file
// in memory that GnuTLS rereads for each connection, closed when this goes.
class TlsTrust {
 public:
  TlsTrust(GObjectPtr<GTlsDatabase> database, FileDescriptor gathered)
      : m_database(std::move(database)), m_gathered(std::move(gathered)) {}
  TlsTrust(const TlsTrust&) = delete;
  TlsTrust& operator=(const TlsTrust&) = delete;

  [[nodiscard]] GTlsDatabase* database() const { return m_database.get(); }

 private:
  GObjectPtr<GTlsDatabase> m_database;
  FileDescriptor m_gathered;  // owns nothing unless gathered from a directory
};

[[nodiscard]] Result<std::shared_ptr<const TlsTrust>> updater_tls_trust();

}  // namespace korvex
