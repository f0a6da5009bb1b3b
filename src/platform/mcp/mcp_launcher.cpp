#include "platform/mcp/mcp_launcher.hpp"

#include <sodium.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "core/base/os_error.hpp"
#include "core/mcp/mcp_launch.hpp"
#include "platform/secrets/key_store.hpp"

extern char** environ;

namespace korvex {
namespace {

// As a shell does: the command could not be found or run.
constexpr int kExecFailedStatus = 127;
constexpr int kNoKeyStatus = 1;

int fail(int status, const std::string& line) {
  std::fprintf(stderr, "%s\n", line.c_str());
  return status;
}

void wipe(std::string& text) { sodium_memzero(text.data(), text.size()); }

}  // namespace

int run_mcp_server_launcher() {
  auto stored = key_store::read();
  if (!stored) return fail(kNoKeyStatus, mcp_launch_texts::store_failure(stored.error().message));
  if (!stored.value() || stored.value()->empty()) return fail(kNoKeyStatus, mcp_launch_texts::no_key());

  std::string key = std::move(*stored.value());
  auto entries = environment_with(environ, kMcpKeyVariable, key);
  wipe(key);
  std::vector<char*> environment;
  environment.reserve(entries.size() + 1);
  for (auto& entry : entries) environment.push_back(entry.data());
  environment.push_back(nullptr);

  // The key travels in the environment only: the argument list is public to
  // every user of the machine through /proc, the environment is not.
  auto arguments = kMcpServerArguments;
  std::vector<char*> argv;
  for (const char* argument : arguments) argv.push_back(const_cast<char*>(argument));
  argv.push_back(nullptr);
  ::execvpe(kMcpServerProgram, argv.data(), environment.data());

  const int error = errno;
  wipe(entries.back());
  return fail(kExecFailedStatus, mcp_launch_texts::exec_failure(os_error_text(error)));
}

}  // namespace korvex
