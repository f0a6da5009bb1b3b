#include "platform/secrets/key_store.hpp"

#include <memory>
#include <vector>

#include "core/config/app_config.hpp"
#include "core/text/utf8.hpp"
#include "platform/secrets/secret_service_session.hpp"

namespace korvex::key_store {

namespace {

constexpr const char* kService = "korvexline-desktop";
constexpr const char* kAccount = "korvex-key";
constexpr const char* kTarget = "default";
// Names the component that stores the item; never used to find it.
constexpr const char* kApplication = "korvexline-desktop";
constexpr const char* kComponent = "korvexline-keystore";
constexpr const char* kDefaultAlias = "default";
constexpr const char* kContentType = "text/plain";

// Text pairs borrowed from string literals, as libsecret only reads them.
GHashTablePtr attribute_table(std::initializer_list<std::pair<const char*, const char*>> pairs) {
  GHashTablePtr table(g_hash_table_new(g_str_hash, g_str_equal));
  for (const auto& [name, value] : pairs)
    g_hash_table_insert(table.get(), const_cast<char*>(name), const_cast<char*>(value));
  return table;
}

std::string item_label() {
  return std::string(kComponent) + " v" + std::string(config::app_config().version_text) +
         " for target '" + kTarget + "', service '" + kService + "', user '" + kAccount + "'";
}

const char* object_path(SecretItem* item) {
  return g_dbus_proxy_get_object_path(G_DBUS_PROXY(item));
}

// An item made by another program may lack "target"; it still counts as ours.
// nullopt when the item's attributes cannot be read.
std::optional<bool> targets_default(SecretItem* item) {
  const GHashTablePtr attributes(secret_item_get_attributes(item));
  if (!attributes) return std::nullopt;
  const auto* target = static_cast<const char*>(g_hash_table_lookup(attributes.get(), "target"));
  return target == nullptr || std::strcmp(target, kTarget) == 0;
}

// Finds the one item of the entry across all collections, locked or not, and unlocks
// it. nullptr when there is none; more than one is a failure that touches nothing.
Result<GObjectPtr<SecretItem>> find_entry(SecretServiceSession& session) {
  const auto query = attribute_table({{"service", kService}, {"username", kAccount}});
  GErrorPtr error;
  auto items = adopt_list<SecretItem>(secret_service_search_sync(session.service(), nullptr, query.get(),
                                                                 SECRET_SEARCH_ALL, nullptr, out(error)));
  if (error) return make_error(secret_service_failure(error.get(), SecretStep::kConversation));

  std::vector<GObjectPtr<SecretItem>> matching;
  for (auto& item : items) {
    const auto ours = targets_default(item.get());
    if (!ours) {
      return make_error(secret_texts::dbus(
          "the attributes of " + std::string(object_path(item.get())) + " could not be read"));
    }
    if (*ours) matching.push_back(std::move(item));
  }

  if (matching.empty()) return GObjectPtr<SecretItem>();
  if (matching.size() > 1) {
    std::string listing;
    for (const auto& item : matching)
      listing += (listing.empty() ? "" : ", ") + std::string(object_path(item.get()));
    return make_error("Entry is matched by " + std::to_string(matching.size()) + " credendials: [" +
                      listing + "]");
  }

  GObjectPtr<SecretItem> item = std::move(matching.front());
  if (secret_item_get_locked(item.get())) {
    auto unlocked = session.unlock(object_path(item.get()));
    if (!unlocked) return unlocked.error();
  }
  return item;
}

SecretValuePtr secret_value(std::string_view secret) {
  // libsecret copies the bytes into its own wiped memory.
  return SecretValuePtr(secret_value_new(secret.empty() ? "" : secret.data(),
                                         static_cast<gssize>(secret.size()), kContentType));
}

// The second half of a write that found nothing: a new item in the collection behind
// the "default" alias, on a conversation of its own.
Status create_entry(std::string_view secret) {
  auto opened = SecretServiceSession::open();
  if (!opened) return opened.error();
  SecretServiceSession& session = *opened.value();

  GErrorPtr error;
  const GObjectPtr<SecretCollection> collection(secret_collection_for_alias_sync(
      session.service(), kDefaultAlias, SECRET_COLLECTION_NONE, nullptr, out(error)));
  if (error) return make_error(secret_service_failure(error.get(), SecretStep::kConversation));
  if (!collection) return make_error(secret_texts::no_result());

  if (secret_collection_get_locked(collection.get())) {
    auto unlocked = session.unlock(g_dbus_proxy_get_object_path(G_DBUS_PROXY(collection.get())));
    if (!unlocked) return unlocked.error();
  }

  const auto attributes = attribute_table({{"service", kService},
                                           {"username", kAccount},
                                           {"target", kTarget},
                                           {"application", kApplication}});
  const auto value = secret_value(secret);
  // No schema: the item carries exactly the four attributes above.
  const GObjectPtr<SecretItem> item(
      secret_item_create_sync(collection.get(), nullptr, attributes.get(), item_label().c_str(),
                              value.get(), SECRET_ITEM_CREATE_REPLACE, nullptr, out(error)));
  if (error) return make_error(secret_service_failure(error.get(), SecretStep::kSecretTransfer));
  // libsecret answers neither item nor error only when the service's prompt was dismissed.
  if (!item) return make_error(secret_texts::prompt_dismissed());
  return Done{};
}

// A session and our entry in it (null when there is none); the session must
// outlive every use of the item.
struct OpenedEntry {
  std::unique_ptr<SecretServiceSession> session;
  GObjectPtr<SecretItem> item;
};

Result<OpenedEntry> open_entry() {
  auto opened = SecretServiceSession::open();
  if (!opened) return opened.error();
  auto found = find_entry(*opened.value());
  if (!found) return found.error();
  return OpenedEntry{std::move(opened).value(), std::move(found).value()};
}

}  // namespace

Result<std::optional<std::string>> read() {
  auto entry = open_entry();
  if (!entry) return entry.error();
  const GObjectPtr<SecretItem>& item = entry.value().item;
  if (!item) return std::optional<std::string>();

  GErrorPtr error;
  const bool loaded = secret_item_load_secret_sync(item.get(), nullptr, out(error));
  if (!loaded) return make_error(secret_service_failure(error.get(), SecretStep::kSecretTransfer));
  const SecretValuePtr value(secret_item_get_secret(item.get()));
  if (!value) return make_error(secret_texts::no_result());

  gsize length = 0;
  const gchar* bytes = secret_value_get(value.get(), &length);
  if (!is_utf8(std::string_view(bytes, length))) return make_error("Password cannot be UTF-8 encoded");
  return std::optional<std::string>(std::string(bytes, length));
}

Status write(std::string_view secret) {
  {
    auto entry = open_entry();
    if (!entry) return entry.error();
    const GObjectPtr<SecretItem>& item = entry.value().item;
    if (item) {
      // Only the secret changes; the item keeps its label and attributes.
      const auto value = secret_value(secret);
      GErrorPtr error;
      const bool stored = secret_item_set_secret_sync(item.get(), value.get(), nullptr, out(error));
      if (!stored)
        return make_error(secret_service_failure(error.get(), SecretStep::kSecretTransfer));
      return Done{};
    }
  }
  return create_entry(secret);
}

Result<bool> remove() {
  auto entry = open_entry();
  if (!entry) return entry.error();
  const GObjectPtr<SecretItem>& item = entry.value().item;
  if (!item) return false;

  GErrorPtr error;
  const GVariantPtr reply(g_dbus_proxy_call_sync(G_DBUS_PROXY(item.get()), "Delete", nullptr,
                                                 G_DBUS_CALL_FLAGS_NONE, -1, nullptr, out(error)));
  if (!reply) return make_error(secret_service_failure(error.get(), SecretStep::kConversation));
  const gchar* prompt_path = nullptr;
  g_variant_get(reply.get(), "(&o)", &prompt_path);
  auto prompted = entry.value().session->complete_prompt(prompt_path);
  if (!prompted) return prompted.error();
  return true;
}

}  // namespace korvex::key_store
