#pragma once

#include <libsecret/secret.h>
#include <sys/types.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvex::testing {

using Attributes = std::map<std::string, std::string>;

// One item of the keyring as another program sees it.
struct StoredItem {
  std::string path;
  std::string label;
  Attributes attributes;
  bool locked = false;
  std::optional<std::string> secret;  // only read from unlocked items
};

// Direct libsecret access to the keyring of the test's session bus, bypassing the key
// store: to plant items other programs might have made and to inspect what was stored.
class Keyring {
 public:
  Keyring();
  ~Keyring();
  Keyring(const Keyring&) = delete;
  Keyring& operator=(const Keyring&) = delete;

  // Adds an item to the default collection (never replacing one); returns its path.
  std::string plant(const Attributes& attributes, std::string_view secret);
  // Every item with the key store's service and user, in any collection.
  std::vector<StoredItem> entries();
  void lock_default_collection();

 private:
  SecretService* m_service;
};

// The attributes without the one "xdg:schema" pair gnome-keyring sometimes adds by itself.
Attributes without_stray_schema(Attributes attributes);

// Sets (or, with nullopt, unsets) an environment variable until destroyed.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string m_name;
  std::optional<std::string> m_saved;
};

// A fresh directory removed with everything in it when destroyed.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::filesystem::path& path() const { return m_path; }

 private:
  std::filesystem::path m_path;
};

// The plain-only Secret Service of mock-secret-service/, running on a private bus of
// its own; both are stopped when this is destroyed, or when the test process dies.
class PlainOnlySecretService {
 public:
  PlainOnlySecretService();
  ~PlainOnlySecretService();
  PlainOnlySecretService(const PlainOnlySecretService&) = delete;
  PlainOnlySecretService& operator=(const PlainOnlySecretService&) = delete;

  const std::string& bus_address() const { return m_address; }
  // The calls it received, one "<method> <first argument>" line each.
  std::vector<std::string> calls() const;

 private:
  TempDir m_dir;
  pid_t m_bus = -1;
  pid_t m_service = -1;
  std::string m_address;
};

}  // namespace korvex::testing
