/*
 * Exercises the Dock request handler directly, with the attested flag switched on or off for each
 * call. The first group of tests runs on fake Dock services that log their calls as text, one with
 * the plain interface and one that can also return outcomes and targets. The second group runs the
 * embedded services on a simulated desktop, so outcomes, targets and leaves come from real Dock
 * code. Comparing the logs shows which interface was used and whether a failure came before or
 * after the service was called.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Sim/Desktop.hpp"
#include "Platform/Sim/Scene.hpp"
#include "Platform/Testing/SceneFiles.hpp"
#include "TovikAutomationKit/Dock/DockError.hpp"
#include "TovikAutomationKit/AutomationVocabulary/SystemIdentityResolver.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServerActionTesting.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServerReadTesting.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikEmbeddedBridgeServicesTesting.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeRequestContext.hpp"

namespace tovik::bridge {
namespace dock_requests_tests {

using namespace automation;
using Request = TovikBridgeRequest;
using Response = TovikBridgeResponse;
using Outcome = DesktopActionOutcome;
using Disposition = TovikBridgeHandledResponse::Mutation::TargetDisposition;

// The handler's answer in one form of the flag, in the main domain as the dispatch calls it.
TovikBridgeHandledResponse dockHandled(TovikBridgeServer& on, const Request& request, bool attested) {
    // The flag is set inside the block that runs on the main actor, so it is in force at the
    // moment the handler reads it.
    return platform::MainActor::run([&] {
        return TovikBridgeRequestContext::usesAttestedOperationResultSemantics().withValue(
            attested, [&] { return on.handleDockRequest(request); });
    });
}

DockItem dockItem(std::int64_t index, std::string title, DockItemType type) {
    DockItem item;
    item.index = index;
    item.title = std::move(title);
    item.itemType = type;
    return item;
}

// Only the plain Dock interface: every call recorded.
class PlainDockService : public virtual DockServiceProtocol {
public:
    // Entries are kept in call order, each with the method name and its main arguments, so one
    // vector comparison checks which methods ran, how often and in what sequence.
    std::vector<std::string> calls;

    std::vector<DockItem> listDockItems(bool includeAll) override {
        calls.push_back(std::string("listDockItems ") + (includeAll ? "all" : "items"));
        return {dockItem(0, "Viewer", DockItemType::application)};
    }
    void launchFromDock(const std::string& appName) override { calls.push_back("launchFromDock " + appName); }
    void addToDock(const std::string& path, bool) override { calls.push_back("addToDock " + path); }
    void removeFromDock(const std::string& appName) override { calls.push_back("removeFromDock " + appName); }
    void rightClickDockItem(const std::string& appName, const std::optional<std::string>& menuItem) override {
        calls.push_back("rightClickDockItem " + appName + " " + menuItem.value_or("<none>"));
    }
    void hideDock() override { calls.push_back("hideDock"); }
    void showDock() override { calls.push_back("showDock"); }
    bool isDockAutoHidden() override {
        calls.push_back("isDockAutoHidden");
        return true;
    }
    DockItem findDockItem(const std::string& name) override {
        calls.push_back("findDockItem " + name);
        // The call is logged before this check, so a failed lookup still shows up in the list.
        // "Nothing" is the one name that fails; others come back as a folder at index 3 with the
        // name that was asked for.
        if (name == "Nothing")
            throw DockError::itemNotFound(name);
        return dockItem(3, name, DockItemType::folder);
    }
};

// With outcome-bearing actions whose results the test sets.
class ResultDockService final : public PlainDockService, public DockServiceActionResultProviding {
public:
    // Both start empty, which stands for a service that returns without an outcome or a target. A
    // test fills in just the part it wants present, so each missing piece can be tried alone.
    std::optional<Outcome> outcome;
    std::optional<DesktopTargetIdentity> target;

    UIAutomationActionResult<> launchFromDockActionResult(const std::string& appName) override {
        calls.push_back("launchFromDockActionResult " + appName);
        return UIAutomationActionResult<>({}, outcome, target);
    }
    UIAutomationActionResult<>
    rightClickDockItemActionResult(const std::string& appName,
                                   const std::optional<std::string>& menuItem) override {
        calls.push_back("rightClickDockItemActionResult " + appName + " " + menuItem.value_or("<none>"));
        return UIAutomationActionResult<>({}, outcome, target);
    }
    // The target is left out of this result, since the visibility result is built from the outcome
    // alone.
    DesktopActionResult<> hideDockActionResult() override {
        calls.push_back("hideDockActionResult");
        return DesktopActionResult<>(outcome);
    }
    DesktopActionResult<> showDockActionResult() override {
        calls.push_back("showDockActionResult");
        return DesktopActionResult<>(outcome);
    }
};

// Replaces the Dock service of the fake service graph and hands out the very object the test
// holds, so calls made by the server appear in the test's own log.
class DockRequestServices final : public fakes::FakeServices {
public:
    explicit DockRequestServices(std::shared_ptr<DockServiceProtocol> dock)
        : FakeServices(std::nullopt), dock_(std::move(dock)) {}
    std::shared_ptr<DockServiceProtocol> dock() const override { return dock_; }

private:
    std::shared_ptr<DockServiceProtocol> dock_;
};

class TovikBridgeServerDockRequests : public ::testing::Test {
protected:
    std::shared_ptr<TovikBridgeServer> serverOver(std::shared_ptr<DockServiceProtocol> dock) {
        return fakes::makeServer(
            fakes::serverParameters(std::make_shared<DockRequestServices>(std::move(dock)), temp));
    }

    // Members are built in the order they are declared, and both servers need temp and their
    // service in their initializers. Moving a server above them would use objects that do not
    // exist yet.
    platform::testing::TempDir temp;
    std::shared_ptr<PlainDockService> plain = std::make_shared<PlainDockService>();
    std::shared_ptr<ResultDockService> capable = std::make_shared<ResultDockService>();
    std::shared_ptr<TovikBridgeServer> plainServer = serverOver(plain);
    std::shared_ptr<TovikBridgeServer> capableServer = serverOver(capable);
};

// The plain service is enough here even with the flag on, which shows that reads never ask for the
// result-bearing interface.
TEST_F(TovikBridgeServerDockRequests, ReadsPassTheServiceAnswerThroughInBothForms) {
    for (const bool attested : {false, true}) {
        SCOPED_TRACE(attested ? "attested" : "legacy");
        // Both rounds share one service, so without this the second round would compare six calls
        // against the three expected.
        plain->calls.clear();
        const auto list = dockHandled(*plainServer, Request::listDockItems({true}), attested);
        fakes::expectPlainRead(list);
        ASSERT_TRUE(list.response.is<Response::DockItems>());
        EXPECT_EQ(list.response.as<Response::DockItems>()->value.at(0).title, "Viewer");
        const auto found = dockHandled(*plainServer, Request::findDockItem({"Documents"}), attested);
        fakes::expectPlainRead(found);
        ASSERT_TRUE(found.response.is<Response::DockItem>());
        EXPECT_EQ(found.response.as<Response::DockItem>()->value->index, 3);
        const auto hidden = dockHandled(*plainServer, Request::isDockHidden(), attested);
        fakes::expectPlainRead(hidden);
        ASSERT_TRUE(hidden.response.is<Response::Bool>());
        EXPECT_TRUE(hidden.response.as<Response::Bool>()->value);
        // Exactly one service call for each request, in the order sent; the true in the list
        // request arrives as "all".
        EXPECT_EQ(plain->calls, (std::vector<std::string>{"listDockItems all", "findDockItem Documents",
                                                          "isDockAutoHidden"}));
    }

    // The service's own error reaches the caller unchanged; another family is no Dock request.
    const auto missing = fakes::thrown<DockError>(
        [&] { (void)dockHandled(*plainServer, Request::findDockItem({"Nothing"}), true); });
    ASSERT_TRUE(missing.has_value());
    EXPECT_EQ(*missing, DockError::itemNotFound("Nothing"));
    const auto other = fakes::thrown<TovikBridgeErrorEnvelope>(
        [&] { (void)dockHandled(*plainServer, Request::listApplications(), true); });
    ASSERT_TRUE(other.has_value());
    EXPECT_EQ(other->errorCode(), TovikBridgeErrorCode::invalidRequest);
    EXPECT_EQ(other->message(), "Unexpected request for operation listApplications");
}

// Runs the five mutations on both servers with the flag off. The capable service matters most: it
// could return outcomes, yet the handler must still use its plain methods.
TEST_F(TovikBridgeServerDockRequests, LegacyMutationsCallThePlainServiceAndRecordNoMutation) {
    const Request mutations[] = {
        Request::launchDockItem({"Viewer"}),
        Request::rightClickDockItem({"Viewer", std::nullopt}),
        Request::rightClickDockItem({"Viewer", std::string("Options")}),
        Request::hideDock(),
        Request::showDock(),
    };
    for (const auto& server : {plainServer, capableServer}) {
        for (const Request& mutation : mutations) {
            const auto handled = dockHandled(*server, mutation, false);
            EXPECT_TRUE(handled.response.is<Response::Ok>());
            // Although the Dock was asked to change, the legacy reply has the shape of a read.
            fakes::expectPlainRead(handled);
        }
    }
    const std::vector<std::string> plainCalls = {"launchFromDock Viewer", "rightClickDockItem Viewer <none>",
                                                 "rightClickDockItem Viewer Options", "hideDock", "showDock"};
    EXPECT_EQ(plain->calls, plainCalls);
    // Equal lists also prove that no "ActionResult" method was called, since those log under names
    // of their own.
    EXPECT_EQ(capable->calls, plainCalls);
}

TEST_F(TovikBridgeServerDockRequests,
       AttestedMutationsOfAServiceWithoutOutcomesAreRefusedBeforeTheServiceIsCalled) {
    for (const Request& mutation : {Request::launchDockItem({"Viewer"}),
                                    Request::rightClickDockItem({"Viewer", std::string("Options")}),
                                    Request::hideDock(), Request::showDock()}) {
        const auto failure = fakes::thrownFailure([&] { (void)dockHandled(*plainServer, mutation, true); });
        ASSERT_TRUE(failure.has_value());
        EXPECT_EQ(failure->message(), "The Dock service cannot return an exact Dock process target.");
        EXPECT_EQ(failure->hint(), "Update the runtime host before retrying this Dock mutation.");
        EXPECT_EQ(failure->outcome().state(), Outcome::State::refused);
        EXPECT_EQ(failure->outcome().route(), Outcome::Route::local);
        EXPECT_EQ(failure->outcome().refusalReason(), Outcome::RefusalReason::runtimeIncompatible);
        // The refusal states that nothing was dispatched, which the empty call log after the loop
        // confirms from the service's side.
        EXPECT_TRUE(failure->outcome().dispatchState().is<Outcome::DispatchState::None>());
        EXPECT_FALSE(failure->causeDescription().has_value());
        EXPECT_FALSE(failure->standardErrorCode().has_value());
    }
    EXPECT_TRUE(plain->calls.empty());
}

TEST_F(TovikBridgeServerDockRequests, AttestedVisibilityNeedsAnOutcomeAndIsRecordedAgainstTheWholeDesktop) {
    // The outcome is still unset here. The hide method has run by the time this is noticed, so the
    // state is indeterminate and not refused: the Dock may have changed.
    const auto missing =
        fakes::thrownFailure([&] { (void)dockHandled(*capableServer, Request::hideDock(), true); });
    ASSERT_TRUE(missing.has_value());
    EXPECT_EQ(missing->message(), "The hide Dock provider returned without a canonical action outcome.");
    EXPECT_EQ(missing->outcome().state(), Outcome::State::indeterminate);

    using Delivery = Outcome::Delivery;
    // A confirmed change with two dispatch units gives the comparison below distinct values, so an
    // outcome rebuilt with defaults on the way would not match.
    capable->outcome = Outcome::confirmedChange(
        Outcome::Route::local, {Delivery::Mechanism::nativeFramework, Delivery::Mode::background},
        Outcome::DispatchUnitCount::make(2));
    // A target the visibility switch has no use for is not looked at.
    capable->target = DesktopTargetIdentity(ApplicationProcessIdentity{77, 1});
    for (const auto& [request, call] : {std::pair{Request::hideDock(), "hideDockActionResult"},
                                        std::pair{Request::showDock(), "showDockActionResult"}}) {
        const auto handled = dockHandled(*capableServer, request, true);
        EXPECT_TRUE(handled.response.is<Response::Ok>());
        ASSERT_TRUE(handled.mutation.has_value());
        EXPECT_EQ(handled.mutation->outcome, *capable->outcome);
        EXPECT_EQ(handled.mutation->target, Disposition::global());
        EXPECT_FALSE(handled.selectedLeafEvidence.has_value());
        EXPECT_FALSE(handled.readTargetIdentity.has_value());
        // Looks at the last entry alone, because the log already holds the hide call from the
        // failed attempt above.
        EXPECT_EQ(capable->calls.back(), call);
    }
}

// The reverse of the missing outcome: here the outcome is set and the target is not. An item
// action acts on one process, so it cannot fall back to the global target that the visibility
// switch uses.
TEST_F(TovikBridgeServerDockRequests, AttestedItemActionsNeedTheirExactTarget) {
    using Delivery = Outcome::Delivery;
    capable->outcome = Outcome::dispatchedUnverified(
        Outcome::Route::local, Delivery{Delivery::Mechanism::accessibilityAction, Delivery::Mode::foreground},
        Outcome::DispatchedUnverifiedEvidence::deliveryAccepted, Outcome::DispatchUnitCount::one());
    const auto failure = fakes::thrownFailure([&] {
        (void)dockHandled(*capableServer, Request::rightClickDockItem({"Viewer", std::nullopt}), true);
    });
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->message(),
              "The right-click Dock item service completed without an exact target identity.");
    EXPECT_EQ(failure->outcome().state(), Outcome::State::indeterminate);
    // The one logged call shows that the failure came after the service had acted. That is why it
    // is indeterminate, unlike the refusal of a service that lacks the interface.
    EXPECT_EQ(capable->calls, (std::vector<std::string>{"rightClickDockItemActionResult Viewer <none>"}));
}

// The host's own service graph on the simulated Dock scene.
class TovikBridgeServerEmbeddedDock : public ::testing::Test {
protected:
    // Loads the scene into the desktop and takes the Dock's process from position 2 of the
    // returned process IDs, so reordering the processes in the scene file would break these tests.
    // The start identity joins the process ID because an ID alone can be reused by a later
    // process.
    void SetUp() override {
        const auto pids =
            platform::sim::Scene::load(platform::testing::sceneFile("Dock.json")).apply(desktop, root.path());
        dock =
            ApplicationProcessIdentity{pids.at(2), *SystemIdentityResolver::processStartIdentity(pids.at(2))};
    }
    TovikBridgeHandledResponse attested(const Request& request) {
        return dockHandled(*server, request, true);
    }
    // Counts the logged calls that match in function, process and detail together. Each comparison
    // adds 0 or 1, so calls on other processes leave the count alone.
    std::int64_t dockCalls(const std::string& function, const std::string& detail) const {
        std::int64_t count = 0;
        for (const auto& call : desktop.callLog())
            count += call.function == function && call.pid == dock.processIdentifier && call.detail == detail;
        return count;
    }

    platform::testing::TempDir root;
    // The order of these members matters: the backends come from the desktop and are in place
    // before the server is built. Destruction runs the other way, so the server goes first and the
    // desktop outlives the backends taken from it.
    platform::sim::Desktop desktop;
    platform::ScopedBackends backends{desktop.backends()};
    platform::testing::TempDir temp;
    std::shared_ptr<TovikBridgeServer> server = fakes::embeddedServicesServer(temp);
    ApplicationProcessIdentity dock;
};

// Follows one launch from the reply down to the simulated desktop: the record must name the Dock
// and not the launched application, while the leaf names the item.
TEST_F(TovikBridgeServerEmbeddedDock, ALaunchIsRecordedAgainstTheDockProcessWithTheItemsLeaf) {
    const auto launched = attested(Request::launchDockItem({"Viewer"}));
    EXPECT_TRUE(launched.response.is<Response::Ok>());
    ASSERT_TRUE(launched.mutation.has_value());
    // A press was delivered but its effect was not confirmed, so the outcome stops short of a
    // confirmed change.
    EXPECT_EQ(launched.mutation->outcome.state(), Outcome::State::dispatchedUnverified);
    ASSERT_TRUE(launched.mutation->outcome.delivery().has_value());
    EXPECT_EQ(launched.mutation->outcome.delivery()->mechanism,
              Outcome::Delivery::Mechanism::accessibilityAction);
    EXPECT_EQ(launched.mutation->target, Disposition::handlerResolved(DesktopTargetIdentity(dock)));
    ASSERT_TRUE(launched.selectedLeafEvidence.has_value());
    ASSERT_EQ(launched.selectedLeafEvidence->size(), 1U);
    EXPECT_EQ(launched.selectedLeafEvidence->front().selectedTitle(), "Viewer");
    // Exactly one press reached the Dock, so the launch was neither skipped nor sent twice.
    EXPECT_EQ(dockCalls("performAction", "AXPress"), 1);
}

TEST_F(TovikBridgeServerEmbeddedDock, AContextClickWithAnEntryCarriesBothLeavesAndReadsPassThrough) {
    const auto clicked = attested(Request::rightClickDockItem({"Viewer", std::string("Options")}));
    ASSERT_TRUE(clicked.mutation.has_value());
    // Choosing a menu entry takes two units, one for the item's menu and one for the entry.
    EXPECT_EQ(clicked.mutation->outcome.dispatchState(),
              Outcome::DispatchState::dispatched(Outcome::DispatchUnitCount::make(2)));
    EXPECT_EQ(clicked.mutation->target, Disposition::handlerResolved(DesktopTargetIdentity(dock)));
    ASSERT_TRUE(clicked.selectedLeafEvidence.has_value());
    ASSERT_EQ(clicked.selectedLeafEvidence->size(), 2U);
    // The leaves follow the order of selection: the Dock item first, then the entry of its menu.
    EXPECT_EQ(clicked.selectedLeafEvidence->at(0).selectedTitle(), "Viewer");
    EXPECT_EQ(clicked.selectedLeafEvidence->at(1).selectedTitle(), "Options");

    const auto listed = attested(Request::listDockItems({false}));
    ASSERT_TRUE(listed.response.is<Response::DockItems>());
    EXPECT_EQ(listed.response.as<Response::DockItems>()->value.front().title, "Viewer");
    // The lower-case "mail" finds the item titled "Mail", so the lookup does not need the exact
    // case.
    const auto found = attested(Request::findDockItem({"mail"}));
    ASSERT_TRUE(found.response.is<Response::DockItem>());
    EXPECT_EQ(found.response.as<Response::DockItem>()->value->title, "Mail");
    // A name that no item in the scene bears must end as dockItemNotFound for this operation, and
    // not as an empty reply.
    const auto ambiguous = fakes::thrownEnvelope([&] { (void)attested(Request::findDockItem({"Nowhere"})); },
                                                 TovikBridgeOperation::findDockItem);
    EXPECT_EQ(ambiguous.kind(), TovikBridgeErrorKind::dockItemNotFound);
}

} // namespace dock_requests_tests
} // namespace tovik::bridge
