// Analytics: how many events a client posts per second to a server on
// loopback (and over how many connections), and what queueing a failed post
// costs as the offline queue grows. The stored form of the queue is one
// array; the store keeps a long value in chunks and rewrites those that
// changed, so an enqueue writes and syncs the array's last chunk, while
// joining the array and digesting its chunks still grow with its length.
//
// Baselines measured in the same run: raw libcurl posting the same body with
// the same headers to the same server, one after another over one reused
// connection and all at once over four (the client's limit), and one raw SQLite
// write of the stored queue's bytes with the store's durability (WAL,
// synchronous=FULL).
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <future>
#include <vector>

#include "kiv/backend.hpp"
#include "no_content_server.hpp"
#include "platform/http/scripted_http_session.hpp"
#include "raw_post.hpp"
#include "scratch_platform.hpp"
#include "telemetry/bff_analytics.hpp"
#include "telemetry/device_info.hpp"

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

// Every benchmark here reports the same counters (zero where one does not
// apply): the CSV that scripts/bench reads has one header for all of them.
struct Counters {
  std::size_t connections = 0;
  std::size_t queued = 0;
  std::size_t storedBytes = 0;
};

void report(benchmark::State& state, Counters counters) {
  state.counters["connections"] = static_cast<double>(counters.connections);
  state.counters["queued"] = static_cast<double>(counters.queued);
  state.counters["stored_bytes"] = static_cast<double>(counters.storedBytes);
}

const kiv::KivBFFAnalytics::TextParams kSampleParams{{"step", "capture"},
                                                     kiv::resultParameter(kiv::KivAnalyticsResult::success)};

// The body a track of kSampleParams posts.
kiv::Json sampleBody() {
  const auto c = configuration();
  return kiv::envelope::trackBody({.stage = c.stage,
                                   .sessionId = c.sessionId,
                                   .clientId = c.clientId,
                                   .mobileToken = c.mobileToken,
                                   .personId = c.personId,
                                   .sdk = c.sdk},
                                  {.deviceData = &kiv::KivDeviceInfo::deviceData}, sdkResult(), kSampleParams,
                                  std::nullopt);
}

// The header lines of a track post.
std::vector<std::string> trackHeaders() {
  return {"Content-Type: application/json", "Cache-Control: no-cache, no-store, must-revalidate", "Pragma: no-cache",
          "Expires: 0", "Authorization: " + configuration().mobileToken};
}

// Batches of `range(0)` concurrent track calls, each batch awaited.
void BM_TrackThroughput(benchmark::State& state) {
  kiv::bench::ScratchPlatform scratch;
  kiv::bench::NoContentServer server;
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
  report(state, {.connections = server.connectionsUsed(), .queued = analytics->queuedEvents().size()});
  kiv::resetBackendRootURL(kiv::KivEnvironment::dev);
}
BENCHMARK(BM_TrackThroughput)->Arg(1)->Arg(64)->Unit(benchmark::kMillisecond)->UseRealTime();

// One failed track queued on top of a stored queue of `range(0)` events,
// until the store holds it: the transport fails at once, so the time is the
// enqueue (encode the queue, seal it, write it with fsync).
void BM_EnqueueFailedPost(benchmark::State& state) {
  kiv::bench::ScratchPlatform scratch(std::make_shared<kiv::ScriptedHttpSessionFactory>([](const kiv::HttpRequest&) {
    return kiv::DataTaskResult{.error = kiv::HttpError(kiv::HttpErrorCode::cannotConnectToHost)};
  }));
  const auto keychain = kiv::KivKeyChainManager::shared();
  const auto probe = kiv::KivBFFAnalytics::make(configuration(), keychain);
  const std::vector<kiv::QueuedEvent> queue(
      static_cast<std::size_t>(state.range(0)),
      kiv::QueuedEvent{kiv::KivAnalyticsEndpoint::trackAnalytics, sampleBody(), kiv::TimePoint{}});
  const std::string stored = kiv::queue_format::encodeQueue(queue);
  const std::string session = configuration().sessionId;
  const auto bytes = [](const std::string& text) {
    return std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  };

  for (auto _ : state) {
    state.PauseTiming();
    keychain->save(probe->storageNamespace(), kiv::queue_format::queueKey, bytes(stored), true);
    keychain->save(probe->storageNamespace(), kiv::queue_format::queueSessionKey, bytes(session), true);
    auto analytics = kiv::KivBFFAnalytics::make(configuration(), keychain);
    state.ResumeTiming();
    analytics->track(sdkResult(), kSampleParams).wait();
    state.PauseTiming();
    if (analytics->queuedEvents().size() != queue.size() + 1) std::abort();
    analytics.reset();
    state.ResumeTiming();
  }
  report(state, {.storedBytes = stored.size()});
}
BENCHMARK(BM_EnqueueFailedPost)->Arg(10)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The baseline of BM_TrackThroughput: `range(0)` posts of an event body per
// iteration, one after another over one kept-alive connection, with the
// headers a track post carries.
void BM_BaselineRawCurlLoop(benchmark::State& state) {
  kiv::bench::ScratchPlatform scratch;
  kiv::bench::NoContentServer server;
  kiv::bench::RawPost post(server.url("/bff/analytics/track"), trackHeaders(), kiv::json::dumpCompact(sampleBody()));
  const auto batch = state.range(0);
  for (auto _ : state) {
    for (std::int64_t i = 0; i < batch; ++i) {
      if (post.perform() != 204) std::abort();
    }
  }
  state.SetItemsProcessed(state.iterations() * batch);
  report(state, {.connections = server.connectionsUsed()});
}
BENCHMARK(BM_BaselineRawCurlLoop)->Arg(64)->Unit(benchmark::kMillisecond)->UseRealTime();

// The fair limit of BM_TrackThroughput: the same `range(0)` posts at once on
// one curl multi handle over as many connections as the client uses (four),
// with the same body and headers; no SDK code at all.
void BM_BaselineRawCurlMulti(benchmark::State& state) {
  kiv::bench::ScratchPlatform scratch;
  kiv::bench::NoContentServer server;
  const auto batch = static_cast<std::size_t>(state.range(0));
  kiv::bench::RawMultiPost posts(server.url("/bff/analytics/track"), trackHeaders(),
                                 kiv::json::dumpCompact(sampleBody()), batch, 4);
  for (auto _ : state) {
    if (posts.perform() != batch) std::abort();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * batch));
  report(state, {.connections = server.connectionsUsed()});
}
BENCHMARK(BM_BaselineRawCurlMulti)->Arg(64)->Unit(benchmark::kMillisecond)->UseRealTime();

// The baseline of BM_EnqueueFailedPost: one write of as many bytes as the
// stored queue holds after the enqueue, into a table like the store's, with
// the store's durability.
void BM_BaselineSqliteWrite(benchmark::State& state) {
  kiv::bench::ScratchPlatform scratch;
  std::string pattern = (std::filesystem::temp_directory_path() / "kivfll-bench-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) std::abort();
  const std::filesystem::path directory = pattern;
  sqlite3* db = nullptr;
  if (sqlite3_open((directory / "raw.sqlite").c_str(), &db) != SQLITE_OK) std::abort();
  sqlite3_exec(db,
               "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;"
               "CREATE TABLE items (service BLOB NOT NULL, account BLOB NOT NULL, sealed BLOB NOT NULL,"
               " PRIMARY KEY (service, account)) WITHOUT ROWID;",
               nullptr, nullptr, nullptr);
  const std::vector<kiv::QueuedEvent> queue(
      static_cast<std::size_t>(state.range(0)) + 1,
      kiv::QueuedEvent{kiv::KivAnalyticsEndpoint::trackAnalytics, sampleBody(), kiv::TimePoint{}});
  const std::string stored = kiv::queue_format::encodeQueue(queue);
  sqlite3_stmt* upsert = nullptr;
  sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO items VALUES ('service', 'queue', ?1)", -1, &upsert, nullptr);
  for (auto _ : state) {
    sqlite3_bind_blob64(upsert, 1, stored.data(), stored.size(), SQLITE_STATIC);
    if (sqlite3_step(upsert) != SQLITE_DONE) std::abort();
    sqlite3_reset(upsert);
  }
  sqlite3_finalize(upsert);
  sqlite3_close(db);
  std::filesystem::remove_all(directory);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(stored.size()));
  report(state, {.storedBytes = stored.size()});
}
BENCHMARK(BM_BaselineSqliteWrite)->Arg(10)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
