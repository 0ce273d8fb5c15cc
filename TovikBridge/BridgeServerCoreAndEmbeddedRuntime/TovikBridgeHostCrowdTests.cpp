// A crowd at a real host: more clients at once than every limit of the host holds (connection
// places, body reads, running requests, refusals), the server over the embedded service graph on
// a simulated desktop, with peers the allow-list refuses among the allowed ones and thread starts
// and allocations refused on the way. Each crowd runs in a child process of the test's own, since
// its refusals reach every thread.

#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/Core/Bytes.hpp"
#include "Platform/Core/Concurrency/BlockingPause.hpp"
#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Concurrency/Task.hpp"
#include "Platform/Core/Concurrency/ThreadStartFailure.hpp"
#include "Platform/Core/Files/PollDescriptor.hpp"
#include "Platform/Core/Json/Coding.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/ProcessRoutingBackend.hpp"
#include "Platform/Linux/CodeSigningBackend.hpp"
#include "Platform/Linux/ProcessBackend.hpp"
#include "Platform/Sim/Desktop.hpp"
#include "Platform/Sim/Scene.hpp"
#include "Platform/Testing/SceneFiles.hpp"
#include "Platform/Testing/AllocationFailureTesting.hpp"
#include "Platform/Testing/DeathTestVerdict.hpp"
#include "Platform/Testing/LogCapture.hpp"
#include "Platform/Testing/TempDir.hpp"
#include "TovikAutomationKit/AutomationVocabulary/WindowTarget.hpp"
#include "TovikBridge/BridgeClientConnection/TovikBridgeClient.hpp"
#include "TovikBridge/BridgeRequestAndResponseEnvelope/TovikBridgeResponse.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServedHostClientTesting.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikEmbeddedBridgeServicesTesting.hpp"
#include "TovikBridge/BridgeSocketIO/TovikBridgeSocketIO.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/CodeSignatureTrustTesting.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/HostListenerTesting.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeHost.hpp"

namespace tovik::bridge {
namespace {

using platform::testing::AllocationRefusal;
using platform::detail::ScopedThreadStartFailure;
using namespace std::chrono_literals;

constexpr const char* kCrowdSoundRequest = R"({"listApplications":{}})";

// What a client read: the host's answer, coded, or why there was none.
struct CrowdAnswer {
    enum class Kind { served, error, nothing, failedRead, notAnAnswer };
    Kind kind;
    std::string text;
};

CrowdAnswer classifiedAnswer(const std::string& read) {
    if (read.empty()) return {CrowdAnswer::Kind::nothing, read};
    if (read.starts_with("the read failed")) return {CrowdAnswer::Kind::failedRead, read};
    try {
        const auto response =
            platform::json::decode<TovikBridgeResponse>(read, platform::json::CoderOptions::bridge());
        if (const auto* error = response.as<TovikBridgeResponse::Error>())
            return {CrowdAnswer::Kind::error, std::string(platform::rawValue(error->value.errorCode())) + ": " +
                                                  error->value.message()};
        return {CrowdAnswer::Kind::served, read};
    } catch (...) {
        return {CrowdAnswer::Kind::notAnAnswer, read};
    }
}

// Whether the host has written to `fd` or let it go: a client there has what it will read.
bool crowdClientAnswered(std::int32_t fd) {
    const auto outcome = platform::fs::pollDescriptor(fd, POLLIN, 0);
    return outcome.ready > 0;
}

// A real host over the embedded services on a simulated desktop, serving every peer of this
// process's user; the peer, this process, is judged once, and each vetting's admission is the
// test's to script.
class CrowdHost {
public:
    // Serving `operations`, on a desktop showing `scene` when given.
    explicit CrowdHost(TovikBridgeHostAuthentication::Admissible admissible,
                       std::set<TovikBridgeOperation> operations = {TovikBridgeOperation::listApplications},
                       const std::optional<platform::sim::Scene>& scene = std::nullopt) {
        if (scene) applications = scene->apply(desktop_);
        auto backends = desktop_.backends();
        backends.process = std::make_shared<platform::process::RoutingBackend>(
            backends.process, std::make_shared<platform::linux_::ProcessBackend>());
        backends.codeSigning =
            std::make_shared<platform::linux_::CodeSigningBackend>(std::vector<platform::Bytes>{});
        installed_.emplace(std::move(backends));
        auto parameters = fakes::embeddedServicesParameters(directory_);
        parameters.allowedOperations = std::move(operations);
        testing::probeTheDesktopInPlace(parameters);
        const TovikBridgeServer::Parameters builtIn;
        parameters.processPresenceProvider = builtIn.processPresenceProvider;
        // The receipt archive lies in the test's own directory.
        host = std::make_shared<TovikBridgeHost>(path, fakes::makeServer(std::move(parameters)), 1 << 20,
                                                 std::set<std::string>{}, 30, 0, 32, directory_.path());
        testing::SocketPair pair;
        const TovikBridgeLivePeerIdentity live = TovikBridgeHostAuthentication::liveIdentityOfPeer(pair.first.get());
        const auto peer = TovikBridgeHostAuthentication::live().coldPeer(live, {});
        TovikBridgeHostTesting::setAuthentication(
            *host, TovikBridgeHostAuthenticationTesting::make(
                       [live](std::int32_t) { return live; },
                       [peer](const TovikBridgeLivePeerIdentity&, const std::set<std::string>&) { return peer; },
                       std::move(admissible)));
    }
    ~CrowdHost() {
        if (host) host->stop();
    }

    // Whether every limit's count and both trackers are back to zero.
    bool givenBack() const {
        const auto shared = TovikBridgeHostTesting::clientContext(*host);
        return shared.connectionTracker->count() == 0 && shared.acceptedConnectionLimiter->active() == 0 &&
               shared.bodyReadLimiter->active() == 0 && shared.admissionRefusalLimiter->active() == 0 &&
               shared.requestTracker->pendingRequestCount() == 0;
    }
    std::string counts() const {
        const auto shared = TovikBridgeHostTesting::clientContext(*host);
        return std::to_string(shared.connectionTracker->count()) + " connection(s), " +
               std::to_string(shared.acceptedConnectionLimiter->active()) + " place(s), " +
               std::to_string(shared.bodyReadLimiter->active()) + " read permit(s), " +
               std::to_string(shared.admissionRefusalLimiter->active()) + " refusal permit(s), " +
               std::to_string(shared.requestTracker->pendingRequestCount()) + " running request(s)";
    }

    // What the host kept once a crowd has gone, polled until it is given back: counts left above
    // zero, and descriptors beyond the `descriptorsBefore` the process held before the crowd.
    std::string keptAfterTheCrowd(std::int64_t descriptorsBefore) const {
        std::string kept;
        if (!testing::eventually([&] { return givenBack(); })) kept += "after the crowd the host kept " + counts() + "\n";
        if (!testing::eventually([&] { return testing::openDescriptorsOfThisProcess() == descriptorsBefore; }))
            kept += "the process holds " + std::to_string(testing::openDescriptorsOfThisProcess()) + " descriptors, not " +
                    std::to_string(descriptorsBefore) + "\n";
        return kept;
    }

    // What a sound request reads. A host that answers before it reads (busy) may have let the
    // connection go before the request went out: the answer is still there to read.
    std::string soundRoundTrip() const {
        const auto fd = testing::connectTo(path);
        try {
            TovikBridgeSocketIO::writeAll(fd.get(), platform::bytesOf(kCrowdSoundRequest), testing::guard());
        } catch (const platform::PosixError& error) {
            if (error.errorNumber() != EPIPE && error.errorNumber() != ECONNRESET) throw;
        }
        ::shutdown(fd.get(), SHUT_WR);
        return testing::readUpToACleanEnd(fd.get());
    }

private:
    platform::sim::Desktop desktop_;
    std::optional<platform::ScopedBackends> installed_;
    platform::testing::TempDir directory_;

public:
    const std::string path = directory_.path("bridge.sock");
    std::shared_ptr<TovikBridgeHost> host;
    std::vector<std::int32_t> applications;
};

// Holds the main domain, where the server handles every request and encodes every refusal, from
// construction until `release`: the requests admitted meanwhile stay running, and those beyond
// the host's count wait for a refusal.
class HeldMainDomain {
public:
    HeldMainDomain()
        : holding_(platform::Task<void>::detached([released = released_, held = held_] {
              platform::MainActor::run([&] {
                  held->store(true);
                  while (!released->load()) platform::blockingPause(1ms);
              });
          })) {
        while (!held_->load()) platform::blockingPause(1ms);
    }
    HeldMainDomain(const HeldMainDomain&) = delete;
    HeldMainDomain& operator=(const HeldMainDomain&) = delete;
    ~HeldMainDomain() { release(); }

    void release() {
        released_->store(true);
        holding_.value();
    }

private:
    const std::shared_ptr<std::atomic<bool>> released_ = std::make_shared<std::atomic<bool>>(false);
    const std::shared_ptr<std::atomic<bool>> held_ = std::make_shared<std::atomic<bool>>(false);
    platform::Task<void> holding_;
};

// One client that sent its whole request, with each allocation of its way refused in turn from
// its vetting on (the first, then the second, until a run meets none): whatever the refusal cuts
// short, it reads an answer or a clean end, never a reset, and every count is back to zero. A
// refusal before its request was read whole left that request unread at the close.
TEST(TovikBridgeHostCrowdTest, EachAllocationOfAClientsWayRefusedEndsItsConnectionWithoutAReset) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto sweep = [] {
        std::string complaints;
        std::atomic<std::int64_t> armAt{0};
        CrowdHost fixture([&armAt](std::int32_t, const std::set<std::string>&, const TovikBridgeOperationReceiptAuthority*) {
            if (const std::int64_t ordinal = armAt.exchange(0))
                AllocationRefusal::arm(AllocationRefusal::thisThread(), ordinal);
            return true;
        });
        fixture.host->startChecked();
        std::int64_t refused = 0;
        for (std::int64_t ordinal = 1; ordinal <= 400 && complaints.empty(); ++ordinal) {
            const std::string at = "allocation " + std::to_string(ordinal) + ": ";
            const std::int64_t refusedBefore = AllocationRefusal::refusedCount();
            armAt = ordinal;
            const auto answer = classifiedAnswer(fixture.soundRoundTrip());
            if (answer.kind == CrowdAnswer::Kind::failedRead || answer.kind == CrowdAnswer::Kind::notAnAnswer)
                complaints += at + "read " + answer.text + "\n";
            if (!testing::eventually([&] { return fixture.givenBack(); }))
                complaints += at + "kept " + fixture.counts() + "\n";
            armAt = 0;
            (void)AllocationRefusal::lift();
            if (AllocationRefusal::refusedCount() == refusedBefore) break;
            ++refused;
        }
        const std::string sound = fixture.soundRoundTrip();
        if (classifiedAnswer(sound).kind != CrowdAnswer::Kind::served)
            complaints += "then a sound request was answered " + sound + "\n";
        platform::testing::endSweepWithVerdict(complaints, refused, "every refused way ended without a reset");
    };
    EXPECT_EXIT(sweep(), ::testing::ExitedWithCode(0), "every refused way ended without a reset");
}

// 144 clients at a host of 40 connection places, 32 body reads, 32 running requests and 4
// refusals, in two waves. One vetting in four finds a peer the allow-list refuses, one in five has
// an allocation of its way refused (a different one each time), and one thread start in
// `failEvery` of the whole process fails, for want of a thread in one crowd and of memory in the
// other. The main domain is held throughout. The first 96 hold their requests open, one in seven
// a body that does not decode, until the places have filled and the readers wait for permits;
// then they end them, and 48 whole sound requests more take the places given back until the
// running requests fill the tracker and the refusals theirs. Once the domain is let go: every client read a whole
// answer or a clean end, never a reset and never silence; every count is back to zero, the
// process holds the descriptors it held before, a sound request is served at once, a stop ends
// `stopped` and a start serves; and the refused peers cost a line a while, not one each.
TEST(TovikBridgeHostCrowdTest, MoreClientsThanEveryLimitHoldsWithRefusalsLeaveTheHostServingAndAnsweringAll) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto crowd = [](std::int64_t failEvery, ScopedThreadStartFailure::Failure failure) {
        std::string complaints;
        std::map<std::string, int> tally;
        std::vector<std::string> logged;
        {
            const platform::testing::LogCapture logs;
            std::atomic<bool> crowding{false};
            std::atomic<std::int64_t> vetted{0};
            CrowdHost fixture([&crowding, &vetted](std::int32_t, const std::set<std::string>&,
                                                     const TovikBridgeOperationReceiptAuthority*) {
                if (!crowding) return true;
                const std::int64_t which = vetted.fetch_add(1);
                if (which % 4 == 3) return false;
                if (which % 5 == 1) AllocationRefusal::arm(AllocationRefusal::thisThread(), 1 + (which * 7) % 61);
                return true;
            });
            fixture.host->startChecked();
            const auto shared = TovikBridgeHostTesting::clientContext(*fixture.host);
            const std::string soundFirst = fixture.soundRoundTrip();
            if (classifiedAnswer(soundFirst).kind != CrowdAnswer::Kind::served)
                complaints += "before the crowd, a sound request was answered " + soundFirst + "\n";
            const std::int64_t descriptorsBefore = testing::openDescriptorsOfThisProcess();

            std::vector<platform::fs::UniqueFd> clients;
            {
                std::optional<HeldMainDomain> main;
                main.emplace();
                crowding = true;
                const ScopedThreadStartFailure starts(
                    [failEvery](std::int64_t attempt) { return attempt % failEvery == failEvery - 1; },
                    failure, ScopedThreadStartFailure::Reach::everyThread);
                // `count` clients more, each having written `body(client)`.
                const auto arrive = [&](int count, const auto& body) {
                    for (int client = 0; client < count; ++client) {
                        clients.push_back(testing::connectTo(fixture.path));
                        try {
                            TovikBridgeSocketIO::writeAll(clients.back().get(), platform::bytesOf(body(client)),
                                                          testing::guard());
                        } catch (const platform::PosixError&) {
                            // Let go before the request went out: what it reads says how.
                        }
                    }
                };
                // Every client is answered, or `held` counts it.
                const auto settled = [&](std::int64_t held) {
                    std::int64_t answered = 0;
                    for (const auto& fd : clients) answered += crowdClientAnswered(fd.get()) ? 1 : 0;
                    return answered + held >= static_cast<std::int64_t>(clients.size());
                };
                arrive(96, [](int client) { return client % 7 == 6 ? "not a request" : kCrowdSoundRequest; });
                // At the door: every client is answered or holds a place.
                (void)testing::eventually([&] { return settled(shared.acceptedConnectionLimiter->active()); });
                for (const auto& fd : clients) ::shutdown(fd.get(), SHUT_WR);
                // A second wave of whole sound requests takes the places the first gives back, until
                // the running requests fill the tracker and the refusals theirs, or every client not
                // answered is running or being refused.
                arrive(48, [](int) { return kCrowdSoundRequest; });
                for (const auto& fd : clients) ::shutdown(fd.get(), SHUT_WR);
                const auto running = [&] { return shared.requestTracker->pendingRequestCount(); };
                const auto refusing = [&] { return shared.admissionRefusalLimiter->active(); };
                const auto full = [&] {
                    return running() == 32 && refusing() == shared.admissionRefusalLimiter->maximumCount();
                };
                // How far the refusals let the crowd in is theirs to say; the places always fill.
                (void)testing::eventually([&] { return full() || settled(running() + refusing()); });
                if (shared.acceptedConnectionLimiter->peak() != shared.acceptedConnectionLimiter->maximumCount())
                    complaints += "the places never filled: peak " +
                                  std::to_string(shared.acceptedConnectionLimiter->peak()) + "\n";
                main->release();
                for (std::size_t client = 0; client < clients.size(); ++client) {
                    const auto answer = classifiedAnswer(testing::readUpToACleanEnd(clients[client].get()));
                    switch (answer.kind) {
                    case CrowdAnswer::Kind::served: ++tally["served"]; break;
                    case CrowdAnswer::Kind::error: ++tally[answer.text]; break;
                    case CrowdAnswer::Kind::nothing: ++tally["a clean end unanswered"]; break;
                    case CrowdAnswer::Kind::failedRead:
                    case CrowdAnswer::Kind::notAnAnswer:
                        complaints += "client " + std::to_string(client) + " read " + answer.text + "\n";
                        break;
                    }
                }
                clients.clear();
                crowding = false;
                (void)AllocationRefusal::lift();
            }
            complaints += fixture.keptAfterTheCrowd(descriptorsBefore);
            const std::string sound = fixture.soundRoundTrip();
            if (classifiedAnswer(sound).kind != CrowdAnswer::Kind::served)
                complaints += "after the crowd, a sound request was answered " + sound + "\n";
            if (!fixture.host->stop().is<TovikBridgeHostStopOutcome::Stopped>())
                complaints += "the stop did not end stopped\n";
            fixture.host->startChecked();
            const std::string started = fixture.soundRoundTrip();
            if (classifiedAnswer(started).kind != CrowdAnswer::Kind::served)
                complaints += "the start did not serve: " + started + "\n";
            if (tally["served"] == 0) complaints += "no client of the crowd was served\n";
            logged = logs.messages();
            // The refused peers are said once, then counted.
            std::map<std::string, int> lines;
            for (const auto& message : logs.messages()) ++lines[message.substr(0, 40)];
            for (const auto& [line, count] : lines)
                if (line.starts_with("bridge client rejected") && count > 2)
                    complaints += "said " + std::to_string(count) + " times: " + line + "\n";
        }
        std::string seen;
        for (const auto& [what, count] : tally) seen += std::to_string(count) + " " + what + "; ";
        if (!complaints.empty()) complaints += "the crowd read: " + seen + "\n";
        if (!complaints.empty())
            for (const auto& line : logged) complaints += "the host said: " + line + "\n";
        platform::testing::endWithVerdict(complaints, "the crowd was answered and the host serves\n");
    };
    const struct {
        std::int64_t failEvery;
        ScopedThreadStartFailure::Failure failure;
    } rows[] = {{7, ScopedThreadStartFailure::Failure::noThread}, {13, ScopedThreadStartFailure::Failure::noMemory}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.failEvery);
        EXPECT_EXIT(crowd(row.failEvery, row.failure), ::testing::ExitedWithCode(0),
                    "the crowd was answered and the host serves");
    }
}

constexpr const char* kCrowdWindowTeam = "TEAMTRUST1";

// Shakes hands as the desktop client; a client that has a session asks for its successor.
void shakeCrowdHands(TovikBridgeClient& client) {
    (void)client.handshake(TovikBridgeClientIdentity{"app.tovik.cli", kCrowdWindowTeam, ::getpid(), std::nullopt},
                           std::nullopt, TovikBridgeConstants::protocolVersion, 30);
}

// A client of the crowd host that completed the attested handshake.
std::unique_ptr<TovikBridgeClient> crowdWindowClient(const std::string& path) {
    auto client = testing::clientOfHostInThisProcess(path, kCrowdWindowTeam);
    shakeCrowdHands(*client);
    return client;
}

// Four clients at once move and resize the one window of Notes, twelve times each, while one
// vetting in three has an allocation of its way refused and one thread start in nine of the whole
// process fails. Whatever each mutation was answered, no lane, window claim or session
// reservation is kept: once the crowd has gone every count is back to zero, the process holds the
// descriptors it held before, and a client's next move, once it has shaken hands again, is served,
// not answered busy.
TEST(TovikBridgeHostCrowdTest, ACrowdOfMutationsOfOneWindowWithRefusalsKeepsNoLaneAndNoClaim) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto crowd = [] {
        std::string complaints;
        std::atomic<bool> crowding{false};
        std::atomic<std::int64_t> vetted{0};
        auto scene = platform::sim::Scene::load(platform::testing::demoSceneFile());
        CrowdHost fixture(
            [&crowding, &vetted](std::int32_t, const std::set<std::string>&, const TovikBridgeOperationReceiptAuthority*) {
                if (!crowding) return true;
                const std::int64_t which = vetted.fetch_add(1);
                if (which % 3 == 1) AllocationRefusal::arm(AllocationRefusal::thisThread(), 1 + (which * 11) % 97);
                return true;
            },
            {TovikBridgeOperation::findApplication, TovikBridgeOperation::listWindows, TovikBridgeOperation::moveWindow,
             TovikBridgeOperation::resizeWindow},
            scene);
        fixture.host->startChecked();
        const auto notes = automation::WindowTarget::application("PID:" + std::to_string(fixture.applications.at(0)));
        // As many clients as one peer may hold sessions at once.
        constexpr int kClients = 4;
        std::vector<std::unique_ptr<TovikBridgeClient>> clients;
        for (int client = 0; client < kClients; ++client) clients.push_back(crowdWindowClient(fixture.path));
        try {
            clients.front()->moveWindow(notes, platform::Point{10, 10});
        } catch (...) {
            complaints += "before the crowd a move failed: " + platform::localizedDescriptionOf(std::current_exception()) +
                          "\n";
        }
        const std::int64_t descriptorsBefore = testing::openDescriptorsOfThisProcess();
        std::map<std::string, int> tally;
        std::mutex tallied;
        {
            crowding = true;
            const ScopedThreadStartFailure starts([](std::int64_t attempt) { return attempt % 9 == 4; },
                                                  ScopedThreadStartFailure::Failure::noThread,
                                                  ScopedThreadStartFailure::Reach::everyThread);
            std::vector<std::thread> movers;
            for (int client = 0; client < kClients; ++client)
                movers.emplace_back([&, client] {
                    for (int turn = 0; turn < 12; ++turn) {
                        std::string outcome = "served";
                        try {
                            if (turn % 2 == 0)
                                clients[client]->moveWindow(notes, platform::Point{20.0 + client, 20.0 + turn});
                            else
                                clients[client]->resizeWindow(notes, platform::Size{400.0 + client, 300.0 + turn});
                        } catch (...) {
                            try {
                                outcome = platform::localizedDescriptionOf(std::current_exception());
                            } catch (...) {
                                outcome = "a failure not described";
                            }
                            // As the desktop client does after a failure: its session's successor
                            // is asked for, once.
                            try {
                                shakeCrowdHands(*clients[client]);
                            } catch (...) {
                            }
                        }
                        const platform::testing::AllocationRefusal::Pause bookkeeping;
                        const std::lock_guard guard(tallied);
                        ++tally[outcome.substr(0, 90)];
                    }
                });
            for (auto& mover : movers) mover.join();
            crowding = false;
            (void)AllocationRefusal::lift();
        }
        complaints += fixture.keptAfterTheCrowd(descriptorsBefore);
        // A client of the crowd shakes hands again and moves the window.
        try {
            shakeCrowdHands(*clients.front());
            clients.front()->moveWindow(notes, platform::Point{30, 30});
        } catch (...) {
            complaints += "after the crowd the next move failed: " +
                          platform::localizedDescriptionOf(std::current_exception()) + "\n";
        }
        if (!complaints.empty())
            for (const auto& [what, count] : tally) complaints += std::to_string(count) + " " + what + "\n";
        platform::testing::endWithVerdict(complaints, "no lane or claim was kept\n");
    };
    EXPECT_EXIT(crowd(), ::testing::ExitedWithCode(0), "no lane or claim was kept");
}

} // namespace
} // namespace tovik::bridge
