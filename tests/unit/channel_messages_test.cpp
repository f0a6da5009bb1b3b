/*
 * Checks the messages sent over a numbered channel and the store that holds payloads too large to
 * send inline. A channel wraps each value with a running index; a value over the channel's size
 * limit is parked in the shared store, and the message carries a fetch id for it instead. Several
 * channels can share one store, which drops payloads when they are taken, when their channel is
 * released or when a new document begins.
 */
#include "core/bridge/channel_messages.hpp"

#include <gtest/gtest.h>

namespace korvex {
namespace {

nlohmann::json parsed(const std::string& text) {
  return nlohmann::json::parse(text);
}

TEST(ChannelMarker, AcceptsOnlyTheMarkerForm) {
  // 4294967295 is the largest 32-bit unsigned value; one more must be refused, not wrapped round
  // to 0.
  EXPECT_EQ(parse_channel_marker("__CHANNEL__:4294967295"), 4294967295u);
  EXPECT_EQ(parse_channel_marker("__CHANNEL__:7"), 7u);
  for (const nlohmann::json& bad :
       {nlohmann::json("__CHANNEL__:"), nlohmann::json("__CHANNEL__:4294967296"),
        nlohmann::json("__CHANNEL__:7x"), nlohmann::json("__CHANNEL__:-1"), nlohmann::json("7"),
        nlohmann::json(7), nlohmann::json(nullptr)})
    EXPECT_EQ(parse_channel_marker(bad), std::nullopt) << bad.dump();
}

TEST(ChannelMessages, NumbersMessagesAndEndsWithTheirCount) {
  ChannelPayloadStore store;
  ChannelMessages channel(store, 64);
  EXPECT_EQ(parsed(channel.message({{"event", "Started"}})),
            (nlohmann::json{{"message", {{"event", "Started"}}}, {"index", 0}}));
  EXPECT_EQ(parsed(channel.message(12))["index"], 1);
  // The end message takes the next index, so after messages 0 and 1 its 2 is also their count.
  EXPECT_EQ(parsed(channel.end()), (nlohmann::json{{"end", true}, {"index", 2}}));
}

TEST(ChannelMessages, LargePayloadsAreFetchedOnce) {
  ChannelPayloadStore store;
  ChannelMessages channel(store, 16);
  const nlohmann::json big = std::string(100, 'x');
  const auto sent = parsed(channel.message(big));
  ASSERT_TRUE(sent.contains("fetch"));
  EXPECT_FALSE(sent.contains("message"));
  EXPECT_EQ(sent["index"], 0);
  const auto id = sent["fetch"].get<std::uint64_t>();
  EXPECT_EQ(store.take(id), big);
  // take removes the payload, so a second fetch with the same id finds nothing.
  EXPECT_EQ(store.take(id), std::nullopt);
  EXPECT_EQ(parsed(channel.message("small"))["message"], "small");
}

TEST(ChannelMessages, UnfetchedPayloadsGoWithTheirDocumentOrChannel) {
  ChannelPayloadStore store;
  const nlohmann::json big = std::string(100, 'x');
  ChannelMessages first(store, 16);
  ChannelMessages second(store, 16);
  // Parked by the other channel, so release of the first must take its own two payloads and leave
  // this one: 3 becomes 1.
  const auto kept = parsed(second.message(big))["fetch"].get<std::uint64_t>();
  (void)first.message(big);
  (void)first.message(big);
  EXPECT_EQ(store.size(), 3u);
  first.release();
  EXPECT_EQ(store.size(), 1u);
  EXPECT_EQ(store.take(kept), big);

  (void)second.message(big);
  // The take above emptied the store and the message after it parked one payload, so there is
  // something here to drop.
  store.new_document();
  EXPECT_EQ(store.size(), 0u);
  // A channel of the old document parks nothing for the new one.
  EXPECT_EQ(parsed(second.message(big))["fetch"], 0);
  EXPECT_EQ(store.size(), 0u);
  ChannelMessages fresh(store, 16);
  // 0 is the id that stands for nothing parked, so a live channel must not hand it out.
  EXPECT_NE(parsed(fresh.message(big))["fetch"], 0);
  EXPECT_EQ(store.size(), 1u);
}

}  // namespace
}  // namespace korvex
