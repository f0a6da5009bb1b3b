#include "app/calls/channel.hpp"

#include <string>

#include "platform/glib_handles.hpp"

namespace korvex {
namespace {

// Above this a payload waits on the host and the page fetches it.
constexpr std::size_t kInlineLimit = 16 * 1024;

}  // namespace

Channel::Channel(WebKitWebView* view, std::uint32_t callback_id, std::shared_ptr<ChannelPayloadStore> store)
    : m_callback_id(callback_id), m_store(std::move(store)), m_messages(*m_store, kInlineLimit) {
  g_weak_ref_init(&m_view, view);
}

Channel::~Channel() {
  if (!deliver(m_messages.end())) m_messages.release();
  g_weak_ref_clear(&m_view);
}

void Channel::send(nlohmann::json payload) {
  deliver(m_messages.message(std::move(payload)));
}

bool Channel::deliver(const std::string& raw) {
  const auto view = adopt(static_cast<WebKitWebView*>(g_weak_ref_get(&m_view)));
  if (!view) return false;  // the window is gone; nobody is listening
  const std::string script =
      "window.__KORVEX_INTERNALS__.runCallback(" + std::to_string(m_callback_id) + "," + raw + ")";
  webkit_web_view_evaluate_javascript(view.get(), script.c_str(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
  return true;
}

}  // namespace korvex
