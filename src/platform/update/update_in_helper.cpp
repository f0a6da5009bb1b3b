#include "platform/update/update_in_helper.hpp"

#include <algorithm>
#include <charconv>
#include <vector>

#include "core/update/helper_transcript.hpp"
#include "core/update/release_version.hpp"
#include "platform/update/helper_process.hpp"

namespace korvex {
namespace {

constexpr double kMinTimeoutSeconds = 1;
constexpr double kMaxTimeoutSeconds = 3600;

std::string seconds_text(double seconds) {
  char text[32];
  const auto written = std::to_chars(text, text + sizeof text, seconds);
  return std::string(text, written.ptr) + (seconds == 1 ? " second" : " seconds");
}

Error unreadable() { return make_error("The update helper gave an answer that cannot be read"); }
Error cancelled() { return make_error("The update was cancelled"); }
Error ended_without_answer(const HelperProcess& helper) {
  return make_error("The update helper ended without an answer (" + helper.how_it_ended() + ")");
}

// Runs `helper` with `request` and hands each message it sends, in order, to
// `take`, until the transcript ends. `until` gives the moment the updater
// stops waiting, and the error it then ends with; `take` returns an error to
// stop at once.
Status converse(HelperProcess& helper, HelperTranscript& transcript, GCancellable* cancellable,
                const std::function<std::pair<std::int64_t, Error>()>& until,
                const std::function<Status(const HelperMessage&)>& take, std::int64_t exit_grace_us) {
  for (;;) {
    std::vector<HelperMessage> messages;
    const auto [deadline, late] = until();
    const auto wake = helper.wait(deadline, cancellable, messages);
    for (auto& message : messages) {
      if (transcript.ended() || !transcript.take(message)) {
        helper.stop();
        return unreadable();
      }
      if (auto taken = take(message); !taken) {
        helper.stop();
        return taken;
      }
    }
    if (transcript.ended()) {
      helper.finish(exit_grace_us);
      return Done{};
    }
    switch (wake) {
      case HelperProcess::Wake::messages: continue;
      case HelperProcess::Wake::deadline: helper.stop(); return late;
      case HelperProcess::Wake::cancelled: helper.stop(); return cancelled();
      case HelperProcess::Wake::unreadable: helper.stop(); return unreadable();
      case HelperProcess::Wake::ended:
        helper.stop();
        return ended_without_answer(helper);
    }
  }
}

}  // namespace

Result<std::optional<CheckedOffer>> check_in_helper(const std::string& helper_program, const HelperCheckRequest& request,
                                                    std::optional<double> timeout_seconds, GCancellable* cancellable,
                                                    const HelperLimits& limits) {
  const auto current = Semver::parse(request.input.current_version);
  if (!current) return make_error("the running version is not a semantic version");
  const std::int64_t started = g_get_monotonic_time();
  std::int64_t limit_us = limits.check_deadline_us;
  if (timeout_seconds)
    limit_us = static_cast<std::int64_t>(std::clamp(*timeout_seconds, kMinTimeoutSeconds, kMaxTimeoutSeconds) * 1e6);
  const Error late =
      make_error("The update check did not finish within " + seconds_text(static_cast<double>(limit_us) / 1e6));

  auto helper = HelperProcess::start(helper_program, encode_helper_request(request));
  if (!helper) return helper.error();
  HelperTranscript transcript(HelperRequestKind::check, 0);
  auto talked = converse(
      helper.value(), transcript, cancellable, [&] { return std::pair{started + limit_us, late}; },
      [](const HelperMessage&) -> Status { return Done{}; }, limits.exit_grace_us);
  if (!talked) return talked.error();
  if (transcript.failure()) return make_error(*transcript.failure());
  auto answer = read_check_answer(transcript.result(), *current, request.input.current_version,
                                  request.options.downgrades, request.input.endpoints.size());
  if (!answer) return unreadable();
  return answer;
}

Result<PackageFile> download_in_helper(const std::string& helper_program, const DownloadRequest& request,
                                       const DownloadEvents& events, GCancellable* cancellable,
                                       const HelperLimits& limits) {
  auto package = PackageFile::create(request.max_bytes);
  if (!package) return package.error();
  auto helper = HelperProcess::start(helper_program, encode_helper_request(request), package.value().descriptor());
  if (!helper) return helper.error();

  HelperTranscript transcript(HelperRequestKind::download, request.max_bytes);
  TransferFloor floor(limits.floor, g_get_monotonic_time());
  std::optional<ProgressPacer> pacer;
  std::uint64_t reported = 0;
  const Error stalled = make_error(transfer_floor_text(limits.floor));
  auto paced = [&](std::uint64_t total, std::int64_t now) {
    if (!pacer) return;
    if (const auto chunk = pacer->arrived(total - reported, now); chunk && events.progress) events.progress(*chunk);
    reported = total;
  };
  auto talked = converse(
      helper.value(), transcript, cancellable,
      [&] { return std::pair{floor.breach_at(), stalled}; },
      [&](const HelperMessage& message) -> Status {
        const std::int64_t now = g_get_monotonic_time();
        switch (message.kind) {
          case HelperFrameKind::started:
            pacer.emplace(message.number, now, limits.pacing);
            if (events.started) events.started(message.number);
            break;
          case HelperFrameKind::progress:
            floor.received(transcript.received(), now);
            paced(transcript.received(), now);
            break;
          case HelperFrameKind::finished:
            paced(transcript.received(), now);
            if (pacer)
              if (const auto rest = pacer->flush(); rest && events.progress) events.progress(*rest);
            if (events.finished) events.finished();
            break;
          default: break;
        }
        return Done{};
      },
      limits.exit_grace_us);
  if (!talked) return talked.error();
  if (transcript.failure()) return make_error(*transcript.failure());
  // The helper has been reaped. From the seal on, nobody can change the file
  // (and sealing fails while anything still maps it writable): what is
  // verified next is what gets installed.
  if (auto sealed = package.value().seal(transcript.received()); !sealed) return sealed.error();
  return package;
}

}  // namespace korvex

namespace korvex {

Result<std::optional<FoundUpdate>> find_update(const std::string& helper, const HelperCheckRequest& request,
                                               GCancellable* cancellable, const HelperLimits& limits) {
  auto found = check_in_helper(helper, request, request.options.timeout_seconds, cancellable, limits);
  if (!found) return found.error();
  if (!found.value()) return std::optional<FoundUpdate>{};
  auto& offer = *found.value();
  // The page's headers belong to the endpoint that answered.
  auto origin = endpoint_address(request.input, request.options, offer.endpoint);
  if (!origin) return origin.error();
  return std::optional<FoundUpdate>(FoundUpdate{
      std::move(offer.record),
      FoundDownload{offer.version,
                    DownloadRequest{.url = offer.download.url,
                                    .headers = request.options.headers,
                                    .headers_origin = origin.value(),
                                    .proxy = request.options.proxy,
                                    .max_bytes = kMaxPackageBytes},
                    offer.download.signature}});
}

Result<PackageFile> download_verified_update(const std::string& helper, const FoundDownload& download,
                                             std::string_view pubkey, const DownloadEvents& events,
                                             GCancellable* cancellable, const HelperLimits& limits) {
  auto package = download_in_helper(helper, download.request, events, cancellable, limits);
  if (!package) return package.error();
  // The package is sealed: these bytes are the ones installed. Nothing
  // touches the disk before the signature holds.
  if (auto verified = verify_update(package.value().bytes(), download.signature, pubkey); !verified)
    return verified.error();
  if (auto bound = check_release_version(download.signature, download.version); !bound) return bound.error();
  return package;
}

}  // namespace korvex
