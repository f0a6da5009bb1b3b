#pragma once

#include <webkit2/webkit2.h>

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

#include "core/channel_messages.hpp"

namespace korvex {

// The host's end of a channel the page passed as an argument: messages reach
// the page's handler in order, and the end marker follows when this object is
// destroyed. Main thread only.
class Channel {
 public:
  Channel(WebKitWebView* view, std::uint32_t callback_id, ChannelPayloadStore& store);
  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;
  ~Channel();

  void send(nlohmann::json payload);

 private:
  void deliver(const std::string& raw);

  GWeakRef m_view;
  std::uint32_t m_callback_id;
  ChannelMessages m_messages;
};

}  // namespace korvex
