#include "platform/glib_handles.hpp"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace korvex {
namespace {

// Fails with `message`, or succeeds, the way a GLib call reports it.
gboolean fallible(bool succeed, const char* message, GError** error) {
  if (succeed) return TRUE;
  g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_FAILED, message);
  return FALSE;
}

TEST(ErrorOutSlot, HoldsTheErrorOfTheLatestCallOnly) {
  struct Step {
    bool succeed;
    const char* expected_message;  // nullptr: no error afterwards
  };
  // A success after a failure must not leave the old error behind, and a new
  // failure replaces the old one (the old one freed, as ASan checks).
  const std::vector<Step> steps = {
      {false, "first"}, {true, nullptr}, {false, "second"}, {false, "third"}, {true, nullptr}};
  GErrorPtr error;
  for (const auto& step : steps) {
    const std::string message = step.expected_message ? step.expected_message : "unused";
    const bool ok = fallible(step.succeed, message.c_str(), out(error));
    EXPECT_EQ(ok, step.succeed);
    if (step.expected_message) {
      ASSERT_TRUE(error);
      EXPECT_STREQ(error->message, step.expected_message);
    } else {
      EXPECT_FALSE(error);
    }
  }
}

TEST(ErrorOutSlot, FillsSeveralOwnersOfOneCall) {
  // A process's output and error streams arrive through two out-parameters
  // of the same call.
  const char* argv[] = {"sh", "-c", "printf out; printf err >&2", nullptr};
  GErrorPtr error;
  const auto process = adopt(g_subprocess_newv(
      argv, static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDOUT_PIPE | G_SUBPROCESS_FLAGS_STDERR_PIPE),
      out(error)));
  ASSERT_TRUE(process) << (error ? error->message : "");
  GBytesPtr output, errors;
  ASSERT_TRUE(g_subprocess_communicate(process.get(), nullptr, nullptr, out(output), out(errors), out(error)));
  EXPECT_FALSE(error);
  const auto text = [](const GBytesPtr& bytes) {
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(bytes.get(), &size));
    return std::string(data ? data : "", size);
  };
  ASSERT_TRUE(output && errors);
  EXPECT_EQ(text(output), "out");
  EXPECT_EQ(text(errors), "err");
}

TEST(AdoptList, OwnsEveryElementAndReleasesEachOnce) {
  // A list as a "transfer full" GIO call returns it: links and references ours.
  GList* list = nullptr;
  std::vector<gpointer> watched(3, nullptr);
  for (auto& slot : watched) {
    GObject* object = G_OBJECT(g_cancellable_new());
    slot = object;
    g_object_add_weak_pointer(object, &slot);
    list = g_list_append(list, object);
  }
  {
    auto owned = adopt_list<GCancellable>(list);
    ASSERT_EQ(owned.size(), watched.size());
    for (std::size_t i = 0; i < owned.size(); ++i) EXPECT_EQ(G_OBJECT(owned[i].get()), watched[i]);
    for (const auto& slot : watched) EXPECT_NE(slot, nullptr);  // still alive while owned
  }
  for (const auto& slot : watched) EXPECT_EQ(slot, nullptr);  // each finalized
  EXPECT_TRUE(adopt_list<GCancellable>(nullptr).empty());
}

int g_releases = 0;
void count_release(int*) { ++g_releases; }

TEST(OwnedHandle, ReleasesOnceAndNeverANullHandle) {
  int handle = 0;
  g_releases = 0;
  {
    OwnedHandle<int, count_release> empty;
    OwnedHandle<int, count_release> owner(&handle);
    OwnedHandle<int, count_release> moved(std::move(owner));
  }
  EXPECT_EQ(g_releases, 1);
}

TEST(OwnedHandle, DropsTheBytesReferenceWithTheOwner) {
  int freed = 0;
  static const char kData[] = "payload";
  {
    const GBytesPtr bytes(g_bytes_new_with_free_func(kData, sizeof kData, [](gpointer count) { ++*static_cast<int*>(count); },
                                                     &freed));
    const GBytesPtr shared(g_bytes_ref(bytes.get()));
    EXPECT_EQ(freed, 0);
  }
  EXPECT_EQ(freed, 1);
}

}  // namespace
}  // namespace korvex
