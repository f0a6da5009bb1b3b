#include "core/update/update_manifest.hpp"

namespace korvex {
namespace {

Error missing(std::string_view field) { return make_error("missing field `" + std::string(field) + "`"); }

Error wrong_type(std::string_view field, std::string_view expected) {
  return make_error("invalid type for `" + std::string(field) + "`: expected " + std::string(expected));
}

// An absolute URL starts with a scheme: a letter, then letters, digits, "+",
// "-" or ".", then ":".
bool is_absolute_url(std::string_view text) {
  const auto colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0 || colon + 1 >= text.size()) return false;
  for (std::size_t i = 0; i < colon; ++i) {
    const char c = text[i];
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!letter && (i == 0 || !((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'))) return false;
  }
  return true;
}

Result<std::optional<std::string>> optional_text(const nlohmann::json& object, std::string_view field) {
  const auto it = object.find(field);
  if (it == object.end() || it->is_null()) return std::optional<std::string>{};
  if (!it->is_string()) return wrong_type(field, "a string");
  return std::optional<std::string>(it->get<std::string>());
}

Result<std::optional<std::string>> optional_url(const nlohmann::json& object, std::string_view field) {
  auto text = optional_text(object, field);
  if (text && text.value() && !is_absolute_url(*text.value()))
    return make_error("invalid value for `" + std::string(field) + "`: relative URL without a base");
  return text;
}

Result<UpdateDownload> platform_entry(const nlohmann::json& entry) {
  if (!entry.is_object()) return wrong_type("platforms", "an object of platform entries");
  auto url = optional_url(entry, "url");
  if (!url) return url.error();
  if (!url.value()) return missing("url");
  auto signature = optional_text(entry, "signature");
  if (!signature) return signature.error();
  if (!signature.value()) return missing("signature");
  return UpdateDownload{*url.value(), *signature.value()};
}

std::string encode_version(std::string_view version) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : version) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte >= 0x7F || c == '+') {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
    } else {
      out += c;
    }
  }
  return out;
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

}  // namespace

Result<UpdateManifest> parse_update_manifest(const nlohmann::json& document) {
  if (!document.is_object()) return make_error("invalid type: expected the manifest to be an object");
  UpdateManifest manifest;

  auto version_field = document.contains("version") ? "version" : "name";
  auto version_text = optional_text(document, version_field);
  if (!version_text) return version_text.error();
  if (!version_text.value()) return missing("version");
  std::string_view version = *version_text.value();
  // Releases are often tagged "v1.2.3"; the "v" is not part of the version.
  if (version.starts_with('v')) version.remove_prefix(1);
  auto parsed = Semver::parse(version);
  if (!parsed) return make_error("invalid value for `version`: not a semantic version");
  manifest.version = *parsed;

  auto notes = optional_text(document, "notes");
  if (!notes) return notes.error();
  manifest.notes = notes.value();

  auto date_text = optional_text(document, "pub_date");
  if (!date_text) return date_text.error();
  if (date_text.value()) {
    auto date = parse_rfc3339(*date_text.value());
    if (!date) return make_error("invalid value for `pub_date`: " + date.error().message);
    manifest.pub_date = date.value();
  }

  if (const auto platforms = document.find("platforms"); platforms != document.end() && !platforms->is_null()) {
    if (!platforms->is_object()) return wrong_type("platforms", "an object of platform entries");
    manifest.platforms.emplace();
    for (const auto& [key, entry] : platforms->items()) {
      auto download = platform_entry(entry);
      if (!download) return download.error();
      manifest.platforms->emplace(key, std::move(download).value());
    }
    return manifest;
  }

  auto url = optional_url(document, "url");
  if (!url) return url.error();
  if (!url.value()) return make_error("the `url` field was not set on the updater response");
  auto signature = optional_text(document, "signature");
  if (!signature) return signature.error();
  if (!signature.value()) return make_error("the `signature` field was not set on the updater response");
  manifest.flat = UpdateDownload{*url.value(), *signature.value()};
  return manifest;
}

std::vector<std::string> update_platform_keys(std::string_view target, std::string_view arch, BundleType bundle,
                                              const std::optional<std::string>& key_override) {
  if (key_override) return {*key_override};
  const std::string base = std::string(target) + "-" + std::string(arch);
  if (bundle == BundleType::unknown) return {base};
  return {base + "-" + std::string(bundle_type_word(bundle)), base};
}

Result<UpdateDownload> pick_update_download(const UpdateManifest& manifest, const std::vector<std::string>& keys) {
  if (manifest.flat) return *manifest.flat;
  for (const auto& key : keys)
    if (const auto it = manifest.platforms->find(key); it != manifest.platforms->end()) return it->second;
  std::string tried = "[";
  for (std::size_t i = 0; i < keys.size(); ++i) tried += (i ? ", \"" : "\"") + keys[i] + "\"";
  tried += "]";
  return make_error("None of the fallback platforms `" + tried + "` were found in the response `platforms` object");
}

bool offers_update(const Semver& published, const Semver& current, Downgrades downgrades) {
  const auto order = compare_precedence(published, current);
  return downgrades == Downgrades::allowed ? order != std::strong_ordering::equal
                                           : order == std::strong_ordering::greater;
}

std::string expand_update_endpoint(std::string_view endpoint, const EndpointValues& values) {
  std::string url(endpoint);
  const std::string version = encode_version(values.current_version);
  const std::pair<std::string_view, std::string_view> fields[] = {{"current_version", version},
                                                                  {"target", values.target},
                                                                  {"arch", values.arch},
                                                                  {"bundle_type", values.bundle_type}};
  for (const auto& [name, value] : fields) replace_all(url, "%7B%7B" + std::string(name) + "%7D%7D", value);
  for (const auto& [name, value] : fields) replace_all(url, "{{" + std::string(name) + "}}", value);
  return url;
}

Result<nlohmann::json> update_record(std::uint64_t rid, std::string_view current_version,
                                     const UpdateManifest& manifest, const nlohmann::json& raw) {
  nlohmann::json date = nullptr;
  if (manifest.pub_date) {
    auto text = format_rfc3339(*manifest.pub_date);
    if (!text) return make_error("Failed to format date");
    date = text.value();
  }
  return nlohmann::json{{"rid", rid},
                        {"currentVersion", current_version},
                        {"version", manifest.version.to_string()},
                        {"date", date},
                        {"body", manifest.notes ? nlohmann::json(*manifest.notes) : nlohmann::json(nullptr)},
                        {"rawJson", raw}};
}

}  // namespace korvex
