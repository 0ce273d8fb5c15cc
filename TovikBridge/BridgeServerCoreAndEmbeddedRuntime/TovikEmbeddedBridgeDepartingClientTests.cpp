// Clients that go away at each step of a request, against the server over the embedded service
// graph on the demo desktop behind a real host listener: whatever step the client leaves at, and
// whether it closes or resets its end, the host gives back every place, permit and entry it took
// for the connection, keeps no descriptor of it, serves the next request at once, stops
// `stopped` and serves again after a start.

#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/Core/Bytes.hpp"
#include "Platform/Core/Files/PollDescriptor.hpp"
#include "Platform/Core/Json/CoderOptions.hpp"
#include "Platform/Core/Json/Coding.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Sim/Desktop.hpp"
#include "Platform/Sim/Scene.hpp"
#include "Platform/Testing/SceneFiles.hpp"
#include "Platform/Testing/TempDir.hpp"
#include "TovikBridge/BridgeRequestAndResponseEnvelope/TovikBridgeResponse.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServedHostClientTesting.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServer.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikEmbeddedBridgeServicesTesting.hpp"
#include "TovikBridge/BridgeSocketIO/TovikBridgeSocketIO.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/CodeSignatureTrustTesting.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/HostListenerTesting.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeHost.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeTrackedRequest.hpp"

namespace tovik::bridge {
namespace {

using platform::bytesOf;
using testing::eventually;
using testing::guard;

// How the client lets its end go: a close, or a close with SO_LINGER 0, the way a client resets a
// TCP connection. On a Unix-domain socket the linger changes nothing: what resets the host's end
// (ECONNRESET on its next read or write) is a close that leaves bytes unread, which a client that
// leaves while its answer arrives does either way.
enum class Departure { close, reset };

void departWith(platform::fs::UniqueFd& fd, Departure departure) {
    if (departure == Departure::reset) {
        const ::linger abort{1, 0};
        ASSERT_EQ(::setsockopt(fd.get(), SOL_SOCKET, SO_LINGER, &abort, sizeof abort), 0);
    }
    fd.reset();
}

std::string departureName(Departure departure) { return departure == Departure::close ? "closed" : "reset"; }

class DepartingClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto scene = platform::sim::Scene::load(platform::testing::demoSceneFile());
        ASSERT_EQ(scene.apps.at(0).spec.name, std::optional<std::string>("Notes"));
        notes = scene.apply(desktop).at(0);
        auto parameters = fakes::embeddedServicesParameters(directory);
        parameters.allowedOperations = {TovikBridgeOperation::listApplications, TovikBridgeOperation::listMenus,
                                        TovikBridgeOperation::findApplication};
        testing::probeTheDesktopInPlace(parameters);
        const TovikBridgeServer::Parameters builtIn;
        parameters.processPresenceProvider = builtIn.processPresenceProvider;
        // This process's user is admitted (the test is unsigned); 1 MiB messages. A request may take
        // far longer than the tests wait for anything: one that waits out its deadline fails them.
        host = std::make_shared<TovikBridgeHost>(socket, fakes::makeServer(std::move(parameters)), 1 << 20,
                                                 std::set<std::string>{}, 3600, 0, 32, directory.path());
        host->startChecked();
        // The first check of this program hashes its executable, which on a starved machine takes
        // longer than the tests wait for a departed client's descriptor to come back; every later
        // check finds the hash kept.
        ASSERT_TRUE(isListing(roundTrip(kListApplications)));
    }
    void TearDown() override {
        desktop.setHung(notes, false);
        if (host) host->stop();
    }

    // A sound request's whole exchange: the answer read to its end.
    std::string roundTrip(const std::string& body) const {
        const auto fd = testing::connectTo(socket);
        TovikBridgeSocketIO::writeAll(fd.get(), bytesOf(body), guard());
        ::shutdown(fd.get(), SHUT_WR);
        return platform::stringOf(TovikBridgeSocketIO::readAll(fd.get(), 64 << 20, guard()));
    }

    // Whether `answer` is the application listing, not an error.
    static bool isListing(const std::string& answer) {
        try {
            const auto response =
                platform::json::decode<TovikBridgeResponse>(answer, platform::json::CoderOptions::bridge());
            return response.as<TovikBridgeResponse::Error>() == nullptr;
        } catch (...) {
            return false;
        }
    }

    // What is still taken for connections that have gone, or "" once nothing is.
    std::string keptForConnections() const {
        const auto shared = TovikBridgeHostTesting::clientContext(*host);
        const std::int64_t connections = shared.connectionTracker->count();
        const std::int64_t places = shared.acceptedConnectionLimiter->active();
        const std::int64_t reads = shared.bodyReadLimiter->active();
        const std::int64_t refusals = shared.admissionRefusalLimiter->active();
        const std::int64_t requests = shared.requestTracker->pendingRequestCount();
        if (connections == 0 && places == 0 && reads == 0 && refusals == 0 && requests == 0) return {};
        return std::to_string(connections) + " connection(s), " + std::to_string(places) + " place(s), " +
               std::to_string(reads) + " read permit(s), " + std::to_string(refusals) + " refusal permit(s), " +
               std::to_string(requests) + " running request(s)";
    }

    // After a client left at `step`: nothing kept, no descriptor more than `descriptorsBefore`,
    // the next request served at once, a stop that ends `stopped` and a start that serves.
    void expectAllGivenBack(const std::string& step, std::int64_t descriptorsBefore) {
        SCOPED_TRACE(step);
        EXPECT_TRUE(eventually([&] { return keptForConnections().empty(); })) << keptForConnections();
        EXPECT_TRUE(eventually([&] { return testing::openDescriptorsOfThisProcess() <= descriptorsBefore; }))
            << testing::openDescriptorsOfThisProcess() << " descriptors open, " << descriptorsBefore << " before";
        EXPECT_TRUE(isListing(roundTrip(kListApplications)));
        EXPECT_TRUE(host->stop().is<TovikBridgeHostStopOutcome::Stopped>());
        host->startChecked();
        EXPECT_TRUE(isListing(roundTrip(kListApplications)));
    }

    // So many applications that their listing is far larger than what the sockets' buffers hold
    // between the two ends.
    void launchApplicationsForALargeListing() {
        for (int index = 0; index < 2000; ++index)
            (void)desktop.launch(platform::sim::Desktop::AppSpec{
                .bundleIdentifier = "app.departing." + std::to_string(index),
                .name = "Departing application " + std::to_string(index) + " " + std::string(600, 'x')});
        ASSERT_GT(roundTrip(kListApplications).size(), std::size_t{1} << 20);
    }

    // A connection whose listing has begun to arrive, unread: the rest cannot all be written yet.
    platform::fs::UniqueFd sendListingAndAwaitItsFirstBytes() const {
        auto fd = testing::connectTo(socket);
        TovikBridgeSocketIO::writeAll(fd.get(), bytesOf(kListApplications), guard());
        ::shutdown(fd.get(), SHUT_WR);
        EXPECT_TRUE(eventually([&] {
            int pending = 0;
            return ::ioctl(fd.get(), FIONREAD, &pending) == 0 && pending > 0;
        }));
        return fd;
    }

    static constexpr const char* kListApplications = R"({"listApplications":{}})";

    platform::sim::Desktop desktop;
    platform::ScopedBackends backends{desktop.backends()};
    platform::testing::TempDir directory;
    const std::string socket = directory.path("bridge.sock");
    std::shared_ptr<TovikBridgeHost> host;
    std::int32_t notes = 0;
};

// A client that leaves before it has sent a byte, in the middle of its request's first bytes, in
// the middle of a long body, or once it has sent its whole request (with its end of writing shut
// down or not), before the host has read it or while its connection waits for a body permit or,
// the host running all it may, for a refusal permit: the host reads to the end it finds, answers
// nobody or writes into a gone connection, and gives everything back.
TEST_F(DepartingClientTest, AClientThatLeavesWhileItsRequestIsSentOrReadTakesNothingForGood) {
    // A long body: a listing request padded with spaces past what one read takes.
    const std::string longBody = std::string(R"({"listApplications":{}})") + std::string(256 * 1024, ' ');
    // What the test itself holds while the client sends and leaves, so the connection still waits
    // for it when the client has gone.
    enum class Held { nothing, bodyPermits, requestsAndRefusalPermits };
    struct Step {
        const char* name;
        std::string sent;
        bool shutWriting;
        Held held;
    };
    const std::vector<Step> steps = {
        {"before its first byte", "", false, Held::nothing},
        {"in the middle of its first bytes", R"({"listAppl)", false, Held::nothing},
        {"in the middle of a long body", longBody.substr(0, 128 * 1024), false, Held::nothing},
        {"after its whole request, unshut", kListApplications, false, Held::nothing},
        {"after its whole request, shut", kListApplications, true, Held::nothing},
        {"waiting for a body permit", kListApplications, true, Held::bodyPermits},
        {"waiting for a refusal permit", kListApplications, true, Held::requestsAndRefusalPermits},
    };
    for (const auto departure : {Departure::close, Departure::reset}) {
        for (const auto& step : steps) {
            const std::string name = departureName(departure) + " " + step.name;
            const std::int64_t descriptorsBefore = testing::openDescriptorsOfThisProcess();
            const auto shared = TovikBridgeHostTesting::clientContext(*host);
            std::vector<TovikBridgeCapacityLimiter::Permit> permits;
            std::vector<std::shared_ptr<TovikBridgeTrackedRequest>> running;
            const auto& limiter =
                step.held == Held::bodyPermits ? shared.bodyReadLimiter : shared.admissionRefusalLimiter;
            if (step.held != Held::nothing) permits = testing::everyFreePermit(*limiter);
            if (step.held == Held::requestsAndRefusalPermits)
                while (auto request = shared.requestTracker->begin()) running.push_back(std::move(request));
            {
                auto fd = testing::connectTo(socket);
                if (!step.sent.empty()) {
                    // A body larger than the socket's buffers goes out as the host reads it.
                    TovikBridgeSocketIO::writeAll(fd.get(), bytesOf(step.sent), guard());
                }
                if (step.shutWriting) ::shutdown(fd.get(), SHUT_WR);
                // Once the host holds the connection, so it cannot be refused before its admission; a
                // whole request the host can serve at once may have been answered by then.
                EXPECT_TRUE(eventually([&] {
                    return shared.connectionTracker->count() == 1 ||
                           platform::fs::pollDescriptor(fd.get(), POLLIN, 0).ready > 0;
                })) << name;
                departWith(fd, departure);
            }
            EXPECT_TRUE(eventually([&] { return shared.connectionTracker->count() == 0; })) << name;
            permits.clear();
            for (const auto& request : running) shared.requestTracker->finish(request);
            expectAllGivenBack(name, descriptorsBefore);
        }
    }
}

// Clients that leave while their handlers run: Notes is hung, so the first menu listing's read
// of it stays inside the platform call until the hang is released, and the listings after it wait
// behind that read. One client alone, and forty at once (more than the host runs, so some are
// turned away), half of them closing and half resetting: every request ends without waiting for
// Notes, and with the hang still held nothing is kept, a stop ends `stopped` and a start serves.
TEST_F(DepartingClientTest, ClientsThatLeaveWhileTheirHandlersRunEndTheirRequestsWithoutWaitingForThem) {
    const std::string menus = R"({"listMenus":{"_0":{"appIdentifier":"Notes"}}})";
    for (const int clients : {1, 40}) {
        const std::string name = std::to_string(clients) + " client(s) leaving while the handlers run";
        SCOPED_TRACE(name);
        const std::int64_t descriptorsBefore = testing::openDescriptorsOfThisProcess();
        const auto shared = TovikBridgeHostTesting::clientContext(*host);
        desktop.setHung(notes, true);
        {
            std::vector<platform::fs::UniqueFd> connections;
            for (int index = 0; index < clients; ++index) {
                connections.push_back(testing::connectTo(socket));
                TovikBridgeSocketIO::writeAll(connections.back().get(), bytesOf(menus), guard());
                ::shutdown(connections.back().get(), SHUT_WR);
            }
            desktop.waitUntilBlocked(notes, 1);
            const std::int64_t running = std::min<std::int64_t>(clients, 32);
            EXPECT_TRUE(eventually([&] { return shared.requestTracker->pendingRequestCount() == running; }))
                << shared.requestTracker->pendingRequestCount() << " running";
            for (std::size_t index = 0; index < connections.size(); ++index)
                departWith(connections[index], index % 2 == 0 ? Departure::close : Departure::reset);
        }
        EXPECT_TRUE(eventually([&] { return keptForConnections().empty(); })) << keptForConnections();
        EXPECT_TRUE(host->stop().is<TovikBridgeHostStopOutcome::Stopped>());
        host->startChecked();
        desktop.setHung(notes, false);
        expectAllGivenBack(name, descriptorsBefore);
    }
}

// A client that leaves while a large answer is being written, one it never read beyond its first
// bytes: the write fails on the gone connection rather than waiting out its deadline, and the host
// gives everything back.
TEST_F(DepartingClientTest, AClientThatLeavesWhileItsLargeAnswerIsWrittenTakesNothingForGood) {
    launchApplicationsForALargeListing();
    for (const auto departure : {Departure::close, Departure::reset}) {
        const std::string name = departureName(departure) + " while its answer is written";
        const std::int64_t descriptorsBefore = testing::openDescriptorsOfThisProcess();
        {
            auto fd = sendListingAndAwaitItsFirstBytes();
            departWith(fd, departure);
        }
        expectAllGivenBack(name, descriptorsBefore);
    }
}

// A client that stays but never reads more of a large answer than its first bytes: a stop does not
// wait out the answer's write, and ends `stopped`; a start then serves.
TEST_F(DepartingClientTest, AStopWhileALargeAnswerIsWrittenToAClientThatReadsNoMoreEndsStopped) {
    launchApplicationsForALargeListing();
    const std::int64_t descriptorsBefore = testing::openDescriptorsOfThisProcess();
    const auto fd = sendListingAndAwaitItsFirstBytes();
    auto outcome = host->stop();
    if (outcome.is<TovikBridgeHostStopOutcome::OwnershipRetained>()) {
        host->waitUntilFullyStopped();
        outcome = host->stop();
    }
    EXPECT_TRUE(outcome.is<TovikBridgeHostStopOutcome::Stopped>());
    EXPECT_TRUE(keptForConnections().empty()) << keptForConnections();
    host->startChecked();
    expectAllGivenBack("a stop while the answer is written", descriptorsBefore + 1);
}

} // namespace
} // namespace tovik::bridge
