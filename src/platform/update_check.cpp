/*
 * Turns the caller's JSON arguments into request options, then asks the configured endpoints in
 * order for a release manifest. The first manifest that parses ends the search; its version is
 * then compared with the running one and a download picked for this platform. An empty optional
 * means there is nothing to offer, while an error means the check itself could not be completed.
 * Some failures move on to the next endpoint and others end the check at once, so the kind of exit
 * matters inside the loop.
 */
#include "platform/update_check.hpp"

#include <curl/curl.h>

#include <memory>

#include "platform/http_client.hpp"

namespace korvex {
namespace {

struct UrlDeleter {
  void operator()(CURLU* url) const noexcept { curl_url_cleanup(url); }
};
// libcurl allocates the text it returns, so it must go back through curl_free rather than delete.
struct CurlStringDeleter {
  void operator()(char* text) const noexcept { curl_free(text); }
};

// Parses and normalises a URL; the failure is the parser's own text.
Result<std::string> parse_url(const std::string& text) {
  std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
  if (!url) return make_error("out of memory");
  // The flag lets the parser accept a scheme this libcurl does not support, so such a URL is not
  // turned away here.
  if (const CURLUcode code = curl_url_set(url.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME);
      code != CURLUE_OK)
    return make_error(curl_url_strerror(code));
  char* raw = nullptr;
  if (const CURLUcode code = curl_url_get(url.get(), CURLUPART_URL, &raw, 0); code != CURLUE_OK)
    return make_error(curl_url_strerror(code));
  std::unique_ptr<char, CurlStringDeleter> owned(raw);
  return std::string(owned.get());
}

Error bad_option(std::string_view name, std::string_view reason) {
  return make_error("invalid args `" + std::string(name) + "` for command `check`: " + std::string(reason));
}

}  // namespace

Result<UpdateRequestOptions> update_options_from_args(const nlohmann::json& args) {
  UpdateRequestOptions options;
  // Arguments that are not an object, null included, give the default options rather than an
  // error.
  if (!args.is_object()) return options;
  // A missing name and an explicit null both yield nullptr, so either one leaves the default in
  // place.
  auto present = [&args](const char* name) {
    const auto it = args.find(name);
    return it != args.end() && !it->is_null() ? &*it : nullptr;
  };
  if (const auto* headers = present("headers")) {
    if (!headers->is_object()) return bad_option("headers", "expected an object of header texts");
    for (const auto& [name, value] : headers->items()) {
      if (!value.is_string()) return bad_option("headers", "expected an object of header texts");
      options.headers.emplace_back(name, value.get<std::string>());
    }
  }
  if (const auto* timeout = present("timeout")) {
    // The type test must come first, because get<double>() throws on a non-number. 0 and 2.5 pass;
    // -1 is refused.
    if (!timeout->is_number() || timeout->get<double>() < 0) return bad_option("timeout", "expected seconds");
    options.timeout_seconds = timeout->get<double>();
  }
  if (const auto* proxy = present("proxy")) {
    if (!proxy->is_string()) return bad_option("proxy", "expected a URL");
    options.proxy = proxy->get<std::string>();
  }
  if (const auto* target = present("target")) {
    if (!target->is_string()) return bad_option("target", "expected a platform key");
    options.target = target->get<std::string>();
  }
  if (const auto* downgrades = present("allowDowngrades")) {
    if (!downgrades->is_boolean()) return bad_option("allowDowngrades", "expected a boolean");
    options.downgrades = downgrades->get<bool>() ? Downgrades::allowed : Downgrades::refused;
  }
  return options;
}

Result<std::optional<FoundUpdate>> check_for_update(const UpdateCheckInput& input,
                                                    const UpdateRequestOptions& options) {
  if (input.endpoints.empty()) return make_error("Updater does not have any endpoints set.");
  const auto current = Semver::parse(input.current_version);
  if (!current) return make_error("the running version is not a semantic version");

  // The target is a view into the options when the caller chose one, and the built-in target
  // otherwise.
  const EndpointValues values{.current_version = input.current_version,
                              .target = options.target ? std::string_view(*options.target) : kUpdateTarget,
                              .arch = kUpdateArch,
                              .bundle_type = bundle_type_word(input.bundle)};
  // Holds the latest transport or manifest failure while later endpoints are tried.
  std::optional<Error> remembered;
  std::optional<std::pair<UpdateManifest, nlohmann::json>> found;
  for (const auto& endpoint : input.endpoints) {
    auto url = parse_url(expand_update_endpoint(endpoint, values));
    // A malformed endpoint ends the whole check, even if later ones are well formed.
    if (!url) return url.error();

    std::string body;
    HttpRequest request{.url = url.value(),
                        .headers = options.headers,
                        .default_accept = "application/json",
                        .proxy = options.proxy,
                        .timeout_seconds = options.timeout_seconds};
    // A 204 or another failure status needs no body.
    const HttpSink sink{.on_start = [](const HttpResponse& response) { return response.status / 100 == 2 && response.status != 204; },
                        .on_chunk = [&body](std::span<const std::uint8_t> chunk) { body.append(chunk.begin(), chunk.end()); }};
    auto response = http_get(request, sink);
    if (!response) {
      remembered = response.error();
      continue;
    }
    const long status = response.value().status;
    // 204 is a definite "no update": it stops the search and discards any failure remembered from
    // earlier endpoints.
    if (status == 204) return std::optional<FoundUpdate>{};
    // Nothing is recorded here. A connection failure followed by a 404 therefore reports the
    // connection failure, while two 404s end in the general message below.
    if (status < 200 || status > 299) continue;

    nlohmann::json document;
    try {
      document = nlohmann::json::parse(body);
    } catch (const nlohmann::json::exception& error) {
      // A successful reply that is not JSON ends the check, whereas valid JSON that is no manifest
      // only moves on to the next endpoint.
      return make_error(error.what());
    }
    auto manifest = parse_update_manifest(document);
    if (!manifest) {
      remembered = manifest.error();
      continue;
    }
    // An earlier endpoint's failure must be cleared, since it is tested before the found manifest
    // after the loop.
    remembered.reset();
    found.emplace(std::move(manifest).value(), std::move(document));
    break;
  }
  if (remembered) return *remembered;
  if (!found) return make_error("Could not fetch a valid release JSON from the remote");

  auto& [manifest, raw] = *found;
  if (!offers_update(manifest.version, *current, options.downgrades)) return std::optional<FoundUpdate>{};
  const auto keys = update_platform_keys(values.target, kUpdateArch, input.bundle, options.target);
  auto download = pick_update_download(manifest, keys);
  // Once a version is on offer, having no download for this platform is an error, not "no update".
  if (!download) return download.error();
  return std::optional<FoundUpdate>(FoundUpdate{std::move(manifest), std::move(download).value(), std::move(raw), options});
}

}  // namespace korvex
