// The verifier against signature files made by the minisign tool itself, and
// those files changed the ways a forger or a damaged download would.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "core/text/base64.hpp"
#include "core/update/minisign.hpp"
#include "update_server_fixture.hpp"

namespace korvex {
namespace {

namespace fs = std::filesystem;
using testing::base64;
using testing::read_file;
using testing::run_or_fail;
using testing::write_file;

using Lines = std::vector<std::string>;  // the signature file's four lines

std::string join(const Lines& lines) {
  std::string text;
  for (const auto& line : lines) text += line + "\n";
  return text;
}

Lines split(const std::string& text) {
  Lines lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  return lines;
}

std::string flip_one_bit(const std::string& base64_line) {
  std::string bytes = base64_decode(base64_line).value();
  bytes[17] = static_cast<char>(bytes[17] ^ 0x08);
  return base64(bytes);
}

// A key pair made by minisign for this test, and packages signed with it.
class MinisignFiles : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    char pattern[] = "/tmp/korvex-minisign-test.XXXXXX";
    s_dir = mkdtemp(pattern);
    run_or_fail("minisign -G -W -f -p " + (s_dir / "key.pub").string() + " -s " + (s_dir / "key.key").string() +
                " >/dev/null");
    write_file(s_dir / "package.deb", package());
  }
  static void TearDownTestSuite() { fs::remove_all(s_dir); }

  static std::string package() { return "!<arch>\ndebian-binary   a signed package"; }

  enum class Format { prehashed, legacy };
  static Lines sign(Format format) {
    const auto signature = s_dir / "package.deb.minisig";
    run_or_fail("minisign -S " + std::string(format == Format::legacy ? "-l " : "") + "-s " +
                (s_dir / "key.key").string() + " -m " + (s_dir / "package.deb").string() + " -x " +
                signature.string() + " -t 'korvexline-desktop 0.1.5' </dev/null >/dev/null");
    return split(read_file(signature));
  }

  static Status verify(const std::string& signature_file) {
    const auto key = parse_minisign_public_key(base64(read_file(s_dir / "key.pub")));
    if (!key) return key.error();
    const auto signature = parse_minisign_signature(base64(signature_file));
    if (!signature) return signature.error();
    const std::string data = package();
    return verify_minisign(key.value(), signature.value(),
                           {reinterpret_cast<const std::uint8_t*>(data.data()), data.size()});
  }

  static inline fs::path s_dir;
};

TEST_F(MinisignFiles, OnlyTheUntrustedCommentMayChange) {
  const std::string failed(kSignatureFailed);
  const std::string invalid = "Invalid encoding in minisign data";
  const struct {
    const char* change;
    std::function<void(Lines&)> apply;
    std::string error;  // empty: verifies
  } cases[] = {
      {"none", [](Lines&) {}, ""},
      {"untrusted comment edited", [](Lines& l) { l[0] = "untrusted comment: anything at all"; }, ""},
      {"trusted comment edited", [](Lines& l) { l[2] = "trusted comment: korvexline-desktop 0.1.6"; }, failed},
      {"trusted comment extended", [](Lines& l) { l[2] += " "; }, failed},
      {"trusted comment emptied", [](Lines& l) { l[2] = "trusted comment: "; }, failed},
      {"global signature with one bit flipped", [](Lines& l) { l[3] = flip_one_bit(l[3]); }, failed},
      {"global signature line missing", [](Lines& l) { l.pop_back(); }, invalid},
      {"global signature line empty", [](Lines& l) { l[3].clear(); }, invalid},
      {"global signature cut to 63 bytes", [](Lines& l) { l[3].resize(84); }, invalid},
      {"global signature cut mid-symbol", [](Lines& l) { l[3].resize(86); }, "Invalid input length"},
  };
  for (const Format format : {Format::prehashed, Format::legacy}) {
    const Lines signed_file = sign(format);
    ASSERT_EQ(signed_file.size(), 4u);
    // The tool made the format this round is about: "ED" hashes first, "Ed" does not.
    ASSERT_EQ(base64_decode(signed_file[1]).value().substr(0, 2), format == Format::prehashed ? "ED" : "Ed");
    ASSERT_EQ(signed_file[2], "trusted comment: korvexline-desktop 0.1.5");
    ASSERT_EQ(signed_file[3].size(), 88u);
    for (const auto& c : cases) {
      Lines lines = signed_file;
      c.apply(lines);
      const auto verified = verify(join(lines));
      EXPECT_EQ(verified ? "" : verified.error().message, c.error)
          << (format == Format::prehashed ? "ED: " : "Ed: ") << c.change;
    }
  }
}

}  // namespace
}  // namespace korvex
