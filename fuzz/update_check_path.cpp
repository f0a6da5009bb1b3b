// Fuzzes the whole update check after the network: an endpoint's body is read
// as a manifest, the manifest decides on an offer, the offer becomes the
// record, and the record becomes the bridge's answer to the page.
//
// The first two input bytes give a nesting depth from 0 to 4,096 and the third
// the wrapper: the rest of the input is placed that deep inside arrays or
// objects in a member of an otherwise valid manifest that the program does not
// use, or is the whole body nested that deep. The fuzzer's own inputs are far
// shorter than the nesting that crashed the check, so the wrapper is what
// reaches it.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/bridge/bridge_answer.hpp"
#include "core/text/json_text.hpp"
#include "core/update/update_manifest.hpp"
#include "core/update/update_manifest_body.hpp"
#include "core/update/update_offer.hpp"

namespace {

using namespace korvex;

constexpr std::size_t kMaxWrapDepth = 4096;

void check(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "update_check_path: %s\n", what);
    std::abort();
  }
}

// Depth of a parsed document, without recursion.
std::size_t depth_of(const nlohmann::json& document) {
  std::size_t deepest = 0;
  std::vector<std::pair<const nlohmann::json*, std::size_t>> stack{{&document, 0}};
  while (!stack.empty()) {
    const auto [value, depth] = stack.back();
    stack.pop_back();
    if (!value->is_structured()) continue;
    deepest = std::max(deepest, depth + 1);
    for (const auto& child : *value) stack.emplace_back(&child, depth + 1);
  }
  return deepest;
}

enum class Wrapper { arrays, objects, whole_body };

std::string wrap(std::string_view input, std::size_t depth, Wrapper wrapper) {
  std::string body;
  if (wrapper != Wrapper::whole_body)
    body = R"({"version":"0.1.5","notes":"n","pub_date":"2026-12-01T10:20:30Z",)"
           R"("url":"https://u.example/p","signature":"s","extra":)";
  for (std::size_t i = 0; i < depth; ++i) body += wrapper == Wrapper::objects ? R"({"a":)" : "[";
  body += input;
  for (std::size_t i = 0; i < depth; ++i) body += wrapper == Wrapper::objects ? '}' : ']';
  if (wrapper != Wrapper::whole_body) body += '}';
  return body;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const std::size_t depth = ((std::size_t{data[0]} << 8) | data[1]) % (kMaxWrapDepth + 1);
  const auto wrapper = static_cast<Wrapper>(data[2] % 3);
  const std::string body = wrap(std::string_view(reinterpret_cast<const char*>(data) + 3, size - 3), depth, wrapper);

  const auto document = read_manifest_json(body);
  if (!document) {
    check(!document.error().message.empty(), "a refused body has no text");
    return 0;
  }
  check(body.size() <= kMaxManifestBytes, "a body over the size limit was read");
  check(depth_of(document.value()) <= kMaxJsonDepth, "a document nested too deep was read");
  // The wrapper's own brackets (inside the manifest's object) reach past the limit.
  check(wrapper == Wrapper::whole_body ? depth <= kMaxJsonDepth : depth < kMaxJsonDepth,
        "a wrapper nested too deep was read");

  auto manifest = parse_update_manifest(document.value());
  if (!manifest) return 0;
  const auto current = Semver::parse("0.1.4");
  const auto keys = update_platform_keys(kUpdateTarget, kUpdateArch, BundleType::deb, std::nullopt);
  auto offer = offer_update(std::move(manifest).value(), document.value(), *current, Downgrades::refused, keys);
  if (!offer || !offer.value()) return 0;
  check(is_https_url(offer.value()->download.url), "an update over plain http was offered");

  const auto record = update_record(1, "0.1.4", offer.value()->manifest, offer.value()->raw);
  if (!record) return 0;
  const std::string answer = bridge_answer_json(7, record.value());
  check(!json_nesting_exceeds(answer, kMaxJsonDepth + 3), "the answer nests deeper than its record allows");
  const auto reread = nlohmann::json::parse(answer, nullptr, false);
  check(!reread.is_discarded(), "the answer is not JSON");
  check(reread["id"] == 7 && reread["payload"]["version"] == record.value()["version"], "the answer lost the record");
  check(reread["payload"]["rawJson"].dump() == document.value().dump(), "the answer changed the manifest");
  return 0;
}
