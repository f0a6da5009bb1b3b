#include "core/page/content_type.hpp"

#include <array>
#include <cctype>
#include <utility>

namespace korvex {
namespace {

struct ExtensionType {
  std::string_view extension;
  std::string_view type;
};

constexpr std::array<ExtensionType, 16> kExtensionTypes{{
    {"bin", "application/octet-stream"},
    {"css", "text/css"},
    {"less", "text/css"},
    {"sass", "text/css"},
    {"styl", "text/css"},
    {"csv", "text/csv"},
    {"html", "text/html"},
    {"ico", "image/vnd.microsoft.icon"},
    {"js", "text/javascript"},
    {"mjs", "text/javascript"},
    {"json", "application/json"},
    {"jsonld", "application/ld+json"},
    {"mp4", "video/mp4"},
    {"rtf", "application/rtf"},
    {"svg", "image/svg+xml"},
    {"txt", "text/plain"},
}};

// Byte signatures at a fixed offset; '?' in the mask position means "any byte".
struct Signature {
  std::size_t offset;
  std::string_view bytes;
  std::string_view type;
};

using namespace std::string_view_literals;

constexpr std::array<Signature, 24> kSignatures{{
    {0, "\x89PNG\r\n\x1A\n"sv, "image/png"},
    {0, "\xFF\xD8\xFF"sv, "image/jpeg"},
    {0, "GIF87a"sv, "image/gif"},
    {0, "GIF89a"sv, "image/gif"},
    {0, "BM"sv, "image/bmp"},
    {0, "\x00\x00\x01\x00"sv, "image/x-icon"},
    {0, "wOFF"sv, "font/woff"},
    {0, "wOF2"sv, "font/woff2"},
    {0, "\x00\x01\x00\x00\x00"sv, "font/ttf"},
    {0, "OTTO"sv, "font/otf"},
    {0, "%PDF-"sv, "application/pdf"},
    {0, "PK\x03\x04"sv, "application/zip"},
    {0, "\x1F\x8B\x08"sv, "application/gzip"},
    {0, "BZh"sv, "application/x-bzip2"},
    {0, "7z\xBC\xAF\x27\x1C"sv, "application/x-7z-compressed"},
    {0, "\xFD" "7zXZ\x00"sv, "application/x-xz"},
    {0, "Rar!\x1A\x07"sv, "application/vnd.rar"},
    {0, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"sv, "application/msword"},
    {0, "\x7F" "ELF"sv, "application/x-executable"},
    {0, "MZ"sv, "application/vnd.microsoft.portable-executable"},
    {0, "\x00" "asm"sv, "application/wasm"},
    {0, "OggS"sv, "audio/ogg"},
    {0, "ID3"sv, "audio/mpeg"},
    {0, "fLaC"sv, "audio/flac"},
}};

bool starts_with_at(std::string_view bytes, std::size_t offset, std::string_view prefix) {
  return bytes.size() >= offset + prefix.size() && bytes.substr(offset, prefix.size()) == prefix;
}

bool is_html_whitespace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  return true;
}

// The HTML and XML patterns of the web's content sniffing rules: a tag name
// (after optional leading white space) followed by a blank or ">".
std::optional<std::string_view> sniff_markup(std::string_view bytes) {
  std::size_t start = 0;
  if (starts_with_at(bytes, 0, "\xEF\xBB\xBF")) start = 3;
  while (start < bytes.size() && is_html_whitespace(bytes[start])) ++start;
  const std::string_view text = bytes.substr(start);
  if (text.substr(0, 5) == "<?xml") return "text/xml";
  static constexpr std::array<std::string_view, 17> kHtmlTags{
      "<!doctype html", "<html", "<head", "<script", "<iframe", "<h1",  "<div", "<font", "<table",
      "<a",             "<style", "<title", "<b",    "<body",   "<br",  "<p",   "<!--"};
  for (std::string_view tag : kHtmlTags) {
    if (!starts_with_ignoring_case(text, tag)) continue;
    if (text.size() == tag.size()) continue;
    const char next = text[tag.size()];
    if (next == ' ' || next == '>') return "text/html";
  }
  return std::nullopt;
}

std::optional<std::string_view> sniff_riff_and_boxes(std::string_view bytes) {
  if (starts_with_at(bytes, 0, "RIFF") && bytes.size() >= 12) {
    const std::string_view form = bytes.substr(8, 4);
    if (form == "WAVE") return "audio/wav";
    if (form == "WEBP") return "image/webp";
    if (form == "AVI ") return "video/x-msvideo";
  }
  if (starts_with_at(bytes, 4, "ftyp")) return "video/mp4";
  if (starts_with_at(bytes, 0, "\x1A\x45\xDF\xA3")) return "video/webm";
  return std::nullopt;
}

}  // namespace

std::string_view content_type_for_extension(std::string_view path) {
  const auto dot = path.rfind('.');
  if (dot == std::string_view::npos) return "text/html";
  const std::string_view extension = path.substr(dot + 1);
  for (const auto& entry : kExtensionTypes)
    if (entry.extension == extension) return entry.type;
  return "text/html";
}

std::optional<std::string_view> sniff_content_type(std::string_view bytes) {
  for (const auto& signature : kSignatures)
    if (starts_with_at(bytes, signature.offset, signature.bytes)) return signature.type;
  if (auto boxed = sniff_riff_and_boxes(bytes)) return boxed;
  return sniff_markup(bytes);
}

std::string_view asset_content_type(std::string_view requested_path, std::string_view bytes) {
  const bool is_svg = requested_path.size() >= 4 && requested_path.substr(requested_path.size() - 4) == ".svg";
  if (!is_svg) {
    if (auto sniffed = sniff_content_type(bytes); sniffed && *sniffed != "text/plain") return *sniffed;
  }
  return content_type_for_extension(requested_path);
}

}  // namespace korvex
