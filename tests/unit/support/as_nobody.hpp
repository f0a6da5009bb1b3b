#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace korvex::testing_support {

// Permission bits do not bind root, so a case about them runs again as
// "nobody": this executable, started through setpriv with only the named
// case, must report that case passed. `environment` goes before the command
// (for example "TMPDIR=/tmp", which "nobody" must be able to reach).
inline void expect_case_passes_as_nobody(std::string_view full_case_name, std::string_view environment) {
  const std::string command = "/usr/bin/env " + std::string(environment) +
                              " setpriv --reuid=nobody --regid=nogroup --clear-groups '" +
                              std::filesystem::read_symlink("/proc/self/exe").string() +
                              "' --gtest_filter=" + std::string(full_case_name) + " 2>&1";
  std::string output;
  const std::unique_ptr<FILE, decltype(&pclose)> child(popen(command.c_str(), "r"), &pclose);
  ASSERT_TRUE(child);
  char buffer[4096];
  while (const std::size_t count = fread(buffer, 1, sizeof buffer, child.get())) output.append(buffer, count);
  // Proof that the case really ran, and passed, as "nobody".
  EXPECT_NE(output.find("[  PASSED  ] 1 test."), std::string::npos) << output;
}

}  // namespace korvex::testing_support
