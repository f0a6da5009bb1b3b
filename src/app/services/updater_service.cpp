#include "app/services/updater_service.hpp"

#include <deque>
#include <mutex>
#include <optional>
#include <variant>

#include "app/cancellable_workers.hpp"
#include "app/calls/channel.hpp"
#include "app/run_on_main.hpp"
#include "app/startup_record.hpp"
#include "core/config/app_config.hpp"
#include "platform/update/appimage_install.hpp"
#include "platform/update/package_install.hpp"
#include "platform/update/update_in_helper.hpp"

namespace korvex {

// How many found updates are kept for a later download: the page checks once
// per start, and a page that checks again and again must not pin memory.
constexpr std::size_t kMaxFoundUpdates = 16;

constexpr char kUpdateBusy[] = "An update is already being downloaded or installed";

// What a worker hands back: progress events, then one final answer.
using Outcome = std::variant<nlohmann::json, Error>;
struct WorkerItem {
  std::optional<nlohmann::json> event;
  std::optional<Outcome> outcome;
  std::function<void(UpdaterService::State&, nlohmann::json&)> on_success;  // main-thread follow-up before answering
};

// A call in flight: its reply and channel live on the main thread; the worker
// only appends to the queue, which the main thread drains in order.
struct PendingCall {
  PendingCall(BridgeReply reply, std::unique_ptr<Channel> channel)
      : reply(std::move(reply)), channel(std::move(channel)) {}
  BridgeReply reply;
  std::unique_ptr<Channel> channel;
};

// Bounded whatever the main thread is doing: progress that arrives while the
// last queued item is progress adds to it, so the queue never holds more
// than a start, one progress, the end of the download and the answer; and a
// drain is posted to the main loop only when none is pending.
struct WorkerQueue {
  std::mutex mutex;
  std::deque<WorkerItem> items;
  bool drain_posted = false;
};

struct UpdaterService::State {
  std::uint64_t next_rid = 1;
  std::map<std::uint64_t, FoundDownload> updates;  // the latest kMaxFoundUpdates, by rid
  // The one package `download` fetched and verified, kept for `install`: a
  // package is up to 512 MiB, so it goes once installed or once another
  // takes its place.
  std::uint64_t verified_rid = 0;
  std::shared_ptr<const PackageFile> verified;
  // The call of the download or installation under way, if any: one at a time.
  std::uint64_t busy_call = 0;
  std::uint64_t next_call = 1;
  std::map<std::uint64_t, PendingCall> calls;

  void drop_verified() {
    verified.reset();
    verified_rid = 0;
  }
};

namespace {

bool is_progress(const std::optional<nlohmann::json>& event) {
  return event && event->is_object() && event->value("event", "") == "Progress";
}

// Runs on the main thread: delivers everything the worker queued so far, in
// order; a final answer releases the channel (its end marker goes first) and
// settles the call.
void drain(const std::weak_ptr<UpdaterService::State>& weak, std::uint64_t call_id,
           const std::shared_ptr<WorkerQueue>& queue) {
  std::deque<WorkerItem> items;
  {
    std::lock_guard lock(queue->mutex);
    items.swap(queue->items);
    queue->drain_posted = false;
  }
  const auto state = weak.lock();
  if (!state) return;
  for (auto& item : items) {
    const auto it = state->calls.find(call_id);
    if (it == state->calls.end()) return;
    if (item.event) {
      if (it->second.channel) it->second.channel->send(std::move(*item.event));
      continue;
    }
    PendingCall call = std::move(it->second);
    state->calls.erase(it);
    if (state->busy_call == call_id) state->busy_call = 0;
    call.channel.reset();
    if (auto* value = std::get_if<nlohmann::json>(&*item.outcome)) {
      nlohmann::json answer = *value;
      if (item.on_success) item.on_success(*state, answer);
      call.reply.succeed(answer);
    } else {
      call.reply.fail(std::get<Error>(*item.outcome).message);
    }
  }
}

// Starts `work` on a cancellable worker. It gets a function to post progress
// events and its cancellable, and returns the final outcome.
using Post = std::function<void(nlohmann::json)>;
struct WorkResult {
  Outcome outcome;
  std::function<void(UpdaterService::State&, nlohmann::json&)> on_success;
};

// An exclusive call (a download or an installation) keeps the service busy
// until it is answered.
enum class Exclusive { no, yes };

void start_worker(CancellableWorkers& workers, const std::shared_ptr<UpdaterService::State>& state,
                  BridgeReply reply, std::unique_ptr<Channel> channel, Exclusive exclusive,
                  std::function<WorkResult(const Post&, GCancellable*)> work) {
  const std::uint64_t call_id = state->next_call++;
  if (exclusive == Exclusive::yes) state->busy_call = call_id;
  state->calls.emplace(call_id, PendingCall(std::move(reply), std::move(channel)));
  auto queue = std::make_shared<WorkerQueue>();
  std::weak_ptr<UpdaterService::State> weak = state;
  auto push = [weak, call_id, queue](WorkerItem item) {
    bool post = false;
    {
      std::lock_guard lock(queue->mutex);
      auto& items = queue->items;
      if (is_progress(item.event) && !items.empty() && is_progress(items.back().event)) {
        auto& length = items.back().event->at("data").at("chunkLength");
        length = length.get<std::uint64_t>() + item.event->at("data").at("chunkLength").get<std::uint64_t>();
      } else {
        items.push_back(std::move(item));
      }
      post = !std::exchange(queue->drain_posted, true);
    }
    if (post) run_on_main([weak, call_id, queue] { drain(weak, call_id, queue); });
  };
  workers.start([push, work = std::move(work)](GCancellable* cancellable) {
    try {
      const Post post = [&push](nlohmann::json event) { push(WorkerItem{std::move(event), std::nullopt, {}}); };
      WorkResult result = work(post, cancellable);
      push(WorkerItem{std::nullopt, std::move(result.outcome), std::move(result.on_success)});
    } catch (const std::exception& error) {
      push(WorkerItem{std::nullopt, Outcome(make_error(error.what())), {}});
    } catch (...) {
      push(WorkerItem{std::nullopt, Outcome(make_error("the update failed")), {}});
    }
  });
}

Result<std::uint64_t> read_rid(const nlohmann::json& args, std::string_view command) {
  const auto it = args.is_object() ? args.find("rid") : args.end();
  if (it == args.end())
    return make_error("invalid args `rid` for command `" + std::string(command) + "`: command " + std::string(command) +
                      " missing required key rid");
  if (!it->is_number_unsigned())
    return make_error("invalid args `rid` for command `" + std::string(command) +
                      "`: invalid type: expected an unsigned integer");
  return it->get<std::uint64_t>();
}

DownloadEvents channel_events(const Post& post) {
  return DownloadEvents{
      .started =
          [&post](std::optional<std::uint64_t> length) {
            post({{"event", "Started"},
                  {"data", {{"contentLength", length ? nlohmann::json(*length) : nlohmann::json(nullptr)}}}});
          },
      .progress = [&post](std::uint64_t chunk) { post({{"event", "Progress"}, {"data", {{"chunkLength", chunk}}}}); },
      .finished = [&post] { post({{"event", "Finished"}}); },
  };
}

Status install_for_target(const PackageFile& package, const UpdaterService::InstallTarget& target) {
  switch (target.bundle) {
    case BundleType::deb: return install_package(package, PackageKind::deb);
    case BundleType::rpm: return install_package(package, PackageKind::rpm);
    default: return install_appimage(package.bytes(), target.extract_path, target.replacement);
  }
}

}  // namespace

UpdaterService::UpdaterService(HostControls& host, std::string helper_program)
    : HostService("updater"),
      m_host(host),
      m_helper_program(std::move(helper_program)),
      m_state(std::make_shared<State>()),
      m_workers(std::make_unique<CancellableWorkers>()) {}

// A download or check still running is cancelled, which kills its helper,
// and waited for before the process goes on to tear down what it might touch.
UpdaterService::~UpdaterService() { m_workers->cancel_and_wait(); }

void UpdaterService::wind_down() { m_workers->cancel_and_wait(); }

Status UpdaterService::setup(const nlohmann::json& settings) {
  if (!settings.is_object() || !settings.contains("endpoints") || !settings["endpoints"].is_array() ||
      !settings.contains("pubkey") || !settings["pubkey"].is_string())
    return make_error("the updater settings need \"endpoints\" and \"pubkey\"");
  for (const auto& endpoint : settings["endpoints"]) {
    if (!endpoint.is_string()) return make_error("update endpoints must be text");
    const auto url = endpoint.get<std::string>();
    // Update manifests decide what code gets installed: plain HTTP is refused.
    if (!url.starts_with("https://"))
      return make_error("The configured updater endpoint must use a secure protocol like `https`.");
    m_endpoints.push_back(url);
  }
  m_pubkey = settings["pubkey"].get<std::string>();
  const auto& startup = m_host.startup_record();
  m_target.bundle = running_bundle_type();
  m_target.extract_path = startup.program_file().value_or(std::string());
  // Running from an AppImage, only an AppImage may take its place.
  m_target.replacement = m_target.bundle == BundleType::appimage || startup.appimage_file ? Replacement::appimage
                                                                                         : Replacement::any_executable;
  return Done{};
}

bool UpdaterService::offers(std::string_view operation) const {
  return operation == "check" || operation == "download" || operation == "install" ||
         operation == "download_and_install";
}

void UpdaterService::call(std::string_view operation, const nlohmann::json& args, BridgeReply reply) {
  if (operation == "check") check(args, std::move(reply));
  else if (operation == "install") install(args, std::move(reply));
  else download(operation, args, std::move(reply));
}

void UpdaterService::check(const nlohmann::json& args, BridgeReply reply) {
  auto options = update_options_from_args(args);
  if (!options) return reply.fail(options.error().message);
  if (m_endpoints.empty()) return reply.fail("Updater does not have any endpoints set.");
  HelperCheckRequest request{UpdateCheckInput{m_endpoints, std::string(config::app_config().version_text), m_target.bundle},
                             std::move(options).value()};
  start_worker(*m_workers, m_state, std::move(reply), nullptr, Exclusive::no,
               [request = std::move(request), helper = m_helper_program](const Post&,
                                                                          GCancellable* cancellable) -> WorkResult {
                 auto found = find_update(helper, request, cancellable);
                 if (!found) return {found.error(), {}};
                 if (!found.value()) return {nlohmann::json(nullptr), {}};
                 auto kept = std::make_shared<FoundDownload>(std::move(found.value()->download));
                 // Handles are handed out on the main thread, where the updates are kept.
                 return {std::move(found.value()->record), [kept](State& state, nlohmann::json& answer) {
                           const std::uint64_t rid = state.next_rid++;
                           state.updates.emplace(rid, std::move(*kept));
                           while (state.updates.size() > kMaxFoundUpdates) {
                             if (state.updates.begin()->first == state.verified_rid) state.drop_verified();
                             state.updates.erase(state.updates.begin());
                           }
                           answer["rid"] = rid;
                         }};
               });
}

void UpdaterService::download(std::string_view operation, const nlohmann::json& args, BridgeReply reply) {
  auto rid = read_rid(args, operation);
  if (!rid) return reply.fail(rid.error().message);
  const auto kept = m_state->updates.find(rid.value());
  if (kept == m_state->updates.end()) return reply.fail("no update is known under that rid");
  if (m_state->busy_call != 0) return reply.fail(kUpdateBusy);
  // A new download supersedes the package kept from an earlier one: at most
  // one package is held at any time.
  m_state->drop_verified();
  const auto channel_arg = args.find("onEvent");
  auto channel = channel_arg == args.end() ? nullptr : m_host.open_channel(*channel_arg);
  const bool then_install = operation == "download_and_install";
  start_worker(*m_workers, m_state, std::move(reply), std::move(channel), Exclusive::yes,
               [update = kept->second, id = rid.value(), helper = m_helper_program, pubkey = m_pubkey,
                target = m_target, then_install](const Post& post, GCancellable* cancellable) -> WorkResult {
                 auto package = download_verified_update(helper, update, pubkey, channel_events(post), cancellable);
                 if (!package) return {package.error(), {}};
                 if (then_install) {
                   // Cancelled once the bytes were in: the program is left as it is.
                   if (g_cancellable_is_cancelled(cancellable)) return {make_error("The update was cancelled"), {}};
                   if (auto installed = install_for_target(package.value(), target); !installed)
                     return {installed.error(), {}};
                   return {nlohmann::json(nullptr), {}};
                 }
                 auto verified_package = std::make_shared<const PackageFile>(std::move(package).value());
                 return {nlohmann::json(nullptr), [id, verified_package](State& state, nlohmann::json&) {
                           if (state.updates.contains(id)) {
                             state.verified_rid = id;
                             state.verified = verified_package;
                           }
                         }};
               });
}

void UpdaterService::install(const nlohmann::json& args, BridgeReply reply) {
  auto rid = read_rid(args, "install");
  if (!rid) return reply.fail(rid.error().message);
  if (!m_state->updates.contains(rid.value())) return reply.fail("no update is known under that rid");
  if (m_state->verified_rid != rid.value() || !m_state->verified)
    return reply.fail("the update has not been downloaded");
  if (m_state->busy_call != 0) return reply.fail(kUpdateBusy);
  start_worker(*m_workers, m_state, std::move(reply), nullptr, Exclusive::yes,
               [package = m_state->verified, target = m_target](const Post&, GCancellable*) -> WorkResult {
                 if (auto installed = install_for_target(*package, target); !installed)
                   return {installed.error(), {}};
                 // Installed: the package has done its work.
                 return {nlohmann::json(nullptr), [package](State& state, nlohmann::json&) {
                           if (state.verified == package) state.drop_verified();
                         }};
               });
}

}  // namespace korvex
