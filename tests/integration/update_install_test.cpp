// Download, verification and installation against the local HTTPS update
// server, with stand-in programs for the privileged installers.
#include <gtest/gtest.h>
#include <sodium.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <stdexcept>
#include <nlohmann/json.hpp>

#include "core/update/minisign.hpp"
#include "platform/update/appimage_install.hpp"
#include "platform/update/package_install.hpp"
#include "platform/update/update_in_helper.hpp"
#include "update_server_fixture.hpp"

namespace korvex {
namespace {

using testing::read_file;
using testing::UpdateServer;
using testing::write_file;
namespace fs = std::filesystem;

std::span<const std::uint8_t> bytes_of(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::string as_text(const PackageFile& package) { return {package.bytes().begin(), package.bytes().end()}; }

PackageFile sealed(const std::string& bytes) {
  auto file = PackageFile::holding(bytes_of(bytes));
  if (!file) throw std::runtime_error(file.error().message);
  return std::move(file).value();
}

std::string sha256_hex(const std::string& bytes) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  static const char* hex = "0123456789abcdef";
  std::string text;
  for (const unsigned char b : digest) text += {hex[b >> 4], hex[b & 15]};
  return text;
}

FoundDownload found_at(const std::string& path, const std::string& signature, const char* version = "0.2.0") {
  return FoundDownload{*Semver::parse(version),
                       DownloadRequest{.url = UpdateServer::instance().url(path), .headers = {}, .headers_origin = {},
                                       .proxy = {}, .max_bytes = kMaxPackageBytes},
                       signature};
}

struct Recorded {
  std::vector<nlohmann::json> events;
  DownloadEvents observer() {
    return {.started = [this](std::optional<std::uint64_t> length) {
              events.push_back({{"event", "Started"}, {"contentLength", length ? nlohmann::json(*length) : nullptr}});
            },
            .progress = [this](std::uint64_t chunk) { events.push_back({{"event", "Progress"}, {"chunkLength", chunk}}); },
            .finished = [this] { events.push_back({{"event", "Finished"}}); }};
  }
};

// A private directory for one test, set as TMPDIR and XDG_CACHE_HOME so that
// staging can be watched; removed afterwards.
class Sandbox : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/korvex-install-test.XXXXXX";
    m_dir = mkdtemp(pattern);
    for (const char* sub : {"tmp", "cache", "app", "bin"}) fs::create_directories(m_dir / sub);
    m_saved_path = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("TMPDIR", (m_dir / "tmp").c_str(), 1);
    setenv("XDG_CACHE_HOME", (m_dir / "cache").c_str(), 1);
  }
  void TearDown() override {
    setenv("PATH", m_saved_path.c_str(), 1);
    unsetenv("TMPDIR");
    unsetenv("XDG_CACHE_HOME");
    fs::remove_all(m_dir);
  }
  // Nothing of the update is left where it could be staged. Reading the
  // desktop's proxy settings (GSettings) may create dconf's own cache in the
  // cache directory; that is the settings store's, not the update's.
  [[nodiscard]] bool staging_empty() const {
    std::size_t cache_entries = 0;
    for (const auto& entry : fs::directory_iterator(m_dir / "cache"))
      if (entry.path().filename() != "dconf") ++cache_entries;
    return fs::is_empty(m_dir / "tmp") && cache_entries == 0;
  }
  fs::path m_dir;
  std::string m_saved_path;
};

TEST_F(Sandbox, DownloadReportsProgressInOrder) {
  auto& server = UpdateServer::instance();
  const std::string package(200'000, 'p');
  server.put("progress.bin", package);
  for (const bool chunked : {false, true}) {
    Recorded recorded;
    const auto download = found_at((chunked ? "/stream/" : "/files/") + std::string("progress.bin"), "");
    auto got = download_in_helper(testing::kTestHelper, download.request, recorded.observer(), nullptr);
    ASSERT_TRUE(got) << got.error().message;
    EXPECT_TRUE(as_text(got.value()) == package) << "received " << got.value().bytes().size() << " bytes";
    ASSERT_GE(recorded.events.size(), 3u);
    EXPECT_EQ(recorded.events.front(), nlohmann::json({{"event", "Started"},
                                                       {"contentLength", chunked ? nlohmann::json(nullptr)
                                                                                 : nlohmann::json(package.size())}}));
    EXPECT_EQ(recorded.events.back(), nlohmann::json({{"event", "Finished"}}));
    std::size_t total = 0;
    for (std::size_t i = 1; i + 1 < recorded.events.size(); ++i) {
      EXPECT_EQ(recorded.events[i]["event"], "Progress");
      total += recorded.events[i]["chunkLength"].get<std::size_t>();
    }
    EXPECT_EQ(total, package.size());
  }
  const auto seen = server.requests();
  EXPECT_NE(seen.find(R"("path":"/stream/progress.bin","accept":"application/octet-stream")"), std::string::npos) << seen;
  EXPECT_TRUE(testing::helper_processes().empty()) << "every helper is reaped";
}

TEST_F(Sandbox, DownloadStatusFailureNamesTheReason) {
  Recorded recorded;
  auto got = download_in_helper(testing::kTestHelper, found_at("/files/missing.bin", "").request, recorded.observer(),
                                nullptr);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message, "Download request failed with status: 404 Not Found");
  EXPECT_TRUE(recorded.events.empty());
}

TEST_F(Sandbox, VerificationAcceptsBothFormatsAndRejectsTheRest) {
  auto& server = UpdateServer::instance();
  const std::string package = "!<arch>\ndebian-binary   signed content";
  server.put("signed.deb", package);
  const std::string prehashed = server.sign("signed.deb");
  const std::string legacy = server.sign("signed.deb", UpdateServer::Key::trusted, UpdateServer::Format::legacy);
  const std::string other = server.sign("signed.deb", UpdateServer::Key::other);
  const std::string corrupted = package + "!";

  const struct {
    std::string data, signature, error;
  } cases[] = {
      {package, prehashed, ""},
      {package, legacy, ""},
      {package, other, std::string(kDifferentKey)},
      {corrupted, prehashed, std::string(kSignatureFailed)},
      {corrupted, legacy, std::string(kSignatureFailed)},
      {package, "not*base64", "Invalid symbol 42, offset 3."},
      {package, testing::base64("untrusted comment: x\nRUQ=\n"), "Invalid encoding in minisign data"},
  };
  for (const auto& c : cases) {
    auto verified = verify_update(bytes_of(c.data), c.signature, server.pubkey());
    EXPECT_EQ(verified ? "" : verified.error().message, c.error) << c.signature;
  }
}

// Stand-ins for the installers, first and alone on PATH: each records its
// arguments and exits as told.
void stand_in(const fs::path& bin, const std::string& name, const std::string& body) {
  write_file(bin / name, "#!/bin/sh\nprintf '%s\\n' \"$*\" >> " + (bin / (name + ".argv")).string() + "\n" + body + "\n");
  fs::permissions(bin / name, fs::perms::owner_all);
}

// What a stand-in installer does with the package path it is given: it reads
// the file as dpkg would (opening the path), and records its digest.
std::string reads_package(const fs::path& bin, const std::string& name, const char* path_argument = "$3") {
  return "/usr/bin/sha256sum " + std::string(path_argument) + " | /usr/bin/cut -c1-64 >> " +
         (bin / (name + ".digest")).string();
}

TEST_F(Sandbox, PackageInstallerLadder) {
  const fs::path bin = m_dir / "bin";
  const std::string deb = "!<arch>\ndebian-binary   a package";
  const std::string digest = sha256_hex(deb) + "\n";
  const std::string sudo_stdin = "/bin/cat > " + (bin / "sudo.stdin").string();
  const struct {
    const char* name;
    std::vector<std::pair<std::string, std::string>> programs;  // name, script body
    std::string error;
    std::string sudo_argv;   // every sudo call, in order
    std::string sudo_stdin;  // what the password sudo read
    const char* installed_by;  // the stand-in that read the package
  } cases[] = {
      {"pkexec installs", {{"pkexec", reads_package(bin, "pkexec", "$3") + "; exit 0"}}, "", "", "", "pkexec"},
      {"zenity password: sudo -S validates it, sudo -n installs",
       {{"pkexec", "exit 126"},
        {"zenity", "printf '  s3cret pw \\n'"},
        {"sudo", "case $1 in -k) ;; -S) " + sudo_stdin + ";; -n) " + reads_package(bin, "sudo", "$4") + ";; *) exit 1;; esac"}},
       "",
       "-S -v\n-n dpkg -i /proc/self/fd/0\n-k\n",
       "s3cret pw\n",
       "sudo"},
      {"kdialog when zenity fails",
       {{"pkexec", "exit 126"},
        {"zenity", "exit 1"},
        {"kdialog", "printf 'kd'"},
        {"sudo", "case $1 in -k) ;; -S) " + sudo_stdin + ";; -n) " + reads_package(bin, "sudo", "$4") + ";; *) exit 1;; esac"}},
       "",
       "-S -v\n-n dpkg -i /proc/self/fd/0\n-k\n",
       "kd\n",
       "sudo"},
      {"invalid UTF-8 in the password is replaced",
       {{"pkexec", "exit 126"},
        {"zenity", "printf '\\377pw\\n'"},
        {"sudo", "case $1 in -k) ;; -S) " + sudo_stdin + ";; -n) exit 0;; *) exit 1;; esac"}},
       "",
       "-S -v\n-n dpkg -i /proc/self/fd/0\n-k\n",
       "\xEF\xBF\xBDpw\n",
       nullptr},
      {"a wrong password ends at plain sudo",
       {{"pkexec", "exit 126"},
        {"zenity", "printf 'wrong'"},
        {"sudo", "case $1 in -k) ;; -S) " + sudo_stdin + "; exit 1;; -n) exit 0;; *) " + reads_package(bin, "sudo", "$3") + ";; esac"}},
       "",
       "-S -v\ndpkg -i /proc/self/fd/0\n-k\n",
       "wrong\n",
       "sudo"},
      {"no cached credentials for sudo -n ends at plain sudo",
       {{"pkexec", "exit 126"},
        {"zenity", "printf 'pw'"},
        {"sudo", "case $1 in -k) ;; -S) " + sudo_stdin + ";; -n) exit 1;; *) " + reads_package(bin, "sudo", "$3") + ";; esac"}},
       "",
       "-S -v\n-n dpkg -i /proc/self/fd/0\ndpkg -i /proc/self/fd/0\n-k\n",
       "pw\n",
       "sudo"},
      {"plain sudo refuses", {{"pkexec", "exit 126"}, {"sudo", "exit 1"}}, "Failed to install package",
       "dpkg -i /proc/self/fd/0\n-k\n", "", nullptr},
  };
  for (const auto& c : cases) {
    fs::remove_all(bin);
    fs::create_directories(bin);
    for (const auto& [name, body] : c.programs) stand_in(bin, name, body);
    setenv("PATH", bin.c_str(), 1);
    auto installed = install_package(sealed(deb), PackageKind::deb);
    EXPECT_EQ(installed ? "" : installed.error().message, c.error) << c.name;

    EXPECT_EQ(read_file(bin / "pkexec.argv"), "dpkg -i /proc/self/fd/0\n") << c.name;
    if (fs::exists(bin / "zenity.argv")) {
      EXPECT_EQ(read_file(bin / "zenity.argv"),
                "--password --title=Authentication Required --text=Enter your password to install the update:\n");
    }
    EXPECT_EQ(fs::exists(bin / "sudo.argv") ? read_file(bin / "sudo.argv") : "", c.sudo_argv) << c.name;
    EXPECT_EQ(fs::exists(bin / "sudo.stdin") ? read_file(bin / "sudo.stdin") : "", c.sudo_stdin) << c.name;
    // The installer read the package through the path it was given, whole.
    if (c.installed_by) {
      EXPECT_EQ(read_file(bin / (std::string(c.installed_by) + ".digest")), digest) << c.name;
    }
    EXPECT_TRUE(staging_empty()) << c.name << ": nothing is staged on disk";
  }
}

// sudo records a credential once it has the password, and for some minutes
// every process of the same terminal then runs as root without one. The
// stand-in keeps it as sudo does: a password given to -S -v or typed at its
// own prompt records it, -n needs it, -k forgets it.
TEST_F(Sandbox, SudoAsksForThePasswordAgainOnceTheInstallationEnds) {
  const fs::path bin = m_dir / "bin";
  const std::string credential = (bin / "credential").string();
  const std::string sudo = "case $1 in\n"
                           "  -k) /bin/rm -f " + credential + ";;\n"
                           "  -S) /bin/cat > /dev/null; [ \"$2\" = -v ] && : > " + credential + ";;\n"
                           "  -n) shift; [ -e " + credential + " ] || exit 1; exec \"$@\";;\n"
                           "  *) : > " + credential + "; exec \"$@\";;\n"
                           "esac";
  const struct {
    const char* name;
    const char* zenity;  // the dialog's script; none: no dialog
    const char* dpkg;
    const char* error;
  } cases[] = {
      {"password from the dialog, installed", "printf pw", "exit 0", ""},
      {"password from the dialog, the package tool fails", "printf pw", "exit 1", "Failed to install package"},
      {"no dialog: typed at sudo's own prompt, installed", nullptr, "exit 0", ""},
  };
  for (const auto& c : cases) {
    fs::remove_all(bin);
    fs::create_directories(bin);
    stand_in(bin, "pkexec", "exit 126");
    stand_in(bin, "sudo", sudo);
    stand_in(bin, "dpkg", c.dpkg);
    stand_in(bin, "true", "exit 0");
    if (c.zenity) stand_in(bin, "zenity", c.zenity);
    setenv("PATH", bin.c_str(), 1);
    auto installed = install_package(sealed("!<arch>\ndebian-binary   a package"), PackageKind::deb);
    EXPECT_EQ(installed ? "" : installed.error().message, c.error) << c.name;
    EXPECT_TRUE(fs::exists(bin / "dpkg.argv")) << c.name << ": the package tool ran under sudo";
    const int asked = std::system((bin / "sudo").string().append(" -n true").c_str());
    EXPECT_TRUE(WIFEXITED(asked) && WEXITSTATUS(asked) == 1) << c.name << ": sudo -n true ran without a password";
  }
}

TEST_F(Sandbox, PackagesOfTheWrongKindAreRefused) {
  const fs::path bin = m_dir / "bin";
  stand_in(bin, "pkexec", "exit 0");
  setenv("PATH", bin.c_str(), 1);
  const std::string rpm = "\xED\xAB\xEE\xDB" + std::string(100, 'r');
  EXPECT_EQ(install_package(sealed("MZ not a deb"), PackageKind::deb).error().message, "invalid updater binary format");
  EXPECT_EQ(install_package(sealed(rpm.substr(0, 96)), PackageKind::rpm).error().message,
            "invalid updater binary format");
  EXPECT_FALSE(fs::exists(bin / "pkexec.argv"));
  ASSERT_TRUE(install_package(sealed(rpm), PackageKind::rpm));
  EXPECT_EQ(read_file(bin / "pkexec.argv"), "rpm -U /proc/self/fd/0\n");
}

TEST_F(Sandbox, ThePackageToolGetsExactlyTheVerifiedBytesWhateverAnotherProgramTries) {
  auto& server = UpdateServer::instance();
  const std::string deb = "!<arch>\ndebian-binary   2.0\n" + std::string(100'000, 'd');
  server.put("verified.deb", deb);
  auto package = download_verified_update(testing::kTestHelper,
                                          found_at("/files/verified.deb", server.sign("verified.deb")),
                                          server.pubkey(), {}, nullptr);
  ASSERT_TRUE(package) << package.error().message;

  // pkexec's stand-in does what any program of the user could while the
  // password dialogue waits: it writes over the path the installer is given,
  // over every memory file the updater holds, and looks for a staged copy on
  // disk to replace. Then it runs the installer, which records what it reads.
  const fs::path bin = m_dir / "bin";
  const fs::path log = bin / "swap.log";
  stand_in(bin, "pkexec",
           "{ printf swapped > \"$3\"; } 2>/dev/null && echo \"truncated $3\" >> " + log.string() + "\n" +
               "{ printf swapped 1<> \"$3\"; } 2>/dev/null && echo \"wrote $3\" >> " + log.string() + "\n" +
               "for fd in /proc/$PPID/fd/*; do\n"
               "  case $(/usr/bin/readlink \"$fd\") in \"/memfd:korvexline-update (deleted)\")\n"
               "    { printf swapped 1<> \"$fd\"; } 2>/dev/null && echo \"wrote $fd\" >> " + log.string() + "\n"
               "    { printf swapped > \"$fd\"; } 2>/dev/null && echo \"truncated $fd\" >> " + log.string() + ";;\n"
               "  esac\n"
               "done\n"
               "echo tried >> " + log.string() + "\n" +
               // The desktop's settings store keeps its own cache there.
               "/usr/bin/find \"$TMPDIR\" \"$XDG_CACHE_HOME\" -type f ! -path '*/dconf/*' >> " +
               (bin / "staged.list").string() + "\n" +
               "exec \"$@\"");
  stand_in(bin, "dpkg", reads_package(bin, "dpkg", "$2"));
  setenv("PATH", bin.c_str(), 1);
  ASSERT_TRUE(install_package(package.value(), PackageKind::deb));

  EXPECT_EQ(read_file(log), "tried\n") << "every attempt to change the package failed";
  EXPECT_EQ(read_file(bin / "staged.list"), "") << "nothing was staged on disk";
  EXPECT_EQ(read_file(bin / "dpkg.argv"), "-i /proc/self/fd/0\n");
  EXPECT_EQ(read_file(bin / "dpkg.digest"), sha256_hex(deb) + "\n") << "the installer read the verified bytes";
  EXPECT_EQ(as_text(package.value()), deb);
}

TEST_F(Sandbox, OnlyAPackageSignedAsTheOfferedVersionIsTaken) {
  auto& server = UpdateServer::instance();
  server.put("bound.deb", "!<arch>\ndebian-binary   bound");
  const struct {
    const char* what;
    std::optional<std::string> comment;
    std::string error;  // empty: taken
  } cases[] = {
      {"the release's own comment", "korvexline-desktop 0.2.0", ""},
      {"minisign's default comment", std::nullopt,
       "The package's signature names no version: it must be signed as \"korvexline-desktop 0.2.0\""},
      {"a comment with more than a version", "korvexline-desktop 1.4.0 rc",
       "The package's signature names no version: it must be signed as \"korvexline-desktop 0.2.0\""},
      {"a genuine package of another release", "korvexline-desktop 0.1.9",
       "The package is signed as version 0.1.9 but offered as version 0.2.0"},
  };
  for (const auto& c : cases) {
    const auto signature = server.sign("bound.deb", UpdateServer::Key::trusted, UpdateServer::Format::prehashed, c.comment);
    auto package = download_verified_update(testing::kTestHelper, found_at("/files/bound.deb", signature),
                                            server.pubkey(), {}, nullptr);
    EXPECT_EQ(package ? "" : package.error().message, c.error) << c.what;
  }
}

// The first bytes of a type-2 AppImage, and of a plain executable.
const std::string kAppImageHead("\x7F" "ELF\x02\x01\x01\x00" "AI\x02", 11);
const std::string kElfHead("\x7F" "ELF\x02\x01\x01\x00\x00\x00\x00", 11);
std::string appimage(const std::string& body) { return kAppImageHead + body; }

class AppImage : public Sandbox {
 protected:
  void SetUp() override {
    Sandbox::SetUp();
    m_appimage = m_dir / "app/KorvexLine.AppImage";
    write_file(m_appimage, m_old);
    fs::permissions(m_appimage, fs::perms(0750));
    ::stat(m_appimage.c_str(), &m_old_info);
  }
  // The old file is the very same file, untouched, and nothing is staged.
  void expect_old_in_place(const std::string& context) {
    struct stat now {};
    ASSERT_EQ(::stat(m_appimage.c_str(), &now), 0) << context;
    EXPECT_EQ(now.st_ino, m_old_info.st_ino) << context;
    EXPECT_EQ(read_file(m_appimage), m_old) << context;
    EXPECT_EQ(fs::status(m_appimage).permissions(), fs::perms(0750)) << context;
    EXPECT_TRUE(staging_empty()) << context;
  }
  // A gzip-compressed tar of the given files (name, contents, mode).
  std::string tarball(const std::vector<std::tuple<std::string, std::string, int>>& files) {
    const fs::path dir = m_dir / "tarball";
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::string names;
    for (const auto& [name, contents, mode] : files) {
      write_file(dir / name, contents);
      fs::permissions(dir / name, fs::perms(mode));
      names += " " + name;
    }
    testing::run_or_fail("tar -czf " + (m_dir / "release.tar.gz").string() + " -C " + dir.string() + names);
    return read_file(m_dir / "release.tar.gz");
  }
  mode_t mode_of(const fs::path& file) {
    struct stat info {};
    ::stat(file.c_str(), &info);
    return info.st_mode & 07777;
  }
  fs::path m_appimage;
  struct stat m_old_info {};
  const std::string m_old = appimage("old program");
};

TEST_F(AppImage, TheNewFileTakesTheOldModeWithoutOthersWriteOrSetId) {
  // old mode, the archive entry's mode, the mode the new file gets
  const struct {
    mode_t old_mode, entry_mode, expected;
  } cases[] = {{0750, 0755, 0750}, {0755, 0777, 0755}, {0775, 0755, 0755}, {0777, 0700, 0755},
               {04755, 06755, 0755}, {02711, 0755, 0711}, {0700, 06777, 0700}};
  for (const auto& c : cases) {
    for (const bool archived : {false, true}) {
      ::chmod(m_appimage.c_str(), c.old_mode);
      const std::string fresh = appimage(archived ? "from an archive" : "raw");
      const auto download = archived ? tarball({{"KorvexLine.AppImage", fresh, static_cast<int>(c.entry_mode)}}) : fresh;
      auto installed = install_appimage(bytes_of(download), m_appimage, Replacement::appimage);
      ASSERT_TRUE(installed) << installed.error().message;
      EXPECT_EQ(read_file(m_appimage), fresh);
      EXPECT_EQ(mode_of(m_appimage), c.expected) << std::oct << "old " << c.old_mode << " entry " << c.entry_mode
                                                  << (archived ? " archived" : " raw");
      EXPECT_TRUE(staging_empty());
    }
  }
}

TEST_F(AppImage, ArchiveGivesItsFirstAppImage) {
  const auto archive = tarball({{"README", "docs", 0644}, {"KorvexLine.AppImage", appimage("from the archive"), 0755},
                                {"Second.AppImage", appimage("not this one"), 0755}});
  ASSERT_TRUE(install_appimage(bytes_of(archive), m_appimage, Replacement::appimage));
  EXPECT_EQ(read_file(m_appimage), appimage("from the archive"));
}

TEST_F(AppImage, ADownloadOfAnotherKindChangesNothing) {
  const std::string deb = "!<arch>\ndebian-binary   1700000000  0     0     100644  4         `\n2.0\n";
  const std::string rpm = "\xED\xAB\xEE\xDB" + std::string(200, 'r');
  const struct {
    const char* what;
    std::string download;
    Replacement kind;
    std::string error;
  } cases[] = {
      {"a .deb under the AppImage's key", deb, Replacement::appimage, "invalid updater binary format"},
      {"an .rpm", rpm, Replacement::appimage, "invalid updater binary format"},
      {"a plain executable where an AppImage runs", kElfHead + "program", Replacement::appimage,
       "invalid updater binary format"},
      {"a type-1 AppImage", std::string("\x7F" "ELF\x02\x01\x01\x00" "AI\x01", 11), Replacement::appimage,
       "invalid updater binary format"},
      {"nothing at all", "", Replacement::appimage, "invalid updater binary format"},
      {"a .deb in place of a bare program", deb, Replacement::any_executable, "invalid updater binary format"},
      {"an .rpm in place of a bare program", rpm, Replacement::any_executable, "invalid updater binary format"},
      {"a script where an AppImage runs", "#!/bin/sh\nexit 0\n", Replacement::appimage,
       "invalid updater binary format"},
      {"an archive whose AppImage is a .deb", tarball({{"KorvexLine.AppImage", deb, 0755}}), Replacement::appimage,
       "invalid updater binary format"},
      {"an archive without an AppImage", tarball({{"README", "docs", 0644}}), Replacement::appimage,
       "binary for the current target not found in the archive"},
  };
  for (const auto& c : cases) {
    auto installed = install_appimage(bytes_of(c.download), m_appimage, c.kind);
    EXPECT_EQ(installed ? "" : installed.error().message, c.error) << c.what;
    expect_old_in_place(c.what);
  }
  std::string broken = tarball({{"KorvexLine.AppImage", appimage(std::string(100000, 'x')), 0755}});
  broken.resize(broken.size() / 2);
  EXPECT_FALSE(install_appimage(bytes_of(broken), m_appimage, Replacement::appimage));
  expect_old_in_place("truncated archive");
}

TEST_F(AppImage, ABareProgramTakesAnyExecutable) {
  ASSERT_TRUE(install_appimage(bytes_of(kElfHead + "next program"), m_appimage, Replacement::any_executable));
  EXPECT_EQ(read_file(m_appimage), kElfHead + "next program");
  ASSERT_TRUE(install_appimage(bytes_of("#!/bin/sh\nexit 0\n"), m_appimage, Replacement::any_executable));
  ASSERT_TRUE(install_appimage(bytes_of(appimage("an AppImage is an executable too")), m_appimage,
                               Replacement::any_executable));
}

TEST_F(AppImage, AFailureAtAnyStepLeavesTheOldFile) {
  const auto archive = tarball({{"KorvexLine.AppImage", appimage("new"), 0755}});
  for (const auto& download : {appimage("raw new bytes"), archive}) {
    for (const auto step : {AppImageStep::staging, AppImageStep::restrict, AppImageStep::write_new,
                            AppImageStep::set_mode, AppImageStep::replace}) {
      auto installed = install_appimage(bytes_of(download), m_appimage, Replacement::appimage,
                                        [step](AppImageStep at) { return at == step; });
      EXPECT_EQ(installed ? "" : installed.error().message, "injected failure");
      expect_old_in_place("step " + std::to_string(static_cast<int>(step)));
    }
  }
}

TEST_F(AppImage, TheNewFileIsWholeBeforeItTakesThePathAndIsStagedBesideIt) {
  struct stat shm {}, app {};
  const bool shm_elsewhere =
      ::stat("/dev/shm", &shm) == 0 && ::stat(m_appimage.c_str(), &app) == 0 && shm.st_dev != app.st_dev;
  // Where TMPDIR and the cache directory point, and where the new file must
  // be staged: the first of them on the AppImage's own file system.
  struct Case {
    fs::path tmpdir, cache, staged_in;
  };
  std::vector<Case> cases = {{m_dir / "tmp", m_dir / "cache", m_dir / "tmp"}};
  if (shm_elsewhere) {
    cases.push_back({"/dev/shm", m_dir / "cache", m_dir / "cache"});
    cases.push_back({"/dev/shm", "/dev/shm", m_dir / "app"});
  }
  const std::string fresh = appimage(std::string(1 << 20, 'n'));
  for (const auto& c : cases) {
    setenv("TMPDIR", c.tmpdir.c_str(), 1);
    setenv("XDG_CACHE_HOME", c.cache.c_str(), 1);
    std::vector<fs::path> staged;
    ASSERT_TRUE(install_appimage(bytes_of(fresh), m_appimage, Replacement::appimage, [&](AppImageStep step) {
      if (step == AppImageStep::replace) {
        // Just before the rename: the old program still answers at its path,
        // the new one is complete with its final mode.
        EXPECT_EQ(read_file(m_appimage), m_old);
        for (const auto& entry : fs::directory_iterator(c.staged_in))
          if (fs::exists(entry.path() / "new.AppImage")) staged.push_back(entry.path() / "new.AppImage");
        if (staged.size() == 1) {
          EXPECT_EQ(read_file(staged[0]), fresh);
          EXPECT_EQ(mode_of(staged[0]), 0750u);
        }
      }
      return false;
    }));
    EXPECT_EQ(staged.size(), 1u) << c.staged_in;
    EXPECT_EQ(read_file(m_appimage), fresh);
    EXPECT_EQ(std::distance(fs::directory_iterator(m_dir / "app"), {}), 1) << "staging is removed";
    EXPECT_TRUE(staging_empty());
    write_file(m_appimage, m_old);
  }
}

TEST_F(AppImage, AnotherKeysSignatureLeavesNothingOnDisk) {
  auto& server = UpdateServer::instance();
  server.put("foreign.AppImage", "an AppImage signed by someone else");
  auto verified = download_verified_update(
      testing::kTestHelper, found_at("/files/foreign.AppImage", server.sign("foreign.AppImage", UpdateServer::Key::other)),
      server.pubkey(), {}, nullptr);
  ASSERT_FALSE(verified);
  EXPECT_EQ(verified.error().message, kDifferentKey);
  expect_old_in_place("foreign signature");
}

}  // namespace
}  // namespace korvex
