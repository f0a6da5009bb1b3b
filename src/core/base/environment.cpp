/*
 * Copies the value out of getenv's storage, which a later change to the environment may overwrite.
 */
#include "core/base/environment.hpp"

#include <cstdlib>

namespace korvex {

std::optional<std::string> environment_variable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

}  // namespace korvex
