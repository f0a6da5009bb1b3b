/*
 * Holds one conversation with the Secret Service and words its failures for the store. open()
 * finds the bus, connects, builds the proxy and negotiates the session; unlock() and
 * complete_prompt() then work through that proxy and connection. A prompt's outcome arrives as a
 * signal on the conversation's own main context, where one of two callbacks records it in a
 * PromptWait on complete_prompt()'s stack while that method iterates the context.
 */
#include "platform/secrets/secret_service_session.hpp"

#include <cstring>

#include "platform/secrets/private_secret_service.hpp"
#include "platform/secrets/session_bus.hpp"

namespace korvex {

namespace secret_texts {

std::string no_bus() {
  return std::string(kPlatformFailure) + "no secret service provider or dbus session found";
}
std::string crypto(std::string_view cause) {
  return std::string(kPlatformFailure) + "Crypto error: " + std::string(cause);
}
std::string dbus(std::string_view cause) {
  return std::string(kPlatformFailure) + std::string(cause);
}
std::string object_locked() {
  return std::string(kNoAccess) + "SS Error: object locked";
}
std::string no_result() {
  return std::string(kNoAccess) + "SS error: result not returned from SS API";
}
std::string prompt_dismissed() {
  return std::string(kNoAccess) + "SS error: prompt dismissed";
}

}  // namespace secret_texts

namespace {

constexpr const char* kPromptInterface = "org.freedesktop.Secret.Prompt";
constexpr const char* kEncryptedAlgorithm = "dh-ietf1024-sha256-aes128-cbc-pkcs7";
// D-Bus has no null object path, so the service sends the root path where it has no prompt to
// name.
constexpr const char* kNoObject = "/";

// What the Completed signal of a prompt (or the service's disappearance) left behind.
struct PromptWait {
  // Set by whichever callback runs first; the other then returns at once, so the first outcome
  // stands.
  bool finished = false;
  bool dismissed = false;
  bool service_gone = false;
  bool unreadable = false;
  GVariantPtr result;
};

// Runs inside the context iteration of complete_prompt(), on the thread that owns the PromptWait,
// so its plain fields need no lock.
void on_prompt_completed(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                         GVariant* parameters, gpointer data) noexcept {
  auto* wait = static_cast<PromptWait*>(data);
  if (wait->finished) return;
  wait->finished = true;
  // g_variant_get() requires the value to match its format string, so the type is checked before
  // unpacking.
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(bv)"))) {
    wait->unreadable = true;
    return;
  }
  // g_variant_get() writes a gboolean, which is an int, so it cannot be pointed at the bool field
  // itself.
  gboolean dismissed = FALSE;
  GVariant* result = nullptr;
  // The "v" yields a new reference to the inner value, which wait->result takes over below.
  g_variant_get(parameters, "(bv)", &dismissed, &result);
  wait->dismissed = dismissed;
  wait->result.reset(result);
}

// GIO also calls this when the name has no owner as the watch starts, so a service that left
// before then still ends the wait.
void on_service_vanished(GDBusConnection*, const gchar*, gpointer data) noexcept {
  auto* wait = static_cast<PromptWait*>(data);
  if (wait->finished) return;
  wait->finished = true;
  wait->service_gone = true;
}

// A null or differently typed value counts as "not listed", which lets unlock() pass in a prompt's
// result unchecked. The "&o" strings are borrowed from `paths` and must not be freed.
bool contains_path(GVariant* paths, const char* path) {
  if (paths == nullptr || !g_variant_is_of_type(paths, G_VARIANT_TYPE("ao"))) return false;
  GVariantIter iter;
  g_variant_iter_init(&iter, paths);
  const gchar* element = nullptr;
  while (g_variant_iter_next(&iter, "&o", &element)) {
    if (std::strcmp(element, path) == 0) return true;
  }
  return false;
}

}  // namespace

// The locked check comes first and ignores `step`. A protocol error becomes a crypto text only
// under kSecretTransfer; under kConversation it falls through to the D-Bus text.
std::string secret_service_failure(const GError* error, SecretStep step) {
  if (error == nullptr) return secret_texts::dbus("the secret service failed without saying why");
  if (g_error_matches(error, SECRET_ERROR, SECRET_ERROR_IS_LOCKED))
    return secret_texts::object_locked();
  if (step == SecretStep::kSecretTransfer &&
      g_error_matches(error, SECRET_ERROR, SECRET_ERROR_PROTOCOL))
    return secret_texts::crypto(error->message);
  return secret_texts::dbus(error->message);
}

// The push must precede connecting, because GDBus delivers signals to the context that is the
// thread default when a proxy or subscription is made.
SecretServiceSession::SecretServiceSession() : m_context(g_main_context_new()) {
  g_main_context_push_thread_default(m_context.get());
}

// Must run on the thread that called open(), as the context is popped from that thread's stack.
// Either member may still be null when open() gave up early.
SecretServiceSession::~SecretServiceSession() {
  m_service.reset();
  if (m_connection) g_dbus_connection_close_sync(m_connection.get(), nullptr, nullptr);
  // Let the connection deliver what it queued (its "closed" notice, proxies' signal
  // bookkeeping) so that nothing refers to it once it is released.
  while (g_main_context_iteration(m_context.get(), FALSE)) {
  }
  m_connection.reset();
  while (g_main_context_iteration(m_context.get(), FALSE)) {
  }
  g_main_context_pop_thread_default(m_context.get());
}

Result<std::unique_ptr<SecretServiceSession>> SecretServiceSession::open() {
  const auto address = session_bus::address();
  if (!address) return make_error(secret_texts::no_bus());

  // Created before connecting so that its context is already the thread default; each early return
  // below destroys it and undoes the steps taken so far. The constructor is private, hence no
  // make_unique.
  std::unique_ptr<SecretServiceSession> session(new SecretServiceSession());
  auto connection = session_bus::connect(*address);
  if (!connection) return make_error(secret_texts::dbus(connection.error().message));
  session->m_connection = std::move(connection).value();

  // A service of our own on our own connection: libsecret's shared instance would
  // outlive the command and reach the bus through GIO's own address lookup.
  GErrorPtr error;
  session->m_service = new_private_secret_service(session->m_connection.get(), out(error));
  if (!session->m_service)
    return make_error(secret_service_failure(error.get(), SecretStep::kConversation));
  SecretService* service = session->m_service.get();

  // The key exchange happens here, so a protocol error is reported as a crypto failure, unlike one
  // from creating the proxy.
  if (!secret_service_ensure_session_sync(service, nullptr, out(error))) {
    return make_error(secret_service_failure(error.get(), SecretStep::kSecretTransfer));
  }
  // libsecret quietly settles for a plain session when the service declines the
  // encrypted one; we would rather store nothing than send the key in clear.
  const gchar* algorithm = secret_service_get_session_algorithms(service);
  if (algorithm == nullptr || std::strcmp(algorithm, kEncryptedAlgorithm) != 0)
    return make_error(secret_texts::crypto("the secret service offered no encrypted session"));
  return session;
}

// The reply holds the paths unlocked at once and a prompt path. With `path` listed the work is
// done; an empty list with "/" means locked; an empty list with "/prompt/1" runs that prompt,
// whose result must then list `path`.
Status SecretServiceSession::unlock(const char* path) {
  // The "^ao" format reads up to the terminating null.
  const gchar* paths[] = {path, nullptr};
  GErrorPtr error;
  GVariantPtr reply(g_dbus_proxy_call_sync(G_DBUS_PROXY(m_service.get()), "Unlock",
                                           g_variant_new("(^ao)", paths), G_DBUS_CALL_FLAGS_NONE,
                                           -1, nullptr, out(error)));
  if (!reply) return make_error(secret_service_failure(error.get(), SecretStep::kConversation));
  if (!g_variant_is_of_type(reply.get(), G_VARIANT_TYPE("(aoo)")))
    return make_error(secret_texts::dbus("unexpected reply to Unlock"));

  GVariantPtr unlocked(g_variant_get_child_value(reply.get(), 0));
  if (contains_path(unlocked.get(), path)) return Done{};
  // Borrowed from `reply`, which outlives the complete_prompt() call below.
  const gchar* prompt_path = nullptr;
  g_variant_get_child(reply.get(), 1, "&o", &prompt_path);
  if (std::strcmp(prompt_path, kNoObject) == 0) return make_error(secret_texts::object_locked());

  auto prompted = complete_prompt(prompt_path);
  if (!prompted) return prompted.error();
  // A prompt can finish without being dismissed and still not list this path; that counts as
  // locked.
  if (!contains_path(prompted.value().get(), path))
    return make_error(secret_texts::object_locked());
  return Done{};
}

Result<GVariantPtr> SecretServiceSession::complete_prompt(const char* prompt_path) {
  if (std::strcmp(prompt_path, kNoObject) == 0) return GVariantPtr();

  GDBusConnection* connection = m_connection.get();
  // The owner's unique name ties the subscription, the watch and the call to one process, so a
  // successor under the well-known name is not mistaken for it.
  const GCharPtr owner(g_dbus_proxy_get_name_owner(G_DBUS_PROXY(m_service.get())));
  if (!owner) return make_error(secret_texts::dbus("the secret service left the session bus"));

  // Listen before asking: the service may complete the prompt right after answering.
  PromptWait wait;
  const guint subscription = g_dbus_connection_signal_subscribe(
      connection, owner.get(), kPromptInterface, "Completed", prompt_path, nullptr,
      G_DBUS_SIGNAL_FLAGS_NONE, on_prompt_completed, &wait, nullptr);
  const guint watch =
      g_bus_watch_name_on_connection(connection, owner.get(), G_BUS_NAME_WATCHER_FLAGS_NONE,
                                     nullptr, on_service_vanished, &wait, nullptr);

  GErrorPtr error;
  // A Completed signal that arrives while this call blocks stays queued on m_context until the
  // loop below. If the call fails the loop is skipped, since no signal need ever come.
  GVariantPtr reply(g_dbus_connection_call_sync(
      connection, owner.get(), prompt_path, kPromptInterface, "Prompt", g_variant_new("(s)", ""),
      nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, out(error)));
  // The desktop's dialogue may stay open as long as the user likes; the command
  // waits for it, as the caller expects.
  if (reply) {
    while (!wait.finished) g_main_context_iteration(m_context.get(), TRUE);
  }
  // Both callbacks hold a pointer to `wait`, so they are removed before any return, including
  // after a failed call.
  g_bus_unwatch_name(watch);
  g_dbus_connection_signal_unsubscribe(connection, subscription);

  // Checked first because `wait` may be untouched after a failed call. Of the three flags below at
  // most one is set.
  if (!reply) return make_error(secret_service_failure(error.get(), SecretStep::kConversation));
  if (wait.service_gone)
    return make_error(secret_texts::dbus("the secret service left the session bus"));
  if (wait.unreadable)
    return make_error(secret_texts::dbus("unreadable Completed signal from a prompt"));
  if (wait.dismissed) return make_error(secret_texts::prompt_dismissed());
  // A member of a local is not moved implicitly on return.
  return std::move(wait.result);
}

}  // namespace korvex
