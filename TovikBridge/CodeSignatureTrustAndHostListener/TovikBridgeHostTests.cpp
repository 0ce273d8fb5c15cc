#include <fcntl.h>
#include <poll.h>
#include <csignal>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <new>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/Core/Concurrency/BlockingPause.hpp"
#include "Platform/Core/Concurrency/Cancellation.hpp"
#include "Platform/Core/Concurrency/Latch.hpp"
#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Concurrency/ManualDeadlineClock.hpp"
#include "Platform/Core/Concurrency/OneShot.hpp"
#include "Platform/Core/Concurrency/Task.hpp"
#include "Platform/Core/Concurrency/ThreadStartFailure.hpp"
#include "Platform/Core/Files/DescriptorShortage.hpp"
#include "Platform/Core/Files/FileRequirements.hpp"
#include "Platform/Core/Files/PollDescriptor.hpp"
#include "Platform/Core/Json/Coding.hpp"
#include "Platform/Core/ScopeExit.hpp"
#include "Platform/Linux/CodeManifest.hpp"
#include "Platform/Testing/AllocationFailureTesting.hpp"
#include "Platform/Testing/DeathTestVerdict.hpp"
#include "Platform/Testing/DescriptorExhaustion.hpp"
#include "Platform/Testing/FolderListing.hpp"
#include "Platform/Testing/ForkedChild.hpp"
#include "Platform/Testing/ListeningSocket.hpp"
#include "Platform/Testing/LogCapture.hpp"
#include "Platform/Testing/ScopedEnv.hpp"
#include "Platform/Testing/TempDir.hpp"
#include "Platform/Testing/TestProgram.hpp"
#include "Platform/Testing/TestSigner.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DesktopOperationDeadline.hpp"
#include "TovikBridge/AttestedOperationReceipts/ReceiptAuthorityTestSupport.hpp"
#include "TovikBridge/AttestedOperationReceipts/TovikBridgeNegotiatedSessionCapabilities.hpp"
#include "TovikBridge/BridgeRequestAndResponseEnvelope/TovikBridgeAttestedOperationRequest.hpp"
#include "TovikBridge/BridgeRequestAndResponseEnvelope/TovikBridgeResponse.hpp"
#include "TovikBridge/BridgeSocketIO/PeerProcessTesting.hpp"
#include "TovikBridge/BridgeSocketIO/TovikBridgeSocketIO.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeOperationReceiptCoding.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/CodeSignatureTrustTesting.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/HostListenerTesting.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeAcceptLoop.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeHost.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeTurnedAwayLog.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeHostError.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeHostSocketTesting.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeHostWorkerPool.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeRequestContext.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeRequestDeadline.hpp"

namespace tovik::bridge {
namespace {

using namespace std::chrono_literals;
using testing::connectTo;
using testing::eventually;
using testing::guard;
using platform::Bytes;
using platform::bytesOf;
using platform::stringOf;

// A dispatcher whose handler the test scripts. Bodies "listApplications" decode, and so do
// "attested <session id>" (an attested operation naming that session); anything else fails to
// decode. Its default handler tells what it saw of its peer and of the task-local values.
class FakeServer : public TovikBridgeServing {
public:
    using Handle = std::function<Bytes(const TovikBridgeRequest&, const TovikBridgePeer&)>;

    explicit FakeServer(Handle handle = {}) : handle_(std::move(handle)) {}

    TovikBridgeRequest decodeRequest(const Bytes& data) override {
        EXPECT_FALSE(platform::MainActor::isCurrent());
        ++decoded;
        const std::string body = stringOf(data);
        if (onDecode) onDecode(body);
        if (body == "listApplications") return TovikBridgeRequest::listApplications();
        if (body.starts_with("attested ")) {
            if (const auto session = platform::UUID::make(body.substr(9))) return attested(*session);
        }
        throw platform::PosixError(EINVAL, "decode");
    }
    Bytes encodeDecodingFailure(std::exception_ptr) override {
        if (onEncodeDecodingFailure) onEncodeDecodingFailure();
        return bytesOf("decoding failed");
    }
    Bytes encodeAdmissionRefusal(const TovikBridgeRequest&, const TovikBridgePeer&) override {
        if (onRefuse) onRefuse();
        return bytesOf(TovikBridgeRequestContext::operationReceiptAuthority().get() ? "refused with authority"
                                                                                     : "refused");
    }
    Bytes handleDecoded(const TovikBridgeRequest& request, const TovikBridgePeer& peer) override {
        ++handled;
        if (handle_) return handle_(request, peer);
        // What the handler can see of its connection.
        const auto probe = TovikBridgeRequestContext::clientConnectionProbe().get();
        const auto authority = TovikBridgeRequestContext::operationReceiptAuthority().get();
        return bytesOf(std::string("handled main=") + (platform::MainActor::isCurrent() ? "1" : "0") +
                       " probe=" + (probe && probe() ? "1" : "0") + " authority=" + (authority ? "1" : "0") +
                       " pid=" + std::to_string(peer.processIdentifier) +
                       " team=" + peer.teamIdentifier.value_or(""));
    }
    SupportedVersions supportedVersions() const override {
        if (onVersions) onVersions();
        return versions;
    }
    std::int64_t operationReceiptSessionCapacity() const override { return 8; }
    bool supportsBrowserHandoffMaintenance() const override {
        if (onHandoffQuery) onHandoffQuery();
        return handoffMaintenance;
    }
    void maintainBrowserHandoffGrants() override {
        EXPECT_TRUE(platform::MainActor::isCurrent());
        if (++maintenancePasses == 1) firstMaintenancePass.countDown();
    }
    bool maintainBrowserHandoffGrantsForShutdown() override {
        EXPECT_TRUE(platform::MainActor::isCurrent());
        const int pass = ++shutdownPasses;
        if (pass <= 2) shutdownPass[pass - 1].countDown();
        return false;
    }
    void prepareScreenCaptureKitOwnershipForServing() override {
        ++preparations;
        if (prepare) prepare();
    }

    static TovikBridgeRequest attested(const platform::UUID& session) {
        const TovikBridgeOperationSessionSequence sequence(1);
        return TovikBridgeRequest::attestedOperation(TovikBridgeAttestedOperationRequest{
            TovikBridgeOperationReceiptCoding::deterministicRequestID(session, sequence), session, sequence,
            platform::UUID::random(), platform::UUID::random(), TovikBridgeOperationProcessIdentity{1, 1, "00"},
            TovikBridgeRequest::listApplications()});
    }

    std::atomic<int> decoded{0};
    std::atomic<int> handled{0};
    std::atomic<int> preparations{0};
    SupportedVersions versions{{1, 0}, {1, 28}};
    bool handoffMaintenance = false;
    std::atomic<int> maintenancePasses{0};
    std::atomic<int> shutdownPasses{0};
    platform::Latch firstMaintenancePass{1};
    platform::Latch shutdownPass[2]{platform::Latch(1), platform::Latch(1)};
    std::function<void()> prepare;
    // Asked for while a start makes what it listens with.
    std::function<void()> onVersions;
    std::function<void(const std::string&)> onDecode;
    // Asked right before the decoding failure's answer is encoded.
    std::function<void()> onEncodeDecodingFailure;
    std::function<void()> onRefuse;
    // Asked on the thread of whoever asks whether the server keeps hand-off grants: a stop asks it
    // on its own task once it has disconnected every connection.
    std::function<void()> onHandoffQuery;

private:
    Handle handle_;
};

void send(std::int32_t fd, const std::string& body) {
    TovikBridgeSocketIO::writeAll(fd, bytesOf(body), guard());
    ::shutdown(fd, SHUT_WR);
}

// Writes `body` unless the host has let the connection go first: one that answers without
// reading (busy, unauthorised) may have closed before the bytes go out, its answer still there
// to read.
void writeUnlessLetGo(std::int32_t fd, const std::string& body) {
    try {
        TovikBridgeSocketIO::writeAll(fd, bytesOf(body), guard());
    } catch (const platform::PosixError& error) {
        if (error.errorNumber() != EPIPE && error.errorNumber() != ECONNRESET) throw;
    }
}

void sendUnlessLetGo(std::int32_t fd, const std::string& body) {
    writeUnlessLetGo(fd, body);
    ::shutdown(fd, SHUT_WR);
}

// A host that answers before it has read the whole request resets the connection behind its answer.
std::string receive(std::int32_t fd) {
    return stringOf(TovikBridgeSocketIO::readAllBeforeReset(fd, 1 << 20, guard()));
}

std::string roundTrip(const std::string& path, const std::string& body) {
    const auto fd = connectTo(path);
    send(fd.get(), body);
    return receive(fd.get());
}

TovikBridgeErrorEnvelope errorOf(const std::string& response) {
    const auto decoded = platform::json::decode<TovikBridgeResponse>(response, platform::json::CoderOptions::bridge());
    const auto* error = decoded.as<TovikBridgeResponse::Error>();
    if (error == nullptr) throw std::runtime_error("not an error response: " + response);
    return error->value;
}

struct HostFixture {
    const platform::ScopedBackends installed{testing::peerBackends({})};
    platform::testing::TempDir dir;
    std::string path = dir.path("bridge.sock");
    std::shared_ptr<FakeServer> server;
    std::shared_ptr<TovikBridgeHost> host;

    explicit HostFixture(FakeServer::Handle handle = {}, std::set<std::string> teams = {})
        : server(std::make_shared<FakeServer>(std::move(handle))),
          host(std::make_shared<TovikBridgeHost>(path, server, 1 << 20, std::move(teams), 30, 0, 32)) {}
    ~HostFixture() {
        if (host) host->stop();
    }

    std::string leaseRecord() const { return testing::contentsOf(path + ".lock"); }
};

// Whether `stop` ends the host `stopped`: once what it left running has ended, a stop finds
// nothing left to release.
bool stopsToTheEnd(TovikBridgeHost& host, const std::function<TovikBridgeHostStopOutcome()>& stop) {
    auto outcome = stop();
    if (outcome.is<TovikBridgeHostStopOutcome::OwnershipRetained>()) {
        host.waitUntilFullyStopped();
        outcome = stop();
    }
    return outcome.is<TovikBridgeHostStopOutcome::Stopped>();
}

// A handler that holds the first request it gets until `mayReturn` is delivered, saying so
// through `running`, and answers every request "done".
struct FirstRequestHeld {
    const std::shared_ptr<platform::OneShot<bool>> mayReturn = platform::OneShot<bool>::make();
    std::atomic<bool> first{true};
    platform::Latch running{1};

    FakeServer::Handle handler() {
        return [this](const TovikBridgeRequest&, const TovikBridgePeer&) {
            if (first.exchange(false)) {
                running.countDown();
                (void)mayReturn->wait();
            }
            return bytesOf("done");
        };
    }
};

TEST(TovikBridgeHostTest, DerivesItsLimitsFromTheConcurrentRequestCount) {
    struct Case {
        std::int64_t requests;
        std::int64_t bodies, refusals, connections;
    };
    for (const Case c : {Case{0, 4, 1, 8}, Case{10, 10, 4, 18}, Case{32, 32, 4, 40}, Case{2, 4, 2, 8}}) {
        const TovikBridgeHost host("/tmp/unused.sock", std::make_shared<FakeServer>(), 1, {}, 1, 0, c.requests);
        EXPECT_EQ(host.bodyReadCapacity(), c.bodies) << c.requests;
        EXPECT_EQ(host.admissionRefusalCapacity(), c.refusals) << c.requests;
        EXPECT_EQ(host.acceptedConnectionCapacity(), c.connections) << c.requests;
        EXPECT_EQ(host.requestDrainTimeoutSec(), 0.01);
    }
}

TEST(TovikBridgeHostTest, ServesARequestOnTheMainDomainWithItsConnectionBoundAndStartsAgainAfterAStop) {
    HostFixture fixture;
    fixture.host->startChecked();
    fixture.host->startChecked();  // serving already: nothing happens
    EXPECT_EQ(fixture.server->preparations, 1);
    EXPECT_FALSE(fixture.host->hasOperationReceiptAuthority());
    const auto identity = testing::identityAt(fixture.path);
    EXPECT_EQ(testing::identityAt(fixture.path + ".lock").inode != 0, true);
    EXPECT_NE(fixture.leaseRecord().find(std::to_string(identity.inode)), std::string::npos);

    EXPECT_EQ(roundTrip(fixture.path, "listApplications"),
              "handled main=1 probe=1 authority=0 pid=" + std::to_string(::getpid()) + " team=");

    EXPECT_TRUE(fixture.host->stop().is<TovikBridgeHostStopOutcome::Stopped>());
    // A clean stop leaves nothing beside where the socket was: no socket, no lease.
    EXPECT_EQ(platform::testing::folderListing(fixture.dir.path()), (std::map<std::string, std::string>{}));

    fixture.host->startChecked();
    EXPECT_EQ(roundTrip(fixture.path, "listApplications").rfind("handled", 0), 0u);
}

// The desktop work a request asks for is bounded by the request's own deadline: the handler
// runs with it bound, counted from the connection's admission with the host's request time.
TEST(TovikBridgeHostTest, TheHandlerRunsUnderTheRequestsDeadline) {
    const auto seen = platform::OneShot<std::optional<platform::Deadline>>::make();
    HostFixture fixture([seen](const TovikBridgeRequest&, const TovikBridgePeer&) {
        seen->deliver(automation::desktopOperationDeadline().get());
        return bytesOf("handled");
    });
    fixture.host->startChecked();
    const auto before = platform::ContinuousClock::now();
    EXPECT_EQ(roundTrip(fixture.path, "listApplications"), "handled");
    const auto after = platform::ContinuousClock::now();
    const std::optional<platform::Deadline> deadline = seen->wait();
    ASSERT_TRUE(deadline);
    ASSERT_TRUE(deadline->instant());
    // The desktop work ends by the answer's deadline, early enough before the request's own that
    // the client still reads the answer.
    const auto reserve = TovikBridgeRequestDeadline::answerReserve(30);
    EXPECT_TRUE(*deadline->instant() >= before + 30s - reserve);
    EXPECT_TRUE(*deadline->instant() <= after + 30s - reserve);
    // Outside a request nothing is bound.
    EXPECT_EQ(automation::desktopOperationDeadline().get(), std::nullopt);
}

TEST(TovikBridgeHostTest, ServesRequestsOneAfterAnotherOnTheWorkerTheFirstOneStarted) {
    HostFixture fixture;
    fixture.host->startChecked();
    const auto& workers = TovikBridgeHostWorkerPool::shared();
    // A connection holds one worker while it is served, and its blocking reads and writes run
    // on that worker: once it is idle again, the next connection needs no other.
    const auto serveOne = [&] {
        return roundTrip(fixture.path, "listApplications").rfind("handled", 0) == 0 &&
               eventually([&] { return workers.idleWorkerCount() >= 1; });
    };
    ASSERT_TRUE(serveOne());
    const auto started = workers.startedWorkerCount();
    constexpr int requests = 8;
    for (int request = 0; request < requests; ++request) EXPECT_TRUE(serveOne());
    EXPECT_EQ(workers.startedWorkerCount(), started);
}

TEST(TovikBridgeHostTest, RefusesAnUnusablePathBeforeTouchingAnything) {
    const platform::ScopedBackends installed{testing::peerBackends({})};
    const auto server = std::make_shared<FakeServer>();
    for (const std::string& path : {std::string(), std::string("a\0b", 3)}) {
        const auto host = std::make_shared<TovikBridgeHost>(path, server, 1, std::set<std::string>{}, 1, 0, 32);
        try {
            host->startChecked();
            ADD_FAILURE() << "started";
        } catch (const TovikBridgeHostError& error) {
            EXPECT_EQ(error, TovikBridgeHostError::systemCallFailed("bind", path, EINVAL));
        }
    }
    EXPECT_EQ(server->preparations, 0);
}

// A start refused for what stands at its path, or that fails once it holds the socket, gives
// back all it made: no lease beside the path, none of the folders it made. The folders it makes
// for a socket in missing ones are the user's alone, and a clean stop leaves only them.
TEST(TovikBridgeHostTest, ARefusedStartLeavesNothingItMadeAndTheFoldersItMakesArePrivate) {
    const platform::ScopedBackends installed{testing::peerBackends({})};
    const platform::testing::TempDir dir;
    std::optional<platform::testing::ListeningSocket> listening;
    const std::string tooLong = dir.path("deep/") + std::string(104 - dir.path("deep/").size(), 's');
    struct Case {
        const char* name;
        std::string path;
        std::function<void()> place;
        std::function<void(FakeServer&)> prepare;
        std::string error;
    };
    const std::vector<Case> cases{
        {"a file of the user at the path", dir.path("file.sock"),
         [&] { std::ofstream(dir.path("file.sock")) << "notes"; }, nullptr,
         "Refusing to replace a non-socket bridge path: " + dir.path("file.sock")},
        {"a folder at the path", dir.path("folder.sock"), [&] { ASSERT_EQ(::mkdir(dir.path("folder.sock").c_str(), 0700), 0); },
         nullptr, "Refusing to replace a non-socket bridge path: " + dir.path("folder.sock")},
        {"a path too long in missing folders", tooLong, nullptr, nullptr, "Bridge socket path is too long: " + tooLong},
        {"a socket another process listens on, with no lease", dir.path("live.sock"),
         [&] { listening.emplace(dir.path("live.sock")); }, nullptr,
         "Bridge socket is already owned by another host: " + dir.path("live.sock")},
        {"a start that fails once it published its socket in missing folders", dir.path("made/er/bridge.sock"), nullptr,
         [](FakeServer& server) { server.onVersions = [] { throw platform::PosixError(ENOSPC, "write", "receipts"); }; },
         "write receipts: ENOSPC (No space left on device)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.place) c.place();
        const auto before = platform::testing::folderListing(dir.path());
        const auto server = std::make_shared<FakeServer>();
        if (c.prepare) c.prepare(*server);
        const auto host = std::make_shared<TovikBridgeHost>(c.path, server, 1 << 20, std::set<std::string>{}, 30, 0, 32);
        try {
            host->startChecked();
            ADD_FAILURE() << "started";
        } catch (...) {
            EXPECT_EQ(platform::localizedDescriptionOf(std::current_exception()), c.error);
        }
        EXPECT_EQ(platform::testing::folderListing(dir.path()), before);
    }
    listening.reset();

    const std::string nested = dir.path("a/b/bridge.sock");
    const auto host =
        std::make_shared<TovikBridgeHost>(nested, std::make_shared<FakeServer>(), 1 << 20, std::set<std::string>{}, 30, 0, 32);
    host->startChecked();
    for (const std::string& folder : {dir.path("a"), dir.path("a/b")}) {
        struct stat st {};
        ASSERT_EQ(::lstat(folder.c_str(), &st), 0) << folder;
        EXPECT_EQ(st.st_mode & 07777U, 0700U) << folder;
    }
    EXPECT_EQ(roundTrip(nested, "listApplications").rfind("handled", 0), 0U);
    EXPECT_TRUE(host->stop().is<TovikBridgeHostStopOutcome::Stopped>());
    EXPECT_TRUE(std::filesystem::is_empty(dir.path("a/b")));
}

// Whoever may write the socket's directory may move the socket's names: such a directory is
// refused before the lease is taken, unless it is sticky.
TEST(TovikBridgeHostTest, AStartRefusesASocketDirectoryOthersMayWriteOrAnotherUserOwns) {
    const platform::ScopedBackends installed{testing::peerBackends({})};
    const platform::testing::TempDir dir;
    const auto server = std::make_shared<FakeServer>();
    struct Case {
        const char* name;
        mode_t mode;
        bool otherOwner;
        bool refused;
    };
    for (const Case c : {Case{"group-writable", 0770, false, true}, Case{"world-writable", 0777, false, true},
                         Case{"another user's", 0755, true, true}, Case{"sticky and world-writable", 01777, false, false},
                         Case{"private", 0700, false, false}}) {
        if (c.otherOwner && ::geteuid() != 0) continue;
        const std::string directory = dir.path(c.name);
        ASSERT_EQ(::mkdir(directory.c_str(), 0700), 0);
        ASSERT_EQ(::chmod(directory.c_str(), c.mode), 0);
        if (c.otherOwner) {
            ASSERT_EQ(::chown(directory.c_str(), 65534, 65534), 0);
        }
        const std::string path = directory + "/bridge.sock";
        const auto host = std::make_shared<TovikBridgeHost>(path, server, 1 << 20, std::set<std::string>{}, 30, 0, 32);
        if (c.refused) {
            try {
                host->startChecked();
                ADD_FAILURE() << c.name << ": started";
            } catch (const platform::fs::UnsafeFileError& error) {
                EXPECT_EQ(error.path(), directory) << c.name;
            }
            struct stat st {};
            EXPECT_NE(::lstat((path + ".lock").c_str(), &st), 0) << c.name << ": the lease was taken";
            EXPECT_NE(::lstat(path.c_str(), &st), 0) << c.name;
        } else {
            host->startChecked();
            EXPECT_EQ(roundTrip(path, "listApplications").rfind("handled", 0), 0U) << c.name;
            host->stop();
        }
    }
}

TEST(TovikBridgeHostTest, AnswersAnUndecodableBodyWithTheServersDecodingFailure) {
    HostFixture fixture;
    fixture.host->startChecked();
    EXPECT_EQ(roundTrip(fixture.path, "not a request"), "decoding failed");
    // The body permit came back: the next request is served.
    EXPECT_EQ(roundTrip(fixture.path, "listApplications").rfind("handled", 0), 0u);
    EXPECT_EQ(fixture.server->handled, 1);
}

// Bodies that do not decode, each answered by an encoder that finds no memory for its answer: each
// gives its read permit back all the same, so after 33 of them (one more than the host's 32
// permits) a sound request is served at once, never left to wait out its deadline to be told the
// host is busy. In a child process of the test's own.
TEST(TovikBridgeHostTest, UndecodableBodiesWhoseAnswerFindsNoMemoryEachGiveTheirReadPermitBack) {
    using platform::testing::AllocationRefusal;
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto run = [] {
        std::string complaints;
        HostFixture fixture;
        fixture.server->onEncodeDecodingFailure = [] { AllocationRefusal::arm(AllocationRefusal::thisThread(), 1); };
        fixture.host->startChecked();
        const auto shared = TovikBridgeHostTesting::clientContext(*fixture.host);
        for (int body = 1; body <= 33 && complaints.empty(); ++body) {
            const std::string which = "body " + std::to_string(body) + ": ";
            const std::int64_t refusedBefore = AllocationRefusal::refusedCount();
            const std::string answer = roundTrip(fixture.path, "not a request");
            if (!answer.empty()) complaints += which + "answered " + answer + "\n";
            // Its admission has returned once its connection is let go.
            if (!eventually([&] { return shared.connectionTracker->count() == 0; }))
                complaints += which + "its connection stayed\n";
            if (AllocationRefusal::refusedCount() != refusedBefore + 1)
                complaints += which + "the encoder's allocation was not refused\n";
            if (shared.bodyReadLimiter->active() != 0) complaints += which + "its read permit was kept\n";
        }
        fixture.server->onEncodeDecodingFailure = nullptr;
        const std::string served = roundTrip(fixture.path, "listApplications");
        if (served.rfind("handled", 0) != 0) complaints += "the sound request was answered " + served + "\n";
        platform::testing::endWithVerdict(complaints, "every undecodable body gave its permit back\n");
    };
    EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), "every undecodable body gave its permit back");
}

// Each way of a request through the host, with each allocation of its connection's worker refused
// in turn from the moment the peer is vetted (the first, then the second, until a run meets
// none): a request served, a body that does not decode, and a request refused because the host
// runs as many as it may. Whatever the refusal cuts short, once the client has gone every place and
// permit is given back, no connection stays registered and no request stays counted as running; a
// sound request is then served at once, a stop ends `stopped` and a start serves again. In a child
// process of the test's own.
TEST(TovikBridgeHostTest, EachAllocationOnARequestsWayRefusedGivesBackAllItTookAndTheHostStopsAndServes) {
    using platform::testing::AllocationRefusal;
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Way {
        const char* name;
        const char* body;
        const char* answer;
        bool hostFull;
    };
    const auto sweep = [] {
        std::string complaints;
        std::int64_t refused = 0;
        for (const Way& way : {Way{"a request served", "listApplications", "handled", false},
                               Way{"a body that does not decode", "not a request", "decoding failed", false},
                               Way{"a request the full host refuses", "listApplications", "refused", true}}) {
            std::atomic<std::int64_t> armAt{0};
            HostFixture fixture;
            // The peer, this process, judged once; each vetting then judges it again from what was
            // read, and arms the refusal on its worker when asked to.
            testing::SocketPair pair;
            const TovikBridgeLivePeerIdentity live = TovikBridgeHostAuthentication::liveIdentityOfPeer(pair.first.get());
            const auto peer = TovikBridgeHostAuthentication::live().coldPeer(live, {});
            TovikBridgeHostTesting::setAuthentication(
                *fixture.host,
                TovikBridgeHostAuthenticationTesting::make(
                    [live](std::int32_t) { return live; },
                    [peer](const TovikBridgeLivePeerIdentity&, const std::set<std::string>&) { return peer; },
                    [&armAt](std::int32_t, const std::set<std::string>&, const TovikBridgeOperationReceiptAuthority*) {
                        if (const std::int64_t ordinal = armAt.exchange(0))
                            AllocationRefusal::arm(AllocationRefusal::thisThread(), ordinal);
                        return true;
                    }));
            fixture.host->startChecked();
            for (std::int64_t ordinal = 1; ordinal <= 400 && complaints.empty(); ++ordinal) {
                const std::string at = std::string(way.name) + ", allocation " + std::to_string(ordinal) + ": ";
                const auto shared = TovikBridgeHostTesting::clientContext(*fixture.host);
                std::vector<std::shared_ptr<TovikBridgeTrackedRequest>> held;
                if (way.hostFull)
                    while (auto running = shared.requestTracker->begin()) held.push_back(std::move(running));
                const auto heldCount = static_cast<std::int64_t>(held.size());
                const std::int64_t refusedBefore = AllocationRefusal::refusedCount();
                armAt = ordinal;
                std::string answer;
                {
                    const auto fd = connectTo(fixture.path);
                    sendUnlessLetGo(fd.get(), way.body);
                    try {
                        answer = receive(fd.get());
                    } catch (const platform::PosixError& error) {
                        // Let go unanswered with the request unread, the connection is reset.
                        if (error.errorNumber() != ECONNRESET) throw;
                    }
                }
                // Nothing answered, the host's busy answer, the decoder's failure (a decoder out of
                // memory fails as any decoding does) or the way's own answer; nothing else.
                const bool busy = [&] {
                    try {
                        return TovikBridgeHost::isConnectionBusyRefusal(errorOf(answer));
                    } catch (...) {
                        return false;
                    }
                }();
                if (!answer.empty() && answer.rfind(way.answer, 0) != 0 && answer != "decoding failed" && !busy)
                    complaints += at + "answered " + answer + "\n";
                const auto givenBack = [&] {
                    return shared.connectionTracker->count() == 0 && shared.acceptedConnectionLimiter->active() == 0 &&
                           shared.bodyReadLimiter->active() == 0 && shared.admissionRefusalLimiter->active() == 0 &&
                           shared.requestTracker->pendingRequestCount() == heldCount;
                };
                if (!eventually(givenBack))
                    complaints += at + "kept " + std::to_string(shared.connectionTracker->count()) + " connection(s), " +
                                  std::to_string(shared.acceptedConnectionLimiter->active()) + " place(s), " +
                                  std::to_string(shared.bodyReadLimiter->active()) + " read permit(s), " +
                                  std::to_string(shared.admissionRefusalLimiter->active()) + " refusal permit(s) and " +
                                  std::to_string(shared.requestTracker->pendingRequestCount() - heldCount) +
                                  " running request(s)\n";
                armAt = 0;
                (void)AllocationRefusal::lift();
                const bool met = AllocationRefusal::refusedCount() != refusedBefore;
                for (const auto& running : held) shared.requestTracker->finish(running);
                try {
                    if (roundTrip(fixture.path, "listApplications").rfind("handled", 0) != 0)
                        complaints += at + "the next request was not served\n";
                    if (!fixture.host->stop().is<TovikBridgeHostStopOutcome::Stopped>())
                        complaints += at + "the stop did not end stopped\n";
                    fixture.host->startChecked();
                    if (roundTrip(fixture.path, "listApplications").rfind("handled", 0) != 0)
                        complaints += at + "the start did not serve\n";
                } catch (...) {
                    complaints += at + platform::localizedDescriptionOf(std::current_exception()) + "\n";
                }
                if (!met) break;
                ++refused;
            }
        }
        platform::testing::endSweepWithVerdict(complaints, refused, "every refusal on a request's way gave all back");
    };
    EXPECT_EXIT(sweep(), ::testing::ExitedWithCode(0), "every refusal on a request's way gave all back");
}

// A body is decoded on its connection's own worker: while one keeps the decoder busy (a pause
// that, like a decoder's work, lets nothing else into the domain it runs in), another
// connection's request is decoded and handled on the main domain and answered.
TEST(TovikBridgeHostTest, ARequestIsServedWhileAnotherConnectionsBodyIsStillBeingDecoded) {
    HostFixture fixture;
    platform::Latch decoding(1);
    std::atomic<bool> mayFinish{false};
    fixture.server->onDecode = [&](const std::string& body) {
        if (body != "large") return;
        decoding.countDown();
        const auto deadline = guard();
        while (!mayFinish && !deadline.hasPassed()) platform::blockingPause(1ms);
    };
    const platform::ScopeExit release([&] { mayFinish = true; });
    fixture.host->startChecked();
    const auto large = connectTo(fixture.path);
    send(large.get(), "large");
    decoding.wait();

    EXPECT_EQ(roundTrip(fixture.path, "listApplications").rfind("handled main=1", 0), 0u);
    mayFinish = true;
    EXPECT_EQ(receive(large.get()), "decoding failed");
    EXPECT_EQ(fixture.server->handled, 1);
}

TEST(TovikBridgeHostTest, RefusesAPeerOutsideTheAllowedTeamsWithTheSortedTeamsEvenWithTheUnsignedSwitchSet) {
    platform::testing::ScopedEnv env;
    env.set("TOVIK_ALLOW_UNSIGNED_SOCKET_CLIENTS", "1");
    HostFixture fixture({}, {"TEAMBBBBBB", "TEAMAAAAAA"});
    fixture.host->startChecked();
    const auto error = errorOf(roundTrip(fixture.path, "listApplications"));
    EXPECT_EQ(error.errorCode(), TovikBridgeErrorCode::unauthorizedClient);
    EXPECT_EQ(error.message(), "Bridge client is not authorized");
    EXPECT_EQ(error.details(),
              "The host rejected the client before processing the request. Ensure the client is signed by an "
              "allowlisted TeamID (TEAMAAAAAA, TEAMBBBBBB) or launch the host with "
              "TOVIK_ALLOW_UNSIGNED_SOCKET_CLIENTS=1 for local development.");
    EXPECT_FALSE(error.operationMayHaveCompleted());
    EXPECT_EQ(fixture.server->handled, 0);
}

TEST(TovikBridgeHostTest, TheHostsOwnAnswersCarryTheirExactTexts) {
    const auto empty = errorOf(stringOf(TovikBridgeHost::unauthorizedResponse({})));
    EXPECT_NE(empty.details()->find("TeamID () or launch"), std::string::npos);
    const auto busy = errorOf(stringOf(TovikBridgeHost::preDecodeBusyResponse()));
    EXPECT_EQ(busy.errorCode(), TovikBridgeErrorCode::serverBusy);
    EXPECT_EQ(busy.message(), "Bridge request body admission is temporarily saturated");
    EXPECT_EQ(busy.details(), "No request body was decoded or dispatched.");
    const auto overflow = errorOf(stringOf(TovikBridgeHost::refusalOverflowResponse()));
    EXPECT_EQ(overflow.errorCode(), TovikBridgeErrorCode::serverBusy);
    EXPECT_EQ(overflow.message(), "Bridge refusal-signing capacity is temporarily saturated");
    EXPECT_EQ(overflow.details(), "The decoded request was not claimed or dispatched.");
    const auto connectionBusy = errorOf(stringOf(TovikBridgeHost::connectionBusyResponse()));
    EXPECT_EQ(connectionBusy.errorCode(), TovikBridgeErrorCode::serverBusy);
    EXPECT_EQ(connectionBusy.message(), "Bridge connection capacity is temporarily saturated");
    EXPECT_EQ(connectionBusy.details(), "No request was read or dispatched.");
    // Only that answer tells a client that nothing of its request was read.
    EXPECT_TRUE(TovikBridgeHost::isConnectionBusyRefusal(connectionBusy));
    EXPECT_FALSE(TovikBridgeHost::isConnectionBusyRefusal(busy));
    EXPECT_FALSE(TovikBridgeHost::isConnectionBusyRefusal(overflow));
}

TEST(TovikBridgeHostTest, TheHostsOwnAnswersAreCodedInWrittenOrderWithSlashesEscapedAndNotCanonically) {
    const struct {
        const char* name;
        Bytes answer;
        std::string bytes;
    } cases[] = {
        {"unauthorized", TovikBridgeHost::unauthorizedResponse({"TEAM/B", "TEAMA"}),
         R"({"error":{"_0":{"code":"unauthorizedClient","message":"Bridge client is not authorized","details":)"
         R"("The host rejected the client before processing the request. Ensure the client is signed by an )"
         R"(allowlisted TeamID (TEAM\/B, TEAMA) or launch the host with TOVIK_ALLOW_UNSIGNED_SOCKET_CLIENTS=1 for )"
         R"(local development."}}})"},
        {"pre-decode busy", TovikBridgeHost::preDecodeBusyResponse(),
         R"({"error":{"_0":{"code":"serverBusy","message":"Bridge request body admission is temporarily saturated",)"
         R"("details":"No request body was decoded or dispatched."}}})"},
        {"refusal overflow", TovikBridgeHost::refusalOverflowResponse(),
         R"({"error":{"_0":{"code":"serverBusy","message":"Bridge refusal-signing capacity is temporarily saturated",)"
         R"("details":"The decoded request was not claimed or dispatched."}}})"},
    };
    for (const auto& c : cases) EXPECT_EQ(stringOf(c.answer), c.bytes) << c.name;
}

TEST(TovikBridgeHostTest, AHangUpCancelsTheHandlerAndNothingIsWritten) {
    platform::Latch running(1);
    platform::Latch cancelled(1);
    HostFixture fixture([&](const TovikBridgeRequest&, const TovikBridgePeer&) {
        running.countDown();
        try {
            platform::taskSleep(std::chrono::hours(1));
        } catch (const platform::CancellationError&) {
            cancelled.countDown();
        }
        return bytesOf("late");
    });
    fixture.host->startChecked();
    const platform::testing::LogCapture logs;
    {
        const auto fd = connectTo(fixture.path);
        send(fd.get(), "listApplications");
        running.wait();
    }
    EXPECT_TRUE(cancelled.wait(guard()));
    // The request ends after the cancelled handler has returned, on the handler's thread; the stop
    // is asked only then, so its drain finds nothing left however late that thread runs.
    const auto requestsEnded = platform::Task<void>::detached(
        [host = fixture.host] { TovikBridgeHostTesting::waitForIdleRequests(*host); });
    EXPECT_TRUE(requestsEnded.waitUntil(guard()));
    EXPECT_TRUE(fixture.host->stop().is<TovikBridgeHostStopOutcome::Stopped>());
    for (const auto& message : logs.messages()) EXPECT_EQ(message.find("bridge socket request failed"), std::string::npos);
}

TEST(TovikBridgeHostTest, AStopDuringARequestRetainsOwnershipUntilTheRequestEnds) {
    platform::Latch running(1);
    platform::Latch mayReturn(1);
    std::atomic<bool> first{true};
    HostFixture fixture([&](const TovikBridgeRequest&, const TovikBridgePeer&) {
        if (first.exchange(false)) running.countDown();
        mayReturn.wait();
        return bytesOf("done");
    });
    fixture.host->startChecked();
    const auto fd = connectTo(fixture.path);
    send(fd.get(), "listApplications");
    running.wait();

    const auto outcome = fixture.host->stop();
    const auto* retained = outcome.as<TovikBridgeHostStopOutcome::OwnershipRetained>();
    ASSERT_NE(retained, nullptr);
    EXPECT_EQ(retained->pendingRequestCount, 1);
    EXPECT_GE(retained->oldestRequestAgeSeconds, 0);
    // A second stop changes nothing.
    EXPECT_TRUE(fixture.host->stop().is<TovikBridgeHostStopOutcome::OwnershipRetained>());
    try {
        fixture.host->startChecked();
        ADD_FAILURE() << "started while draining";
    } catch (const TovikBridgeHostError& error) {
        EXPECT_EQ(error, TovikBridgeHostError::requestsStillDraining(fixture.path, 1));
    }
    // The socket stays published while retained.
    struct stat st {};
    EXPECT_EQ(::lstat(fixture.path.c_str(), &st), 0);
    // The peer was disconnected: it gets no answer.
    EXPECT_EQ(receive(fd.get()), "");

    mayReturn.countDown();
    fixture.host->waitUntilFullyStopped();
    EXPECT_NE(::lstat(fixture.path.c_str(), &st), 0);
    EXPECT_EQ(fixture.leaseRecord(), "");
    fixture.host->startChecked();
    EXPECT_EQ(roundTrip(fixture.path, "listApplications"), "done");
}

// A stop that fails partway, its task finding no memory at one of its allocations or no thread
// for the task that would release what a running request holds, can be stopped again: the second
// stop does what the first left undone and ends `stopped`, and a start then serves. The failures
// are made on the stop's own task, from the moment it asks the server about hand-off grants, in a
// child process of the test's own.
TEST(TovikBridgeHostTest, AStopThatFailedIsStoppedAgainAndTheHostStartsAndServes) {
    using platform::testing::AllocationRefusal;
    using platform::detail::ScopedThreadStartFailure;
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // One stop with a request running whose failing step `failOnStopTask` sets up; the complaints.
    const auto stopAgainAfterAFailure = [](const std::string& name, const std::function<void()>& failOnStopTask,
                                           const std::function<void()>& stopFailing, bool& failed) {
        std::string complaints;
        FirstRequestHeld held;
        HostFixture fixture(held.handler());
        fixture.host->startChecked();
        const auto fd = connectTo(fixture.path);
        send(fd.get(), "listApplications");
        held.running.wait();
        std::atomic<bool> stopping{true};
        fixture.server->onHandoffQuery = [&] {
            if (stopping.exchange(false)) failOnStopTask();
        };
        failed = false;
        try {
            (void)fixture.host->stop();
        } catch (...) {
            failed = true;
        }
        stopFailing();
        fixture.server->onHandoffQuery = nullptr;
        held.mayReturn->deliverIfFirst(true);
        try {
            auto outcome = fixture.host->stop();
            if (outcome.is<TovikBridgeHostStopOutcome::OwnershipRetained>()) {
                fixture.host->waitUntilFullyStopped();
                outcome = fixture.host->stop();
            }
            if (!outcome.is<TovikBridgeHostStopOutcome::Stopped>()) complaints += name + ": the second stop did not end stopped\n";
            fixture.host->startChecked();
            if (roundTrip(fixture.path, "listApplications") != "done") complaints += name + ": the start did not serve\n";
        } catch (...) {
            complaints += name + ": " + platform::localizedDescriptionOf(std::current_exception()) + "\n";
        }
        return complaints;
    };
    const auto run = [&] {
        std::string complaints;
        bool failed = false;
        for (const std::size_t kind : {std::size_t{0}, std::size_t{1}}) {
            const auto failure = kind == 0 ? ScopedThreadStartFailure::Failure::noThread
                                           : ScopedThreadStartFailure::Failure::noMemory;
            // Left in place on the stop's worker, which the failing stop leaves behind and the host
            // reuses later (for a vetting of the next connection, say): only its own flag, which no
            // later round sets again, keeps it from failing what that worker starts afterwards.
            static std::array<std::atomic<bool>, 2> failing{};
            failing[kind] = true;
            complaints += stopAgainAfterAFailure(
                kind == 0 ? "no thread" : "no memory for a thread",
                [kind, failure] {
                    new ScopedThreadStartFailure([kind](std::int64_t) { return failing[kind].load(); }, failure);
                },
                [kind] { failing[kind] = false; }, failed);
            if (!failed) complaints += "the stop did not fail without a thread\n";
        }
        std::int64_t refused = 0;
        for (std::int64_t ordinal = 1; ordinal <= 200; ++ordinal) {
            const std::int64_t before = AllocationRefusal::refusedCount();
            complaints += stopAgainAfterAFailure(
                "allocation " + std::to_string(ordinal),
                [ordinal] { AllocationRefusal::arm(AllocationRefusal::thisThread(), ordinal); },
                [] { (void)AllocationRefusal::lift(); }, failed);
            if (AllocationRefusal::refusedCount() == before) break;
            ++refused;
        }
        platform::testing::endSweepWithVerdict(complaints, refused, "every failed stop was stopped again");
    };
    EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), "every failed stop was stopped again");
}

// The host's whole life, from a start through a request held in its handler, a request served
// beside it and a stop, to a second stop and a start again, with one thread start made to fail:
// the first the host asks for on any of its threads, then the second, and so on until a life
// asks for none that fails, with no thread and with no memory for one. Whichever start fails,
// the process lives; a start either serves or fails giving everything back; a host that serves
// answers every connection (a connection it could not serve is answered busy) or says in its
// status that it no longer accepts; its stop ends, a second stop ends `stopped`, and a start then
// serves. In a child process of the test's own, where every thread start is counted.
TEST(TovikBridgeHostTest, AThreadStartThatFailsAnywhereInTheHostsLifeLeavesItServingOrFailedAndStoppableAndStartable) {
    using platform::detail::ScopedThreadStartFailure;
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto lifeWithOneFailedStart = [](const std::string& name, std::int64_t failing,
                                           ScopedThreadStartFailure::Failure failure, std::int64_t& failed) {
        std::string complaints;
        const auto complain = [&](const std::string& what) { complaints += name + ": " + what + "\n"; };
        const auto mayReturn = platform::OneShot<bool>::make();
        std::atomic<bool> first{true};
        // Delivered true once the held request runs in its handler, false once its client was
        // answered without that.
        auto settled = platform::OneShot<bool>::make();
        HostFixture fixture([&](const TovikBridgeRequest&, const TovikBridgePeer&) {
            if (first.exchange(false)) {
                settled->deliverIfFirst(true);
                (void)mayReturn->wait();
            }
            return bytesOf("done");
        });
        fixture.server->handoffMaintenance = true;
        const auto isServed = [&] {
            const auto fd = connectTo(fixture.path);
            sendUnlessLetGo(fd.get(), "listApplications");
            const std::string answer = receive(fd.get());
            if (answer == "done") return true;
            // A connection the host could not serve is answered busy (at once, maybe before its
            // request was sent), or let go unanswered once its request could not be run.
            if (!answer.empty() && !TovikBridgeHost::isConnectionBusyRefusal(errorOf(answer)))
                complain("an unexpected answer: " + answer);
            return false;
        };
        const auto servesOrSaysItFailed = [&] {
            for (int attempt = 0; attempt < 3; ++attempt) {
                if (isServed()) return true;
                if (fixture.host->servingFailure()) return false;
            }
            complain("a serving host did not serve");
            return false;
        };
        const auto givenBack = [&](const std::string& when) {
            struct stat st {};
            if (::lstat(fixture.path.c_str(), &st) == 0) complain(when + ": the socket file was left behind");
            if (!fixture.leaseRecord().empty()) complain(when + ": the lease still names the socket");
        };
        // The one start made to fail may be a start's or a stop's own: each is then asked again.
        const auto start = [&] {
            try {
                fixture.host->startChecked();
            } catch (...) {
                givenBack("after a failed start");
                fixture.host->startChecked();
            }
        };
        const auto stop = [&] {
            try {
                return fixture.host->stop();
            } catch (...) {
                return fixture.host->stop();
            }
        };
        const auto stopToTheEnd = [&] { return stopsToTheEnd(*fixture.host, stop); };
        std::thread heldClient;
        std::string step = "start";
        const platform::ScopeExit endTheHeldRequest([&]() noexcept {
            mayReturn->deliverIfFirst(true);
            if (heldClient.joinable()) heldClient.join();
        });
        {
            const ScopedThreadStartFailure seam([failing](std::int64_t attempt) { return attempt == failing; }, failure,
                                                ScopedThreadStartFailure::Reach::everyThread);
            try {
                start();
                step = "held request";
                // A request held in its handler, its client answered (by the stop) on a thread of the
                // test's own; one whose connection could not be served is answered at once.
                bool held = false;
                for (int attempt = 0; attempt < 3 && !held && !fixture.host->servingFailure(); ++attempt) {
                    if (heldClient.joinable()) heldClient.join();
                    settled = platform::OneShot<bool>::make();
                    auto fd = std::make_shared<platform::fs::UniqueFd>(connectTo(fixture.path));
                    sendUnlessLetGo(fd->get(), "listApplications");
                    heldClient = std::thread([fd, answered = settled] {
                        try {
                            (void)receive(fd->get());
                        } catch (...) {
                            // Not answered within the guard: told apart by the held request missing.
                        }
                        answered->deliverIfFirst(false);
                    });
                    held = settled->wait();
                }
                step = "served request";
                if (held || fixture.host->servingFailure()) {
                    (void)servesOrSaysItFailed();
                } else {
                    complain("no request was held in its handler");
                }
                try {
                    (void)fixture.host->stop();
                } catch (...) {
                    // Left to the second stop.
                }
                mayReturn->deliverIfFirst(true);
                step = "second stop";
                if (!stopToTheEnd()) complain("the second stop did not end stopped");
                givenBack("after the second stop");
                step = "last start";
                start();
                if (!servesOrSaysItFailed() || fixture.host->servingFailure())
                    complain("the start after the stops did not serve");
                if (!stopToTheEnd()) complain("the last stop did not end stopped");
            } catch (...) {
                complain(step + ": " + platform::localizedDescriptionOf(std::current_exception()));
            }
            failed = seam.failures();
        }
        return complaints;
    };
    // Each life in a child of its own, which starts as a fresh process does (no worker kept from
    // an earlier life), so the n-th start is the same step in every run; the child tells by its
    // status whether a start failed (0) or none did (3), which ends the sweep.
    constexpr int noStartFailed = 3;
    const auto life = [&](ScopedThreadStartFailure::Failure failure, const std::string& kind, std::int64_t failing) {
        std::int64_t failed = 0;
        const std::string complaints =
            lifeWithOneFailedStart(kind + " for start " + std::to_string(failing), failing, failure, failed);
        if (!complaints.empty()) platform::testing::endWithVerdict(complaints, "");
        std::fputs("the life ended served and stopped\n", stderr);
        std::fflush(stderr);
        std::_Exit(failed == 0 ? noStartFailed : 0);
    };
    const struct Kind {
        const char* name;
        ScopedThreadStartFailure::Failure failure;
    } kinds[] = {{"no thread", ScopedThreadStartFailure::Failure::noThread},
                 {"no memory", ScopedThreadStartFailure::Failure::noMemory}};
    // The children are told apart by their place in this sequence, which a child walks without
    // running them: read there, each status stays "a start failed", and the walk goes on to its own.
    int statuses[2] = {0, 0};
    std::int64_t failedStarts[2] = {0, 0};
    for (std::int64_t failing = 0; failing < 400; ++failing) {
        bool anyFailed = false;
        for (std::size_t k = 0; k < 2; ++k) {
            SCOPED_TRACE(std::string(kinds[k].name) + " for start " + std::to_string(failing));
            EXPECT_EXIT(
                life(kinds[k].failure, kinds[k].name, failing),
                [&status = statuses[k]](int exitStatus) {
                    status = exitStatus;
                    return WIFEXITED(exitStatus) &&
                           (WEXITSTATUS(exitStatus) == 0 || WEXITSTATUS(exitStatus) == noStartFailed);
                },
                "the life ended served and stopped");
            if (WIFEXITED(statuses[k]) && WEXITSTATUS(statuses[k]) == 0) {
                ++failedStarts[k];
                anyFailed = true;
            }
        }
        if (!anyFailed) break;
    }
    for (std::size_t k = 0; k < 2; ++k) {
        // The control: a life with none failed, reached once the host's starts ran out.
        EXPECT_TRUE(WIFEXITED(statuses[k]) && WEXITSTATUS(statuses[k]) == noStartFailed) << kinds[k].name;
        EXPECT_GE(failedStarts[k], 8) << kinds[k].name;
    }
}

// A start after a stop that failed (its task found no thread for the task that would release what
// a running request holds), once that request has ended, either serves or fails and leaves the
// host to a later start, which serves: whichever allocation of the start is refused (each in turn
// until a start meets none) and whichever thread start of it fails (each in turn likewise). The
// failed stop left the socket and the lease behind; no start is refused for them for good. In a
// child process of the test's own.
TEST(TovikBridgeHostTest, AStartAfterAFailedStopServesOrFailsAndTheNextStartServesWhateverItIsRefused) {
    using platform::testing::AllocationRefusal;
    using platform::detail::ScopedThreadStartFailure;
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // `failStart` makes the start fail at its step and answers, once the start has returned,
    // whether the failure met it.
    using StartFailure = std::function<std::function<bool()>(FakeServer&)>;
    const auto startAfterAFailedStop = [](const std::string& name, const StartFailure& failStart, bool& met) {
        std::string complaints;
        const auto complain = [&](const std::string& what) { complaints += name + ": " + what + "\n"; };
        FirstRequestHeld held;
        HostFixture fixture(held.handler());
        const platform::ScopeExit endTheRequest([&]() noexcept { held.mayReturn->deliverIfFirst(true); });
        met = false;
        try {
            fixture.host->startChecked();
            auto fd = connectTo(fixture.path);
            send(fd.get(), "listApplications");
            held.running.wait();
            // Left in place on the stop's worker: only the flag keeps it from failing what that
            // worker starts later.
            static std::atomic<bool> stopFailing{false};
            stopFailing = true;
            std::atomic<bool> stopping{true};
            fixture.server->onHandoffQuery = [&] {
                if (stopping.exchange(false))
                    new ScopedThreadStartFailure([](std::int64_t) { return stopFailing.load(); });
            };
            bool stopFailed = false;
            try {
                (void)fixture.host->stop();
            } catch (...) {
                stopFailed = true;
            }
            stopFailing = false;
            fixture.server->onHandoffQuery = nullptr;
            if (!stopFailed) complain("the stop did not fail");
            held.mayReturn->deliverIfFirst(true);
            // The client gone, its connection ends without waiting for more of its request.
            fd.reset();
            TovikBridgeHostTesting::waitForIdleRequests(*fixture.host);
            TovikBridgeHostTesting::waitForIdleConnections(*fixture.host);

            bool served = false;
            std::string failure;
            {
                const auto failed = failStart(*fixture.server);
                try {
                    fixture.host->startChecked();
                    served = true;
                } catch (...) {
                    failure = platform::localizedDescriptionOf(std::current_exception());
                }
                met = failed();
            }
            if (served) {
                if (roundTrip(fixture.path, "listApplications") != "done") complain("the start did not serve");
            } else {
                if (!met) complain("the start failed by itself: " + failure);
                fixture.host->startChecked();
                if (roundTrip(fixture.path, "listApplications") != "done") complain("the next start did not serve");
            }
            if (!stopsToTheEnd(*fixture.host, [&] { return fixture.host->stop(); }))
                complain("the last stop did not end stopped");
            struct stat st {};
            if (::lstat(fixture.path.c_str(), &st) == 0) complain("the socket file was left behind");
            if (!fixture.leaseRecord().empty()) complain("the lease still names the socket");
        } catch (...) {
            complain(platform::localizedDescriptionOf(std::current_exception()));
        }
        return complaints;
    };
    const auto run = [&] {
        std::string complaints;
        bool met = false;
        complaints += startAfterAFailedStop("with nothing refused", [](FakeServer&) { return [] { return false; }; }, met);
        std::int64_t failedStarts = 0;
        for (const auto failure : {ScopedThreadStartFailure::Failure::noThread, ScopedThreadStartFailure::Failure::noMemory}) {
            for (std::int64_t failing = 0; failing < 100; ++failing) {
                complaints += startAfterAFailedStop(
                    std::string(failure == ScopedThreadStartFailure::Failure::noThread ? "no thread" : "no memory") +
                        " for start " + std::to_string(failing),
                    [failing, failure](FakeServer&) {
                        auto seam = std::make_shared<ScopedThreadStartFailure>(
                            [failing](std::int64_t attempt) { return attempt == failing; }, failure,
                            ScopedThreadStartFailure::Reach::everyThread);
                        return [seam]() mutable {
                            const bool failed = seam->failures() > 0;
                            seam.reset();
                            return failed;
                        };
                    },
                    met);
                if (!met) break;
                ++failedStarts;
            }
        }
        std::int64_t refused = 0;
        for (std::int64_t ordinal = 1; ordinal <= 2000; ++ordinal) {
            complaints += startAfterAFailedStop(
                "allocation " + std::to_string(ordinal),
                // Counted from the server's preparation, the start's first step that a stop's
                // leftovers bear on.
                [ordinal](FakeServer& server) {
                    const std::int64_t before = AllocationRefusal::refusedCount();
                    server.prepare = [ordinal] { AllocationRefusal::arm(AllocationRefusal::thisThread(), ordinal); };
                    return [before, &server] {
                        (void)AllocationRefusal::lift();
                        server.prepare = nullptr;
                        return AllocationRefusal::refusedCount() != before;
                    };
                },
                met);
            if (!met) break;
            ++refused;
        }
        if (failedStarts < 4) complaints += "too few thread starts failed: " + std::to_string(failedStarts) + "\n";
        platform::testing::endSweepWithVerdict(complaints, refused, "every start after a failed stop served or left the next to serve");
    };
    EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), "every start after a failed stop served or left the next to serve");
}

// A stop waits for what its connections and handlers still do for no longer than its drain time,
// counted here on a clock that stands still until the test moves it: a handler that ignores its
// cancellation, or a connection held before its request was admitted, keeps the socket and the
// lease past the stop, and the last of them to end releases both.
TEST(TovikBridgeHostTest, AStopEndsAtItsDrainTimeAndWhatItLeftRunningReleasesTheSocketAndLeaseWhenItEnds) {
    struct Case {
        const char* name;
        bool heldInDecoding;
        std::int64_t pendingRequestCount;
    };
    for (const Case& c : {Case{"a handler that ignores its cancellation", false, 1},
                          Case{"a connection held in its decoding", true, 0}}) {
        SCOPED_TRACE(c.name);
        platform::Latch held(1);
        platform::Latch mayGoOn(1);
        std::atomic<bool> first{true};
        const auto holdTheFirst = [&] {
            if (!first.exchange(false)) return;
            held.countDown();
            mayGoOn.wait();
        };
        HostFixture fixture([&](const TovikBridgeRequest&, const TovikBridgePeer&) {
            if (!c.heldInDecoding) holdTheFirst();
            return bytesOf("done");
        });
        if (c.heldInDecoding) fixture.server->onDecode = [&](const std::string&) { holdTheFirst(); };
        const auto clock = std::make_shared<platform::ManualDeadlineClock>();
        fixture.host = std::make_shared<TovikBridgeHost>(fixture.path, fixture.server, 1 << 20, std::set<std::string>{},
                                                         30, 1, 32, std::nullopt, clock);
        fixture.host->startChecked();
        const auto fd = connectTo(fixture.path);
        send(fd.get(), "listApplications");
        held.wait();

        const auto drainEnds = clock->now() + 1s;
        const auto stop =
            platform::Task<TovikBridgeHostStopOutcome>::detached([host = fixture.host] { return host->stop(); });
        clock->waitForSleeperAt(drainEnds);
        // Nothing but the clock can end the drain now.
        EXPECT_FALSE(stop.isFinished());
        clock->advance(1s);
        const auto outcome = stop.value();
        const auto* retained = outcome.as<TovikBridgeHostStopOutcome::OwnershipRetained>();
        ASSERT_NE(retained, nullptr);
        EXPECT_EQ(retained->pendingRequestCount, c.pendingRequestCount);
        const auto stillRetained = fixture.host->retainedOwnership();
        ASSERT_TRUE(stillRetained);
        EXPECT_EQ(stillRetained->pendingRequestCount, c.pendingRequestCount);
        try {
            fixture.host->startChecked();
            ADD_FAILURE() << "started while retaining";
        } catch (const TovikBridgeHostError& error) {
            EXPECT_EQ(error, TovikBridgeHostError::requestsStillDraining(fixture.path, c.pendingRequestCount));
        }
        struct stat st {};
        EXPECT_EQ(::lstat(fixture.path.c_str(), &st), 0);
        EXPECT_NE(fixture.leaseRecord(), "");

        mayGoOn.countDown();
        fixture.host->waitUntilFullyStopped();
        EXPECT_EQ(fixture.host->retainedOwnership(), std::nullopt);
        EXPECT_NE(::lstat(fixture.path.c_str(), &st), 0);
        EXPECT_EQ(fixture.leaseRecord(), "");
        fixture.host->startChecked();
        EXPECT_EQ(roundTrip(fixture.path, "listApplications"), "done");
    }
}

TEST(TovikBridgeHostTest, AStopDuringTheServersPreparationFailsTheStartWithoutAcquiringAnything) {
    platform::Latch preparing(1);
    platform::Latch mayFinish(1);
    HostFixture fixture;
    fixture.server->prepare = [&] {
        preparing.countDown();
        mayFinish.wait();
    };
    const auto start = platform::Task<bool>::detached([&] {
        try {
            fixture.host->startChecked();
            return false;
        } catch (const platform::CancellationError&) {
            return true;
        }
    });
    preparing.wait();
    EXPECT_TRUE(fixture.host->stop().is<TovikBridgeHostStopOutcome::Stopped>());
    mayFinish.countDown();
    EXPECT_TRUE(start.value());
    struct stat st {};
    EXPECT_NE(::lstat(fixture.path.c_str(), &st), 0);
    EXPECT_NE(::lstat((fixture.path + ".lock").c_str(), &st), 0);
}

// A start that fails once it holds its socket and lease (no memory for the listener's readiness,
// no thread or no memory for the accept loop) gives back all it took and leaves the host stopped,
// the failure reaching the caller: the socket file is gone, another host may take the path, and
// the host itself starts and serves again. The readiness's first allocation is refused from the
// server's answer just before it is made, in a child process of the test's own, which nothing
// refused there reaches.
TEST(TovikBridgeHostTest, AStartThatFailsOnceItHoldsTheSocketGivesItAllBackAndTheNextStartServes) {
    using platform::testing::AllocationRefusal;
    using Failure = platform::detail::ScopedThreadStartFailure::Failure;
    const auto isNoMemory = [](const std::exception_ptr& error) {
        return platform::localizedDescriptionOf(error) ==
               platform::localizedDescriptionOf(std::make_exception_ptr(std::bad_alloc()));
    };
    struct Row {
        std::string name;
        // Starts the host so that it fails at its step.
        std::function<void(HostFixture&)> failingStart;
        std::function<bool(const std::exception_ptr&)> expected;
    };
    // The accept loop's start is the second this thread asks for, after the readiness's
    // watching thread; a failure that met another start would test another step.
    const auto acceptLoopWithout = [](Failure failure) {
        return [failure](HostFixture& fixture) {
            const platform::detail::ScopedThreadStartFailure failing(
                [](std::int64_t attempt) { return attempt == 1; }, failure);
            try {
                fixture.host->startChecked();
            } catch (...) {
                if (failing.attempts() != 2 || failing.failures() != 1)
                    throw std::logic_error("the failure missed the accept loop's start");
                throw;
            }
        };
    };
    const std::vector<Row> rows{
        {"the readiness has no memory",
         [](HostFixture& fixture) {
             const AllocationRefusal::Thread starting = AllocationRefusal::thisThread();
             const std::int64_t refusedBefore = AllocationRefusal::refusedCount();
             fixture.server->onVersions = [starting] { AllocationRefusal::arm(starting, 1); };
             const platform::ScopeExit unhook([&] {
                 fixture.server->onVersions = nullptr;
                 (void)AllocationRefusal::lift();
             });
             try {
                 fixture.host->startChecked();
             } catch (...) {
                 if (AllocationRefusal::refusedCount() != refusedBefore + 1)
                     throw std::logic_error("the refusal missed the readiness");
                 throw;
             }
         },
         isNoMemory},
        {"the accept loop has no thread", acceptLoopWithout(Failure::noThread),
         [](const std::exception_ptr& error) {
             const auto posix = platform::errorAs<platform::PosixError>(error);
             return posix && posix->errorNumber() == EAGAIN;
         }},
        {"the accept loop has no memory", acceptLoopWithout(Failure::noMemory), isNoMemory},
    };
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto run = [&rows] {
        std::string complaints;
        for (const Row& row : rows) {
            HostFixture fixture;
            const std::size_t earlierComplaints = complaints.size();
            std::exception_ptr error;
            try {
                row.failingStart(fixture);
            } catch (...) {
                error = std::current_exception();
            }
            if (!error || !row.expected(error)) {
                complaints += row.name + ": the start's own failure did not reach its caller: " +
                              (error ? platform::localizedDescriptionOf(error) : std::string("none")) + "\n";
                continue;
            }
            struct stat st {};
            if (::lstat(fixture.path.c_str(), &st) == 0)
                complaints += row.name + ": the socket file was left behind\n";
            if (!fixture.leaseRecord().empty())
                complaints += row.name + ": the lease still names the socket\n";
            const auto other = std::make_shared<TovikBridgeHost>(fixture.path, std::make_shared<FakeServer>(), 1,
                                                                 std::set<std::string>{}, 1, 0, 32);
            try {
                other->startChecked();
                if (!other->stop().is<TovikBridgeHostStopOutcome::Stopped>())
                    complaints += row.name + ": another host on the path did not stop\n";
            } catch (...) {
                complaints += row.name + ": another host could not take the path: " +
                              platform::localizedDescriptionOf(std::current_exception()) + "\n";
            }
            // Only a host that gave everything back is asked to serve: one that still seems to
            // listen would leave the client waiting for an answer that never comes.
            if (complaints.size() != earlierComplaints)
                continue;
            try {
                fixture.host->startChecked();
                if (roundTrip(fixture.path, "listApplications").rfind("handled", 0) != 0)
                    complaints += row.name + ": the next start did not serve\n";
            } catch (...) {
                complaints += row.name + ": the next start failed: " +
                              platform::localizedDescriptionOf(std::current_exception()) + "\n";
            }
        }
        platform::testing::endWithVerdict(complaints, "every failed start gave everything back\n");
    };
    EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), "every failed start gave everything back");
}

TEST(TovikBridgeHostTest, ASecondHostOnAServedPathIsRefusedAndTheFirstServesOn) {
    HostFixture first;
    first.host->startChecked();
    const auto second =
        std::make_shared<TovikBridgeHost>(first.path, std::make_shared<FakeServer>(), 1, std::set<std::string>{}, 1, 0, 32);
    try {
        second->startChecked();
        ADD_FAILURE() << "second host started";
    } catch (const TovikBridgeHostError& error) {
        EXPECT_EQ(error, TovikBridgeHostError::socketAlreadyOwned(first.path));
    }
    EXPECT_TRUE(second->stop().is<TovikBridgeHostStopOutcome::Stopped>());
    EXPECT_EQ(roundTrip(first.path, "listApplications").rfind("handled", 0), 0u);
}


TEST(TovikBridgeHostTest, AHostKilledOutrightIsReplacedByTheNextHostOnItsPath) {
    HostFixture fixture;
    const auto killed = platform::process::childRunner()->launch({TOVIK_BRIDGE_TEST_HOST, {fixture.path}});
    ASSERT_TRUE(eventually([&] { return testing::connects(fixture.path); }));
    EXPECT_EQ(roundTrip(fixture.path, "listApplications"), "served");
    const auto stale = testing::identityAt(fixture.path);
    killed->kill();
    ASSERT_EQ(killed->exit()->wait(), platform::process::Termination::signalled(SIGKILL));

    const platform::testing::LogCapture logs;
    fixture.host->startChecked();
    const auto replacement = testing::identityAt(fixture.path);
    EXPECT_NE(replacement, stale);
    EXPECT_EQ(logs.messages(), std::vector<std::string>{"Replaced stale bridge socket path=<private> inode=" +
                                                        std::to_string(stale.inode)});
    EXPECT_NE(fixture.leaseRecord().find(" " + std::to_string(replacement.inode)), std::string::npos);
    EXPECT_EQ(roundTrip(fixture.path, "listApplications").rfind("handled", 0), 0u);
}

// One connection handed straight to the admission: the peer end is this process, which the
// empty allow-list admits.
struct AdmissionFixture {
    const platform::ScopedBackends installed{testing::peerBackends({})};
    std::shared_ptr<FakeServer> server = std::make_shared<FakeServer>();
    TovikBridgeClientContext context{server,
                                     {},
                                     1 << 20,
                                     60,
                                     std::make_shared<TovikBridgeConnectionTracker>(),
                                     std::make_shared<TovikBridgeRequestTracker>(1),
                                     std::make_shared<TovikBridgeCapacityLimiter>(1),
                                     std::make_shared<TovikBridgeCapacityLimiter>(1),
                                     std::make_shared<TovikBridgeCapacityLimiter>(8),
                                     nullptr};
    platform::fs::UniqueFd client;
    std::int32_t hostFD = -1;
    std::shared_ptr<TovikBridgeConnectionLiveness> connection;

    AdmissionFixture() {
        testing::SocketPair pair;
        client = std::move(pair.second);
        hostFD = pair.first.release();
        TovikBridgeSocketIO::configureConnectedSocket(hostFD);
        TovikBridgeSocketIO::configureConnectedSocket(client.get());
        connection = std::make_shared<TovikBridgeConnectionLiveness>(hostFD, ::fcntl(hostFD, F_DUPFD_CLOEXEC, 0));
        send(client.get(), "listApplications");
    }
    ~AdmissionFixture() { connection->close(); }

    // Serves the connection in a task of its own, as the accept loop does.
    platform::Task<void> serve() {
        return platform::Task<void>::detached([this] { TovikBridgeHost::handleClient(hostFD, connection, context); });
    }
    // What the client got once the connection is closed, as the accept loop closes it.
    std::string answer() {
        connection->close();
        return receive(client.get());
    }
};

TEST(TovikBridgeHostAdmissionTest, ABodyWaitsForItsReadPermitAndIsBusyWhenTheWaitGivesUp) {
    {
        AdmissionFixture fixture;
        auto taken = fixture.context.bodyReadLimiter->tryAcquirePermit();
        ASSERT_TRUE(taken);
        const auto task = fixture.serve();
        taken.giveBack();
        task.value();
        EXPECT_EQ(fixture.answer().rfind("handled", 0), 0u);
        EXPECT_EQ(fixture.context.bodyReadLimiter->active(), 0);
    }
    {
        AdmissionFixture fixture;
        const auto taken = fixture.context.bodyReadLimiter->tryAcquirePermit();
        ASSERT_TRUE(taken);
        const auto task = fixture.serve();
        task.cancel();
        task.value();
        EXPECT_EQ(errorOf(fixture.answer()).message(), "Bridge request body admission is temporarily saturated");
        EXPECT_EQ(fixture.server->handled, 0);
    }
}

TEST(TovikBridgeHostAdmissionTest, AnUnadmittedRequestGetsTheServersRefusalOrTheOverflowAnswer) {
    {
        AdmissionFixture fixture;
        const auto held = fixture.context.requestTracker->begin();
        fixture.serve().value();
        EXPECT_EQ(fixture.answer(), "refused");
        EXPECT_EQ(fixture.context.admissionRefusalLimiter->active(), 0);
        EXPECT_EQ(fixture.context.bodyReadLimiter->active(), 0);
        fixture.context.requestTracker->finish(held);
    }
    {
        // Every refusal permit taken; the wait gives up when the connection's task is cancelled.
        AdmissionFixture fixture;
        const auto held = fixture.context.requestTracker->begin();
        const auto taken = fixture.context.admissionRefusalLimiter->tryAcquirePermit();
        ASSERT_TRUE(taken);
        platform::Latch decoding(1);
        platform::Latch mayDecode(1);
        fixture.server->onDecode = [&](const std::string&) {
            decoding.countDown();
            mayDecode.wait();
        };
        const auto task = fixture.serve();
        decoding.wait();
        task.cancel();
        mayDecode.countDown();
        task.value();
        const auto error = errorOf(fixture.answer());
        EXPECT_EQ(error.message(), "Bridge refusal-signing capacity is temporarily saturated");
        EXPECT_EQ(fixture.server->handled, 0);
        fixture.context.requestTracker->finish(held);
    }
}

TEST(TovikBridgeHostAdmissionTest, APermitWaitGivesUpAtItsDeadlineOrWhenThePeerIsGone) {
    AdmissionFixture fixture;
    TovikBridgeCapacityLimiter limiter(1);
    const auto first = TovikBridgeHost::waitForCapacityPermit(*fixture.connection, limiter, 0);
    EXPECT_TRUE(first);
    EXPECT_FALSE(TovikBridgeHost::waitForCapacityPermit(*fixture.connection, limiter, 0));
    fixture.client.reset();
    EXPECT_FALSE(TovikBridgeHost::waitForCapacityPermit(*fixture.connection, limiter, 60));
    EXPECT_EQ(limiter.active(), 1);
}

// The shared state of connections as a host serving 32 concurrent requests builds it.
TovikBridgeClientContext fullSizeContext(std::shared_ptr<TovikBridgeServing> server, std::set<std::string> teams,
                                         TovikBridgeHostAuthentication authentication,
                                         std::shared_ptr<TovikBridgeOperationReceiptAuthority> authority = nullptr) {
    const TovikBridgeHost sized("/tmp/unused.sock", server, 1, {}, 1, 0, 32);
    return TovikBridgeClientContext{server,
                                    std::move(teams),
                                    1 << 20,
                                    60,
                                    std::make_shared<TovikBridgeConnectionTracker>(),
                                    std::make_shared<TovikBridgeRequestTracker>(32),
                                    std::make_shared<TovikBridgeCapacityLimiter>(sized.bodyReadCapacity()),
                                    std::make_shared<TovikBridgeCapacityLimiter>(sized.admissionRefusalCapacity()),
                                    std::make_shared<TovikBridgeCapacityLimiter>(sized.acceptedConnectionCapacity()),
                                    std::move(authority),
                                    std::move(authentication)};
}

// Serves a connection the test accepted as the accept loop does: the admission in a task of
// its own, then the close.
void serveAccepted(platform::fs::UniqueFd accepted, const TovikBridgeClientContext& context) {
    const auto prepared = TovikBridgeAcceptLoop::prepareConnection(std::move(accepted));
    ASSERT_TRUE(prepared.has_value());
    platform::Task<void>::detached([&] { TovikBridgeHost::handleClient(prepared->fd, prepared->connection, context); })
        .value();
    prepared->connection->close();
}

// Real peers of a serving host: copies of the test program, signed by the allowed team, by
// another team or not at all, each sending one request and printing the answer. The variable
// that would admit unsigned clients is set throughout.
struct HostPeerFixture {
    platform::testing::TempDir dir;
    platform::testing::TestSigner allowedTeam{"TEAMA12345"};
    const platform::ScopedBackends installed;
    platform::testing::ScopedEnv environment;
    const std::set<std::string> teams{"TEAMC12345", "TEAMA12345"};
    std::string path = dir.path("bridge.sock");
    std::shared_ptr<FakeServer> server = std::make_shared<FakeServer>();
    std::shared_ptr<TovikBridgeHost> host = std::make_shared<TovikBridgeHost>(path, server, 1 << 20, teams, 30, 0, 32);

    explicit HostPeerFixture(platform::linux_::CodeSigningBackend::FileHasher hashFile = {})
        : installed(testing::peerBackends({allowedTeam.anchorPublicKey()}, std::move(hashFile))) {
        environment.set("TOVIK_ALLOW_UNSIGNED_SOCKET_CLIENTS", "1");
        // No peer here is meant to meet the vettings' deadline, however starved the machine.
        TovikBridgeHostTesting::setVettingDeadline(*host, std::chrono::hours(1));
    }
    ~HostPeerFixture() { host->stop(); }

    std::string signedBy(const platform::testing::TestSigner& signer, const std::string& name) const {
        return signer.signedCopy(platform::testing::testProgramPath(), dir.path(), name, "app.tovik.test-peer",
                                 platform::json::parse("{}"));
    }
    std::string unsignedCopy(const std::string& name = "unsigned") const {
        const std::string copy = dir.path(name);
        platform::testing::copyFile(platform::testing::testProgramPath(), copy, 0755);
        return copy;
    }
};

struct Finished {
    platform::process::Termination termination;
    std::string output;
    std::string error;
};

std::shared_ptr<platform::process::Child> launchPeer(const std::string& executable, std::vector<std::string> verbs) {
    return platform::process::childRunner()->launch({executable, std::move(verbs), true, true, true});
}

// Only catches a peer that hangs. A crowd keeps busy whatever share of the cores it is given, so
// on a starved machine every step beside it takes many times longer than alone.
platform::Deadline peerGuard() { return platform::Deadline::afterSeconds(240); }

Finished finished(const platform::process::Child& child) {
    const auto termination = child.waitUntilExit(peerGuard());
    if (!termination) throw std::runtime_error("peer did not end");
    return {*termination, stringOf(child.standardOutput()), stringOf(child.standardError())};
}

// A peer signed by the allowed team (its program signed once and reused when given) sends its
// request and prints the handler's answer.
void expectServedAsTheAllowedTeam(const HostPeerFixture& fixture, std::string program = {}) {
    if (program.empty()) program = fixture.signedBy(fixture.allowedTeam, "allowed");
    const auto allowed = launchPeer(program, {"request", fixture.path, "listApplications"});
    const auto served = finished(*allowed);
    EXPECT_EQ(served.termination, platform::process::Termination::exited(0)) << served.error;
    EXPECT_EQ(served.output, "handled main=1 probe=1 authority=0 pid=" +
                                 std::to_string(allowed->processIdentifier()) + " team=TEAMA12345");
}

const std::string kAllowedTeamsUnauthorized =
    "The host rejected the client before processing the request. Ensure the client is signed by an allowlisted "
    "TeamID (TEAMA12345, TEAMC12345) or launch the host with TOVIK_ALLOW_UNSIGNED_SOCKET_CLIENTS=1 for local "
    "development.";

void expectUnauthorized(const std::string& answer, const std::string& details, const std::string& label) {
    const auto error = errorOf(answer);
    EXPECT_EQ(error.errorCode(), TovikBridgeErrorCode::unauthorizedClient) << label;
    EXPECT_EQ(error.message(), "Bridge client is not authorized") << label;
    EXPECT_EQ(error.details(), details) << label;
}

// The lines of the host's log that say a client was rejected.
std::vector<std::string> hostRejectionLines(const platform::testing::LogCapture& logs) {
    std::vector<std::string> lines;
    for (const auto& message : logs.messages())
        if (message.starts_with("bridge client rejected")) lines.push_back(message);
    return lines;
}

TEST(TovikBridgeHostPeerTest, OnlyAPeerSignedByAnAllowedTeamIsServedThroughTheHost) {
    HostPeerFixture fixture;
    fixture.host->startChecked();

    expectServedAsTheAllowedTeam(fixture);

    // The replaced peer runs the signed file it started from; by the time it connects, the
    // file at its path has been signed anew, so its signature no longer describes its code.
    const std::string replacedPath = fixture.signedBy(fixture.allowedTeam, "replaced");
    const auto replaced = launchPeer(replacedPath, {"wait", "request", fixture.path, "listApplications"});
    fixture.signedBy(fixture.allowedTeam, "replaced");
    replaced->closeStandardInput();

    const std::vector<std::pair<std::string, std::shared_ptr<platform::process::Child>>> refused = {
        {"unsigned", launchPeer(fixture.unsignedCopy(), {"request", fixture.path, "listApplications"})},
        {"other team", launchPeer(fixture.signedBy(fixture.allowedTeam.otherTeam("TEAMB12345"), "other-team"),
                                  {"request", fixture.path, "listApplications"})},
        {"replaced", replaced},
    };
    for (const auto& [label, child] : refused) {
        const auto answer = finished(*child);
        EXPECT_EQ(answer.termination, platform::process::Termination::exited(0)) << label << answer.error;
        expectUnauthorized(answer.output, kAllowedTeamsUnauthorized, label);
    }
    EXPECT_EQ(fixture.server->handled, 1);
    EXPECT_EQ(fixture.server->decoded, 1);
}

// A process of the user running from a sparse executable of ten gibibytes costs nothing to start
// and would cost the host minutes to hash. Unsigned, no allow-list rule could admit it: it is
// refused before a byte of it is read, and the allowed client is served beside it. So are an
// unsigned peer of ordinary size and one signed by another team, which the size bound alone
// would let through to the hash, and a sparse file of four gibibytes beside a copy of an allowed
// program's signature, whose team is allowed but whose size is not the signed one.
TEST(TovikBridgeHostPeerTest, APeerNoAllowListRuleCouldAdmitIsRefusedBeforeItsExecutableIsHashed) {
    struct Hashed {
        std::mutex lock;
        std::set<std::uint64_t> inodes;
    };
    const auto hashed = std::make_shared<Hashed>();
    HostPeerFixture fixture([hashed](std::int32_t fd, const std::string& path) {
        struct stat status {};
        if (::fstat(fd, &status) == 0) {
            const std::lock_guard guard(hashed->lock);
            hashed->inodes.insert(status.st_ino);
        }
        return platform::linux_::codeHashOfFile(fd, path);
    });
    // Counted on a clock that stands still: the first rejection is said, the others counted.
    TovikBridgeHostTesting::setTurnedAwayLogClock(*fixture.host, platform::ManualDeadlineClock::aheadOfTheContinuousClock());
    fixture.host->startChecked();

    const std::string sparse = fixture.unsignedCopy();
    ASSERT_EQ(::truncate(sparse.c_str(), std::int64_t{10} << 30), 0);
    // The signed program and its signature moved aside, a sparse file of the same name beside
    // the signature, at the largest size the backend would hash.
    const std::string copied = fixture.signedBy(fixture.allowedTeam, "copied");
    ASSERT_EQ(::rename(copied.c_str(), (copied + ".original").c_str()), 0);
    platform::testing::copyFile(platform::testing::testProgramPath(), copied, 0755);
    ASSERT_EQ(::truncate(copied.c_str(), platform::linux_::CodeSigningBackend::largestHashedFileBytes), 0);
    const std::vector<std::pair<std::string, std::string>> refused = {
        {"sparse", sparse},
        {"copied signature", copied},
        {"unsigned", fixture.unsignedCopy("unsigned-ordinary")},
        {"other team", fixture.signedBy(fixture.allowedTeam.otherTeam("TEAMB12345"), "other-team")},
    };
    std::vector<std::uint64_t> refusedInodes;
    for (const auto& [label, executable] : refused) {
        struct stat status {};
        ASSERT_EQ(::stat(executable.c_str(), &status), 0) << label;
        refusedInodes.push_back(status.st_ino);
    }
    const platform::testing::LogCapture logs;
    std::vector<std::shared_ptr<platform::process::Child>> peers;
    for (const auto& [label, executable] : refused)
        peers.push_back(launchPeer(executable, {"request", fixture.path, "listApplications"}));
    expectServedAsTheAllowedTeam(fixture);
    for (std::size_t index = 0; index < refused.size(); ++index) {
        const auto answer = finished(*peers[index]);
        EXPECT_EQ(answer.termination, platform::process::Termination::exited(0))
            << refused[index].first << answer.error;
        expectUnauthorized(answer.output, kAllowedTeamsUnauthorized, refused[index].first);
    }
    const auto messages = logs.messages();

    const std::lock_guard guard(hashed->lock);
    std::int64_t said = 0;
    for (std::size_t index = 0; index < refused.size(); ++index) {
        EXPECT_FALSE(hashed->inodes.contains(refusedInodes[index])) << refused[index].first;
        const std::string rejection =
            "bridge client rejected pid=" + std::to_string(peers[index]->processIdentifier()) +
            " uid=" + std::to_string(::geteuid());
        said += std::count(messages.begin(), messages.end(), rejection);
    }
    // One of them said, whichever came first; the others counted and said as the host stops.
    EXPECT_EQ(said, 1) << ::testing::PrintToString(messages);
    EXPECT_EQ(hostRejectionLines(logs).size(), 1u) << ::testing::PrintToString(messages);
    fixture.host->stop();
    const auto lines = hostRejectionLines(logs);
    EXPECT_EQ(lines.size(), 2u) << ::testing::PrintToString(lines);
    EXPECT_EQ(lines.back(), "bridge client rejected: 3 more in the last 0 s");
    EXPECT_FALSE(hashed->inodes.empty()); // the allowed client was hashed, as ever
    EXPECT_EQ(fixture.server->handled, 1);
}

TEST(TovikBridgeHostPeerTest, APeerThatEndedBeforeItWasIdentifiedIsRefused) {
    HostPeerFixture fixture;
    platform::testing::ConnectedPeer peer =
        testing::connectPeer(fixture.dir, fixture.signedBy(fixture.allowedTeam, "gone"));
    const auto ownEnd = testing::peerEndOf(peer);
    TovikBridgeSocketIO::configureConnectedSocket(ownEnd.get());
    send(ownEnd.get(), "listApplications");
    peer.letGo();

    const platform::testing::LogCapture logs;
    serveAccepted(std::move(peer.connection),
                  fullSizeContext(fixture.server, fixture.teams, TovikBridgeHostAuthentication::live()));
    expectUnauthorized(receive(ownEnd.get()), kAllowedTeamsUnauthorized, "gone");
    EXPECT_EQ(fixture.server->decoded, 0);
    // Why the peer could not be identified is not logged.
    EXPECT_EQ(logs.messages(), std::vector<std::string>{});
}

// The allowed peer that connected is alive and judged allowed, but the request comes from
// another process holding its end of the connection (as a child it forked would, or a process
// it handed the descriptor to): that process is not the peer, and is refused unread.
TEST(TovikBridgeHostPeerTest, ARequestSentByAnotherProcessThanTheAllowedPeerThatConnectedIsRefused) {
    HostPeerFixture fixture;
    const std::string executable = fixture.signedBy(fixture.allowedTeam, "held");
    platform::testing::ConnectedPeer peer = testing::connectPeer(fixture.dir, executable);
    const auto ownEnd = testing::peerEndOf(peer);
    TovikBridgeSocketIO::configureConnectedSocket(ownEnd.get());
    send(ownEnd.get(), "listApplications");

    const platform::testing::LogCapture logs;
    serveAccepted(std::move(peer.connection),
                  fullSizeContext(fixture.server, fixture.teams, TovikBridgeHostAuthentication::live()));
    expectUnauthorized(receive(ownEnd.get()), kAllowedTeamsUnauthorized, "held");
    EXPECT_EQ(fixture.server->decoded, 0);
    const auto messages = logs.messages();
    EXPECT_EQ(std::count(messages.begin(), messages.end(),
                         "bridge client rejected: its request was sent by another process than pid=" +
                             std::to_string(peer.processIdentifier())),
              1);
    // The same program speaking for itself is served.
    fixture.host->startChecked();
    expectServedAsTheAllowedTeam(fixture, executable);
}

TEST(TovikBridgeHostPeerTest, APeerOfAnotherUserCannotConnectAndIsRefusedWhenHandedOver) {
    if (::geteuid() != 0) GTEST_SKIP() << "another user's child needs root";
    const std::string nobody = "65534";
    // The other user must reach the socket's directory: one in the shared temporary directory.
    platform::testing::ScopedEnv shared;
    shared.set("TMPDIR", "/tmp");
    HostPeerFixture fixture;
    ASSERT_EQ(::chmod(fixture.dir.path().c_str(), 0755), 0);
    const std::string executable = fixture.signedBy(fixture.allowedTeam, "other-user");
    fixture.host->startChecked();

    // The published socket is the owner's alone.
    const auto outsider = finished(*launchPeer(executable, {"become-user", nobody, "request", fixture.path, "x"}));
    EXPECT_EQ(outsider.termination, platform::process::Termination::exited(64));
    EXPECT_EQ(outsider.error, "test-program: connect: Permission denied\n");

    // Handed to the admission all the same, it is refused with or without an allow-list.
    const std::string noTeams =
        "The host rejected the client before processing the request. Ensure the client is signed by an allowlisted "
        "TeamID () or launch the host with TOVIK_ALLOW_UNSIGNED_SOCKET_CLIENTS=1 for local development.";
    for (const auto& [teams, details] : std::vector<std::pair<std::set<std::string>, std::string>>{
             {fixture.teams, kAllowedTeamsUnauthorized}, {{}, noTeams}}) {
        platform::testing::ConnectedPeer peer = testing::connectPeer(fixture.dir, executable, {"become-user", nobody}, true);
        const auto ownEnd = testing::peerEndOf(peer);
        TovikBridgeSocketIO::configureConnectedSocket(ownEnd.get());
        send(ownEnd.get(), "listApplications");
        serveAccepted(std::move(peer.connection),
                      fullSizeContext(fixture.server, teams, TovikBridgeHostAuthentication::live()));
        expectUnauthorized(receive(ownEnd.get()), details, teams.empty() ? "no teams" : "teams");
    }
    EXPECT_EQ(fixture.server->decoded, 0);
}

// Every connection's peer is this process, taken as it is: the limits do not depend on who
// the peer is, and no connection pays for reading the code of the test binary.
TovikBridgeHostAuthentication acceptingAuthentication() {
    const TovikBridgeLivePeerIdentity live(testing::auditOfThisProcess(), 1, std::string(40, 'a'));
    return TovikBridgeHostAuthenticationTesting::make(
        [live](std::int32_t) { return live; },
        [](const TovikBridgeLivePeerIdentity& identity, const std::set<std::string>&) {
            return std::optional(TovikBridgeHost::peer(identity, std::nullopt, std::nullopt));
        });
}

// A request sent whole by a child that ends before the admission reads it: the bytes name the
// child's process id, which after its end may be another process's, so they count as its own
// only while the generation judged still runs.
TEST(TovikBridgeHostTest, ARequestIsTheJudgedPeersOnlyWhileThatPeerStillRuns) {
    for (const bool endsFirst : {false, true}) {
        SCOPED_TRACE(endsFirst ? "ended before the read" : "running");
        // The child makes the connection, so that it is the peer of the host's end.
        platform::testing::ForkedChild child([&](platform::testing::ChildChannel& channel) {
            testing::SocketPair pair;
            send(pair.second.get(), "listApplications");
            channel.sendNumber(static_cast<std::uint64_t>(pair.first.get()));
            channel.sendNumber(static_cast<std::uint64_t>(pair.second.get()));
            // Once the test holds the host's end, the child's copy goes, so the host's close ends
            // the connection.
            (void)channel.receive();
            pair.first.reset();
            (void)channel.receive();
        });
        const auto hostEnd = static_cast<int>(child.receiveNumber());
        const auto childEnd = static_cast<int>(child.receiveNumber());
        const platform::fs::UniqueFd process(static_cast<int>(::syscall(SYS_pidfd_open, child.pid(), 0)));
        ASSERT_TRUE(process);
        platform::fs::UniqueFd accepted(static_cast<int>(::syscall(SYS_pidfd_getfd, process.get(), hostEnd, 0)));
        // The child's own end, to read the answer by once the child is gone.
        const platform::fs::UniqueFd ownEnd(static_cast<int>(::syscall(SYS_pidfd_getfd, process.get(), childEnd, 0)));
        ASSERT_TRUE(accepted);
        ASSERT_TRUE(ownEnd);
        child.send('h');
        const TovikBridgeLivePeerIdentity judged(TovikBridgeSocketIO::peerAuditIdentity(accepted.get()), 1,
                                                 std::string(40, 'a'));
        ASSERT_EQ(judged.processIdentifier, child.pid());
        if (endsFirst) {
            child.send('g');
            ASSERT_EQ(child.wait(), 0);
        }
        const auto server = std::make_shared<FakeServer>();
        serveAccepted(std::move(accepted),
                      fullSizeContext(server, {},
                                      TovikBridgeHostAuthenticationTesting::make(
                                          [judged](std::int32_t) { return judged; },
                                          [](const TovikBridgeLivePeerIdentity& identity, const std::set<std::string>&) {
                                              return std::optional(TovikBridgeHost::peer(identity, std::nullopt, std::nullopt));
                                          })));
        const std::string answer = receive(ownEnd.get());
        if (endsFirst) {
            EXPECT_EQ(errorOf(answer).errorCode(), TovikBridgeErrorCode::unauthorizedClient) << answer;
            EXPECT_EQ(server->decoded, 0);
        } else {
            EXPECT_EQ(answer.rfind("handled", 0), 0u) << answer;
        }
    }
}

// One connection of this process whose request is already sent, handed to the admission in a
// task of its own; `probe` replaces the check of its peer.
class SentRequest {
public:
    SentRequest(const std::string& body, const TovikBridgeClientContext& context,
                TovikBridgeConnectionLiveness::PeerProbe probe = {}) {
        testing::SocketPair pair;
        client_ = std::move(pair.second);
        TovikBridgeSocketIO::configureConnectedSocket(client_.get());
        send(client_.get(), body);
        const std::int32_t fd = pair.first.release();
        TovikBridgeSocketIO::configureConnectedSocket(fd);
        connection_ = std::make_shared<TovikBridgeConnectionLiveness>(fd, ::fcntl(fd, F_DUPFD_CLOEXEC, 0), std::move(probe));
        task_ = platform::Task<void>::detached(
            [fd, connection = connection_, context] { TovikBridgeHost::handleClient(fd, connection, context); });
    }
    SentRequest(const SentRequest&) = delete;
    SentRequest& operator=(const SentRequest&) = delete;
    ~SentRequest() {
        task_->value();
        connection_->close();
    }

    void cancel() { task_->cancel(); }
    // The answer once the admission has returned and the connection is closed.
    std::string answer() {
        task_->value();
        connection_->close();
        return receive(client_.get());
    }
    // The same, read up to a clean end of file: a reset behind the answer fails the read.
    std::string answerUpToACleanEnd() {
        task_->value();
        connection_->close();
        return testing::readUpToACleanEnd(client_.get());
    }

private:
    platform::fs::UniqueFd client_;
    std::shared_ptr<TovikBridgeConnectionLiveness> connection_;
    std::optional<platform::Task<void>> task_;
};

// `count` connections sending `body`, each served in a task of its own.
std::vector<std::unique_ptr<SentRequest>> sendAll(int count, const std::string& body,
                                                  const TovikBridgeClientContext& context) {
    std::vector<std::unique_ptr<SentRequest>> requests;
    for (int i = 0; i < count; ++i) requests.push_back(std::make_unique<SentRequest>(body, context));
    return requests;
}

// Reports its arrival at `arrived`, then holds until `gate` opens.
std::function<void()> holdAt(platform::Latch& arrived, platform::Latch& gate) {
    return [&arrived, &gate] {
        arrived.countDown();
        gate.wait();
    };
}

// Opens `latch` when the test leaves early, so that no served connection is left waiting on it.
auto openOnExit(platform::Latch& latch) {
    return platform::ScopeExit([&latch] {
        if (latch.remaining() > 0) latch.countDown();
    });
}

// A peer probe that reports, once, that it was asked: a permit wait asks only after a permit
// was refused.
TovikBridgeConnectionLiveness::PeerProbe reportingProbe(platform::Latch& asked) {
    auto once = std::make_shared<std::atomic<bool>>(false);
    return [&asked, once](std::int32_t) {
        if (!once->exchange(true)) asked.countDown();
        return true;
    };
}

TEST(TovikBridgeHostLimitTest, With32BodiesInHandTheNextWaitsThenIsServedOrAnsweredBusy) {
    for (const bool giveUp : {false, true}) {
        const auto server = std::make_shared<FakeServer>();
        platform::Latch reading(32);
        platform::Latch mayFinishReading(1);
        // A "hold" body keeps its permit until released, then fails to decode.
        server->onDecode = [hold = holdAt(reading, mayFinishReading)](const std::string& body) {
            if (body == "hold") hold();
        };
        const auto context = fullSizeContext(server, {}, acceptingAuthentication());
        const auto holders = sendAll(32, "hold", context);
        const auto release = openOnExit(mayFinishReading);
        ASSERT_TRUE(reading.wait(guard()));

        platform::Latch waiting(1);
        SentRequest next("listApplications", context, reportingProbe(waiting));
        ASSERT_TRUE(waiting.wait(guard()));
        EXPECT_EQ(server->decoded, 32);
        if (giveUp) {
            next.cancel();
            const auto error = errorOf(next.answer());
            EXPECT_EQ(error.errorCode(), TovikBridgeErrorCode::serverBusy);
            EXPECT_EQ(error.message(), "Bridge request body admission is temporarily saturated");
            mayFinishReading.countDown();
        } else {
            mayFinishReading.countDown();
            EXPECT_EQ(next.answer().rfind("handled", 0), 0u);
        }
        for (const auto& holder : holders) EXPECT_EQ(holder->answer(), "decoding failed");
        EXPECT_EQ(server->handled, giveUp ? 0 : 1);
        EXPECT_EQ(context.bodyReadLimiter->peak(), 32);
        EXPECT_EQ(context.bodyReadLimiter->active(), 0);
    }
}

TEST(TovikBridgeHostLimitTest, With32RequestsActiveAnd4RefusalsInProgressTheNextGetsTheOverflowAnswer) {
    platform::Latch running(32);
    platform::Latch refusing(4);
    platform::Latch mayFinish(1);
    const auto server = std::make_shared<FakeServer>(
        [hold = holdAt(running, mayFinish)](const TovikBridgeRequest&, const TovikBridgePeer&) {
            hold();
            return bytesOf("done");
        });
    server->onRefuse = holdAt(refusing, mayFinish);
    const auto context = fullSizeContext(server, {}, acceptingAuthentication());
    const auto active = sendAll(32, "listApplications", context);
    const auto release = openOnExit(mayFinish);
    ASSERT_TRUE(running.wait(guard()));
    const auto refused = sendAll(4, "listApplications", context);
    ASSERT_TRUE(refusing.wait(guard()));

    platform::Latch waiting(1);
    SentRequest next("listApplications", context, reportingProbe(waiting));
    ASSERT_TRUE(waiting.wait(guard()));
    next.cancel();
    const auto error = errorOf(next.answer());
    EXPECT_EQ(error.errorCode(), TovikBridgeErrorCode::serverBusy);
    EXPECT_EQ(error.message(), "Bridge refusal-signing capacity is temporarily saturated");
    EXPECT_EQ(error.details(), "The decoded request was not claimed or dispatched.");

    mayFinish.countDown();
    for (const auto& request : active) EXPECT_EQ(request->answer(), "done");
    for (const auto& request : refused) EXPECT_EQ(request->answer(), "refused");
    EXPECT_EQ(server->handled, 32);
    EXPECT_EQ(context.admissionRefusalLimiter->peak(), 4);
    EXPECT_EQ(context.admissionRefusalLimiter->active(), 0);
    EXPECT_EQ(context.requestTracker->pendingRequestCount(), 0);
}

// Every connection's peer is this process, refused as an unauthorised client.
TovikBridgeHostAuthentication refusingAuthentication() {
    const TovikBridgeLivePeerIdentity live(testing::auditOfThisProcess(), 1, std::string(40, 'a'));
    return TovikBridgeHostAuthenticationTesting::make(
        [live](std::int32_t) { return live; },
        [](const TovikBridgeLivePeerIdentity&, const std::set<std::string>&) { return std::optional<TovikBridgePeer>(); });
}

// A continuous clock that stands still until the test moves it, and counts how often and on
// how many threads it was read: each drain reads it on a thread of its own, first to set its
// bound, so a drain has its bound once its thread is counted.
class ScriptedDrainClock {
public:
    TovikBridgeRequestTracker::Clock clock() const {
        return [state = state_] {
            const std::lock_guard guard(state->mutex);
            ++state->readings;
            state->readers.insert(std::this_thread::get_id());
            return state->now;
        };
    }
    std::int64_t readers() const {
        const std::lock_guard guard(state_->mutex);
        return static_cast<std::int64_t>(state_->readers.size());
    }
    // Moves the clock to `offset` after its start; returns how often it was read before.
    std::int64_t moveTo(std::chrono::nanoseconds offset) const {
        const std::lock_guard guard(state_->mutex);
        state_->now = state_->start + offset;
        return state_->readings;
    }
    std::int64_t readings() const {
        const std::lock_guard guard(state_->mutex);
        return state_->readings;
    }

private:
    struct State {
        std::mutex mutex;
        const platform::ContinuousClock::time_point start = platform::ContinuousClock::now();
        platform::ContinuousClock::time_point now = start;
        std::int64_t readings = 0;
        std::set<std::thread::id> readers;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

// The accept loop on a socket at `path`, handing every connection to the admission with
// `context`, as a serving host does; on destruction it stops as the host stops it.
class AdmittingListener {
public:
    AdmittingListener(const std::string& path, TovikBridgeClientContext context)
        : context_(std::move(context)), lease_(TovikBridgeHostSocketOwnership::acquireLease(path)) {
        auto listening =
            TovikBridgeHostSocketOwnership::makeListeningSocket(path, std::nullopt, lease_.fileDescriptor.get());
        const std::int32_t listenFD = listening.fileDescriptor.get();
        readiness_ = TovikBridgeListenerReadiness::make(std::move(listening.fileDescriptor));
        loop_ = platform::Task<void>::detached([listenFD, readiness = readiness_, context = context_] {
            TovikBridgeAcceptLoop::run(listenFD, readiness, context,
                                       [context](std::int32_t fd, const std::shared_ptr<TovikBridgeConnectionLiveness>& connection) {
                                           TovikBridgeHost::handleClient(fd, connection, context);
                                       });
        });
    }
    AdmittingListener(const AdmittingListener&) = delete;
    AdmittingListener& operator=(const AdmittingListener&) = delete;
    ~AdmittingListener() {
        readiness_->finish();
        loop_->cancel();
        loop_->value();
        readiness_->waitForCancellation();
        context_.connectionTracker->disconnectAll();
        context_.connectionTracker->waitForIdle();
    }

    // Accepted connections holding their permit.
    std::int64_t heldConnections() const { return context_.acceptedConnectionLimiter->active(); }

private:
    TovikBridgeClientContext context_;
    TovikBridgeHostSocketOwnership::SocketLease lease_;
    std::shared_ptr<TovikBridgeListenerReadiness> readiness_;
    std::optional<platform::Task<void>> loop_;
};

// A connection that starts a request and never ends it: its write side stays open. A host that
// refuses the peer at once may have answered and closed before the bytes go out.
platform::fs::UniqueFd openEndedRequest(const std::string& path) {
    auto fd = connectTo(path);
    writeUnlessLetGo(fd.get(), "listApp");
    return fd;
}

// A peer refused by its cold check, its executable hashed, is refused by the accept loop's vetting
// before it takes a connection place: answered at once, its open-ended request not drained.
TEST(TovikBridgeHostUnreadRequestTest, AnUnauthorisedPeerThatNeverEndsItsRequestTakesNoConnection) {
    const platform::ScopedBackends installed{testing::peerBackends({})};
    platform::testing::TempDir dir;
    const std::set<std::string> teams{"TEAMA12345"};
    const ScriptedDrainClock drainClock;
    auto context = fullSizeContext(std::make_shared<FakeServer>(), teams, refusingAuthentication());
    context.unreadRequestClock = drainClock.clock();
    const AdmittingListener listener(dir.path("bridge.sock"), context);

    const auto peer = openEndedRequest(dir.path("bridge.sock"));
    EXPECT_EQ(receive(peer.get()), stringOf(TovikBridgeHost::unauthorizedResponse(teams)));
    EXPECT_EQ(context.acceptedConnectionLimiter->peak(), 0);
    EXPECT_EQ(drainClock.readers(), 0);
    EXPECT_EQ(context.bodyReadLimiter->peak(), 0);
}

// A peer its checks refuse hears that it is not allowed, whatever want of descriptors another
// thread of the host met meanwhile; only one its own checks met (an executable that could not be
// opened to be judged) turns the answer into the want of a descriptor. Both where the accept
// loop's vetting judges the peer and where the admission judges it itself.
TEST(TovikBridgeHostPeerTest, OnlyAShortageThePeersOwnChecksMetMakesItsRefusalTheWantOfADescriptor) {
    const platform::ScopedBackends installed{testing::peerBackends({})};
    const std::set<std::string> teams{"TEAMA12345"};
    const std::string unauthorized = stringOf(TovikBridgeHost::unauthorizedResponse(teams));
    const std::string noDescriptor = stringOf(TovikBridgeHost::noDescriptorResponse());
    enum class ShortOf { nothing, anotherThread, itsOwnCheck };
    struct Row {
        const char* name;
        ShortOf shortOf;
        std::string answer;
    };
    const std::vector<Row> rows = {
        {"no shortage", ShortOf::nothing, unauthorized},
        {"another thread ran short during the check", ShortOf::anotherThread, unauthorized},
        {"the check itself ran short", ShortOf::itsOwnCheck, noDescriptor},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const TovikBridgeLivePeerIdentity live(testing::auditOfThisProcess(), 1, std::string(40, 'a'));
        const auto refusing = TovikBridgeHostAuthenticationTesting::make(
            [live](std::int32_t) { return live; },
            [shortOf = row.shortOf](const TovikBridgeLivePeerIdentity&, const std::set<std::string>&) {
                if (shortOf == ShortOf::anotherThread)
                    std::thread([] { (void)platform::fs::noteDescriptorShortage(EMFILE); }).join();
                if (shortOf == ShortOf::itsOwnCheck) (void)platform::fs::noteDescriptorShortage(EMFILE);
                return std::optional<TovikBridgePeer>();
            });
        EXPECT_EQ(SentRequest("{}", fullSizeContext(std::make_shared<FakeServer>(), teams, refusing)).answer(),
                  row.answer)
            << "judged by the admission";
        platform::testing::TempDir dir;
        const AdmittingListener listener(dir.path("bridge.sock"),
                                         fullSizeContext(std::make_shared<FakeServer>(), teams, refusing));
        const auto peer = openEndedRequest(dir.path("bridge.sock"));
        EXPECT_EQ(receive(peer.get()), row.answer) << "judged by the vetting";
    }
}

// The drain after an answer written before the request was read holds its connection until its
// bound, however long the peer keeps its request open.
TEST(TovikBridgeHostUnreadRequestTest, TheDrainOfARequestThatNeverEndsHoldsItsConnectionUntilTheBound) {
    const ScriptedDrainClock drainClock;
    testing::SocketPair pair;
    TovikBridgeSocketIO::configureConnectedSocket(pair.first.get());
    TovikBridgeSocketIO::writeAll(pair.second.get(), bytesOf("listApp"), guard());
    const auto drain = platform::Task<std::int64_t>::detached(
        [&] { return TovikBridgeHost::discardUnreadRequest(pair.first.get(), drainClock.clock()); });
    ASSERT_TRUE(eventually([&] { return drainClock.readers() == 1; }));

    // Just short of the bound: once the drain has read the clock twice since, it is still there.
    const auto justShort = TovikBridgeHost::unreadRequestDrainTime - std::chrono::nanoseconds(1);
    const auto before = drainClock.moveTo(justShort);
    EXPECT_TRUE(eventually([&] { return drainClock.readings() >= before + 2 || drain.isFinished(); }));
    EXPECT_FALSE(drain.isFinished());

    // At the bound it ends, the peer's end still open.
    drainClock.moveTo(TovikBridgeHost::unreadRequestDrainTime);
    EXPECT_EQ(drain.value(), 7);
}

// A peer that no allow-list rule could admit takes no connection place and is not waited for:
// forty of them holding requests open leave every place free, and the allowed client is served
// while they hold their ends open.
TEST(TovikBridgeHostUnreadRequestTest, FortyPeersNoRuleCouldAdmitHoldingOpenRequestsTakeNoPlace) {
    HostPeerFixture fixture;
    const ScriptedDrainClock drainClock;
    auto context = fullSizeContext(fixture.server, fixture.teams, TovikBridgeHostAuthentication::live());
    context.unreadRequestClock = drainClock.clock();
    ASSERT_EQ(context.acceptedConnectionLimiter->maximumCount(), 40);
    const AdmittingListener listener(fixture.path, context);

    // This process's own signature is not one the peers' anchor vouches for: each is refused,
    // answered and closed at once.
    const std::string answer = stringOf(TovikBridgeHost::unauthorizedResponse(fixture.teams));
    std::vector<platform::fs::UniqueFd> crowd;
    for (int i = 0; i < 40; ++i) {
        crowd.push_back(openEndedRequest(fixture.path));
        EXPECT_EQ(receive(crowd.back().get()), answer) << i;
    }
    EXPECT_EQ(listener.heldConnections(), 0);
    EXPECT_EQ(drainClock.readers(), 0);

    expectServedAsTheAllowedTeam(fixture);
    EXPECT_EQ(fixture.server->decoded, 1);
    EXPECT_EQ(context.acceptedConnectionLimiter->peak(), 1);
}

// A flood of connections that no allow-list rule admits costs one line a while, not one line a
// connection: the first is said at once, the rest counted, their count said with the first
// after the interval and, for those after it, when the accept loop ends. On the host's clock,
// which the test moves.
TEST(TovikBridgeHostRefusalLogTest, AFloodOfUnallowedConnectionsIsSaidOnceThenCountedAtMostOnceAnInterval) {
    HostPeerFixture fixture;
    const auto clock = platform::ManualDeadlineClock::aheadOfTheContinuousClock();
    auto context = fullSizeContext(fixture.server, fixture.teams, TovikBridgeHostAuthentication::live());
    context.turnedAwayLog = std::make_shared<const TovikBridgeTurnedAwayLog>(clock);
    const std::string answer = stringOf(TovikBridgeHost::unauthorizedResponse(fixture.teams));
    const std::string first =
        "bridge client rejected pid=" + std::to_string(::getpid()) + " uid=" + std::to_string(::geteuid());
    // Refused before its request is read, a connection may be shut down before the request goes
    // out: the peer then reads the answer after its failed write, as the client does.
    const auto refusedRoundTrip = [&] {
        const auto fd = connectTo(fixture.path);
        sendUnlessLetGo(fd.get(), "listApplications");
        return receive(fd.get());
    };
    const platform::testing::LogCapture logs;
    {
        const AdmittingListener listener(fixture.path, context);
        for (int i = 0; i < 20; ++i) EXPECT_EQ(refusedRoundTrip(), answer) << i;
        EXPECT_EQ(hostRejectionLines(logs), std::vector<std::string>{first});
        clock->advance(TovikBridgeTurnedAwayLog::interval);
        EXPECT_EQ(refusedRoundTrip(), answer);
        EXPECT_EQ(hostRejectionLines(logs),
                  (std::vector<std::string>{first, "bridge client rejected: 20 more in the last 5 s"}));
        for (int i = 0; i < 3; ++i) EXPECT_EQ(refusedRoundTrip(), answer) << i;
    }
    EXPECT_EQ(hostRejectionLines(logs), (std::vector<std::string>{first, "bridge client rejected: 20 more in the last 5 s",
                                                              "bridge client rejected: 3 more in the last 0 s"}));
    EXPECT_EQ(fixture.server->decoded, 0);
}

// An unsigned program of the user that keeps 41 connections open, reopening each as soon as the
// host closes it, never holds a place: every request of the allowed client is served beside it.
TEST(TovikBridgeHostPeerTest, ACrowdOfReopenedUnsignedConnectionsLeavesTheAllowedClientServed) {
    HostPeerFixture fixture;
    fixture.host->startChecked();
    const std::string allowed = fixture.signedBy(fixture.allowedTeam, "allowed");
    const auto crowd = launchPeer(fixture.unsignedCopy("crowd"), {"crowd", fixture.path, "41"});
    const platform::ScopeExit letGo([&] { crowd->closeStandardInput(); });
    ASSERT_TRUE(eventually([&] { return stringOf(crowd->standardOutput()) == "crowded\n"; }, peerGuard()))
        << stringOf(crowd->standardError());
    for (int request = 0; request < 5; ++request) {
        SCOPED_TRACE(request);
        expectServedAsTheAllowedTeam(fixture, allowed);
    }
    crowd->closeStandardInput();
    const auto ended = finished(*crowd);
    EXPECT_EQ(ended.termination, platform::process::Termination::exited(0)) << ended.error;
    // The crowd kept coming back the whole time.
    EXPECT_NE(ended.output.find("reopened "), std::string::npos);
    EXPECT_NE(ended.output, "crowded\nreopened 0\n");
    EXPECT_EQ(fixture.server->handled, 5);
}

// The same crowd for a host whose process may hold only 96 descriptors (soft and hard limit
// alike, so the start cannot raise it): its places are narrowed to the descriptors left, every
// connection beyond them is answered, and the allowed client is served throughout and after.
// The limit binds a whole process, so it is set in a child process of the test's own.
TEST(TovikBridgeHostPeerTest, UnderNinetySixDescriptorsTheCrowdLeavesTheAllowedClientServed) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto run = [] {
        std::string complaints;
        const rlimit limit{96, 96};
        if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) complaints += "the limit could not be set\n";
        {
            HostPeerFixture fixture;
            fixture.host->startChecked();
            const auto places = fixture.host->acceptedConnectionCapacity();
            if (places < 1 || places >= 40) complaints += "places not narrowed: " + std::to_string(places) + "\n";
            const std::string program = fixture.signedBy(fixture.allowedTeam, "allowed");
            const std::string programAfter = fixture.signedBy(fixture.allowedTeam, "after");
            const auto crowd = launchPeer(fixture.unsignedCopy("crowd"), {"crowd", fixture.path, "41"});
            if (!eventually([&] { return stringOf(crowd->standardOutput()) == "crowded\n"; }, peerGuard()))
                complaints += "no crowd: " + stringOf(crowd->standardError()) + "\n";
            // What a client that was not served did, and how the crowd stood then.
            const auto unserved = [&](const std::string& who, const Finished& ended) {
                const bool exited = ended.termination.reason == platform::process::Termination::Reason::exit;
                return who + " was not served: " + (exited ? "exit " : "signal ") +
                       std::to_string(ended.termination.status) + ", answered \"" + ended.output + "\", said \"" +
                       ended.error + "\"; the crowd " + (crowd->isRunning() ? "ran" : "had ended") + ", printed \"" +
                       stringOf(crowd->standardOutput()) + "\", said \"" + stringOf(crowd->standardError()) + "\"\n";
            };
            for (int request = 0; request < 3; ++request) {
                const auto allowed = launchPeer(program, {"request", fixture.path, "listApplications"});
                const auto ended = finished(*allowed);
                if (ended.output.rfind("handled", 0) != 0)
                    complaints += unserved("the allowed client (request " + std::to_string(request) + ")", ended);
            }
            crowd->closeStandardInput();
            (void)finished(*crowd);
            const auto after = launchPeer(programAfter, {"request", fixture.path, "listApplications"});
            if (const auto ended = finished(*after); ended.output.rfind("handled", 0) != 0)
                complaints += unserved("the client after the crowd", ended);
        }
        platform::testing::endWithVerdict(complaints, "served under the descriptor limit\n");
    };
    EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), "served under the descriptor limit");
}

// Whichever step of a connection finds no descriptor left (its accept, its peer's judgement, its
// liveness probe, its request), the peer is told that the host has no descriptor left and that
// nothing of its request was read: never that it is not allowed, never by a connection closed
// unanswered. With descriptors enough it is served.
// Not in the build with the address and undefined-behaviour sanitizers: with every descriptor
// taken, the undefined-behaviour checker cannot open the pipe it proves dynamic types through and
// reports a false "invalid vptr".
#if !defined(__SANITIZE_ADDRESS__)
TEST(TovikBridgeHostPeerTest, APeerMetByAHostWithoutDescriptorsIsToldSoAndIsServedOnceThereAreEnough) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto run = [] {
        std::string complaints;
        platform::testing::proveErrorTypesBeforeDescriptorsRunOut();
        const rlimit limit{128, 128};
        if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) complaints += "the limit could not be set\n";
        {
            HostPeerFixture fixture;
            fixture.host->startChecked();
            const std::string program = fixture.signedBy(fixture.allowedTeam, "allowed");
            const std::string toldSo = stringOf(TovikBridgeHost::noDescriptorResponse());
            bool served = false;
            for (int spare = 0; spare < 64 && !served; ++spare) {
                const auto peer = launchPeer(program, {"wait", "request", fixture.path, "listApplications"});
                // Taken once the peer is started.
                platform::testing::TakenDescriptors taken(spare);
                peer->writeStandardInput(bytesOf("g"));
                const auto ended = finished(*peer);
                taken.release();
                if (ended.output.rfind("handled", 0) == 0)
                    served = true;
                else if (ended.output != toldSo)
                    complaints += "with " + std::to_string(spare) + " descriptor(s) to spare the peer read \"" +
                                  ended.output + "\" and said \"" + ended.error + "\"\n";
            }
            if (!served) complaints += "the peer was never served\n";
        }
        platform::testing::endWithVerdict(complaints, "told so or served at every shortage\n");
    };
    EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), "told so or served at every shortage");
}
#endif

TEST(TovikBridgeHostUnreadRequestTest, ARefusedPeerThatEndsItsRequestReadsTheWholeAnswerAndACleanEnd) {
    const std::set<std::string> teams{"TEAMA12345"};
    const auto server = std::make_shared<FakeServer>();
    const auto context = fullSizeContext(server, teams, refusingAuthentication());
    // Up to the drain's byte bound nothing is left unread at the close, so nothing resets the
    // connection under the answer.
    for (const std::size_t size : {std::size_t{0}, std::size_t{100},
                                   static_cast<std::size_t>(TovikBridgeHost::unreadRequestDrainBytes)}) {
        EXPECT_EQ(SentRequest(std::string(size, 'x'), context).answer(),
                  stringOf(TovikBridgeHost::unauthorizedResponse(teams)))
            << size;
    }
    EXPECT_EQ(server->decoded, 0);
}

// A refused peer that sent more than the drain's byte bound, its whole request already in the
// socket before the answer, reads the answer and a clean end: what the bound left unread is
// dropped before the close, which would otherwise reset the connection behind the answer.
TEST(TovikBridgeHostUnreadRequestTest, ARefusedPeerWhoseWholeRequestOutrunsTheDrainReadsTheAnswerAndACleanEnd) {
    const std::set<std::string> teams{"TEAMA12345"};
    const auto context = fullSizeContext(std::make_shared<FakeServer>(), teams, refusingAuthentication());
    constexpr auto bound = static_cast<std::size_t>(TovikBridgeHost::unreadRequestDrainBytes);
    for (const std::size_t size : {bound + 1, 2 * bound}) {
        EXPECT_EQ(SentRequest(std::string(size, 'x'), context).answerUpToACleanEnd(),
                  stringOf(TovikBridgeHost::unauthorizedResponse(teams)))
            << size;
    }
}

TEST(TovikBridgeHostUnreadRequestTest, ARefusedPeerSendingTenMebibytesIsCutOffAfterTheByteBound) {
    constexpr std::int64_t kTenMebibytes = 10 << 20;
    constexpr std::size_t kChunk = 64 * 1024;
    // What the sender got through before the host closed on it, and how its next write failed
    // (a reset when the close left its bytes unread, a broken pipe after that).
    struct Sent {
        std::int64_t bytes = 0;
        int error = 0;
    };
    const auto sendTenMebibytes = [](std::int32_t fd) {
        return platform::Task<Sent>::detached([fd] {
            Sent sent;
            const Bytes chunk(kChunk, 'x');
            try {
                while (sent.bytes < kTenMebibytes) {
                    TovikBridgeSocketIO::writeAll(fd, chunk, guard());
                    sent.bytes += static_cast<std::int64_t>(kChunk);
                }
            } catch (const platform::PosixError& error) {
                sent.error = error.errorNumber();
            }
            return sent;
        });
    };

    // The drain itself drops exactly its bound and no more, however much more is coming.
    {
        testing::SocketPair pair;
        TovikBridgeSocketIO::configureConnectedSocket(pair.first.get());
        TovikBridgeSocketIO::configureConnectedSocket(pair.second.get());
        const auto sender = sendTenMebibytes(pair.second.get());
        EXPECT_EQ(TovikBridgeHost::discardUnreadRequest(pair.first.get()), TovikBridgeHost::unreadRequestDrainBytes);
        pair.first.reset();
        const Sent sent = sender.value();
        EXPECT_TRUE(sent.error == EPIPE || sent.error == ECONNRESET) << sent.error;
        EXPECT_LT(sent.bytes, kTenMebibytes);
    }
    // Through the admission, with a message limit far above what is sent: the refused request
    // is not read whole, the connection is closed on the sender once the bound is reached.
    {
        auto context = fullSizeContext(std::make_shared<FakeServer>(), {"TEAMA12345"}, refusingAuthentication());
        context.maxMessageBytes = 64 << 20;
        testing::SocketPair pair;
        TovikBridgeSocketIO::configureConnectedSocket(pair.first.get());
        TovikBridgeSocketIO::configureConnectedSocket(pair.second.get());
        const auto sender = sendTenMebibytes(pair.second.get());
        const std::int32_t hostFD = pair.first.release();
        const auto connection =
            std::make_shared<TovikBridgeConnectionLiveness>(hostFD, ::fcntl(hostFD, F_DUPFD_CLOEXEC, 0));
        platform::Task<void>::detached([&] { TovikBridgeHost::handleClient(hostFD, connection, context); }).value();
        connection->close();
        const Sent sent = sender.value();
        EXPECT_TRUE(sent.error == EPIPE || sent.error == ECONNRESET) << sent.error;
        EXPECT_LT(sent.bytes, kTenMebibytes);
    }
}

TEST(TovikBridgeHostReceiptTest, FromProtocol129TheHostServesWithAReceiptAuthorityBoundForTheHandler) {
    platform::testing::TempDir runtime;
    platform::testing::ScopedEnv environment;
    environment.set("XDG_RUNTIME_DIR", runtime.path());
    HostFixture fixture;
    fixture.server->versions = {{1, 0}, {1, 29}};
    fixture.host->startChecked();
    EXPECT_TRUE(fixture.host->hasOperationReceiptAuthority());
    // Its archive lies in the user's temporary directory, under the socket's own directory.
    const auto archives = testing::namesIn(runtime.path("TovikOperationReceipts"));
    ASSERT_EQ(archives.size(), 1u);
    EXPECT_EQ(testing::namesIn(runtime.path("TovikOperationReceipts/" + *archives.begin())).size(), 1u);

    EXPECT_EQ(roundTrip(fixture.path, "listApplications"),
              "handled main=1 probe=1 authority=1 pid=" + std::to_string(::getpid()) + " team=");

    EXPECT_TRUE(fixture.host->stop().is<TovikBridgeHostStopOutcome::Stopped>());
    EXPECT_FALSE(fixture.host->hasOperationReceiptAuthority());
    // A new start makes a new authority, whose listener replaces the old one's.
    fixture.host->startChecked();
    EXPECT_TRUE(fixture.host->hasOperationReceiptAuthority());
}

// A host given a directory of its own keeps its receipt archive there, and the user's temporary
// directory is left as it was: what tests and embedders that place their files use.
TEST(TovikBridgeHostReceiptTest, AHostGivenADirectoryKeepsItsReceiptArchiveThere) {
    platform::testing::TempDir dir;
    platform::testing::TempDir archive;
    platform::testing::TempDir runtime;
    platform::testing::ScopedEnv environment;
    environment.set("XDG_RUNTIME_DIR", runtime.path());
    const platform::ScopedBackends installed{testing::peerBackends({})};
    const auto server = std::make_shared<FakeServer>();
    server->versions = {{1, 0}, {1, 29}};
    const std::string path = dir.path("bridge.sock");
    const auto host =
        std::make_shared<TovikBridgeHost>(path, server, 1 << 20, std::set<std::string>{}, 30, 0, 32, archive.path());
    host->startChecked();
    const platform::ScopeExit stopAtEnd([&] { (void)host->stop(); });
    EXPECT_TRUE(host->hasOperationReceiptAuthority());
    EXPECT_EQ(testing::namesIn(archive.path()), (std::set<std::string>{"TovikOperationReceipts"}));
    const std::string socketArchive =
        archive.path("TovikOperationReceipts/" + TovikBridgeOperationReceiptCoding::sha256(bytesOf(path)));
    EXPECT_EQ(testing::namesIn(socketArchive).size(), 1u);
    EXPECT_TRUE(testing::namesIn(runtime.path()).empty());
}

// A peer that holds an operation session is let through before its request is read; what it
// may then do is decided by the session its request names, or by the cold check after
// decoding.
// An authority that keeps sight of each pin it makes, to tell how many are still held by anyone.
class PinWatchingAuthority final : public TovikBridgeOperationReceiptAuthority {
public:
    template <typename... Arguments>
    explicit PinWatchingAuthority(Arguments&&... arguments)
        : TovikBridgeOperationReceiptAuthority(std::forward<Arguments>(arguments)...) {
        // Room made beforehand, so that watching a pin takes no allocation of the request's own.
        made_.reserve(4096);
    }

    std::shared_ptr<SessionAuthorizationPin> makeSessionAuthorizationPin(const platform::UUID& sessionID) override {
        auto pin = TovikBridgeOperationReceiptAuthority::makeSessionAuthorizationPin(sessionID);
        const std::lock_guard guard(lock_);
        made_.push_back(pin);
        return pin;
    }

    std::int64_t heldPins() {
        const std::lock_guard guard(lock_);
        return std::count_if(made_.begin(), made_.end(), [](const auto& pin) { return !pin.expired(); });
    }

private:
    std::mutex lock_;
    std::vector<std::weak_ptr<SessionAuthorizationPin>> made_;
};

struct ProvisionalPeerFixture {
    const platform::ScopedBackends installed{testing::peerBackends({})};
    platform::testing::TempDir temp;
    std::shared_ptr<FakeServer> server = std::make_shared<FakeServer>();
    std::shared_ptr<PinWatchingAuthority> authority = std::make_shared<PinWatchingAuthority>(
        temp.path("bridge.sock"), 16, 64, 4, 16, TovikBridgeOperationReceiptArchiveFileSystem::live(),
        TovikBridgeOperationReceiptAuthority::defaultSessionAttestationWriter(), temp.path());
    // This process as every connection of it shows it, signed by nobody.
    const TovikBridgeLivePeerIdentity live =
        TovikBridgeHostAuthentication::live().liveIdentity(testing::SocketPair().first.get());

    // A session bound to this process, made while it was known as a peer of team TEAMS12345.
    platform::UUID openSession() {
        TovikBridgeNegotiatedSessionCapabilities capabilities;
        capabilities.protocolVersion = TovikBridgeProtocolVersion{1, 29};
        const auto peer = TovikBridgeHost::peer(
            live, TovikBridgeHost::PeerSigningIdentity{"app.tovik.session-peer", "TEAMS12345", live.codeSignatureHash, {}},
            "TEAMS12345");
        return authority->createSession(platform::UUID::random(), peer, capabilities, std::nullopt).sessionID;
    }
    TovikBridgeClientContext context(std::set<std::string> teams) const {
        return fullSizeContext(server, std::move(teams), TovikBridgeHostAuthentication::live(), authority);
    }
};

TEST(TovikBridgeHostReceiptTest, APeerWithASessionIsCheckedAfterDecodingAndActsUnderItsSession) {
    ProvisionalPeerFixture fixture;
    ASSERT_TRUE(fixture.live.codeSignatureHash.has_value());
    const std::set<std::string> teams{"TEAMA12345"};
    const std::string unauthorized =
        "The host rejected the client before processing the request. Ensure the client is signed by an allowlisted "
        "TeamID (TEAMA12345) or launch the host with TOVIK_ALLOW_UNSIGNED_SOCKET_CLIENTS=1 for local development.";

    // Without a session the unsigned peer is refused before its request is read.
    EXPECT_EQ(errorOf(SentRequest("listApplications", fixture.context(teams)).answer()).details(), unauthorized);
    EXPECT_EQ(fixture.server->decoded, 0);

    const auto session = fixture.openSession();
    const std::string own = std::to_string(::getpid());
    // The named session authorises it as the peer the session was made for.
    EXPECT_EQ(SentRequest("attested " + session.uuidString(), fixture.context(teams)).answer(),
              "handled main=1 probe=1 authority=1 pid=" + own + " team=TEAMS12345");
    // An unknown session does not; neither does the cold check of a request without a session.
    EXPECT_EQ(errorOf(SentRequest("attested " + platform::UUID::random().uuidString(), fixture.context(teams)).answer())
                  .details(),
              unauthorized);
    EXPECT_EQ(errorOf(SentRequest("listApplications", fixture.context(teams)).answer()).details(), unauthorized);
    EXPECT_EQ(fixture.server->decoded, 3);
    // With no Team IDs allowed, the deferred cold check admits this user's peer as itself.
    EXPECT_EQ(SentRequest("listApplications", fixture.context({})).answer(),
              "handled main=1 probe=1 authority=1 pid=" + own + " team=");
    EXPECT_EQ(fixture.server->handled, 2);

    // Refused for capacity, the request is answered by the server with the authority bound.
    const auto full = fixture.context(teams);
    std::vector<std::shared_ptr<TovikBridgeTrackedRequest>> held;
    for (int i = 0; i < 32; ++i) held.push_back(full.requestTracker->begin());
    EXPECT_EQ(SentRequest("attested " + session.uuidString(), full).answer(), "refused with authority");
    for (const auto& request : held) full.requestTracker->finish(request);
}

// A request acting under its operation session, served or refused because the host runs as many
// as it may, with each allocation of its connection's worker refused in turn from its decoding on
// (the first, then the second, until a run meets none): whatever the refusal cuts short, once the
// connection has ended the session's pin is held by no one, no request stays counted as running,
// every permit is back, and the next request under the session is served. In a child process of
// the test's own.
TEST(TovikBridgeHostReceiptTest, EachAllocationOfARequestUnderASessionRefusedGivesBackItsPinItsEntryAndItsPermits) {
    using platform::testing::AllocationRefusal;
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto sweep = [] {
        std::string complaints;
        std::int64_t refused = 0;
        ProvisionalPeerFixture fixture;
        const auto session = fixture.openSession();
        const std::string body = "attested " + session.uuidString();
        const std::set<std::string> teams{"TEAMA12345"};
        // The arming of the run under way, taken by the decoding on the connection's worker.
        std::atomic<const std::function<void()>*> armNext{nullptr};
        fixture.server->onDecode = [&armNext](const std::string&) {
            if (const auto* arm = armNext.exchange(nullptr)) (*arm)();
        };
        for (const bool hostFull : {false, true}) {
            const auto run = [&](const std::string& name, const std::function<void()>& arm,
                                 const std::function<bool()>& met) {
                const std::string at = name + ": ";
                const auto context = fixture.context(teams);
                std::vector<std::shared_ptr<TovikBridgeTrackedRequest>> held;
                if (hostFull)
                    while (auto running = context.requestTracker->begin()) held.push_back(std::move(running));
                const auto heldCount = static_cast<std::int64_t>(held.size());
                armNext = &arm;
                const std::string answer = SentRequest(body, context).answer();
                armNext = nullptr;
                const bool refusal = met();
                // Nothing, the way's own answer, the decoder's failure (a decoder out of memory fails
                // as any decoding does) or one of the host's refusals (a session that could not be
                // looked up for want of memory leaves the peer to its cold check, which refuses it);
                // never another's.
                const bool hostAnswer = [&] {
                    try {
                        (void)errorOf(answer);
                        return true;
                    } catch (...) {
                        return false;
                    }
                }();
                if (!answer.empty() && !answer.starts_with(hostFull ? "refused with authority" : "handled ") &&
                    answer != "decoding failed" && !hostAnswer)
                    complaints += at + "answered " + answer + "\n";
                const auto givenBack = [&] {
                    return fixture.authority->heldPins() == 0 &&
                           context.requestTracker->pendingRequestCount() == heldCount &&
                           context.bodyReadLimiter->active() == 0 && context.admissionRefusalLimiter->active() == 0;
                };
                if (!eventually(givenBack))
                    complaints += at + "kept " + std::to_string(fixture.authority->heldPins()) + " pin(s), " +
                                  std::to_string(context.requestTracker->pendingRequestCount() - heldCount) +
                                  " running request(s), " + std::to_string(context.bodyReadLimiter->active()) +
                                  " read permit(s) and " + std::to_string(context.admissionRefusalLimiter->active()) +
                                  " refusal permit(s)\n";
                for (const auto& running : held) context.requestTracker->finish(running);
                if (!SentRequest(body, context).answer().starts_with("handled "))
                    complaints += at + "the next request under the session was not served\n";
                return refusal;
            };
            refused += platform::testing::refuseEachAllocationInTurn(
                hostFull ? "refused for capacity" : "served", 400, complaints, run);
        }
        platform::testing::endSweepWithVerdict(complaints, refused, "every refusal under a session gave its pin back");
    };
    EXPECT_EXIT(sweep(), ::testing::ExitedWithCode(0), "every refusal under a session gave its pin back");
}

TEST(TovikBridgeHostHandoffUpkeepTest, StartsNothingForAServerWithoutIt) {
    HostFixture fixture;
    fixture.host->startChecked();
    EXPECT_FALSE(TovikBridgeHostTesting::runsBrowserHandoffMaintenance(*fixture.host));
    fixture.host->startBrowserHandoffMaintenanceIfNeeded();
    EXPECT_FALSE(TovikBridgeHostTesting::runsBrowserHandoffMaintenance(*fixture.host));
    EXPECT_TRUE(fixture.host->stop().is<TovikBridgeHostStopOutcome::Stopped>());
    fixture.host.reset();
    EXPECT_EQ(fixture.server->maintenancePasses, 0);
    EXPECT_EQ(fixture.server->shutdownPasses, 0);
}

TEST(TovikBridgeHostHandoffUpkeepTest, RunsWhileServingThenOnceAfterAStopAndOnceAfterTheDestruction) {
    HostFixture fixture;
    fixture.server->handoffMaintenance = true;
    fixture.host->startChecked();
    EXPECT_TRUE(TovikBridgeHostTesting::runsBrowserHandoffMaintenance(*fixture.host));
    // One periodic pass, after the first interval.
    EXPECT_TRUE(fixture.server->firstMaintenancePass.wait(guard()));

    EXPECT_TRUE(fixture.host->stop().is<TovikBridgeHostStopOutcome::Stopped>());
    EXPECT_FALSE(TovikBridgeHostTesting::runsBrowserHandoffMaintenance(*fixture.host));
    EXPECT_TRUE(fixture.server->shutdownPass[0].wait(guard()));
    fixture.host.reset();
    EXPECT_TRUE(fixture.server->shutdownPass[1].wait(guard()));
}

// A host dropped when no thread can be had for its shutdown upkeep says so, and ends nothing when
// the memory for saying it runs out too: its destruction runs with every thread start failing and
// each of its allocations refused in turn, in a child process of the test's own.
TEST(TovikBridgeHostHandoffUpkeepTest, ADropWithNoThreadForItsShutdownUpkeepEndsNothingWhateverAllocationIsRefused) {
    using platform::testing::AllocationRefusal;
    using platform::detail::ScopedThreadStartFailure;
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto sweep = [] {
        std::string complaints;
        std::int64_t refused = 0;
        // Ordinal 0 refuses nothing: the failure to start is then logged in full.
        for (std::int64_t ordinal = 0; ordinal <= 200; ++ordinal) {
            const std::int64_t before = AllocationRefusal::refusedCount();
            const platform::testing::LogCapture logs;
            {
                HostFixture fixture;
                fixture.server->handoffMaintenance = true;
                const ScopedThreadStartFailure noThread({}, ScopedThreadStartFailure::Failure::noThread);
                if (ordinal > 0) AllocationRefusal::arm(AllocationRefusal::thisThread(), ordinal);
                fixture.host.reset();
                (void)AllocationRefusal::lift();
                if (fixture.server->shutdownPasses != 0) complaints += "the upkeep ran without a thread\n";
            }
            if (ordinal == 0) {
                const auto messages = logs.messages();
                if (std::count(messages.begin(), messages.end(),
                               "Failed to start the browser hand-off shutdown maintenance: <private>") != 1)
                    complaints += "the failed start was not logged: " + ::testing::PrintToString(messages) + "\n";
                continue;
            }
            if (AllocationRefusal::refusedCount() == before) break;
            ++refused;
        }
        platform::testing::endSweepWithVerdict(complaints, refused, "every dropped host ended nothing");
    };
    EXPECT_EXIT(sweep(), ::testing::ExitedWithCode(0), "every dropped host ended nothing");
}

TEST(TovikBridgeHostHandoffUpkeepTest, AStopOfAHostNeverStartedStillRunsTheShutdownUpkeep) {
    HostFixture fixture;
    fixture.server->handoffMaintenance = true;
    EXPECT_TRUE(fixture.host->stop().is<TovikBridgeHostStopOutcome::Stopped>());
    EXPECT_TRUE(fixture.server->shutdownPass[0].wait(guard()));
    EXPECT_EQ(fixture.server->maintenancePasses, 0);
}

} // namespace
} // namespace tovik::bridge
