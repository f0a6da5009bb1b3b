#include "app/bridge/bridge.hpp"

#include <sodium.h>

#include <optional>

#include "app/bridge/page_origin.hpp"
#include "app/bridge/page_scripts.hpp"
#include "core/bridge/bridge_call.hpp"
#include "platform/glib_handles.hpp"

namespace korvex {
namespace {

bool same_key(const std::string& a, const std::string& b) {
  return a.size() == b.size() && sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace

Bridge::Bridge(std::string invocation_key, ServiceMap& services, OwnCommands& commands,
               const PermissionSet& permissions)
    : m_invocation_key(std::move(invocation_key)),
      m_services(services),
      m_commands(commands),
      m_permissions(permissions) {}

Bridge::~Bridge() {
  if (m_view && m_load_handler) g_signal_handler_disconnect(m_view, m_load_handler);
  if (m_view) g_object_remove_weak_pointer(G_OBJECT(m_view), reinterpret_cast<gpointer*>(&m_view));
}

void Bridge::attach(WebKitWebView* view) {
  m_view = view;
  g_object_add_weak_pointer(G_OBJECT(view), reinterpret_cast<gpointer*>(&m_view));
  // A reload or a new page ends every channel the old document had: what it
  // never fetched is released with it.
  m_load_handler = g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), this);
  WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(view);
  // The signal must be connected before the handler is registered.
  g_signal_connect(manager, "script-message-with-reply-received", G_CALLBACK(on_message), this);
  const std::string name(page_scripts::kBridgeHandlerName);
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, name.c_str(), nullptr);
}

std::unique_ptr<Channel> Bridge::open_channel(const nlohmann::json& argument) {
  const auto id = parse_channel_marker(argument);
  if (!id || !m_view) return nullptr;
  return std::make_unique<Channel>(m_view, *id, m_channel_payloads);
}

void Bridge::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) noexcept {
  if (event == WEBKIT_LOAD_COMMITTED) static_cast<Bridge*>(self)->m_channel_payloads->new_document();
}

gboolean Bridge::on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                            gpointer self) noexcept {
  try {
    static_cast<Bridge*>(self)->handle(message, reply);
  } catch (...) {
    // Nothing may unwind into WebKit; a reply taken by the handler answers
    // the page when it is destroyed.
  }
  return TRUE;
}

CallContext Bridge::caller_context(std::string& uri_storage) const {
  // The message carries no origin: the caller is whatever the view shows now.
  // That is only the second wall; the first is that no document but the
  // page origin's ever holds the key, and the view never leaves that origin.
  const char* uri = m_view ? webkit_web_view_get_uri(m_view) : nullptr;
  uri_storage = uri ? uri : "";
  const bool local = is_page_origin_uri(uri_storage);
  return CallContext{.window_label = "main",
                     .webview_label = "main",
                     .origin = local ? CallerOrigin::Local : CallerOrigin::Remote,
                     .remote_url = local ? std::string_view{} : std::string_view{uri_storage}};
}

void Bridge::handle(JSCValue* message, WebKitScriptMessageReply* raw_reply) {
  GCharPtr json(jsc_value_to_json(message, 0));
  // A message that is no call gets an empty reply, which the bootstrap turns
  // into a rejection of the call.
  auto call = json ? parse_bridge_call(json.get()) : std::nullopt;
  if (!call) return;
  // A call carrying another launch's key (or made up by a script that never
  // saw ours) gets no answer at all.
  if (call->key && !same_key(*call->key, m_invocation_key)) return;

  BridgeReply reply(raw_reply, jsc_value_get_context(message), call->success_id, call->failure_id);
  if (!call->key) {
    reply.fail("invocation key missing: command " + call->command + " refused");
    return;
  }

  std::string uri;
  const CallContext caller = caller_context(uri);
  const CommandCatalogue catalogue{
      .find_operation =
          [this](std::string_view service, std::string_view operation) {
            const auto it = m_services.find(service);
            if (it == m_services.end()) return ServiceLookup::UnknownService;
            return it->second->offers(operation) ? ServiceLookup::Found : ServiceLookup::UnknownOperation;
          },
      .has_own_command = [this](std::string_view name) { return m_commands.knows(name); },
  };
  auto decision = decide_call(m_permissions, call->command, caller, catalogue);
  if (!decision) {
    reply.fail(decision.error().message);
    return;
  }
  if (auto* service_call = std::get_if<HostServiceCall>(&decision.value())) {
    const auto it = m_services.find(service_call->service);
    it->second->call(service_call->operation, call->args, std::move(reply));
  } else if (auto* own = std::get_if<OwnCommandCall>(&decision.value())) {
    m_commands.call(own->name, call->args, std::move(reply));
  } else {
    // A large channel payload the page was told to fetch, handed out once.
    const auto id = call->args.is_object() ? call->args.find("id") : call->args.end();
    auto payload = id != call->args.end() && id->is_number_unsigned()
                       ? m_channel_payloads->take(id->get<std::uint64_t>())
                       : std::nullopt;
    if (payload) reply.succeed(*payload);
    else reply.fail("no channel data with that id");
  }
}

}  // namespace korvex
