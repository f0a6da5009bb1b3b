#include "core/update/update_manifest_body.hpp"

#include "core/text/json_text.hpp"

namespace korvex {

Result<nlohmann::json> read_manifest_json(std::string_view body) {
  if (body.size() > kMaxManifestBytes) return make_error("the update manifest is larger than 1 MiB");
  if (json_nesting_exceeds(body, kMaxJsonDepth))
    return make_error("the update manifest nests deeper than " + std::to_string(kMaxJsonDepth) + " levels");
  try {
    return nlohmann::json::parse(body);
  } catch (const nlohmann::json::exception& error) {
    return make_error(error.what());
  }
}

}  // namespace korvex
