#pragma once

#include <webkit2/webkit2.h>

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string_view>

#include "platform/glib_handles.hpp"

namespace korvex {

// The one answer a page call is owed. Move-only; answering twice is impossible
// and a reply dropped unanswered rejects the call, so every call settles once.
// Main thread only.
class BridgeReply {
 public:
  BridgeReply(WebKitScriptMessageReply* reply, JSCContext* context, std::uint32_t success_id,
              std::uint32_t failure_id);
  BridgeReply(BridgeReply&& other) noexcept;
  BridgeReply& operator=(BridgeReply&&) = delete;
  BridgeReply(const BridgeReply&) = delete;
  ~BridgeReply();

  void succeed(const nlohmann::json& value);
  // Failures reach the page as plain text, never as an object.
  void fail(std::string_view text);

 private:
  void settle(std::uint32_t callback_id, const nlohmann::json& payload);

  OwnedHandle<WebKitScriptMessageReply, webkit_script_message_reply_unref> m_reply;
  GObjectPtr<JSCContext> m_context;
  std::uint32_t m_success_id;
  std::uint32_t m_failure_id;
};

}  // namespace korvex
