/*
 * Turns channel payloads into indexed JSON messages, parking large ones in a mutex-guarded store.
 * A payload whose dumped text exceeds the inline limit is stored, and the message carries its id
 * for a later take. Parked payloads leave the store when taken, when their channel is released or
 * when a new document begins.
 */
#include "core/bridge/channel_messages.hpp"

#include <charconv>
#include <string>

namespace korvex {

std::optional<std::uint32_t> parse_channel_marker(const nlohmann::json& argument) {
  constexpr std::string_view kPrefix = "__CHANNEL__:";
  if (!argument.is_string()) return std::nullopt;
  const auto& text = argument.get_ref<const std::string&>();
  if (!text.starts_with(kPrefix) || text.size() == kPrefix.size()) return std::nullopt;
  std::uint32_t id = 0;
  const char* begin = text.data() + kPrefix.size();
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(begin, end, id);
  // The whole rest must be digits that fit 32 bits: "7x" stops early at the x, and 4294967296 is
  // out of range.
  if (error != std::errc{} || stop != end) return std::nullopt;
  return id;
}

std::uint64_t ChannelPayloadStore::document() const {
  std::lock_guard lock(m_mutex);
  return m_document;
}

std::optional<std::uint64_t> ChannelPayloadStore::put(std::uint64_t document, std::uint64_t channel,
                                                      nlohmann::json payload) {
  std::lock_guard lock(m_mutex);
  // Compared under the lock new_document holds, so a payload for a replaced document cannot slip
  // in after the clear.
  if (document != m_document) return std::nullopt;
  const std::uint64_t id = m_next_id++;
  m_payloads.emplace(id, Parked{channel, std::move(payload)});
  return id;
}

std::optional<nlohmann::json> ChannelPayloadStore::take(std::uint64_t id) {
  std::lock_guard lock(m_mutex);
  const auto it = m_payloads.find(id);
  if (it == m_payloads.end()) return std::nullopt;
  nlohmann::json payload = std::move(it->second.payload);
  m_payloads.erase(it);
  return payload;
}

void ChannelPayloadStore::new_document() {
  std::lock_guard lock(m_mutex);
  ++m_document;
  // The id counter is not reset here, so an id from the old document cannot fetch a new payload.
  m_payloads.clear();
}

void ChannelPayloadStore::release_channel(std::uint64_t channel) {
  std::lock_guard lock(m_mutex);
  std::erase_if(m_payloads, [channel](const auto& entry) { return entry.second.channel == channel; });
}

std::uint64_t ChannelPayloadStore::next_channel_id() {
  std::lock_guard lock(m_mutex);
  return m_next_channel++;
}

std::size_t ChannelPayloadStore::size() const {
  std::lock_guard lock(m_mutex);
  return m_payloads.size();
}

std::string ChannelMessages::message(nlohmann::json payload) {
  const std::uint64_t index = m_next_index++;
  std::string text = payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  if (text.size() > m_inline_limit) {
    // For a document that is gone the id is 0, which nothing answers.
    const auto id = m_store.put(m_document, m_channel, std::move(payload));
    return nlohmann::json{{"fetch", id.value_or(0)}, {"index", index}}.dump();
  }
  // The payload is already JSON text, so it is spliced in rather than dumped a second time.
  return R"({"index":)" + std::to_string(index) + R"(,"message":)" + text + "}";
}

std::string ChannelMessages::end() const {
  // Carries the index after the last message's: 3 when that was 2.
  return nlohmann::json{{"end", true}, {"index", m_next_index}}.dump();
}

}  // namespace korvex
