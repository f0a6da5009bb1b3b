#include "secret_store_fixtures.hpp"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace korvex::testing {

namespace {

[[noreturn]] void fail(const std::string& what, GError* error) {
  std::string text = what + (error ? std::string(": ") + error->message : std::string());
  if (error) g_error_free(error);
  throw std::runtime_error(text);
}

GHashTable* attribute_table(const Attributes& attributes) {
  GHashTable* table = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free);
  for (const auto& [name, value] : attributes)
    g_hash_table_insert(table, g_strdup(name.c_str()), g_strdup(value.c_str()));
  return table;
}

Attributes attribute_map(GHashTable* table) {
  Attributes attributes;
  GHashTableIter iter;
  gpointer name = nullptr;
  gpointer value = nullptr;
  g_hash_table_iter_init(&iter, table);
  while (g_hash_table_iter_next(&iter, &name, &value))
    attributes.emplace(static_cast<const char*>(name), static_cast<const char*>(value));
  return attributes;
}

}  // namespace

Keyring::Keyring() {
  GError* error = nullptr;
  m_service = secret_service_open_sync(SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_OPEN_SESSION,
                                       nullptr, &error);
  if (m_service == nullptr) fail("cannot reach the test keyring", error);
}

Keyring::~Keyring() {
  g_object_unref(m_service);
}

std::string Keyring::plant(const Attributes& attributes, std::string_view secret) {
  GError* error = nullptr;
  g_autoptr(SecretCollection) collection = secret_collection_for_alias_sync(
      m_service, "default", SECRET_COLLECTION_NONE, nullptr, &error);
  if (collection == nullptr) fail("no default collection", error);
  g_autoptr(GHashTable) table = attribute_table(attributes);
  g_autoptr(SecretValue) value =
      secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain");
  g_autoptr(SecretItem) item =
      secret_item_create_sync(collection, nullptr, table, "planted by a test", value,
                              SECRET_ITEM_CREATE_NONE, nullptr, &error);
  if (item == nullptr) fail("cannot plant an item", error);
  return g_dbus_proxy_get_object_path(G_DBUS_PROXY(item));
}

std::vector<StoredItem> Keyring::entries() {
  GError* error = nullptr;
  g_autoptr(GHashTable) query =
      attribute_table({{"service", "korvexline-desktop"}, {"username", "korvex-key"}});
  GList* found =
      secret_service_search_sync(m_service, nullptr, query, SECRET_SEARCH_ALL, nullptr, &error);
  if (error != nullptr) fail("cannot search the test keyring", error);

  std::vector<StoredItem> entries;
  for (GList* link = found; link != nullptr; link = link->next) {
    auto* item = static_cast<SecretItem*>(link->data);
    StoredItem entry;
    entry.path = g_dbus_proxy_get_object_path(G_DBUS_PROXY(item));
    g_autofree gchar* label = secret_item_get_label(item);
    entry.label = label ? label : "";
    g_autoptr(GHashTable) attributes = secret_item_get_attributes(item);
    entry.attributes = attribute_map(attributes);
    entry.locked = secret_item_get_locked(item);
    if (!entry.locked) {
      if (!secret_item_load_secret_sync(item, nullptr, &error))
        fail("cannot read a stored secret", error);
      g_autoptr(SecretValue) value = secret_item_get_secret(item);
      gsize length = 0;
      const gchar* bytes = secret_value_get(value, &length);
      entry.secret = std::string(bytes, length);
    }
    entries.push_back(std::move(entry));
  }
  g_list_free_full(found, g_object_unref);
  std::sort(entries.begin(), entries.end(),
            [](const auto& a, const auto& b) { return a.path < b.path; });
  return entries;
}

void Keyring::lock_default_collection() {
  GError* error = nullptr;
  g_autoptr(SecretCollection) collection = secret_collection_for_alias_sync(
      m_service, "default", SECRET_COLLECTION_NONE, nullptr, &error);
  if (collection == nullptr) fail("no default collection", error);
  GList objects = {collection, nullptr, nullptr};
  if (secret_service_lock_sync(m_service, &objects, nullptr, nullptr, &error) != 1)
    fail("cannot lock the default collection", error);
}

Attributes without_stray_schema(Attributes attributes) {
  attributes.erase("xdg:schema");
  return attributes;
}

ScopedEnv::ScopedEnv(const char* name, std::optional<std::string> value) : m_name(name) {
  if (const char* saved = std::getenv(name)) m_saved = saved;
  if (value)
    setenv(name, value->c_str(), 1);
  else
    unsetenv(name);
}

ScopedEnv::~ScopedEnv() {
  if (m_saved)
    setenv(m_name.c_str(), m_saved->c_str(), 1);
  else
    unsetenv(m_name.c_str());
}

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "korvex-test.XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr)
    throw std::runtime_error("cannot make a temporary directory");
  m_path = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(m_path, ignored);
}

namespace {

void die_with_parent(gpointer) noexcept {
  prctl(PR_SET_PDEATHSIG, SIGTERM);
}

// Starts a helper whose standard output the caller reads; returns its first line.
std::string spawn_and_read_line(const std::vector<std::string>& arguments, gchar** environment,
                                pid_t& pid) {
  std::vector<gchar*> argv;
  for (const auto& argument : arguments) argv.push_back(const_cast<gchar*>(argument.c_str()));
  argv.push_back(nullptr);
  gint output = -1;
  GError* error = nullptr;
  if (!g_spawn_async_with_pipes(
          nullptr, argv.data(), environment,
          static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD),
          die_with_parent, nullptr, &pid, nullptr, &output, nullptr, &error))
    fail("cannot start " + arguments.front(), error);
  std::string line;
  char c = 0;
  while (read(output, &c, 1) == 1 && c != '\n') line += c;
  close(output);
  return line;
}

void stop(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
}

}  // namespace

PlainOnlySecretService::PlainOnlySecretService() {
  const std::string log = (m_dir.path() / "calls.log").string();
  std::ofstream(log).flush();
  m_address = spawn_and_read_line({"dbus-daemon", "--session", "--nofork", "--print-address=1"},
                                  nullptr, m_bus);
  if (m_address.empty()) {
    stop(m_bus);
    throw std::runtime_error("the private bus did not start");
  }
  gchar** environment =
      g_environ_setenv(g_get_environ(), "DBUS_SESSION_BUS_ADDRESS", m_address.c_str(), TRUE);
  const std::string ready = spawn_and_read_line(
      {"/usr/bin/python3", KORVEX_PLAIN_ONLY_SECRET_SERVICE, log}, environment, m_service);
  g_strfreev(environment);
  if (ready != "ready") {
    stop(m_service);
    stop(m_bus);
    throw std::runtime_error("the plain-only secret service did not start: " + ready);
  }
}

PlainOnlySecretService::~PlainOnlySecretService() {
  stop(m_service);
  stop(m_bus);
}

std::vector<std::string> PlainOnlySecretService::calls() const {
  std::vector<std::string> calls;
  std::ifstream log(m_dir.path() / "calls.log");
  for (std::string line; std::getline(log, line);) calls.push_back(line);
  return calls;
}

}  // namespace korvex::testing
