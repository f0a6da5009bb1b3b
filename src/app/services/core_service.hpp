#pragma once

#include "app/calls/host_service.hpp"

namespace korvex {

// A built-in module that is present (so calls to it are not "plugin not
// found") but offers none of its operations: the page never uses them.
class CoreService final : public HostService {
 public:
  explicit CoreService(std::string name) : HostService(std::move(name)) {}
  bool offers(std::string_view) const override { return false; }
  void call(std::string_view, const nlohmann::json&, BridgeReply reply) override {
    reply.fail("operation not offered");
  }
};

}  // namespace korvex
