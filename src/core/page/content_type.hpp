#pragma once

#include <optional>
#include <string_view>

namespace korvex {

// Content type of an asset path by its extension (text after the last ".");
// unknown or missing extensions are served as HTML.
std::string_view content_type_for_extension(std::string_view path);

// Recognises well-known file signatures (images, audio, video, fonts,
// archives, documents, executables, HTML and XML). Nothing when unknown.
std::optional<std::string_view> sniff_content_type(std::string_view bytes);

// The type an asset is served with: SVG by extension, otherwise a recognised
// signature unless it says plain text, otherwise the extension table.
std::string_view asset_content_type(std::string_view requested_path, std::string_view bytes);

}  // namespace korvex
