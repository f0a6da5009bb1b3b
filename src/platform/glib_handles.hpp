#pragma once

#include <glib-object.h>
#include <libsecret/secret.h>

#include <memory>
#include <vector>

namespace korvex {

// Deleter for a C handle released by one function (`g_variant_unref`,
// `webkit_user_script_unref`...). A null handle is left alone.
template <auto Release>
struct ReleaseWith {
  template <typename T>
  void operator()(T* handle) const noexcept {
    if (handle) Release(handle);
  }
};

// Owning pointer for a C handle of type T whose last owner calls `Release`.
// Types with an owner below use those names; other libraries' boxed types
// (WebKit's, say) name their own with this.
template <typename T, auto Release>
using OwnedHandle = std::unique_ptr<T, ReleaseWith<Release>>;

// Owning pointer for any GObject: unrefs on destruction.
struct GObjectUnref {
  void operator()(gpointer object) const noexcept {
    if (object) g_object_unref(object);
  }
};
template <typename T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

// Takes over a reference the caller already owns (a "transfer full" return).
template <typename T>
GObjectPtr<T> adopt(T* object) {
  return GObjectPtr<T>(object);
}

// Adds a reference and owns it (for "transfer none" returns kept beyond the call).
template <typename T>
GObjectPtr<T> retain(T* object) {
  if (object) g_object_ref(object);
  return GObjectPtr<T>(object);
}

// Takes over a list whose elements and links are the caller's ("transfer
// full"): the elements are owned one by one and the links are freed at once.
template <typename T>
std::vector<GObjectPtr<T>> adopt_list(GList* list) {
  std::vector<GObjectPtr<T>> owned;
  for (GList* link = list; link != nullptr; link = link->next) owned.push_back(adopt(static_cast<T*>(link->data)));
  g_list_free(list);
  return owned;
}

using GCharPtr = OwnedHandle<gchar, g_free>;
using GErrorPtr = OwnedHandle<GError, g_error_free>;
using GBytesPtr = OwnedHandle<GBytes, g_bytes_unref>;
using GVariantPtr = OwnedHandle<GVariant, g_variant_unref>;
using GHashTablePtr = OwnedHandle<GHashTable, g_hash_table_unref>;
using GUriPtr = OwnedHandle<GUri, g_uri_unref>;
using GSourcePtr = OwnedHandle<GSource, g_source_unref>;
using GMainContextPtr = OwnedHandle<GMainContext, g_main_context_unref>;
using SecretValuePtr = OwnedHandle<SecretValue, secret_value_unref>;

// An out-parameter (`GError**`, `GBytes**`...) that lands in an owner: the
// call writes a raw pointer here and, at the end of the statement, the owner
// takes it over (and lets go of what it held before). Use as
// `call(..., out(error))`, never stored.
template <typename Owner>
class OutSlot {
 public:
  using Pointer = typename Owner::pointer;
  explicit OutSlot(Owner& owner) noexcept : m_owner(owner) {}
  OutSlot(const OutSlot&) = delete;
  OutSlot& operator=(const OutSlot&) = delete;
  ~OutSlot() { m_owner.reset(m_raw); }

  operator Pointer*() noexcept { return &m_raw; }

 private:
  Owner& m_owner;
  Pointer m_raw = nullptr;
};

template <typename Owner>
OutSlot<Owner> out(Owner& owner) noexcept {
  return OutSlot<Owner>(owner);
}

}  // namespace korvex
