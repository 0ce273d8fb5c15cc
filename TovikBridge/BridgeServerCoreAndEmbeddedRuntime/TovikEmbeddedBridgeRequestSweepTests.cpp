// The embedded runtime's real server on the demo desktop, each request kind the library's client
// sends refused an allocation in turn on the threads that carry it: the connection's worker from
// the decoding on, and the main domain from the server's own handling on, where the operation
// lanes, claims, reservations, leases and pins of the real handlers are taken.

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/Core/Bytes.hpp"
#include "Platform/Core/Error.hpp"
#include "Platform/Core/Json/Coding.hpp"
#include "Platform/Sim/Scene.hpp"
#include "Platform/Testing/AllocationFailureTesting.hpp"
#include "Platform/Testing/DeathTestVerdict.hpp"
#include "Platform/Testing/SceneFiles.hpp"
#include "Platform/Testing/TempDir.hpp"
#include "TovikAutomationKit/AutomationVocabulary/NoopAutomationFeedbackClient.hpp"
#include "TovikAutomationKit/DesktopOperationLanes/DesktopMutationWatermarkStore.hpp"
#include "TovikAutomationKit/DesktopOperationLanes/DesktopOperationLaneCoordinator.hpp"
#include "TovikAutomationKit/ScreenCaptureKitCapture/ScreenCaptureKitCaptureGate.hpp"
#include "TovikAutomationKit/ScreenCaptureKitCapture/ScreenCaptureKitOperationCoordinator.hpp"
#include "TovikAutomationKit/AutomationVocabulary/SystemIdentityResolver.hpp"
#include "TovikBridge/BridgeRequestAndResponseEnvelope/TovikBridgeRequest.hpp"
#include "TovikBridge/BridgeRequestAndResponseEnvelope/TovikBridgeResponse.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeBootstrap.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServer.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikEmbeddedBridgeRuntime.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikEmbeddedBridgeServicesTesting.hpp"
#include "TovikBridge/BridgeSocketIO/TovikBridgeSocketIO.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/CodeSignatureTrustTesting.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/HostListenerTesting.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeClientContext.hpp"

namespace tovik::bridge {
namespace {

using platform::testing::AllocationRefusal;
using CaptureGate = automation::ScreenCaptureKitCaptureGate;

// The real server, which arms the refusal the run asks for on the thread that decodes a request
// (the connection's worker) or on the one that handles it (the request's task, inside the main
// domain), right before the server's own work there. Its captures are coordinated among this
// process's own only: lock files in the test's directory and an owner claim answered for this
// process, never the machine's lease, whose claim takes a census of every process of the user
// and refuses a capture while another test program or host of the machine runs meanwhile.
class RefusalArmingServer final : public TovikBridgeServing {
public:
    RefusalArmingServer(std::shared_ptr<TovikBridgeServer> server, CaptureGate::Coordination coordination)
        : server_(std::move(server)), coordination_(std::move(coordination)) {}

    TovikBridgeRequest decodeRequest(const platform::Bytes& data) override {
        if (const std::int64_t ordinal = armAtDecoding.exchange(0))
            AllocationRefusal::arm(AllocationRefusal::thisThread(), ordinal);
        return server_->decodeRequest(data);
    }
    platform::Bytes encodeDecodingFailure(std::exception_ptr error) override {
        return server_->encodeDecodingFailure(std::move(error));
    }
    platform::Bytes encodeAdmissionRefusal(const TovikBridgeRequest& request,
                                           const TovikBridgePeer& peer) override {
        return server_->encodeAdmissionRefusal(request, peer);
    }
    platform::Bytes handleDecoded(const TovikBridgeRequest& request, const TovikBridgePeer& peer) override {
        // The bindings are the test's own, so none of their allocations counts.
        std::optional<AllocationRefusal::Pause> bindingsOnly(std::in_place);
        const CaptureGate::OwnerClaim ownerClaim = [] {
            return CaptureGate::OwnerReceipt{1, static_cast<std::int32_t>(::getpid()), 1, "sha256:x",
                                             std::nullopt};
        };
        return CaptureGate::coordinationOverride().withValue(coordination_, [&] {
            return CaptureGate::processOwnerClaimOverride().withValue(ownerClaim, [&] {
                return CaptureGate::postCaptureSettleOverride().withValue(
                    CaptureGate::SettleTiming::immediate(), [&] {
                        bindingsOnly.reset();
                        if (const std::int64_t ordinal = armAtHandling.exchange(0))
                            AllocationRefusal::arm(AllocationRefusal::thisThread(), ordinal);
                        return server_->handleDecoded(request, peer);
                    });
            });
        });
    }
    SupportedVersions supportedVersions() const override { return server_->supportedVersions(); }
    std::int64_t operationReceiptSessionCapacity() const override {
        return server_->operationReceiptSessionCapacity();
    }
    bool supportsBrowserHandoffMaintenance() const override {
        return server_->supportsBrowserHandoffMaintenance();
    }
    void maintainBrowserHandoffGrants() override { server_->maintainBrowserHandoffGrants(); }
    bool maintainBrowserHandoffGrantsForShutdown() override {
        return server_->maintainBrowserHandoffGrantsForShutdown();
    }
    void prepareScreenCaptureKitOwnershipForServing() override {
        server_->prepareScreenCaptureKitOwnershipForServing();
    }

    // The ordinal to arm at the next decoding or handling; 0: none.
    inline static std::atomic<std::int64_t> armAtDecoding{0};
    inline static std::atomic<std::int64_t> armAtHandling{0};

private:
    const std::shared_ptr<TovikBridgeServer> server_;
    const CaptureGate::Coordination coordination_;
};

// One request the library's client sends, as its bytes on the wire.
struct SweptKind {
    std::string name;
    std::string body;
};

std::string sweptWireBody(const TovikBridgeRequest& request) {
    return platform::json::encode(request, platform::json::CoderOptions::bridge());
}

std::string sweptExchange(const std::string& path, const std::string& body) {
    const auto fd = testing::connectTo(path);
    try {
        TovikBridgeSocketIO::writeAll(fd.get(), platform::bytesOf(body), testing::guard());
    } catch (const platform::PosixError& error) {
        if (error.errorNumber() != EPIPE && error.errorNumber() != ECONNRESET)
            throw;
    }
    ::shutdown(fd.get(), SHUT_WR);
    try {
        return platform::stringOf(
            TovikBridgeSocketIO::readAllBeforeReset(fd.get(), 1 << 26, testing::guard()));
    } catch (const platform::PosixError& error) {
        if (error.errorNumber() != ECONNRESET)
            throw;
        return {};
    }
}

// What an answer says, as far as a next request of its kind must say it again: the case it is,
// and for an error its code.
std::string sweptVerdictOf(const std::string& answer) {
    if (answer.empty())
        return "nothing";
    try {
        const auto decoded =
            platform::json::decode<TovikBridgeResponse>(answer, platform::json::CoderOptions::bridge());
        if (const auto* error = decoded.as<TovikBridgeResponse::Error>())
            return "error " + std::string(platform::rawValue(error->value.errorCode()));
        return "served";
    } catch (...) {
        return "undecodable: " + answer.substr(0, 200);
    }
}

class EmbeddedRequestSweepFixture {
public:
    EmbeddedRequestSweepFixture() {
        notes = platform::sim::Scene::load(platform::testing::demoSceneFile()).apply(desktop).at(0);
        TovikEmbeddedBridgeRuntime::Configuration configuration(
            path, {"TEAM"}, {"app.client"},
            {TovikBridgeOperation::listApplications, TovikBridgeOperation::listWindows,
             TovikBridgeOperation::listMenus, TovikBridgeOperation::desktopObservation,
             TovikBridgeOperation::exactWindowTargetedClick, TovikBridgeOperation::clipboardTextRead,
             TovikBridgeOperation::clipboardTextWrite, TovikBridgeOperation::moveWindow},
            TovikBridgeHostKind::gui, {"backgroundBridgeHost"}, 1 << 26, 25, 0);
        // The host's own preparation of capture ownership would claim the machine's lease, whose
        // census refuses every capture while another test program's signed copies run; here the
        // ownership is the claim the server wrapper answers for this process.
        configuration.screenCaptureKitOwnershipPreparer = [] {};
        runtime = TovikEmbeddedBridgeRuntime::make(
            std::move(configuration),
            std::make_shared<automation::DesktopMutationWatermarkStore>(directory.path("watermarks")),
            automation::InMemorySnapshotManager::Options(600, 25, false, true),
            TovikEmbeddedBridgeServices::backgroundFirstInputPolicy(),
            std::make_shared<automation::NoopAutomationFeedbackClient>(),
            [this](const std::shared_ptr<TovikBridgeServiceProviding>& services,
                   const TovikBridgeBootstrap::HostConfiguration& given) {
                // This unsigned test process, of no bundle, is admitted as the socket's user.
                auto admitting = given;
                admitting.allowlistedTeams.clear();
                admitting.allowlistedBundles.clear();
                auto server = std::make_shared<TovikBridgeServer>(
                    TovikBridgeBootstrap::serverParameters(services, admitting));
                auto host = TovikBridgeBootstrap::host(
                    admitting, std::make_shared<RefusalArmingServer>(server, captureCoordination));
                hosts.push_back(host);
                return TovikEmbeddedBridgeRuntime::MadeHost{std::move(host),
                                                            [server] { return server->hostCapabilities(); }};
            },
            std::make_shared<automation::DesktopOperationLaneCoordinator>(directory.path(".tovik")));
    }
    ~EmbeddedRequestSweepFixture() {
        if (runtime)
            (void)runtime->stopChecked();
    }
    EmbeddedRequestSweepFixture(const EmbeddedRequestSweepFixture&) = delete;
    EmbeddedRequestSweepFixture& operator=(const EmbeddedRequestSweepFixture&) = delete;

    std::vector<SweptKind> kinds() const {
        const std::string notesID = "PID:" + std::to_string(notes);
        automation::DesktopObservationRequest inspection{
            automation::DesktopObservationTargetRequest::pid(notes,
                                                             automation::WindowSelection::id(kNotesWindow)),
            {},
            {},
            {},
            {}};
        inspection.detection.mode = automation::DetectionMode::accessibility;
        inspection.output.path = directory.path("inspection");
        inspection.output.includeImageData = true;
        // Notes' window as its inventory pins it, where it stands: the move puts it where it is, so
        // every move and click of the sweep meets the identity it was pinned to.
        const automation::WindowMutationIdentity notesWindow{
            kNotesWindow, notes, automation::SystemIdentityResolver::processStartIdentity(notes).value_or(0),
            kNotesWindowBounds, false};
        const TovikBridgeTargetedClickRequest click{
            automation::ClickTarget::coordinates(platform::Point(300, 300)),
            ClickType::single,
            std::nullopt,
            notes,
            std::nullopt,
            kNotesWindow,
            notesWindow,
            kNotesWindowBounds,
            std::nullopt};
        return {
            {"the applications", sweptWireBody(TovikBridgeRequest::listApplications())},
            {"the windows", sweptWireBody(TovikBridgeRequest::listWindows(TovikBridgeWindowTargetRequest(
                                automation::WindowTarget::application(notesID), std::nullopt)))},
            {"an inspection", sweptWireBody(TovikBridgeRequest::desktopObservation(inspection))},
            {"a click", sweptWireBody(TovikBridgeRequest::targetedClick(click))},
            {"a clipboard read", sweptWireBody(TovikBridgeRequest::clipboardTextRead())},
            {"a clipboard write", sweptWireBody(TovikBridgeRequest::clipboardTextWrite("swept"))},
            {"the menus", sweptWireBody(TovikBridgeRequest::listMenus(TovikBridgeMenuListRequest{notesID}))},
            {"a window move",
             sweptWireBody(TovikBridgeRequest::moveWindow(TovikBridgeWindowMoveRequest(
                 automation::WindowTarget::windowId(kNotesWindow), notesWindow, kNotesWindowBounds.origin)))},
        };
    }

    static constexpr std::int64_t kNotesWindow = 101;
    inline static const platform::Rect kNotesWindowBounds{120, 90, 720, 520};

    fakes::EmbeddedRuntimeDesktop embedded;
    platform::sim::Desktop& desktop = embedded.desktop;
    platform::testing::TempDir directory;
    const CaptureGate::Coordination captureCoordination{
        directory.path("sckit-operation.lock"),
        automation::ScreenCaptureKitOperationCoordinator::make(directory.path("sckit-capture.lock"))};
    std::string path = directory.path("bridge.sock");
    std::int32_t notes = 0;
    // Every host made, in order; the last one serves.
    std::vector<std::shared_ptr<TovikBridgeHost>> hosts;
    std::shared_ptr<TovikEmbeddedBridgeRuntime> runtime;
};

// The sampling of a pass: every allocation up to the `kSweepEveryAllocationUpTo`-th, then every
// `kSweepStride`-th, at most `kSweepRunsPerPass` runs. A handling of the real server takes
// thousands, and CI's time goes to the shape of the path, not to each allocation of one long
// listing. Under a sanitizer a handling costs several times as much (an inspection's, a third of a
// second), so fewer runs reach as deep with a longer stride.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr std::int64_t kSweepEveryAllocationUpTo = 40;
constexpr std::int64_t kSweepStride = 491;
constexpr std::int64_t kSweepRunsPerPass = 60;
#else
constexpr std::int64_t kSweepEveryAllocationUpTo = 120;
constexpr std::int64_t kSweepStride = 97;
constexpr std::int64_t kSweepRunsPerPass = 220;
#endif

// A request kind of the library's client, by the name the sweep gives it and the name of its test.
struct SweptKindName {
    const char* test;
    const char* name;
};

// How a failing run names its kind, in place of the parameter's bytes.
void PrintTo(const SweptKindName& kind, std::ostream* out) { *out << kind.name; }

class TovikEmbeddedBridgeRequestSweepTest : public ::testing::TestWithParam<SweptKindName> {};

// A request kind of the library's client through the embedded runtime's real server, with an
// allocation refused in turn on the connection's worker from the decoding on and on the request's
// task from the server's handling on (every one up to a bound, then a stride, until a run meets
// none). Whatever the refusal cuts short, once the client has gone every limiter's permit is back,
// no connection stays registered and no request stays counted as running; the next request of
// the kind on the same target says what an unrefused one says (so no lane, claim or reservation
// was kept, which would leave it waiting out its deadline or busy), and at the end of each pass a
// stop ends `stopped` and a start serves again. Each kind is a test of its own, so that they run
// side by side; each in a child process of the test's own.
TEST_P(TovikEmbeddedBridgeRequestSweepTest, EachAllocationOfTheRealServersHandlingRefusedGivesAllBack) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string wanted = GetParam().name;
    const auto sweep = [&wanted] {
        std::string complaints;
        std::int64_t refused = 0;
        std::string summary;
        EmbeddedRequestSweepFixture fixture;
        if (fixture.runtime->startChecked().state != TovikEmbeddedBridgeRuntimeState::ready)
            platform::testing::endWithVerdict("the runtime did not start\n", "");
        const std::vector<SweptKind> kinds = fixture.kinds();
        const auto found = std::find_if(kinds.begin(), kinds.end(),
                                        [&](const SweptKind& each) { return each.name == wanted; });
        if (found == kinds.end())
            platform::testing::endWithVerdict("no request kind is named " + wanted + "\n", "");
        {
            const SweptKind& kind = *found;
            const std::string unrefused = sweptExchange(fixture.path, kind.body);
            const std::string expected = sweptVerdictOf(unrefused);
            summary += kind.name + " unrefused: " + unrefused.substr(0, 400) + "\n";
            // Unrefused, each kind is served, so that a refusal's trace shows in the next one.
            if (expected != "served")
                complaints += kind.name + ": unrefused, answered " + unrefused.substr(0, 600) + "\n";
            for (const bool onMain : {false, true}) {
                const std::string pass =
                    kind.name + (onMain ? ", on the request's task" : ", on the connection's worker");
                std::int64_t ordinal = 1;
                std::int64_t passRefused = 0;
                for (std::int64_t runs = 0; runs < kSweepRunsPerPass && complaints.empty(); ++runs) {
                    const std::string at = pass + ", allocation " + std::to_string(ordinal) + ": ";
                    const auto shared = TovikBridgeHostTesting::clientContext(*fixture.hosts.back());
                    const std::int64_t refusedBefore = AllocationRefusal::refusedCount();
                    (onMain ? RefusalArmingServer::armAtHandling : RefusalArmingServer::armAtDecoding) =
                        ordinal;
                    std::string answer;
                    try {
                        answer = sweptExchange(fixture.path, kind.body);
                    } catch (...) {
                        complaints += at + "the exchange failed: " +
                                      platform::localizedDescriptionOf(std::current_exception()) + "\n";
                    }
                    const auto givenBack = [&] {
                        return shared.connectionTracker->count() == 0 &&
                               shared.acceptedConnectionLimiter->active() == 0 &&
                               shared.bodyReadLimiter->active() == 0 &&
                               shared.admissionRefusalLimiter->active() == 0 &&
                               shared.requestTracker->pendingRequestCount() == 0;
                    };
                    if (!testing::eventually(givenBack))
                        complaints +=
                            at + "kept " + std::to_string(shared.connectionTracker->count()) +
                            " connection(s), " + std::to_string(shared.acceptedConnectionLimiter->active()) +
                            " place(s), " + std::to_string(shared.bodyReadLimiter->active()) +
                            " read permit(s), " + std::to_string(shared.admissionRefusalLimiter->active()) +
                            " refusal permit(s) and " +
                            std::to_string(shared.requestTracker->pendingRequestCount()) +
                            " running request(s)\n";
                    RefusalArmingServer::armAtDecoding = 0;
                    RefusalArmingServer::armAtHandling = 0;
                    (void)AllocationRefusal::lift();
                    const bool met = AllocationRefusal::refusedCount() != refusedBefore;
                    const std::string said = sweptVerdictOf(answer);
                    // Nothing, or an answer of the server's own (its failure for what it could not
                    // finish); never one that cannot be read.
                    if (said.starts_with("undecodable"))
                        complaints += at + "answered " + said + "\n";
                    try {
                        const std::string nextAnswer = sweptExchange(fixture.path, kind.body);
                        const std::string next = sweptVerdictOf(nextAnswer);
                        if (next != expected)
                            complaints += at + "the next one answered " + next + ", not " + expected + ": " +
                                          nextAnswer.substr(0, 600) + "\n";
                    } catch (...) {
                        complaints += at + "the next exchange failed: " +
                                      platform::localizedDescriptionOf(std::current_exception()) + "\n";
                    }
                    if (!met)
                        break;
                    ++refused;
                    ++passRefused;
                    ordinal += ordinal < kSweepEveryAllocationUpTo ? 1 : kSweepStride;
                }
                summary += pass + " (" + expected + "): " + std::to_string(passRefused) + " refused, up to " +
                           std::to_string(ordinal) + "\n";
                try {
                    if (!fixture.runtime->stopChecked().is<TovikBridgeHostStopOutcome::Stopped>())
                        complaints += pass + ": the stop did not end stopped\n";
                    if (fixture.runtime->startChecked().state != TovikEmbeddedBridgeRuntimeState::ready ||
                        sweptVerdictOf(sweptExchange(fixture.path, kind.body)) != expected)
                        complaints += pass + ": the start did not serve\n";
                } catch (...) {
                    complaints +=
                        pass + ": " + platform::localizedDescriptionOf(std::current_exception()) + "\n";
                }
            }
        }
        // What each pass met goes with the complaints, to tell where a fault lies.
        if (!complaints.empty())
            complaints += summary;
        platform::testing::endSweepWithVerdict(complaints, refused,
                                               "every refusal of the real server gave all back");
    };
    EXPECT_EXIT(sweep(), ::testing::ExitedWithCode(0), "every refusal of the real server gave all back");
}

INSTANTIATE_TEST_SUITE_P(
    EachKindOfTheLibrarysClient, TovikEmbeddedBridgeRequestSweepTest,
    ::testing::Values(SweptKindName{"Applications", "the applications"},
                      SweptKindName{"Windows", "the windows"}, SweptKindName{"Inspection", "an inspection"},
                      SweptKindName{"Click", "a click"}, SweptKindName{"ClipboardRead", "a clipboard read"},
                      SweptKindName{"ClipboardWrite", "a clipboard write"},
                      SweptKindName{"Menus", "the menus"}, SweptKindName{"WindowMove", "a window move"}),
    [](const ::testing::TestParamInfo<SweptKindName>& info) { return info.param.test; });

} // namespace
} // namespace tovik::bridge
