/*
 * Works out how far an ELF file's own data reaches, from its headers alone. After the identity
 * checks, a running maximum starts at the size of the ELF header and grows with the tables,
 * segments and sections, so their order in the file does not matter. Contents of segments and
 * sections are not read, so the result may lie past the real end of the file.
 */
#include "elf_extent.hpp"

#include <elf.h>

#include <cstring>

namespace korvex::appimage {

namespace {

// Adds a region's end to the running maximum; false when the sum overflows, which
// only a crafted header can make happen.
bool extend(std::uint64_t& end, std::uint64_t offset, std::uint64_t size) {
  std::uint64_t region_end = 0;
  if (__builtin_add_overflow(offset, size, &region_end)) return false;
  if (region_end > end) end = region_end;
  return true;
}

bool table_size(std::uint64_t count, std::uint64_t entry_size, std::uint64_t& size) {
  return !__builtin_mul_overflow(count, entry_size, &size);
}

}  // namespace

Result<std::uint64_t> elf_end(const ReadAt& read) {
  Elf64_Ehdr header{};
  if (!read(0, &header, sizeof header)) return make_error("the file is too short to be an ELF executable");
  if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0) return make_error("the file is not an ELF executable");
  if (header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_ident[EI_DATA] != ELFDATA2LSB) {
    return make_error("the ELF file is not 64-bit little-endian");
  }
  std::uint64_t end = sizeof header;
  std::uint64_t size = 0;

  if (header.e_phnum > 0) {
    // Larger entries are accepted, as the stride below is the header's own size; smaller ones
    // could not hold the structure read.
    if (header.e_phentsize < sizeof(Elf64_Phdr)) return make_error("the ELF program header size is invalid");
    if (!table_size(header.e_phnum, header.e_phentsize, size) || !extend(end, header.e_phoff, size)) {
      return make_error("the ELF program header table lies beyond any file");
    }
    for (std::uint64_t i = 0; i < header.e_phnum; ++i) {
      Elf64_Phdr segment{};
      // The sum cannot wrap: extend has already checked the end of the whole table.
      if (!read(header.e_phoff + i * header.e_phentsize, &segment, sizeof segment)) {
        return make_error("the ELF program header table is cut short");
      }
      // p_filesz counts, not p_memsz: the zero-filled rest of a segment has no bytes in the file.
      if (!extend(end, segment.p_offset, segment.p_filesz)) return make_error("an ELF segment lies beyond any file");
    }
  }

  if (header.e_shnum > 0) {
    if (header.e_shentsize < sizeof(Elf64_Shdr)) return make_error("the ELF section header size is invalid");
    // Thirty entries of 64 bytes at offset 1000 move the end to 2920, unless something already
    // reaches further.
    if (!table_size(header.e_shnum, header.e_shentsize, size) || !extend(end, header.e_shoff, size)) {
      return make_error("the ELF section header table lies beyond any file");
    }
    for (std::uint64_t i = 0; i < header.e_shnum; ++i) {
      Elf64_Shdr section{};
      if (!read(header.e_shoff + i * header.e_shentsize, &section, sizeof section)) {
        return make_error("the ELF section header table is cut short");
      }
      // A NOBITS section (.bss) takes room in memory only, none in the file.
      if (section.sh_type == SHT_NOBITS) continue;
      if (!extend(end, section.sh_offset, section.sh_size)) return make_error("an ELF section lies beyond any file");
    }
  }
  return end;
}

bool has_type2_marker(const ReadAt& read) {
  unsigned char marker[3]{};
  // Offset 8 lies inside e_ident, and a failed read ends the test before marker is compared.
  return read(8, marker, sizeof marker) && marker[0] == 'A' && marker[1] == 'I' && marker[2] == 2;
}

}  // namespace korvex::appimage
