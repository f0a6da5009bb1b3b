#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/text/utf8.hpp"

namespace korvex {

// Turns a request URI of the page scheme into the asset path it asks for:
// query and fragment cut off, the origin removed, one trailing "/" dropped,
// percent-escapes decoded, and the empty path read as "index.html".
// The result has no leading "/".
std::string asset_path_for_uri(std::string_view uri, std::string_view page_origin);

// Finds the table key serving `path`: the path itself, then with ".html",
// then with "/index.html", then the document. Nothing when even that is absent.
std::optional<std::string> resolve_asset_key(
    std::string_view path, const std::function<bool(std::string_view key)>& table_has);

// Percent-decodes; byte sequences that are not UTF-8 become U+FFFD.
std::string percent_decode_lossy(std::string_view text);

}  // namespace korvex
