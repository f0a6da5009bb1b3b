#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "app/calls/bridge_reply.hpp"
#include "core/base/result.hpp"

namespace korvex {

// A named module of host operations the page can call as "<name>.<operation>".
class HostService {
 public:
  explicit HostService(std::string name) : m_name(std::move(name)) {}
  virtual ~HostService() = default;
  HostService(const HostService&) = delete;
  HostService& operator=(const HostService&) = delete;

  [[nodiscard]] const std::string& name() const { return m_name; }

  // Runs once at start-up with the service's compiled-in settings (null when
  // it has none); a failure aborts start-up.
  [[nodiscard]] virtual Status setup(const nlohmann::json& /*settings*/) { return Done{}; }

  // A script added to every page, if the service has one.
  [[nodiscard]] virtual std::optional<std::string_view> page_script() const { return std::nullopt; }

  [[nodiscard]] virtual bool offers(std::string_view operation) const = 0;

  // Runs an operation the service offers. The reply may be answered later,
  // but only on the main thread.
  virtual void call(std::string_view operation, const nlohmann::json& args, BridgeReply reply) = 0;

  // Runs once the window is gone, before the process exits or starts itself
  // again: work that must not be cut short ends here.
  virtual void wind_down() {}

 private:
  std::string m_name;
};

}  // namespace korvex
