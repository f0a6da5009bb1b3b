#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace korvex {

// The page-side marker a channel argument is sent as: "__CHANNEL__:<id>".
std::optional<std::uint32_t> parse_channel_marker(const nlohmann::json& argument);

// Large channel payloads wait here until the page fetches them with the
// bridge's internal fetch operation; each is handed out once.
class ChannelPayloadStore {
 public:
  std::uint64_t put(nlohmann::json payload);
  std::optional<nlohmann::json> take(std::uint64_t id);

 private:
  std::mutex m_mutex;
  std::uint64_t m_next_id = 1;
  std::map<std::uint64_t, nlohmann::json> m_payloads;
};

// Numbers a channel's messages and writes, as JSON text, what the page's
// callback receives: {message, index} inline, {fetch, index} for a payload
// left in the store, and {end: true, index: <messages sent>} once the host
// lets go. Each payload is serialised once.
class ChannelMessages {
 public:
  ChannelMessages(ChannelPayloadStore& store, std::size_t inline_limit)
      : m_store(store), m_inline_limit(inline_limit) {}

  std::string message(nlohmann::json payload);
  [[nodiscard]] std::string end() const;

 private:
  ChannelPayloadStore& m_store;
  std::size_t m_inline_limit;
  std::uint64_t m_next_index = 0;
};

}  // namespace korvex
