#pragma once

#include <libsecret/secret.h>

#include "platform/glib_handles.hpp"

namespace korvex {

// A libsecret service proxy that talks over `connection` and nothing else: not the
// process-wide instance, and not GIO's shared session bus. Initialises nothing beyond
// the proxy itself; the caller opens the session. On failure returns null and sets
// `error`.
GObjectPtr<SecretService> new_private_secret_service(GDBusConnection* connection, GError** error);

}  // namespace korvex
