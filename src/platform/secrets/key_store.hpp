#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/base/result.hpp"

// The user's Korvex key, kept as one item of the desktop's Secret Service store
// (service "korvexline-desktop", user "korvex-key"). Every call opens its own bus
// connection and encrypted session and closes them before returning; it blocks the
// calling thread until the service has answered, including any unlock dialogue.
namespace korvex::key_store {

// Reads the stored key; nullopt when no matching item exists.
[[nodiscard]] Result<std::optional<std::string>> read();

// Stores the key (creating the item or replacing the secret of the one found).
[[nodiscard]] Status write(std::string_view secret);

// Deletes the item; false when no matching item existed.
[[nodiscard]] Result<bool> remove();

}  // namespace korvex::key_store
