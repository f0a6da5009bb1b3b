#include "platform/net/proxy_resolver.hpp"

#include <algorithm>
#include <string_view>
#include <vector>

#include "core/base/environment.hpp"

namespace korvex {
namespace {

// A proxy written as "host:port", as curl and wget accept it, is an HTTP proxy.
std::string proxy_uri(std::string value) {
  if (value.find("://") == std::string::npos) value.insert(0, "http://");
  return value;
}

std::optional<std::string> either_case(const char* lower, const char* upper) {
  auto value = environment_variable(lower);
  if (!value) value = environment_variable(upper);
  return value;
}

// no_proxy is a comma-separated list; GLib takes one host pattern per entry
// and reads "host", ".domain", "*.domain", addresses, ranges and ports alike.
std::vector<std::string> split_hosts(std::string_view list) {
  std::vector<std::string> hosts;
  while (!list.empty()) {
    const auto comma = list.find(',');
    std::string_view host = list.substr(0, comma);
    while (!host.empty() && (host.front() == ' ' || host.front() == '\t')) host.remove_prefix(1);
    while (!host.empty() && (host.back() == ' ' || host.back() == '\t')) host.remove_suffix(1);
    if (!host.empty()) hosts.emplace_back(host);
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  return hosts;
}

}  // namespace

GObjectPtr<GProxyResolver> updater_proxy_resolver(const std::optional<std::string>& proxy) {
  if (proxy) return adopt(g_simple_proxy_resolver_new(proxy_uri(*proxy).c_str(), nullptr));

  const auto https = either_case("https_proxy", "HTTPS_PROXY");
  // Lower case only, as other tools do: HTTP_PROXY may be set by a CGI host.
  const auto http = environment_variable("http_proxy");
  const auto all = either_case("all_proxy", "ALL_PROXY");
  const auto no_proxy = either_case("no_proxy", "NO_PROXY");
  if (!https && !http && !all && !no_proxy) return nullptr;

  std::vector<std::string> hosts = no_proxy ? split_hosts(*no_proxy) : std::vector<std::string>{};
  const bool bypass_all = std::find(hosts.begin(), hosts.end(), "*") != hosts.end();
  std::vector<const gchar*> ignore;
  for (const auto& host : hosts) ignore.push_back(host.c_str());
  ignore.push_back(nullptr);

  // With the variables set they decide alone: a scheme without its variable
  // goes direct rather than through the desktop's proxy.
  GProxyResolver* resolver = g_simple_proxy_resolver_new(
      bypass_all || !all ? "direct://" : proxy_uri(*all).c_str(), const_cast<gchar**>(ignore.data()));
  auto* simple = G_SIMPLE_PROXY_RESOLVER(resolver);
  if (!bypass_all) {
    if (https) g_simple_proxy_resolver_set_uri_proxy(simple, "https", proxy_uri(*https).c_str());
    if (http) g_simple_proxy_resolver_set_uri_proxy(simple, "http", proxy_uri(*http).c_str());
  }
  return adopt(resolver);
}

}  // namespace korvex
