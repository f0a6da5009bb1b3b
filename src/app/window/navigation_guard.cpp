#include "app/window/navigation_guard.hpp"

#include <string>
#include <string_view>

#include "app/bridge/page_origin.hpp"
#include "app/services/shell_service.hpp"

namespace korvex {
namespace {

gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer) noexcept {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    return FALSE;  // responses keep WebKit's own handling
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const std::string_view address = uri ? uri : "";
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && address == kPageOrigin) {
    // The page scripts' allow-list cannot match the empty path of the bare
    // origin, so the document is shown from the origin's root instead.
    webkit_policy_decision_ignore(decision);
    const std::string root = std::string(kPageOrigin) + "/";
    webkit_web_view_load_uri(view, root.c_str());
    return TRUE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && is_page_origin_uri(address)) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  // Only what the user did leaves the window, never what a script asks for
  // (a script's click on a link is no user gesture).
  if (webkit_navigation_action_is_user_gesture(action)) open_followed_address(address);
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) noexcept { return nullptr; }

}  // namespace

void guard_navigation(WebKitWebView* view) {
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  g_signal_connect(view, "create", G_CALLBACK(on_create), nullptr);
}

}  // namespace korvex
