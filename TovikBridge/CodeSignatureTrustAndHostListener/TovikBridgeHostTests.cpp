#include <fcntl.h>
#include <csignal>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/Core/Concurrency/Cancellation.hpp"
#include "Platform/Core/Concurrency/Latch.hpp"
#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Concurrency/Task.hpp"
#include "Platform/Core/Json/Coding.hpp"
#include "Platform/Testing/LogCapture.hpp"
#include "Platform/Testing/ScopedEnv.hpp"
#include "Platform/Testing/TempDir.hpp"
#include "TovikBridge/BridgeRequestAndResponseEnvelope/TovikBridgeRequestContext.hpp"
#include "TovikBridge/BridgeRequestAndResponseEnvelope/TovikBridgeResponse.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeSocketIO.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/PeerProcessTesting.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeAcceptLoop.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeHost.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeHostError.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/HostListenerTesting.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeHostSocketTesting.hpp"

namespace tovik::bridge {
namespace {

using namespace std::chrono_literals;
using testing::connectTo;
using testing::eventually;
using testing::guard;
using platform::Bytes;
using platform::bytesOf;
using platform::stringOf;

// A dispatcher whose handler the test scripts. Bodies "listApplications" decode; anything else
// fails to decode.
class FakeServer : public TovikBridgeServing {
public:
    using Handle = std::function<Bytes(const TovikBridgeRequest&, const TovikBridgePeer&)>;

    explicit FakeServer(Handle handle = {}) : handle_(std::move(handle)) {}

    TovikBridgeRequest decodeRequest(const Bytes& data) override {
        EXPECT_TRUE(platform::MainActor::isCurrent());
        if (onDecode) onDecode();
        if (stringOf(data) == "listApplications") return TovikBridgeRequest::listApplications();
        throw platform::PosixError(EINVAL, "decode");
    }
    Bytes encodeDecodingFailure(std::exception_ptr) override { return bytesOf("decoding failed"); }
    Bytes encodeAdmissionRefusal(const TovikBridgeRequest&, const TovikBridgePeer&) override {
        return bytesOf(TovikBridgeRequestContext::operationReceiptAuthority().get() ? "refused with authority"
                                                                                     : "refused");
    }
    Bytes handleDecoded(const TovikBridgeRequest& request, const TovikBridgePeer& peer) override {
        ++handled;
        if (handle_) return handle_(request, peer);
        // What the handler can see of its connection.
        const auto probe = TovikBridgeRequestContext::clientConnectionProbe().get();
        return bytesOf(std::string("handled main=") + (platform::MainActor::isCurrent() ? "1" : "0") +
                       " probe=" + (probe && probe() ? "1" : "0") + " pid=" + std::to_string(peer.processIdentifier));
    }
    SupportedVersions supportedVersions() const override { return {{1, 0}, {1, 28}}; }
    std::int64_t operationReceiptSessionCapacity() const override { return 8; }
    bool supportsBrowserHandoffMaintenance() const override { return false; }
    void prepareScreenCaptureKitOwnershipForServing() override {
        ++preparations;
        if (prepare) prepare();
    }

    std::atomic<int> handled{0};
    std::atomic<int> preparations{0};
    std::function<void()> prepare;
    std::function<void()> onDecode;

private:
    Handle handle_;
};



void send(std::int32_t fd, const std::string& body) {
    TovikBridgeSocketIO::writeAll(fd, bytesOf(body), guard());
    ::shutdown(fd, SHUT_WR);
}

std::string receive(std::int32_t fd) { return stringOf(TovikBridgeSocketIO::readAll(fd, 1 << 20, guard())); }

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
    ~HostFixture() { host->stop(); }

    std::string leaseRecord() const { return testing::contentsOf(path + ".lock"); }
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

    EXPECT_EQ(roundTrip(fixture.path, "listApplications"), "handled main=1 probe=1 pid=" + std::to_string(::getpid()));

    EXPECT_TRUE(fixture.host->stop().is<TovikBridgeHostStopOutcome::Stopped>());
    struct stat st {};
    EXPECT_NE(::lstat(fixture.path.c_str(), &st), 0);
    EXPECT_EQ(fixture.leaseRecord(), "");

    fixture.host->startChecked();
    EXPECT_EQ(roundTrip(fixture.path, "listApplications").rfind("handled", 0), 0u);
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

TEST(TovikBridgeHostTest, AnswersAnUndecodableBodyWithTheServersDecodingFailure) {
    HostFixture fixture;
    fixture.host->startChecked();
    EXPECT_EQ(roundTrip(fixture.path, "not a request"), "decoding failed");
    // The body permit came back: the next request is served.
    EXPECT_EQ(roundTrip(fixture.path, "listApplications").rfind("handled", 0), 0u);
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
        ASSERT_TRUE(fixture.context.bodyReadLimiter->tryAcquire());
        const auto task = fixture.serve();
        fixture.context.bodyReadLimiter->release();
        task.value();
        EXPECT_EQ(fixture.answer().rfind("handled", 0), 0u);
        EXPECT_EQ(fixture.context.bodyReadLimiter->active(), 0);
    }
    {
        AdmissionFixture fixture;
        ASSERT_TRUE(fixture.context.bodyReadLimiter->tryAcquire());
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
        ASSERT_TRUE(fixture.context.admissionRefusalLimiter->tryAcquire());
        platform::Latch decoding(1);
        platform::Latch mayDecode(1);
        fixture.server->onDecode = [&] {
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
    EXPECT_TRUE(TovikBridgeHost::waitForCapacityPermit(*fixture.connection, limiter, 0));
    EXPECT_FALSE(TovikBridgeHost::waitForCapacityPermit(*fixture.connection, limiter, 0));
    fixture.client.reset();
    EXPECT_FALSE(TovikBridgeHost::waitForCapacityPermit(*fixture.connection, limiter, 60));
    EXPECT_EQ(limiter.active(), 1);
}

} // namespace
} // namespace tovik::bridge
