// The AppImage runtime's parts below the image: where the ELF part ends, which
// arguments are the runtime's, where extractions go and what clean-up removes,
// whether an extraction fits, and the descriptor-walked directories it uses.
#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <utility>
#include <string>
#include <vector>

#include "elf_extent.hpp"
#include "extraction_cache.hpp"
#include "file_tree.hpp"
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

TEST(AppImageExtractionCache, PlaceFollowsTheBaseDirectoryRules) {
  using Maybe = std::optional<std::pair<std::string, std::string>>;
  const struct {
    std::optional<std::string> xdg;
    std::optional<std::string> home;
    Maybe place;
  } cases[] = {
      {"/x/cache", "/home/u", std::pair{"/x/cache", "appimage-extracted"}},
      {"relative", "/home/u", std::pair{"/home/u", ".cache/appimage-extracted"}},
      {"", "/home/u", std::pair{"/home/u", ".cache/appimage-extracted"}},
      {std::nullopt, "/home/u", std::pair{"/home/u", ".cache/appimage-extracted"}},
      {std::nullopt, std::nullopt, std::nullopt},
      {std::nullopt, "home", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto place = cache_root(c.xdg, c.home);
    EXPECT_EQ(place.ok() ? Maybe(std::pair{place.value().base, place.value().below}) : std::nullopt, c.place)
        << c.xdg.value_or("-") << " " << c.home.value_or("-");
  }
}

TEST(AppImageExtractionCache, OnlyOurOwnLeftoversAreRemoved) {
  const std::string digest(64, 'a');
  const struct {
    std::string name;
    bool leftover;
  } cases[] = {
      {"run-0123456789ab", true},
      {digest, true},              // an earlier runtime's reused copy
      {digest + ".source", true},  // and what it recorded
      {".partial-x1Yz9Q", true},
      {"run-0123456789a", false},
      {"run-0123456789abc", false},
      {"run-0123456789AB", false},
      {std::string(63, 'a'), false},
      {std::string(64, 'A'), false},
      {digest + ".sourcex", false},
      {".partial-x", false},
      {"keep-me", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_leftover_entry(c.name), c.leftover) << c.name;
}

TEST(AppImageExtractionCache, AnExtractionMustLeaveATwentiethOfTheRoomFree) {
  const auto space = [](unsigned long free_blocks, unsigned long files, unsigned long free_files) {
    struct statvfs s{};
    s.f_frsize = 4096;
    s.f_bavail = free_blocks;
    s.f_files = files;
    s.f_favail = free_files;
    return s;
  };
  const struct {
    const char* name;
    ExtractionNeeds needs;
    struct statvfs space;
    const char* error;  // nullptr: it fits
  } cases[] = {
      {"well within", {1 << 20, 10}, space(1000, 1000, 1000), nullptr},
      {"exactly 95 %", {950 * 4096, 10}, space(1000, 1000, 1000), nullptr},
      {"past 95 %", {950 * 4096 + 1, 10}, space(1000, 1000, 1000), "need 4 MB, more than the 4 MB free in"},
      {"a 1 GiB file on 64 MiB", {1ULL << 30, 1}, space(16384, 1000, 1000), "need 1024 MB"},
      {"nothing free", {1, 1}, space(0, 1000, 1000), "need 1 MB"},
      {"the largest size", {UINT64_MAX, 1}, space(~0UL >> 13, 1000, 1000), "need 17592186044416 MB"},
      {"too many entries", {1, 951}, space(1000, 1000, 1000), "holds 951 files"},
      {"no inode limit", {1, 1000000}, space(1000, 0, 0), nullptr},
  };
  for (const auto& c : cases) {
    const auto fits = check_fits(c.needs, c.space, "/dest");
    if (c.error == nullptr) {
      EXPECT_TRUE(fits.ok()) << c.name << ": " << (fits.ok() ? "" : fits.error().message);
    } else {
      ASSERT_FALSE(fits.ok()) << c.name;
      EXPECT_NE(fits.error().message.find(c.error), std::string::npos) << c.name << ": " << fits.error().message;
      EXPECT_NE(fits.error().message.find("/dest"), std::string::npos) << c.name;
    }
  }
}

// A scratch directory of real files; the tests run as root, so "another user"
// is nobody (65534) by chown.
class AppImageFileTree : public ::testing::Test {
 public:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root, to give directories to another user";
    char pattern[] = "/tmp/appimage-tree-test.XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    m_root = pattern;
    ASSERT_EQ(::chmod(m_root.c_str(), 0755), 0);
  }
  void TearDown() override {
    if (m_root.empty()) return;
    const int tmp = ::open("/tmp", O_RDONLY | O_DIRECTORY);
    remove_tree_at(tmp, m_root.substr(5));
    ::close(tmp);
  }
  [[nodiscard]] std::string at(const std::string& relative) const { return m_root + "/" + relative; }
  void make_directory(const std::string& relative, mode_t mode, uid_t owner = 0) const {
    ASSERT_EQ(::mkdir(at(relative).c_str(), mode), 0) << relative;
    ASSERT_EQ(::chmod(at(relative).c_str(), mode), 0);
    ASSERT_EQ(::chown(at(relative).c_str(), owner, owner), 0);
  }
  void make_file(const std::string& relative) const {
    const int fd = ::open(at(relative).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    ASSERT_GE(fd, 0) << relative;
    ::close(fd);
  }

  std::string m_root;
};

constexpr uid_t nobody = 65534;

TEST_F(AppImageFileTree, APrivateDirectoryIsOnlyOneNobodyElseCanChange) {
  struct Case {
    const char* name;
    void (*arrange)(const AppImageFileTree&);
    std::string base;    // relative to the scratch root
    std::string below;
    const char* error;   // nullptr: opened
  };
  const Case cases[] = {
      {"created where missing", [](const AppImageFileTree&) {}, "home", ".cache/x", nullptr},
      {"own, mode 0700", [](const AppImageFileTree& t) { t.make_directory("home", 0700); t.make_directory("home/x", 0700); }, "home", "x", nullptr},
      {"a symlink in the base is the user's own",
       [](const AppImageFileTree& t) { t.make_directory("real", 0755); ASSERT_EQ(::symlink("real", t.at("home").c_str()), 0); },
       "home", "x", nullptr},
      {"a symlink below is not followed",
       [](const AppImageFileTree& t) { t.make_directory("home", 0755); t.make_directory("real", 0700); ASSERT_EQ(::symlink("../real", t.at("home/x").c_str()), 0); },
       "home", "x", "is a symlink or not a directory"},
      {"a file below", [](const AppImageFileTree& t) { t.make_directory("home", 0755); t.make_file("home/x"); }, "home", "x/y", "is a symlink or not a directory"},
      {"writable by others", [](const AppImageFileTree& t) { t.make_directory("home", 0755); t.make_directory("home/x", 0777); }, "home", "x", "can be written by other users"},
      {"writable by the group", [](const AppImageFileTree& t) { t.make_directory("home", 0755); t.make_directory("home/x", 0770); }, "home", "x", "can be written by other users"},
      {"another user's", [](const AppImageFileTree& t) { t.make_directory("home", 0755); t.make_directory("home/x", 0700, nobody); }, "home", "x", "belongs to another user"},
      {"another user's on the way", [](const AppImageFileTree& t) { t.make_directory("home", 0755, nobody); }, "home", "x", "belongs to another user"},
      {"a shared directory on the way", [](const AppImageFileTree& t) { t.make_directory("home", 0777); }, "home", "x", "can be written by other users"},
      {"a sticky shared directory on the way", [](const AppImageFileTree& t) { t.make_directory("home", 01777); }, "home", "x", nullptr},
      {"the sticky shared directory itself", [](const AppImageFileTree& t) { t.make_directory("home", 01777); t.make_directory("home/x", 01777); }, "home", "x", "can be written by other users"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    c.arrange(*this);
    const auto opened = open_private_directory(at(c.base), c.below);
    if (c.error == nullptr) {
      ASSERT_TRUE(opened.ok()) << opened.error().message;
      struct stat by_path{};
      struct stat by_fd{};
      ASSERT_EQ(::lstat(opened.value().path.c_str(), &by_path), 0);
      ASSERT_EQ(::fstat(opened.value().fd.get(), &by_fd), 0);
      EXPECT_TRUE(S_ISDIR(by_path.st_mode));
      EXPECT_EQ(by_path.st_ino, by_fd.st_ino) << "the path names what the descriptor holds, without a symlink";
      EXPECT_EQ(by_fd.st_mode & 077, 0U);
    } else {
      ASSERT_FALSE(opened.ok());
      EXPECT_NE(opened.error().message.find(c.error), std::string::npos) << opened.error().message;
    }
  }
}

TEST_F(AppImageFileTree, ASharedDirectoryMayBeStickyAndRoots) {
  make_directory("tmp", 01777);
  const auto opened = open_shared_directory(at("tmp"));
  ASSERT_TRUE(opened.ok()) << opened.error().message;
  const auto name = make_unique_directory_at(opened.value().fd.get(), "x_", 0700);
  ASSERT_TRUE(name.ok()) << name.error().message;
  EXPECT_TRUE(name.value().starts_with("x_"));
  const auto other = make_unique_directory_at(opened.value().fd.get(), "x_", 0700);
  ASSERT_TRUE(other.ok());
  EXPECT_NE(other.value(), name.value());
  struct stat status{};
  ASSERT_EQ(::stat(at("tmp/" + name.value()).c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0700U);

  make_directory("open", 0777);
  EXPECT_FALSE(open_shared_directory(at("open")).ok()) << "writable by all and not sticky";
}

TEST_F(AppImageFileTree, RemovingATreeNeverFollowsItsSymlinks) {
  make_directory("outside", 0755);
  make_file("outside/kept");
  make_directory("tree", 0755);
  make_directory("tree/a", 0755);
  make_directory("tree/a/b", 0500);  // no write bit: removed all the same, as root
  make_file("tree/a/b/file");
  ASSERT_EQ(::symlink(at("outside").c_str(), at("tree/a/link").c_str()), 0);
  ASSERT_EQ(::symlink(at("outside/kept").c_str(), at("tree/file-link").c_str()), 0);
  ASSERT_EQ(::mkfifo(at("tree/fifo").c_str(), 0600), 0);
  const int root = ::open(m_root.c_str(), O_RDONLY | O_DIRECTORY);
  remove_tree_at(root, "tree");
  EXPECT_NE(::access(at("tree").c_str(), F_OK), 0);
  EXPECT_EQ(::access(at("outside/kept").c_str(), F_OK), 0);

  // A symlink named as the tree is removed itself.
  ASSERT_EQ(::symlink(at("outside").c_str(), at("tree").c_str()), 0);
  remove_tree_at(root, "tree");
  ::close(root);
  struct stat status{};
  EXPECT_NE(::lstat(at("tree").c_str(), &status), 0);
  EXPECT_EQ(::access(at("outside/kept").c_str(), F_OK), 0);
}

}  // namespace
}  // namespace korvex::appimage
