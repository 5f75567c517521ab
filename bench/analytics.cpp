// Analytics: how many events a client posts per second to a server on
// loopback (and over how many connections), and what queueing a failed post
// costs as the offline queue grows. The stored form of the queue is one
// array, rewritten whole on every enqueue, so that cost grows with the
// queue's length.
#include <benchmark/benchmark.h>

#include <future>
#include <vector>

#include "kiv/backend.hpp"
#include "platform/http/scripted_http_session.hpp"
#include "scratch_platform.hpp"
#include "support/recording_http_server.hpp"
#include "telemetry/bff_analytics.hpp"

namespace {

kiv::KivBFFAnalytics::Configuration configuration() {
  return {.sessionId = "2b0e6f4e-8a51-4c59-9d0e-5f3c1a7b9e21",
          .stage = kiv::KivAnalyticsStage::dev,
          .clientId = "acme",
          .mobileToken = "eyJhbGciOiJIUzI1NiJ9.eyJpc3MiOiJhY21lIn0.c2lnbmF0dXJl",
          .personId = "person-1",
          .sdk = {"KivFaceLivenessLite", "3.2.1"}};
}

kiv::KivAnalyticsEvent sdkResult() {
  return kiv::KivAnalyticsEvent::standard(kiv::KivAnalyticsEventName::sdkResult, kiv::KivAnalyticsEventType::sdkStep);
}

// Batches of `range(0)` concurrent track calls, each batch awaited.
void BM_TrackThroughput(benchmark::State& state) {
  kiv::bench::ScratchPlatform scratch;
  kiv::testing::RecordingHttpServer server;
  server.setDefaultAnswer(kiv::testing::Answer::http(204));
  if (!kiv::setBackendRootURL(kiv::KivEnvironment::dev, server.url())) std::abort();
  const auto analytics = kiv::KivBFFAnalytics::make(configuration(), kiv::KivKeyChainManager::shared());
  const auto batch = static_cast<std::size_t>(state.range(0));
  std::vector<std::shared_future<void>> posted;
  posted.reserve(batch);
  for (auto _ : state) {
    posted.clear();
    for (std::size_t i = 0; i < batch; ++i) {
      posted.push_back(analytics->track(sdkResult(), kiv::KivBFFAnalytics::TextParams{{"step", "capture"}}));
    }
    for (const auto& done : posted) done.wait();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * batch));
  state.counters["connections"] = static_cast<double>(server.connectionsUsed());
  state.counters["queued"] = static_cast<double>(analytics->queuedEvents().size());
  kiv::resetBackendRootURL(kiv::KivEnvironment::dev);
}
BENCHMARK(BM_TrackThroughput)->Arg(1)->Arg(64)->Unit(benchmark::kMillisecond)->UseRealTime();

// One failed post queued on top of a stored queue of `range(0)` events: the
// transport fails at once, so the time is the enqueue (encode the whole
// queue, seal it, write it with fsync).
void BM_EnqueueFailedPost(benchmark::State& state) {
  kiv::bench::ScratchPlatform scratch(std::make_shared<kiv::ScriptedHttpSessionFactory>([](const kiv::HttpRequest&) {
    return kiv::DataTaskResult{.error = kiv::HttpError(kiv::HttpErrorCode::cannotConnectToHost)};
  }));
  const auto keychain = kiv::KivKeyChainManager::shared();
  const auto probe = kiv::KivBFFAnalytics::make(configuration(), keychain);
  const kiv::Json body =
      probe->makeBody("sdk_result", kiv::KivAnalyticsEventType::sdkStep,
                      probe->makeProperties(
                          kiv::KivBFFAnalytics::TextParams{{"step", "capture"}, {"result", "success"}}, std::nullopt));
  const std::vector<kiv::KivBFFAnalytics::QueuedEvent> queue(
      static_cast<std::size_t>(state.range(0)),
      kiv::KivBFFAnalytics::QueuedEvent{kiv::KivAnalyticsEndpoint::trackAnalytics, body, kiv::TimePoint{}});
  const std::string stored = kiv::KivBFFAnalytics::encodeQueue(queue);
  const std::string session = configuration().sessionId;
  const auto bytes = [](const std::string& text) {
    return std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  };

  for (auto _ : state) {
    state.PauseTiming();
    keychain->save(probe->storageNamespace(), kiv::KivBFFAnalytics::queueKey, bytes(stored), true);
    keychain->save(probe->storageNamespace(), kiv::KivBFFAnalytics::queueSessionKey, bytes(session), true);
    auto analytics = kiv::KivBFFAnalytics::make(configuration(), keychain);
    state.ResumeTiming();
    std::promise<void> queued;
    analytics->send(body, kiv::KivAnalyticsEndpoint::trackAnalytics,
                    [&queued](std::exception_ptr) { queued.set_value(); });
    queued.get_future().wait();
    state.PauseTiming();
    if (analytics->queuedEvents().size() != queue.size() + 1) std::abort();
    analytics.reset();
    state.ResumeTiming();
  }
  state.counters["stored_bytes"] = static_cast<double>(stored.size());
}
BENCHMARK(BM_EnqueueFailedPost)->Arg(10)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
