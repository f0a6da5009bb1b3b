#pragma once

#include <string_view>

namespace korvex {

// The private scheme the page is served from, and the page's origin.
inline constexpr std::string_view kPageScheme = "korvex";
inline constexpr std::string_view kPageOrigin = "korvex://localhost";

// True when `uri` is a document of the page origin (not merely a look-alike
// host such as "korvex://localhost.example").
bool is_page_origin_uri(std::string_view uri);

}  // namespace korvex
