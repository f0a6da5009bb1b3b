#include "platform/page/brotli.hpp"

#include <brotli/decode.h>
#include <brotli/encode.h>

namespace korvex {

Result<std::string> brotli_decompress(std::span<const std::uint8_t> compressed, std::size_t decompressed_size) {
  std::string out(decompressed_size, '\0');
  std::size_t written = decompressed_size;
  const auto status = BrotliDecoderDecompress(compressed.size(), compressed.data(), &written,
                                              reinterpret_cast<std::uint8_t*>(out.data()));
  if (status != BROTLI_DECODER_RESULT_SUCCESS || written != decompressed_size)
    return make_error("corrupt compressed asset");
  return out;
}

std::string brotli_compress(std::string_view data) {
  std::string out(BrotliEncoderMaxCompressedSize(data.size()) + 16, '\0');
  std::size_t written = out.size();
  BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_MAX_WINDOW_BITS, BROTLI_MODE_GENERIC, data.size(),
                        reinterpret_cast<const std::uint8_t*>(data.data()), &written,
                        reinterpret_cast<std::uint8_t*>(out.data()));
  out.resize(written);
  return out;
}

}  // namespace korvex
