// The AppImage runtime's pure parts: where the ELF part ends, which arguments are
// the runtime's, and how extractions are named and superseded.
#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "elf_extent.hpp"
#include "extraction_cache.hpp"
#include "runtime_options.hpp"

namespace korvex::appimage {
namespace {

// A small ELF64 file built field by field: a header, one segment, three sections
// and the section header table, each placed where a case puts it.
struct ElfFixture {
  std::vector<unsigned char> bytes = std::vector<unsigned char>(4096, 0);
  Elf64_Ehdr header{};
  Elf64_Phdr segment{};
  Elf64_Shdr sections[3]{};

  ElfFixture() {
    std::memcpy(header.e_ident, ELFMAG, SELFMAG);
    header.e_ident[EI_CLASS] = ELFCLASS64;
    header.e_ident[EI_DATA] = ELFDATA2LSB;
    header.e_phoff = sizeof(Elf64_Ehdr);
    header.e_phnum = 1;
    header.e_phentsize = sizeof(Elf64_Phdr);
    header.e_shoff = 2048;
    header.e_shnum = 3;
    header.e_shentsize = sizeof(Elf64_Shdr);
    segment.p_offset = 0;
    segment.p_filesz = 1000;
    sections[1].sh_type = SHT_PROGBITS;
    sections[1].sh_offset = 1000;
    sections[1].sh_size = 500;
    sections[2].sh_type = SHT_NOBITS;
    sections[2].sh_offset = 1500;
    sections[2].sh_size = 100000;
  }

  ReadAt reader() {
    std::memcpy(bytes.data(), &header, sizeof header);
    if (header.e_phoff + sizeof segment <= bytes.size()) std::memcpy(bytes.data() + header.e_phoff, &segment, sizeof segment);
    for (std::size_t i = 0; i < 3; ++i) {
      const std::uint64_t at = header.e_shoff + i * header.e_shentsize;
      if (header.e_shoff <= bytes.size() && at <= bytes.size() && sizeof(Elf64_Shdr) <= bytes.size() - at) std::memcpy(bytes.data() + at, &sections[i], sizeof(Elf64_Shdr));
    }
    return [this](std::uint64_t offset, void* out, std::size_t size) {
      if (offset > bytes.size() || size > bytes.size() - offset) return false;
      std::memcpy(out, bytes.data() + offset, size);
      return true;
    };
  }
};

constexpr std::uint64_t table_end = 2048 + 3 * sizeof(Elf64_Shdr);

TEST(AppImageElfEnd, IsTheEndOfWhateverTheHeadersPlaceLast) {
  const struct {
    const char* name;
    void (*arrange)(ElfFixture&);
    std::uint64_t end;
  } cases[] = {
      {"section header table last", [](ElfFixture&) {}, table_end},
      {"a section after the table", [](ElfFixture& f) { f.sections[1].sh_offset = 3000; }, 3500},
      {"a NOBITS section takes no file room", [](ElfFixture& f) { f.sections[2].sh_offset = 3900; }, table_end},
      {"a segment after the table", [](ElfFixture& f) { f.segment.p_filesz = 3333; }, 3333},
      {"no sections at all", [](ElfFixture& f) { f.header.e_shnum = 0; }, 1000},
  };
  for (const auto& c : cases) {
    ElfFixture fixture;
    c.arrange(fixture);
    const auto end = elf_end(fixture.reader());
    ASSERT_TRUE(end.ok()) << c.name << ": " << end.error().message;
    EXPECT_EQ(end.value(), c.end) << c.name;
  }
}

TEST(AppImageElfEnd, RefusesWhatIsNoUsableElf) {
  const struct {
    const char* name;
    void (*arrange)(ElfFixture&);
    const char* error;
  } cases[] = {
      {"not ELF", [](ElfFixture& f) { f.header.e_ident[1] = 'X'; }, "not an ELF"},
      {"32-bit", [](ElfFixture& f) { f.header.e_ident[EI_CLASS] = ELFCLASS32; }, "64-bit"},
      {"big-endian", [](ElfFixture& f) { f.header.e_ident[EI_DATA] = ELFDATA2MSB; }, "64-bit"},
      {"table beyond the file", [](ElfFixture& f) { f.header.e_shoff = 4090; }, "cut short"},
      {"short section entries", [](ElfFixture& f) { f.header.e_shentsize = 8; }, "size is invalid"},
      {"offset overflows", [](ElfFixture& f) { f.header.e_shoff = ~0ULL - 10; }, "beyond any file"},
      {"section end overflows", [](ElfFixture& f) { f.sections[1].sh_size = ~0ULL; }, "beyond any file"},
  };
  for (const auto& c : cases) {
    ElfFixture fixture;
    c.arrange(fixture);
    const auto end = elf_end(fixture.reader());
    ASSERT_FALSE(end.ok()) << c.name;
    EXPECT_NE(end.error().message.find(c.error), std::string::npos) << c.name << ": " << end.error().message;
  }
  const ReadAt empty = [](std::uint64_t, void*, std::size_t) { return false; };
  EXPECT_FALSE(elf_end(empty).ok());
}

// A linked executable ends with its section header table: the test's own file
// must end exactly where elf_end says.
TEST(AppImageElfEnd, MatchesTheSizeOfARealExecutable) {
  const int fd = ::open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  struct stat status{};
  ASSERT_EQ(::fstat(fd, &status), 0);
  const auto end = elf_end([fd](std::uint64_t offset, void* out, std::size_t size) {
    return ::pread(fd, out, size, static_cast<off_t>(offset)) == static_cast<ssize_t>(size);
  });
  ::close(fd);
  ASSERT_TRUE(end.ok()) << end.error().message;
  EXPECT_EQ(end.value(), static_cast<std::uint64_t>(status.st_size));
}

TEST(AppImageElfEnd, TypeTwoMarkerIsAiTwoAtOffsetEight) {
  const struct {
    std::string bytes;
    bool marked;
  } cases[] = {
      {std::string("\x7f" "ELF\2\1\1\0AI\x02", 11), true},
      {std::string("\x7f" "ELF\2\1\1\0AI\x01", 11), false},  // type 1
      {std::string("\x7f" "ELF\2\1\1\0\0\0\0", 11), false},
      {std::string("\x7f" "ELF\2\1\1\0AI", 10), false},  // too short
  };
  for (const auto& c : cases) {
    const ReadAt read = [&](std::uint64_t offset, void* out, std::size_t size) {
      if (offset + size > c.bytes.size()) return false;
      std::memcpy(out, c.bytes.data() + offset, size);
      return true;
    };
    EXPECT_EQ(has_type2_marker(read), c.marked) << c.bytes.size();
  }
}

TEST(AppImageOptions, OnlyAFirstAppImageArgumentIsTheRuntimes) {
  using Args = std::vector<std::string>;
  const struct {
    Args args;
    ExtractAndRunRequest environment;
    Action action;
    std::string pattern;
    Args app_args;
  } cases[] = {
      {{}, ExtractAndRunRequest::Absent, Action::Run, "", {}},
      {{"a b", "--appimage-help"}, ExtractAndRunRequest::Absent, Action::Run, "", {"a b", "--appimage-help"}},
      {{"--appimage-help"}, ExtractAndRunRequest::Absent, Action::Help, "", {}},
      {{"--appimage-version"}, ExtractAndRunRequest::Absent, Action::Version, "", {}},
      {{"--appimage-offset"}, ExtractAndRunRequest::Absent, Action::Offset, "", {}},
      {{"--appimage-mount"}, ExtractAndRunRequest::Absent, Action::Mount, "", {}},
      {{"--appimage-extract"}, ExtractAndRunRequest::Absent, Action::Extract, "", {}},
      {{"--appimage-extract", "usr/*"}, ExtractAndRunRequest::Absent, Action::Extract, "usr/*", {}},
      {{"--appimage-extract-and-run", "-x", "y"}, ExtractAndRunRequest::Absent, Action::ExtractAndRun, "", {"-x", "y"}},
      {{"-x"}, ExtractAndRunRequest::Present, Action::ExtractAndRun, "", {"-x"}},
      // The environment does not override an explicit runtime option.
      {{"--appimage-offset"}, ExtractAndRunRequest::Present, Action::Offset, "", {}},
  };
  for (const auto& c : cases) {
    const auto invocation = parse_invocation(c.args, c.environment);
    ASSERT_TRUE(invocation.ok()) << invocation.error().message;
    EXPECT_EQ(invocation.value().action, c.action);
    EXPECT_EQ(invocation.value().pattern, c.pattern);
    EXPECT_EQ(invocation.value().app_args, c.app_args);
  }
}

TEST(AppImageOptions, RefusesUnknownOptionsAndStrayArguments) {
  const struct {
    std::vector<std::string> args;
    const char* error;
  } cases[] = {
      {{"--appimage-extrac"}, "unknown option --appimage-extrac"},
      {{"--appimage-"}, "unknown option"},
      {{"--appimage-offset", "x"}, "takes no argument"},
      {{"--appimage-mount", "/mnt"}, "takes no argument"},
      {{"--appimage-extract", "a", "b"}, "at most one pattern"},
  };
  for (const auto& c : cases) {
    const auto invocation = parse_invocation(c.args, ExtractAndRunRequest::Absent);
    ASSERT_FALSE(invocation.ok()) << c.args.front();
    EXPECT_NE(invocation.error().message.find(c.error), std::string::npos) << invocation.error().message;
  }
  EXPECT_NE(usage_text().find("--appimage-extract-and-run"), std::string::npos);
}

TEST(AppImageExtractionCache, NamesAreTheDigestInHex) {
  const unsigned char digest[] = {0x00, 0x01, 0x7f, 0x80, 0xab, 0xff};
  EXPECT_EQ(extraction_name(digest), "00017f80abff");
  const unsigned char changed[] = {0x00, 0x01, 0x7f, 0x80, 0xab, 0xfe};
  EXPECT_NE(extraction_name(changed), extraction_name(digest));
}

TEST(AppImageExtractionCache, RootFollowsTheBaseDirectoryRules) {
  using Maybe = std::optional<std::string>;
  const struct {
    Maybe xdg;
    Maybe home;
    Maybe root;
  } cases[] = {
      {"/x/cache", "/home/u", "/x/cache/appimage-extracted"},
      {"relative", "/home/u", "/home/u/.cache/appimage-extracted"},
      {"", "/home/u", "/home/u/.cache/appimage-extracted"},
      {std::nullopt, "/home/u", "/home/u/.cache/appimage-extracted"},
      {std::nullopt, std::nullopt, std::nullopt},
      {std::nullopt, "home", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto root = cache_root(c.xdg, c.home);
    EXPECT_EQ(root.ok() ? Maybe(root.value()) : std::nullopt, c.root) << c.xdg.value_or("-") << " " << c.home.value_or("-");
  }
}

TEST(AppImageExtractionCache, OnlyOlderExtractionsOfTheSameFileAreSuperseded) {
  const std::string current = "aaaa";
  const struct {
    std::string entry;
    std::string source;
    bool superseded;
  } cases[] = {
      {"bbbb", "/apps/K.AppImage", true},
      {"aaaa", "/apps/K.AppImage", false},        // the current extraction
      {"bbbb", "/apps/Other.AppImage", false},    // another file's extraction
      {".partial-x1", "/apps/K.AppImage", false},  // someone's extraction in progress
      {"bbbb.source", "/apps/K.AppImage", false},
      {"bbbbb", "/apps/K.AppImage", false},
      {"BBBB", "/apps/K.AppImage", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_superseded(c.entry, c.source, current, "/apps/K.AppImage"), c.superseded) << c.entry;
  }
}

}  // namespace
}  // namespace korvex::appimage
