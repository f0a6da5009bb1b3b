// Fuzzes the page scheme's path resolution: for any request address, the path
// must be valid UTF-8 and resolve to a key of the table (the document at the
// latest), and get a content type. (The path may be empty: "korvex://localhost//"
// loses one trailing and one leading "/" and asks for the document.)

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "core/page/asset_resolution.hpp"
#include "core/page/content_type.hpp"
#include "core/text/utf8.hpp"

namespace {

constexpr std::string_view kOrigin = "korvex://localhost";
constexpr std::array<std::string_view, 4> kTable = {"/index.html", "/assets/index-a.js", "/assets/index-b.css",
                                                    "/docs/index.html"};

void check(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "page_path: %s\n", what);
    std::abort();
  }
}

bool in_table(std::string_view key) {
  for (const auto entry : kTable)
    if (entry == key) return true;
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  // Half the inputs are made addresses of the page origin, so the fuzzer
  // spends its time past the prefix check.
  const std::string uri = size > 0 && (data[0] & 1) ? std::string(kOrigin) + std::string(input.substr(1))
                                                    : std::string(input);
  const std::string path = korvex::asset_path_for_uri(uri, kOrigin);
  check(korvex::is_utf8(path), "the path is not UTF-8");

  const auto key = korvex::resolve_asset_key(path, in_table);
  check(key && in_table(*key), "the path resolves to nothing in the table");

  const std::string_view type = korvex::asset_content_type(path, input);
  check(!type.empty(), "no content type");
  return 0;
}
