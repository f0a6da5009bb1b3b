#include "platform/update/running_appimage.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

namespace korvex {
namespace {

namespace fs = std::filesystem;

class RunningAppImage : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/running-appimage-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root = fs::path(pattern);
    fs::create_directories(root / "Apps");
    std::ofstream(root / "Apps" / "KorvexLine.AppImage") << "image";
    fs::create_directories(root / ".mount_abc" / "usr" / "bin");
    std::ofstream(root / ".mount_abc" / "usr" / "bin" / "korvexline-desktop") << "program";
    fs::create_directories(root / ".mount_abcd" / "usr" / "bin");
    std::ofstream(root / ".mount_abcd" / "usr" / "bin" / "korvexline-desktop") << "program";
    fs::create_symlink(root / "Apps" / "KorvexLine.AppImage", root / "latest.AppImage");
    std::ofstream(root / "korvexline-desktop") << "program outside any image";
  }
  void TearDown() override { fs::remove_all(root); }

  std::string at(const char* relative) const { return (root / relative).string(); }
  fs::path root;
};

TEST_F(RunningAppImage, CountsOnlyWhenTheExecutableLiesInsideTheImagesDirectory) {
  const auto image = fs::canonical(root / "Apps" / "KorvexLine.AppImage");
  const auto inside = at(".mount_abc/usr/bin/korvexline-desktop");
  EXPECT_EQ(running_appimage(at("Apps/KorvexLine.AppImage"), at(".mount_abc"), inside), image);
  // A link is resolved once: the file it names is the one an update replaces.
  EXPECT_EQ(running_appimage(at("latest.AppImage"), at(".mount_abc"), inside), image);
  EXPECT_EQ(running_appimage(at("Apps/KorvexLine.AppImage"), at(".mount_abc/"), inside), image);

  struct Case {
    const char* what;
    std::optional<std::string> appimage, appdir, executable;
  };
  const Case refused[] = {
      {"inherited from a shell: the program runs from elsewhere", at("Apps/KorvexLine.AppImage"), at(".mount_abc"),
       at("korvexline-desktop")},
      {"no APPDIR", at("Apps/KorvexLine.AppImage"), std::nullopt, inside},
      {"no APPIMAGE", std::nullopt, at(".mount_abc"), inside},
      {"empty APPIMAGE", std::string(), at(".mount_abc"), inside},
      {"APPIMAGE names nothing", at("Apps/gone.AppImage"), at(".mount_abc"), inside},
      {"APPIMAGE names a directory", at("Apps"), at(".mount_abc"), inside},
      {"a directory whose name only starts like APPDIR", at("Apps/KorvexLine.AppImage"), at(".mount_abc"),
       at(".mount_abcd/usr/bin/korvexline-desktop")},
      {"the executable is APPDIR itself", at("Apps/KorvexLine.AppImage"), at(".mount_abc"), at(".mount_abc")},
      {"executable unknown", at("Apps/KorvexLine.AppImage"), at(".mount_abc"), std::nullopt},
  };
  for (const auto& c : refused)
    EXPECT_EQ(running_appimage(c.appimage, c.appdir, c.executable), std::nullopt) << c.what;
}

}  // namespace
}  // namespace korvex
