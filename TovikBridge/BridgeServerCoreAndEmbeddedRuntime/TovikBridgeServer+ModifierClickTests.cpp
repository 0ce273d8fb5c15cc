#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Sim/Desktop.hpp"
#include "Platform/Sim/Scene.hpp"
#include "Platform/Testing/SceneFiles.hpp"
#include "Platform/Testing/SimDesktopSupport.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ForegroundModifierClickServiceProtocol.hpp"
#include "TovikAutomationKit/UIAutomationService/ExactWindowSnapshotTesting.hpp"
#include "TovikAutomationKit/AutomationVocabulary/SystemIdentityResolver.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServer.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServerActionTesting.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServerTesting.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikEmbeddedBridgeServicesTesting.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeRequestContext.hpp"

namespace tovik::bridge {
namespace {

using ModifierClickResult = automation::UIAutomationActionResult<automation::ForegroundModifierClickResult>;
using ModifierClickDisposition = TovikBridgeHandledResponse::Mutation::TargetDisposition;

const automation::WindowMutationIdentity kModifierClickWindow{202, 42, 7, platform::Rect{760, 200, 560, 400},
                                                              std::nullopt};

// Clicks with held modifiers; each capability is a flag. It provides no outcomes of its own.
class ModifierClickAutomation final : public fakes::BareAutomation,
                                      public virtual automation::ForegroundModifierClickServiceProtocol {
public:
    bool clicks = true;
    bool leases = true;
    std::vector<automation::ForegroundModifierClickRequest> received;
    std::function<ModifierClickResult()> answer = [] {
        return ModifierClickResult(
            automation::ForegroundModifierClickResult{automation::SharedDesktopRestorationStatus::restored,
                                                      automation::SharedDesktopRestorationStatus::notNeeded},
            DesktopActionOutcome::dispatchedUnverified(
                DesktopActionOutcome::Route::local,
                DesktopActionOutcome::Delivery{DesktopActionOutcome::Delivery::Mechanism::globalEvents,
                                               DesktopActionOutcome::Delivery::Mode::foreground},
                DesktopActionOutcome::DispatchedUnverifiedEvidence::deliveryAccepted,
                DesktopActionOutcome::DispatchUnitCount::make(3)));
    };

    bool supportsForegroundModifierClick() const override { return clicks; }
    bool supportsForegroundModifierClickSnapshotLease() const override { return leases; }
    std::optional<std::string> foregroundModifierClickUnavailableReason() const override {
        return std::nullopt;
    }
    ModifierClickResult
    foregroundModifierClickWithOutcome(const automation::ForegroundModifierClickRequest& request) override {
        received.push_back(request);
        return answer();
    }
};

// The test's facade over a store that grants mutation leases or not.
class ModifierClickServices final : public fakes::FakeServices {
public:
    ModifierClickServices() : FakeServices(std::nullopt) {}
    std::shared_ptr<automation::UIAutomationServiceProtocol> facade;
    bool storeLeases = true;
    std::shared_ptr<automation::UIAutomationServiceProtocol> automation() const override { return facade; }
    std::shared_ptr<automation::SnapshotManagerProtocol> snapshots() const override {
        return storeLeases ? leasing : plain;
    }

private:
    std::shared_ptr<automation::SnapshotManagerProtocol> leasing =
        std::make_shared<fakes::CapabilitySnapshots>(true);
    std::shared_ptr<automation::SnapshotManagerProtocol> plain =
        std::make_shared<fakes::CapabilitySnapshots>(false);
};

struct ModifierClickHost {
    platform::testing::TempDir temp;
    std::shared_ptr<ModifierClickServices> services = std::make_shared<ModifierClickServices>();
    std::shared_ptr<ModifierClickAutomation> facade = std::make_shared<ModifierClickAutomation>();
    std::vector<std::int32_t> observed;
    std::shared_ptr<TovikBridgeServer> server;

    ModifierClickHost() {
        services->facade = facade;
        auto parameters = fakes::serverParameters(services, temp);
        parameters.automationActivityObserver = [this](std::int32_t pid) { observed.push_back(pid); };
        parameters.allowedOperations = {TovikBridgeOperation::foregroundModifierClick};
        server = fakes::makeServer(std::move(parameters));
    }

    TovikBridgeHandledResponse send(bool attested) {
        const auto request =
            TovikBridgeRequest::foregroundModifierClick(TovikBridgeForegroundModifierClickRequest{
                automation::ForegroundModifierClickRequest{platform::Point{900, 300},
                                                           ClickType::double_,
                                                           {automation::PointerModifier::command},
                                                           "S",
                                                           kModifierClickWindow,
                                                           platform::Rect{760, 200, 560, 400}}});
        return TovikBridgeRequestContext::usesAttestedOperationResultSemantics().withValue(
            attested, [&] { return server->handleTargetedAutomationRequest(request); });
    }
};

TEST(TovikBridgeModifierClick, TheClickNeedsTheFacadesTwoCapabilitiesAndAStoreThatLeases) {
    struct Row {
        std::string name;
        std::function<void(ModifierClickHost&)> arrange;
    };
    const std::vector<Row> rows{
        {"a facade that cannot click with modifiers",
         [](ModifierClickHost& host) { host.services->facade = std::make_shared<fakes::BareAutomation>(); }},
        {"no modifier click", [](ModifierClickHost& host) { host.facade->clicks = false; }},
        {"no snapshot lease", [](ModifierClickHost& host) { host.facade->leases = false; }},
        // Even though the facade could click.
        {"a store without mutation leases",
         [](ModifierClickHost& host) { host.services->storeLeases = false; }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ModifierClickHost host;
        row.arrange(host);
        fakes::expectPlainRefusal(
            fakes::thrown<TovikBridgeErrorEnvelope>([&] { host.send(true); }),
            TovikBridgeErrorCode::operationNotSupported,
            "Host-leased foreground modifier-click is not supported by this bridge host");
        EXPECT_TRUE(host.observed.empty());
        EXPECT_TRUE(host.facade->received.empty());
    }
}

TEST(TovikBridgeModifierClick, TheRequestReachesTheFacadeUnchangedAndIsAnsweredAsPinnedByIt) {
    for (const bool attested : {false, true}) {
        SCOPED_TRACE(attested);
        ModifierClickHost host;
        // No outcome provider is asked for: the facade offers none, and attested clicks still pass.
        const auto handled = host.send(attested);
        ASSERT_EQ(host.facade->received.size(), 1u);
        EXPECT_EQ(host.facade->received.front().windowIdentity, kModifierClickWindow);
        EXPECT_EQ(host.facade->received.front().snapshotID, "S");
        EXPECT_EQ(host.observed, std::vector<std::int32_t>{42});
        const auto* clicked =
            fakes::responsePayload<TovikBridgeResponse::ForegroundModifierClickResult>(handled.response);
        ASSERT_NE(clicked, nullptr);
        EXPECT_EQ(clicked->cursorRestoration, automation::SharedDesktopRestorationStatus::restored);
        ASSERT_TRUE(handled.mutation);
        EXPECT_EQ(handled.mutation->target, ModifierClickDisposition::requestPinned());
    }

    // The facade's failure passes through as it was raised.
    ModifierClickHost host;
    host.facade->answer = []() -> ModifierClickResult {
        throw DesktopActionFailure::preDispatchRefusal(
            DesktopActionOutcome::Route::local, DesktopActionOutcome::RefusalReason::targetUnavailable,
            "Modifier-click exact-window receipt is stale.", std::nullopt, std::nullopt, std::nullopt);
    };
    const auto failure = fakes::thrownFailure([&] { host.send(true); });
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->message(), "Modifier-click exact-window receipt is stale.");
    EXPECT_EQ(host.observed, std::vector<std::int32_t>{42});
}

// The host's own graph on the demo desktop, Notes' "Untitled" in front: a modifier click into
// Viewer's "Scratch" through a snapshot of it reaches the real facade and comes back attributed
// to that window, with the prior window and the cursor put back.
TEST(TovikBridgeEmbeddedModifierClick, TheHostsOwnFacadeClicksInFrontAndRestores) {
    platform::testing::ManualMainQueue queue;
    platform::sim::Desktop desktop;
    platform::ScopedBackends backends{desktop.backends()};
    desktop.setPostToMain(queue.poster());
    const auto pids = platform::sim::Scene::load(platform::testing::demoSceneFile()).apply(desktop);
    desktop.activate(pids.at(0));
    desktop.displays()->setCursor(platform::Point{20, 700});
    platform::testing::TempDir temp;
    auto parameters = fakes::embeddedServicesParameters(temp);
    parameters.allowedOperations = {TovikBridgeOperation::foregroundModifierClick};
    const auto services = parameters.services;
    const auto server = fakes::makeServer(std::move(parameters));

    const platform::Rect bounds = *desktop.windowFrame(202);
    const automation::WindowMutationIdentity scratch =
        *automation::SystemIdentityResolver::windowMutationIdentity(202);
    const auto store = services->snapshots();
    const std::string snapshot = store->createSnapshot();
    store->storeDetectionResult(snapshot,
                                automation::testing::exactWindowSnapshot(
                                    snapshot, {"Viewer", "com.example.Viewer", "Scratch", scratch, bounds}));
    ASSERT_TRUE(
        server->allowedOperationsToAdvertise().contains(TovikBridgeOperation::foregroundModifierClick));

    const auto request = TovikBridgeRequest::foregroundModifierClick(
        TovikBridgeForegroundModifierClickRequest{automation::ForegroundModifierClickRequest{
            platform::Point{bounds.origin.x + 240, bounds.origin.y + 200},
            ClickType::single,
            {automation::PointerModifier::command},
            snapshot,
            scratch,
            bounds}});
    const auto handled = TovikBridgeRequestContext::usesAttestedOperationResultSemantics().withValue(
        true, [&] { return server->handleTargetedAutomationRequest(request); });
    const auto* clicked =
        fakes::responsePayload<TovikBridgeResponse::ForegroundModifierClickResult>(handled.response);
    ASSERT_NE(clicked, nullptr);
    EXPECT_EQ(clicked->cursorRestoration, automation::SharedDesktopRestorationStatus::restored);
    EXPECT_EQ(clicked->focusRestoration, automation::SharedDesktopRestorationStatus::restored);
    ASSERT_TRUE(handled.mutation);
    // The facade names the exact window it clicked, so the request's pin is not needed.
    EXPECT_EQ(handled.mutation->target,
              ModifierClickDisposition::handlerResolved(automation::DesktopTargetIdentity(
                  automation::UIAutomationTarget::ExactWindow(scratch, bounds, std::nullopt))));
    EXPECT_TRUE(handled.mutation->outcome.dispatchState().mutationDispatched());
    EXPECT_EQ(desktop.frontmostPid(), pids.at(0));
    EXPECT_EQ(desktop.displays()->cursor(), (platform::Point{20, 700}));
}

} // namespace
} // namespace tovik::bridge
