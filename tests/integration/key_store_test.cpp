// Runs against a real gnome-keyring: every test case gets a private session bus and a
// fresh, unlocked keyring from with-keyring.sh.
#include "platform/secrets/key_store.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "core/config/app_config.hpp"
#include "platform/glib_handles.hpp"
#include "secret_store_fixtures.hpp"

namespace korvex {
namespace {

using testing::Attributes;
using testing::Keyring;
using testing::ScopedEnv;
using testing::StoredItem;
using testing::TempDir;

// The complete attribute set expected on an item that the store creates itself.
const Attributes kOwnAttributes = {{"service", "korvexline-desktop"},
                                   {"username", "korvex-key"},
                                   {"target", "default"},
                                   {"application", "korvexline-desktop"}};
// Lacks both the target and the application, yet the store is expected to match it.
const Attributes kNoTarget = {{"service", "korvexline-desktop"}, {"username", "korvex-key"}};
// Differs from the store's own items in the target, which alone must keep it from matching.
const Attributes kOtherTarget = {
    {"service", "korvexline-desktop"}, {"username", "korvex-key"}, {"target", "work"}};
// The storing component is named with the program's version.
const std::string kLabel = "korvexline-keystore v" +
                           std::string(config::app_config().version_text) +
                           " for target 'default', service 'korvexline-desktop', user 'korvex-key'";

// The failure text of each operation, or "" when it succeeded.
std::string read_failure() {
  auto result = key_store::read();
  return result ? "" : result.error().message;
}
std::string write_failure(std::string_view key) {
  auto result = key_store::write(key);
  return result ? "" : result.error().message;
}
std::string remove_failure() {
  auto result = key_store::remove();
  return result ? "" : result.error().message;
}

// Reports a failed read as a test failure before returning nullopt; otherwise an error would pass
// for an absent key wherever nullopt is expected.
std::optional<std::string> read_key() {
  auto result = key_store::read();
  EXPECT_TRUE(result.ok()) << result.error().message;
  return result ? result.value() : std::nullopt;
}

TEST(KeyStore, NothingStoredReadsAsNoEntryAndRemovesNothing) {
  EXPECT_EQ(read_key(), std::nullopt);
  auto removed = key_store::remove();
  ASSERT_TRUE(removed.ok()) << removed.error().message;
  // Removing nothing succeeds with false; true is kept for a removal that took place.
  EXPECT_FALSE(removed.value());
  EXPECT_TRUE(Keyring().entries().empty());
}

TEST(KeyStore, WriteCreatesOneItemAndLaterWritesChangeItInPlace) {
  Keyring keyring;
  ASSERT_EQ(write_failure("kx-first-ключ-✓"), "");
  const auto created = keyring.entries();
  // Stops the test here if the count is wrong, because the lines below index the first element.
  ASSERT_EQ(created.size(), 1u);
  EXPECT_EQ(testing::without_stray_schema(created[0].attributes), kOwnAttributes);
  EXPECT_EQ(created[0].label, kLabel);
  EXPECT_EQ(created[0].secret, "kx-first-ключ-✓");
  EXPECT_EQ(read_key(), "kx-first-ключ-✓");

  // The empty text is a key like any other, not an absent one.
  for (const std::string key : {"kx-second", ""}) {
    ASSERT_EQ(write_failure(key), "");
    const auto entries = keyring.entries();
    ASSERT_EQ(entries.size(), 1u);
    // The same object path shows that the item was changed, not deleted and created again.
    EXPECT_EQ(entries[0].path, created[0].path);
    EXPECT_EQ(testing::without_stray_schema(entries[0].attributes), kOwnAttributes);
    EXPECT_EQ(entries[0].label, kLabel);
    EXPECT_EQ(entries[0].secret, key);
    // For the empty key this needs an optional that holds "", which does not compare equal to
    // nullopt.
    EXPECT_EQ(read_key(), key);
  }

  auto removed = key_store::remove();
  ASSERT_TRUE(removed.ok()) << removed.error().message;
  EXPECT_TRUE(removed.value());
  EXPECT_TRUE(keyring.entries().empty());
  EXPECT_EQ(read_key(), std::nullopt);
}

// An item with no target must be read, overwritten and removed as if it were the store's own,
// without a second one appearing beside it.
TEST(KeyStore, ItemWithoutTargetIsTreatedAsOurs) {
  Keyring keyring;
  const std::string path = keyring.plant(kNoTarget, "kx-from-elsewhere");
  EXPECT_EQ(read_key(), "kx-from-elsewhere");

  ASSERT_EQ(write_failure("kx-replacement"), "");
  const auto entries = keyring.entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].path, path);
  // Overwriting replaces the secret alone: the missing attributes are not filled in, and the
  // planted label stays.
  EXPECT_EQ(testing::without_stray_schema(entries[0].attributes), kNoTarget);
  EXPECT_EQ(entries[0].label, "planted by a test");
  EXPECT_EQ(entries[0].secret, "kx-replacement");

  auto removed = key_store::remove();
  ASSERT_TRUE(removed.ok()) << removed.error().message;
  EXPECT_TRUE(removed.value());
  EXPECT_TRUE(keyring.entries().empty());
}

TEST(KeyStore, ItemForAnotherTargetIsIgnored) {
  Keyring keyring;
  const std::string other = keyring.plant(kOtherTarget, "kx-work");
  EXPECT_EQ(read_key(), std::nullopt);
  auto removed = key_store::remove();
  ASSERT_TRUE(removed.ok()) << removed.error().message;
  // The other target's item does not count as a match, so remove reports that it deleted nothing.
  EXPECT_FALSE(removed.value());

  ASSERT_EQ(write_failure("kx-default"), "");
  const auto entries = keyring.entries();
  ASSERT_EQ(entries.size(), 2u);
  // The two items are told apart by path, so the check does not depend on the order in which the
  // keyring lists them.
  for (const StoredItem& entry : entries) {
    if (entry.path == other) {
      EXPECT_EQ(entry.secret, "kx-work");
    } else {
      EXPECT_EQ(testing::without_stray_schema(entry.attributes), kOwnAttributes);
      EXPECT_EQ(entry.secret, "kx-default");
    }
  }
  EXPECT_EQ(read_key(), "kx-default");
}

// With two matches the store must not choose: each operation fails, names both items and leaves
// them as they were.
TEST(KeyStore, TwoMatchingItemsAreAmbiguousAndLeftAlone) {
  Keyring keyring;
  const std::string first = keyring.plant(kOwnAttributes, "kx-secret-one");
  // One item matches with the full attribute set, the other by having no target.
  const std::string second = keyring.plant(kNoTarget, "kx-secret-two");
  const auto before = keyring.entries();
  ASSERT_EQ(before.size(), 2u);

  // The operations share one signature so that a single loop can check them; the lambda supplies
  // the key that write needs.
  const std::vector<std::pair<const char*, std::function<std::string()>>> operations = {
      {"read", read_failure},
      {"write", [] { return write_failure("kx-secret-three"); }},
      {"remove", remove_failure},
  };
  for (const auto& [name, operation] : operations) {
    SCOPED_TRACE(name);
    const std::string text = operation();
    // rfind with position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(text.rfind("Entry is matched by 2 credendials: ", 0), 0u) << text;
    EXPECT_NE(text.find(first), std::string::npos) << text;
    EXPECT_NE(text.find(second), std::string::npos) << text;
    // Both planted secrets and the one offered to write begin with "kx-secret", so one search
    // covers all three.
    EXPECT_EQ(text.find("kx-secret"), std::string::npos) << "a secret leaked into: " << text;

    const auto after = keyring.entries();
    ASSERT_EQ(after.size(), 2u);
    // Comparing by index relies on the keyring listing unchanged items in the same order both
    // times.
    for (std::size_t i = 0; i < after.size(); ++i) {
      EXPECT_EQ(after[i].path, before[i].path);
      EXPECT_EQ(after[i].secret, before[i].secret);
    }
  }
}

TEST(KeyStore, SecretThatIsNotUtf8CannotBeRead) {
  Keyring keyring;
  // The bytes 0xff and 0xfe never occur in valid UTF-8, and a lone 0xe9 at the end is an
  // unfinished sequence.
  keyring.plant(kOwnAttributes, "kx-\xff\xfe-latin1-\xe9");
  EXPECT_EQ(read_failure(), "Password cannot be UTF-8 encoded");
}

TEST(KeyStore, FindsTheBusThroughTheRuntimeDirectory) {
  // with-keyring.sh makes the bus listen on $XDG_RUNTIME_DIR/bus as a desktop session does.
  {
    // With the address variable unset, the runtime directory is what leads to the bus.
    const ScopedEnv no_address("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
    ASSERT_EQ(write_failure("kx-through-runtime-dir"), "");
    EXPECT_EQ(read_key(), "kx-through-runtime-dir");
  }
  const auto entries = Keyring().entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].secret, "kx-through-runtime-dir");
}

// Sockets this process has open: each bus connection holds one.
int open_sockets() {
  int sockets = 0;
  // The iterator's own descriptor is a directory, so it does not disturb the count.
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code ignored;
    // A link that cannot be read gives an empty path, which is not counted.
    if (std::filesystem::read_symlink(entry.path(), ignored).string().rfind("socket:", 0) == 0)
      ++sockets;
  }
  return sockets;
}

TEST(KeyStore, EveryOperationClosesItsOwnConnection) {
  // Later counts are compared with this baseline, so sockets that were already open do not matter.
  const int before = open_sockets();
  ASSERT_EQ(write_failure("kx-passing-through"),
            "");  // finds nothing, then connects again to create
  EXPECT_EQ(open_sockets(), before);
  EXPECT_EQ(read_key(), "kx-passing-through");
  EXPECT_EQ(open_sockets(), before);
  ASSERT_EQ(write_failure("kx-again"), "");
  EXPECT_EQ(open_sockets(), before);
  EXPECT_EQ(remove_failure(), "");
  EXPECT_EQ(open_sockets(), before);
}

// Takes away both ways of finding a bus, then checks that the store fails instead of letting GIO
// start one.
TEST(KeyStore, WithoutASessionBusEveryOperationFailsAndNoBusIsLaunched) {
  const TempDir runtime_dir;
  const TempDir stand_ins;
  // GIO would autolaunch a bus through dbus-launch, found on PATH; this one only
  // leaves a mark.
  const auto mark = stand_ins.path() / "dbus-launch-was-run";
  const auto dbus_launch = stand_ins.path() / "dbus-launch";
  // The temporary stream closes at the end of this statement, so the script is complete before it
  // is made executable and run.
  std::ofstream(dbus_launch) << "#!/bin/sh\ntouch '" << mark.string() << "'\nexit 1\n";
  std::filesystem::permissions(dbus_launch, std::filesystem::perms::owner_all);

  const ScopedEnv no_address("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
  const ScopedEnv empty_runtime_dir("XDG_RUNTIME_DIR", runtime_dir.path().string());
  // GIO does not try to autolaunch without a display, so leaving this unset would keep the mark
  // away for the wrong reason.
  const ScopedEnv display("DISPLAY", ":99");
  const ScopedEnv path("PATH", stand_ins.path().string() + ":" + std::getenv("PATH"));

  const std::string expected =
      "Platform secure storage failure: no secret service provider or dbus session found";
  EXPECT_EQ(read_failure(), expected);
  EXPECT_EQ(write_failure("kx-nowhere"), expected);
  EXPECT_EQ(remove_failure(), expected);
  // Must come before the GIO lookup below, which is meant to create the mark.
  EXPECT_FALSE(std::filesystem::exists(mark));

  // The stand-in does catch an autolaunch: GIO's own lookup of the session bus runs it.
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  // The script exits with 1, so an error is the likely outcome, but whichever result comes back is
  // released.
  if (bus) g_object_unref(bus);
  if (error) g_error_free(error);
  EXPECT_TRUE(std::filesystem::exists(mark));
}

TEST(KeyStore, ABusAddressNamingAMissingSocketIsNoBus) {
  const TempDir nowhere;
  const std::string expected =
      "Platform secure storage failure: no secret service provider or dbus session found";
  // Escaped as D-Bus addresses are; a second entry that is missing too changes nothing.
  const std::string missing = (nowhere.path() / "no bus").string();
  GCharPtr escaped(g_dbus_address_escape_value(missing.c_str()));
  // The first address carries the space in "no bus" as it is; the second has it escaped as %20,
  // adds a guid and lists another missing socket. The failure text must be the same for both.
  for (const std::string& address : {"unix:path=" + missing, "unix:path=" + std::string(escaped.get()) +
                                                                 ",guid=0123;unix:path=" + missing + "-2"}) {
    const ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", address);
    EXPECT_EQ(read_failure(), expected) << address;
    EXPECT_EQ(write_failure("kx-nowhere"), expected) << address;
    EXPECT_EQ(remove_failure(), expected) << address;
  }
}

TEST(KeyStore, DismissedUnlockPromptFailsAndChangesNothing) {
  // With no display gnome-keyring cannot show its unlock dialogue and reports the
  // prompt as dismissed, exactly as when the user cancels it.
  Keyring keyring;
  // The item has to be stored before the lock, since afterwards a write would itself need the
  // prompt.
  ASSERT_EQ(write_failure("kx-locked-away"), "");
  keyring.lock_default_collection();

  const std::string dismissed =
      "Couldn't access platform secure storage: SS error: prompt dismissed";
  EXPECT_EQ(read_failure(), dismissed);
  EXPECT_EQ(write_failure("kx-other"), dismissed);
  EXPECT_EQ(remove_failure(), dismissed);

  const auto entries = keyring.entries();
  ASSERT_EQ(entries.size(), 1u);
  // The item is still there and still locked, so none of the three attempts opened or removed it.
  EXPECT_TRUE(entries[0].locked);
}

// Locking matters only to an operation that needs a secret or a new item: read and remove succeed
// on an empty collection, and write alone fails.
TEST(KeyStore, LockedDefaultCollectionWithNothingStored) {
  Keyring keyring;
  keyring.lock_default_collection();
  // Nothing to read or delete, so nothing to unlock.
  EXPECT_EQ(read_key(), std::nullopt);
  auto removed = key_store::remove();
  ASSERT_TRUE(removed.ok()) << removed.error().message;
  EXPECT_FALSE(removed.value());
  // Creating the item needs the collection unlocked.
  EXPECT_EQ(write_failure("kx-new"),
            "Couldn't access platform secure storage: SS error: prompt dismissed");
  EXPECT_TRUE(keyring.entries().empty());
}

TEST(KeyStore, ServiceWithoutEncryptedSessionIsRefusedBeforeAnySecretIsSent) {
  const testing::PlainOnlySecretService service;
  const ScopedEnv address("DBUS_SESSION_BUS_ADDRESS", service.bus_address());

  const std::string refused =
      "Platform secure storage failure: Crypto error: the secret service offered no encrypted "
      "session";
  EXPECT_EQ(read_failure(), refused);
  EXPECT_EQ(write_failure("kx-never-in-clear"), refused);
  EXPECT_EQ(remove_failure(), refused);

  // Each operation offered the encrypted session, was turned down, fell back to a
  // plain one, and asked nothing more.
  const auto calls = service.calls();
  // Three operations with two session requests each make six calls; a seventh would mean that
  // something was asked after the refusal.
  ASSERT_EQ(calls.size(), 6u);
  // Steps by two, so i is 0, 2 and 4, the first call of each operation.
  for (std::size_t i = 0; i < calls.size(); i += 2) {
    EXPECT_EQ(calls[i], "OpenSession 'dh-ietf1024-sha256-aes128-cbc-pkcs7'");
    EXPECT_EQ(calls[i + 1], "OpenSession 'plain'");
  }
}

}  // namespace
}  // namespace korvex
