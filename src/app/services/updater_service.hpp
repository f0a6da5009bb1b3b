#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/calls/host_controls.hpp"
#include "app/calls/host_service.hpp"
#include "core/update/bundle_type.hpp"
#include "platform/update/appimage_install.hpp"

namespace korvex {

class CancellableWorkers;

// Self-update: check, download with progress, minisign verification and
// installation. The network half of a check or a download runs in an update
// helper process (`helper_program`, the program itself) that a cancellable
// worker starts, watches and reaps; the worker then verifies the sealed
// package and installs it. Every answer and progress event is handed back on
// the main thread.
class UpdaterService final : public HostService {
 public:
  UpdaterService(HostControls& host, std::string helper_program);
  ~UpdaterService() override;
  Status setup(const nlohmann::json& settings) override;
  bool offers(std::string_view operation) const override;
  void call(std::string_view operation, const nlohmann::json& args, BridgeReply reply) override;
  // A download is cancelled; an installation is let finish, so that a restart
  // never starts a program that is half replaced or still being installed.
  void wind_down() override;

  struct State;

  // How this program is replaced: by its package tool, or by writing the
  // file it runs from.
  struct InstallTarget {
    BundleType bundle = BundleType::unknown;
    std::filesystem::path extract_path;
    Replacement replacement = Replacement::any_executable;
  };

 private:
  void check(const nlohmann::json& args, BridgeReply reply);
  void download(std::string_view operation, const nlohmann::json& args, BridgeReply reply);
  void install(const nlohmann::json& args, BridgeReply reply);

  HostControls& m_host;
  std::string m_helper_program;
  std::vector<std::string> m_endpoints;
  std::string m_pubkey;
  InstallTarget m_target;
  std::shared_ptr<State> m_state;  // main thread only; workers hold weak references
  std::unique_ptr<CancellableWorkers> m_workers;
};

}  // namespace korvex
