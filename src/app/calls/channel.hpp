#pragma once

#include <webkit2/webkit2.h>

#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "core/bridge/channel_messages.hpp"

namespace korvex {

// The host's end of a channel the page passed as an argument: messages reach
// the page's handler in order, and the end marker follows when this object is
// destroyed. Payloads the page never fetched go with the page's document
// (see ChannelPayloadStore), or with this object when no page is left to
// fetch them. Main thread only.
class Channel {
 public:
  Channel(WebKitWebView* view, std::uint32_t callback_id, std::shared_ptr<ChannelPayloadStore> store);
  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;
  ~Channel();

  void send(nlohmann::json payload);

 private:
  // False when the view is gone.
  bool deliver(const std::string& raw);

  GWeakRef m_view;
  std::uint32_t m_callback_id;
  std::shared_ptr<ChannelPayloadStore> m_store;  // outlives m_messages, which refers to it
  ChannelMessages m_messages;
};

}  // namespace korvex
