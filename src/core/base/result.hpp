#pragma once

#include <string>
#include <utility>
#include <variant>

namespace korvex {

// A failure carries the exact text the page will be shown; nothing else about it
// is ever needed by a caller.
struct Error {
  std::string message;
};

// Marker value for operations that succeed without producing anything.
struct Done {};

template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : m_state(std::in_place_index<0>, std::move(value)) {}
  Result(Error error) : m_state(std::in_place_index<1>, std::move(error)) {}

  [[nodiscard]] bool ok() const { return m_state.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(m_state); }
  const T& value() const& { return std::get<0>(m_state); }
  T&& value() && { return std::get<0>(std::move(m_state)); }
  const Error& error() const { return std::get<1>(m_state); }

 private:
  std::variant<T, Error> m_state;
};

using Status = Result<Done>;

inline Error make_error(std::string message) { return Error{std::move(message)}; }

}  // namespace korvex
