/*
 * Matches a URI against the page origin as a case-sensitive prefix, then checks where the host
 * ends.
 */
#include "app/bridge/page_origin.hpp"

namespace korvex {

bool is_page_origin_uri(std::string_view uri) {
  if (uri.substr(0, kPageOrigin.size()) != kPageOrigin) return false;
  if (uri.size() == kPageOrigin.size()) return true;
  const char next = uri[kPageOrigin.size()];
  return next == '/' || next == '?' || next == '#';
}

}  // namespace korvex
