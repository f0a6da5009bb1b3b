/*
 * Fills 16 bytes from getrandom and returns them as Z85 text, or an error when the system call
 * fails.
 */
#include "app/bridge/invocation_key.hpp"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstdint>

#include "core/base/os_error.hpp"
#include "core/text/z85.hpp"

namespace korvex {

Result<std::string> draw_invocation_key() {
  std::array<std::uint8_t, 16> bytes{};
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    const ssize_t got = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return make_error("failed to draw the invocation key: " + os_error_text(errno));
    }
    filled += static_cast<std::size_t>(got);
  }
  // Z85 encodes whole groups of four bytes, a condition 16 bytes meet.
  return z85_encode(bytes).value();
}

}  // namespace korvex
