#pragma once

#include <webkit2/webkit2.h>

#include <map>
#include <memory>
#include <string>

#include "app/calls/channel.hpp"
#include "app/commands/own_commands.hpp"
#include "app/calls/host_service.hpp"
#include "core/bridge/permissions.hpp"

namespace korvex {

using ServiceMap = std::map<std::string, std::unique_ptr<HostService>, std::less<>>;

// Receives every page call, checks the invocation key and the permission set,
// and hands the call to a host service or an own command. Main thread only.
class Bridge {
 public:
  Bridge(std::string invocation_key, ServiceMap& services, OwnCommands& commands,
         const PermissionSet& permissions);
  Bridge(const Bridge&) = delete;
  Bridge& operator=(const Bridge&) = delete;
  ~Bridge();

  // Registers the message handler on the web view's content manager.
  void attach(WebKitWebView* view);

  // The host's end of a channel argument ("__CHANNEL__:<id>"); null when the
  // argument is not a channel or the view is gone.
  std::unique_ptr<Channel> open_channel(const nlohmann::json& argument);

 private:
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self) noexcept;
  static gboolean on_message(WebKitUserContentManager* manager, JSCValue* message,
                             WebKitScriptMessageReply* reply, gpointer self) noexcept;
  void handle(JSCValue* message, WebKitScriptMessageReply* reply);
  CallContext caller_context(std::string& uri_storage) const;

  std::string m_invocation_key;
  ServiceMap& m_services;
  OwnCommands& m_commands;
  const PermissionSet& m_permissions;
  WebKitWebView* m_view = nullptr;  // owned by its window; cleared when destroyed
  gulong m_load_handler = 0;
  std::shared_ptr<ChannelPayloadStore> m_channel_payloads = std::make_shared<ChannelPayloadStore>();
};

}  // namespace korvex
