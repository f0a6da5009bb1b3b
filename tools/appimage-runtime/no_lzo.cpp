// squashfuse can read LZO-compressed images, but LZO's library is GPL-2.0 and the
// images this runtime ships with are zstd. The runtime refuses LZO images before
// anything is read (image_file.cpp); this answers the library's one call into LZO
// should it ever come, with LZO's own "not implemented" code.
#include <cstddef>

extern "C" int lzo1x_decompress_safe(const unsigned char*, std::size_t, unsigned char*, std::size_t*, void*) {
  return -9;  // LZO_E_NOT_YET_IMPLEMENTED
}
