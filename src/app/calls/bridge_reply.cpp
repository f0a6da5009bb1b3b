/*
 * Turns a command's result into the answer a page call waits for. Success and failure differ in
 * the callback id and both go through settle, which spends the reply handle. A handle still held
 * therefore means the call is open, and the destructor rejects it.
 */
#include "app/calls/bridge_reply.hpp"

#include <utility>

#include "core/bridge/bridge_answer.hpp"

namespace korvex {

BridgeReply::BridgeReply(WebKitScriptMessageReply* reply, JSCContext* context, std::uint32_t success_id,
                         std::uint32_t failure_id)
    : m_reply(webkit_script_message_reply_ref(reply)),
      m_context(retain(context)),
      m_success_id(success_id),
      m_failure_id(failure_id) {}

// The handle moves along, so the emptied source does not reject the call when destroyed.
BridgeReply::BridgeReply(BridgeReply&& other) noexcept
    : m_reply(std::move(other.m_reply)),
      m_context(std::move(other.m_context)),
      m_success_id(other.m_success_id),
      m_failure_id(other.m_failure_id) {}

BridgeReply::~BridgeReply() {
  if (m_reply) fail("the command ended without an answer");
}

void BridgeReply::succeed(const nlohmann::json& value) { settle(m_success_id, value); }

void BridgeReply::fail(std::string_view text) { settle(m_failure_id, nlohmann::json(std::string(text))); }

void BridgeReply::settle(std::uint32_t callback_id, const nlohmann::json& payload) {
  if (!m_reply) return;
  const std::string text = bridge_answer_json(callback_id, payload);
  const auto value = adopt(jsc_value_new_from_json(m_context.get(), text.c_str()));
  webkit_script_message_reply_return_value(m_reply.get(), value.get());
  // From here a second answer, or the destructor, finds no handle and does nothing.
  m_reply.reset();
}

}  // namespace korvex
