#include "core/text/base64.hpp"

#include <array>

namespace korvex {
namespace {

constexpr std::array<int, 256> make_table() {
  std::array<int, 256> table{};
  for (auto& entry : table) entry = -1;
  constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (std::size_t i = 0; i < kAlphabet.size(); ++i) table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<int>(i);
  return table;
}

constexpr auto kTable = make_table();

std::string invalid_symbol(unsigned char symbol, std::size_t offset) {
  return "Invalid symbol " + std::to_string(symbol) + ", offset " + std::to_string(offset) + ".";
}

}  // namespace

Result<std::string> base64_decode(std::string_view text) {
  std::size_t padding = 0;
  while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=') ++padding;
  const std::string_view body = text.substr(0, text.size() - padding);
  for (std::size_t i = 0; i < body.size(); ++i) {
    const auto symbol = static_cast<unsigned char>(body[i]);
    if (kTable[symbol] < 0) return make_error(invalid_symbol(symbol, i));
  }
  if (text.size() % 4 != 0) return make_error(padding ? "Invalid padding" : "Invalid input length");

  std::string out;
  out.reserve(body.size() / 4 * 3 + 2);
  std::uint32_t accumulator = 0;
  int bits = 0;
  for (char c : body) {
    accumulator = (accumulator << 6) | static_cast<std::uint32_t>(kTable[static_cast<unsigned char>(c)]);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((accumulator >> bits) & 0xFF));
    }
  }
  // Bits left over after the last whole byte must be zero, or two texts
  // would decode to the same bytes.
  if (bits > 0 && (accumulator & ((1u << bits) - 1)) != 0) {
    const std::size_t last = body.size() - 1;
    return make_error("Invalid last symbol " + std::to_string(static_cast<unsigned char>(body[last])) + ", offset " +
                      std::to_string(last) + ".");
  }
  return out;
}

}  // namespace korvex
