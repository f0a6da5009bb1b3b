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
// bridge's internal fetch operation; each is handed out once. Payloads belong
// to the document they were parked for: a new document releases them all, and
// a channel of an earlier document parks nothing more.
class ChannelPayloadStore {
 public:
  // The document now shown; channels remember it when they open.
  [[nodiscard]] std::uint64_t document() const;
  // Parks a payload for the page to fetch; nothing for an earlier document.
  std::optional<std::uint64_t> put(std::uint64_t document, std::uint64_t channel, nlohmann::json payload);
  std::optional<nlohmann::json> take(std::uint64_t id);
  // A new document is loaded: nothing parked so far can be fetched any more.
  void new_document();
  // Drops what one channel parked (its page is gone).
  void release_channel(std::uint64_t channel);
  [[nodiscard]] std::uint64_t next_channel_id();
  [[nodiscard]] std::size_t size() const;

 private:
  struct Parked {
    std::uint64_t channel;
    nlohmann::json payload;
  };
  mutable std::mutex m_mutex;
  std::uint64_t m_document = 1;
  std::uint64_t m_next_id = 1;
  std::uint64_t m_next_channel = 1;
  std::map<std::uint64_t, Parked> m_payloads;
};

// Numbers a channel's messages and writes, as JSON text, what the page's
// callback receives: {message, index} inline, {fetch, index} for a payload
// left in the store, and {end: true, index: <messages sent>} once the host
// lets go. Each payload is serialised once.
class ChannelMessages {
 public:
  ChannelMessages(ChannelPayloadStore& store, std::size_t inline_limit)
      : m_store(store),
        m_inline_limit(inline_limit),
        m_document(store.document()),
        m_channel(store.next_channel_id()) {}

  std::string message(nlohmann::json payload);
  [[nodiscard]] std::string end() const;
  // Releases whatever this channel parked and the page never fetched.
  void release() { m_store.release_channel(m_channel); }

 private:
  ChannelPayloadStore& m_store;
  std::size_t m_inline_limit;
  std::uint64_t m_document;
  std::uint64_t m_channel;
  std::uint64_t m_next_index = 0;
};

}  // namespace korvex
