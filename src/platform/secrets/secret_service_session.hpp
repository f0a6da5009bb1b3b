#pragma once

#include <libsecret/secret.h>

#include <memory>
#include <string>
#include <string_view>

#include "core/base/result.hpp"
#include "platform/glib_handles.hpp"

namespace korvex {

// The failure texts of the secret store, exactly as the page receives them.
namespace secret_texts {

inline constexpr std::string_view kPlatformFailure = "Platform secure storage failure: ";
inline constexpr std::string_view kNoAccess = "Couldn't access platform secure storage: ";

std::string no_bus();
std::string crypto(std::string_view cause);
std::string dbus(std::string_view cause);
std::string object_locked();
std::string no_result();
std::string prompt_dismissed();

}  // namespace secret_texts

// Which step an error came from: only the steps that encrypt or decrypt a secret can
// fail with a crypto error; anywhere else libsecret's protocol errors are D-Bus failures.
enum class SecretStep { kConversation, kSecretTransfer };

// Turns an error of libsecret or GDBus into the failure text of the store.
std::string secret_service_failure(const GError* error, SecretStep step);

// One conversation with the Secret Service: a private bus connection, a service proxy
// on it and an encrypted session, all opened by `open()` and closed when the object is
// destroyed. Nothing is shared with other conversations or with libsecret's
// process-wide service, so no state survives between commands.
//
// While it lives, the conversation's own main context is the calling thread's default,
// so that bus traffic (prompt signals in particular) is dispatched only while this
// conversation waits for it. Conversations on one thread must therefore not overlap,
// and objects made from `service()` must be released before the conversation.
class SecretServiceSession {
 public:
  // Connects and opens a "dh-ietf1024-sha256-aes128-cbc-pkcs7" session. A service
  // that only offers a plain session is refused: secrets never cross the bus in clear.
  [[nodiscard]] static Result<std::unique_ptr<SecretServiceSession>> open();

  ~SecretServiceSession();
  SecretServiceSession(const SecretServiceSession&) = delete;
  SecretServiceSession& operator=(const SecretServiceSession&) = delete;

  [[nodiscard]] SecretService* service() const { return m_service.get(); }

  // Unlocks the collection or item at `path`, running the service's prompt when it
  // asks for one.
  [[nodiscard]] Status unlock(const char* path);

  // Finishes an operation whose reply named `prompt_path`: "/" means no prompt is
  // needed; otherwise the prompt is run and its result returned (null when the
  // service sent none). A dismissed prompt is a failure.
  [[nodiscard]] Result<GVariantPtr> complete_prompt(const char* prompt_path);

 private:
  SecretServiceSession();

  GMainContextPtr m_context;
  GObjectPtr<GDBusConnection> m_connection;
  GObjectPtr<SecretService> m_service;
};

}  // namespace korvex
