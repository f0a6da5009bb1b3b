// Download, verification and installation against the local HTTPS update
// server, with stand-in programs for the privileged installers.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <nlohmann/json.hpp>

#include "core/update/minisign.hpp"
#include "platform/update/appimage_install.hpp"
#include "platform/update/package_install.hpp"
#include "platform/update/update_download.hpp"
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

std::string as_text(const PackageBuffer& package) { return {package.bytes().begin(), package.bytes().end()}; }

FoundUpdate update_for(const std::string& path, const std::string& signature) {
  FoundUpdate update;
  update.download = {UpdateServer::instance().url(path), signature};
  return update;
}

struct Recorded {
  std::vector<nlohmann::json> events;
  DownloadObserver observer() {
    return {.started = [this](std::optional<std::uint64_t> length) {
              events.push_back({{"event", "Started"}, {"contentLength", length ? nlohmann::json(*length) : nullptr}});
            },
            .progress = [this](std::size_t chunk) { events.push_back({{"event", "Progress"}, {"chunkLength", chunk}}); },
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
    auto got = download_update(update_for((chunked ? "/stream/" : "/files/") + std::string("progress.bin"), ""),
                               recorded.observer());
    ASSERT_TRUE(got) << got.error().message;
    EXPECT_TRUE(as_text(got.value()) == package) << "received " << got.value().size() << " bytes";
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
}

TEST_F(Sandbox, DownloadStatusFailureNamesTheReason) {
  Recorded recorded;
  auto got = download_update(update_for("/files/missing.bin", ""), recorded.observer());
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message, "Download request failed with status: 404 Not Found");
  EXPECT_TRUE(recorded.events.empty());
}

TEST_F(Sandbox, VerificationAcceptsBothFormatsAndRejectsTheRest) {
  auto& server = UpdateServer::instance();
  const std::string package = "!<arch>\ndebian-binary   signed content";
  server.put("signed.deb", package);
  const std::string prehashed = server.sign("signed.deb");
  const std::string legacy = server.sign("signed.deb", UpdateServer::Key::trusted, true);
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
// arguments (and sudo -S its standard input) and exits as told.
void stand_in(const fs::path& bin, const std::string& name, const std::string& body) {
  write_file(bin / name, "#!/bin/sh\nprintf '%s\\n' \"$*\" >> " + (bin / (name + ".argv")).string() + "\n" + body + "\n");
  fs::permissions(bin / name, fs::perms::owner_all);
}

TEST_F(Sandbox, PackageInstallerLadder) {
  const fs::path bin = m_dir / "bin";
  const std::string deb = "!<arch>\ndebian-binary   a package";
  const struct {
    const char* name;
    std::vector<std::pair<std::string, std::string>> programs;  // name, script body
    std::string error;
    std::string sudo_stdin;
  } cases[] = {
      {"pkexec installs", {{"pkexec", "exit 0"}}, "", ""},
      {"zenity password to sudo -S",
       {{"pkexec", "exit 126"}, {"zenity", "printf '  s3cret pw \\n'"}, {"sudo", "/bin/cat > " + (bin / "sudo.stdin").string()}},
       "",
       "s3cret pw\n"},
      {"kdialog when zenity fails",
       {{"pkexec", "exit 126"}, {"zenity", "exit 1"}, {"kdialog", "printf 'kd'"}, {"sudo", "/bin/cat > " + (bin / "sudo.stdin").string()}},
       "",
       "kd\n"},
      {"invalid UTF-8 in the password is replaced",
       {{"pkexec", "exit 126"}, {"zenity", "printf '\\377pw\\n'"}, {"sudo", "/bin/cat > " + (bin / "sudo.stdin").string()}},
       "",
       "\xEF\xBF\xBDpw\n"},
      {"plain sudo refuses", {{"pkexec", "exit 126"}, {"sudo", "exit 1"}}, "Failed to install package", ""},
  };
  for (const auto& c : cases) {
    fs::remove_all(bin);
    fs::create_directories(bin);
    for (const auto& [name, body] : c.programs) stand_in(bin, name, body);
    setenv("PATH", bin.c_str(), 1);
    auto installed = install_package(bytes_of(deb), PackageKind::deb, m_dir / "app/korvexline-desktop");
    EXPECT_EQ(installed ? "" : installed.error().message, c.error) << c.name;

    const std::string pkexec = read_file(bin / "pkexec.argv");
    ASSERT_TRUE(pkexec.starts_with("dpkg -i " + (m_dir / "tmp").string() + "/korvexline-update-")) << pkexec;
    EXPECT_TRUE(pkexec.ends_with("/package.deb\n")) << pkexec;
    const std::string staged = pkexec.substr(8, pkexec.size() - 9);
    EXPECT_FALSE(fs::exists(staged)) << c.name << ": the staged package is removed";
    EXPECT_TRUE(staging_empty()) << c.name;
    if (fs::exists(bin / "zenity.argv")) {
      EXPECT_EQ(read_file(bin / "zenity.argv"),
                "--password --title=Authentication Required --text=Enter your password to install the update:\n");
    }
    if (!c.sudo_stdin.empty()) {
      EXPECT_EQ(read_file(bin / "sudo.argv"), "-S dpkg -i " + staged + "\n") << c.name;
      EXPECT_EQ(read_file(bin / "sudo.stdin"), c.sudo_stdin) << c.name;
    }
  }
  // Without any dialog the last attempt is a plain sudo with the package.
  EXPECT_EQ(read_file(bin / "sudo.argv").substr(0, 8), "dpkg -i ");
}

TEST_F(Sandbox, PackagesOfTheWrongKindAreRefused) {
  const fs::path bin = m_dir / "bin";
  stand_in(bin, "pkexec", "exit 0");
  setenv("PATH", bin.c_str(), 1);
  const std::string rpm = "\xED\xAB\xEE\xDB" + std::string(100, 'r');
  EXPECT_EQ(install_package(bytes_of("MZ not a deb"), PackageKind::deb, m_dir / "app/x").error().message,
            "invalid updater binary format");
  EXPECT_EQ(install_package(bytes_of(rpm.substr(0, 96)), PackageKind::rpm, m_dir / "app/x").error().message,
            "invalid updater binary format");
  EXPECT_FALSE(fs::exists(bin / "pkexec.argv"));
  ASSERT_TRUE(install_package(bytes_of(rpm), PackageKind::rpm, m_dir / "app/x"));
  EXPECT_TRUE(read_file(bin / "pkexec.argv").starts_with("rpm -U "));
}

TEST_F(Sandbox, PackagesAreStagedInTheFirstPlaceThatWorks) {
  const fs::path bin = m_dir / "bin";
  stand_in(bin, "pkexec", "exit 0");
  setenv("PATH", bin.c_str(), 1);
  const std::string deb = "!<arch>\ndebian-binary";
  const fs::path missing = m_dir / "missing";
  const struct {
    fs::path temp, cache, extract;
    std::optional<fs::path> staged_in;  // else no place works
  } cases[] = {
      {missing, m_dir / "cache", m_dir / "app/x", m_dir / "cache"},
      {missing, missing, m_dir / "app/x", m_dir / "app"},
      {missing, missing, missing / "x", std::nullopt},
  };
  for (const auto& c : cases) {
    fs::remove(bin / "pkexec.argv");
    setenv("TMPDIR", c.temp.c_str(), 1);
    setenv("XDG_CACHE_HOME", c.cache.c_str(), 1);
    auto installed = install_package(bytes_of(deb), PackageKind::deb, c.extract);
    if (!c.staged_in) {
      EXPECT_EQ(installed ? "" : installed.error().message, "failed to create temporary directory");
      EXPECT_FALSE(fs::exists(bin / "pkexec.argv"));
      continue;
    }
    ASSERT_TRUE(installed);
    EXPECT_TRUE(read_file(bin / "pkexec.argv").starts_with("dpkg -i " + c.staged_in->string() + "/korvexline-update-"))
        << read_file(bin / "pkexec.argv");
    EXPECT_TRUE(fs::is_empty(*c.staged_in)) << "the staged package is removed";
  }
}

class AppImage : public Sandbox {
 protected:
  void SetUp() override {
    Sandbox::SetUp();
    m_appimage = m_dir / "app/KorvexLine.AppImage";
    write_file(m_appimage, m_old);
    fs::permissions(m_appimage, fs::perms(0750));
  }
  void expect_old_in_place(const std::string& context) {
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
  fs::path m_appimage;
  const std::string m_old = "old AppImage bytes";
};

TEST_F(AppImage, RawDownloadReplacesItKeepingTheMode) {
  ASSERT_TRUE(install_appimage(bytes_of("new AppImage"), m_appimage));
  EXPECT_EQ(read_file(m_appimage), "new AppImage");
  EXPECT_EQ(fs::status(m_appimage).permissions(), fs::perms(0750));
  EXPECT_TRUE(staging_empty());
}

TEST_F(AppImage, ArchiveGivesItsFirstAppImageWithItsMode) {
  const auto archive = tarball({{"README", "docs", 0644}, {"KorvexLine.AppImage", "from the archive", 0755},
                                {"Second.AppImage", "not this one", 0755}});
  ASSERT_TRUE(install_appimage(bytes_of(archive), m_appimage));
  EXPECT_EQ(read_file(m_appimage), "from the archive");
  EXPECT_EQ(fs::status(m_appimage).permissions(), fs::perms(0755));
}

TEST_F(AppImage, ArchiveWithoutAnAppImageRestoresTheOldFile) {
  const auto archive = tarball({{"README", "docs", 0644}});
  auto installed = install_appimage(bytes_of(archive), m_appimage);
  ASSERT_FALSE(installed);
  EXPECT_EQ(installed.error().message, "binary for the current target not found in the archive");
  expect_old_in_place("no entry");
  std::string broken = archive;
  broken.resize(broken.size() / 2);
  EXPECT_FALSE(install_appimage(bytes_of(broken), m_appimage));
  expect_old_in_place("truncated archive");
}

TEST_F(AppImage, AFailureAtAnyStepLeavesTheOldFile) {
  const auto archive = tarball({{"KorvexLine.AppImage", "new", 0755}});
  const std::vector<AppImageStep> common = {AppImageStep::staging, AppImageStep::restrict, AppImageStep::move_aside,
                                            AppImageStep::write_new};
  auto raw_steps = common;
  raw_steps.push_back(AppImageStep::set_mode);  // an unpacked entry gets its mode as it is written
  for (const auto& [download, steps] : {std::pair{std::string("raw new bytes"), raw_steps}, std::pair{archive, common}}) {
    for (const auto step : steps) {
      auto installed = install_appimage(bytes_of(download), m_appimage, [step](AppImageStep at) { return at == step; });
      EXPECT_EQ(installed ? "" : installed.error().message, "injected failure");
      expect_old_in_place("step " + std::to_string(static_cast<int>(step)));
    }
  }
  // The mode the archive gives wins over the old file's only on success.
  ASSERT_TRUE(install_appimage(bytes_of(archive), m_appimage));
}

TEST_F(AppImage, StagingMovesOnWhenTheTemporaryDirectoryIsElsewhere) {
  struct stat shm {}, app {};
  if (::stat("/dev/shm", &shm) != 0 || ::stat(m_appimage.c_str(), &app) != 0 || shm.st_dev == app.st_dev)
    GTEST_SKIP() << "needs /dev/shm on another file system";
  // The first place on the AppImage's file system holds the old file while
  // the new one is written.
  const struct {
    fs::path cache, staged_in;
  } cases[] = {{m_dir / "cache", m_dir / "cache"}, {"/dev/shm", m_dir / "app"}};
  for (const auto& c : cases) {
    setenv("TMPDIR", "/dev/shm", 1);
    setenv("XDG_CACHE_HOME", c.cache.c_str(), 1);
    bool aside = false;
    ASSERT_TRUE(install_appimage(bytes_of("new from " + c.staged_in.string()), m_appimage, [&](AppImageStep step) {
      if (step == AppImageStep::write_new) {
        for (const auto& entry : fs::directory_iterator(c.staged_in))
          aside = aside || fs::exists(entry.path() / "current_app.AppImage");
      }
      return false;
    }));
    EXPECT_TRUE(aside) << c.staged_in;
    EXPECT_EQ(read_file(m_appimage), "new from " + c.staged_in.string());
    EXPECT_EQ(std::distance(fs::directory_iterator(m_dir / "app"), {}), 1) << "staging is removed";
    EXPECT_TRUE(fs::is_empty(m_dir / "cache"));
  }
}

TEST_F(AppImage, AnotherKeysSignatureLeavesNothingOnDisk) {
  auto& server = UpdateServer::instance();
  server.put("foreign.AppImage", "an AppImage signed by someone else");
  auto update = update_for("/files/foreign.AppImage", server.sign("foreign.AppImage", UpdateServer::Key::other));
  auto package = download_update(update, {});
  ASSERT_TRUE(package);
  auto verified = verify_update(package.value().bytes(), update.download.signature, server.pubkey());
  ASSERT_FALSE(verified);
  EXPECT_EQ(verified.error().message, kDifferentKey);
  expect_old_in_place("foreign signature");
}

}  // namespace
}  // namespace korvex
