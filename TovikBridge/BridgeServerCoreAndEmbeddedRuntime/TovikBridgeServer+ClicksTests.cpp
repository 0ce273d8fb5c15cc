/*
 * Checks how the server turns a targeted-click request into one call on the click service, and
 * what it throws when it refuses. Three fakes, each built on the last, stand for services of
 * growing ability: clicks in a process, clicks in an exact window, and clicks that answer with
 * outcomes. Their click methods write one line to an inherited log, which tells a test the
 * overload chosen, the process or window it got and the accessibility-value policy. Requests come
 * from small factories and go through the fixture's `click`, which sets the attested-result flag
 * around the handler. The tests then compare the log, the answer or error, and the harness's
 * `observed` list.
 */
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TovikAutomationKit/AutomationVocabulary/ExactWindowTargetedClickServiceProtocol.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServer.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServerActionTesting.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServerTesting.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeRequestContext.hpp"

namespace tovik::bridge {
namespace {

using automation::ClickTarget;
using Disposition = TovikBridgeHandledResponse::Mutation::TargetDisposition;
using Route = DesktopActionOutcome::Route;
using Delivery = DesktopActionOutcome::Delivery;
using ClickResult = automation::UIAutomationActionResult<>;
using Code = TovikBridgeErrorCode;

// What reached the facade, one line per call.
using ClickLog = std::vector<std::string>;

std::string allowsText(bool allows) { return allows ? "allows" : "forbids"; }

// A background-click service for one process, with its capability flags chosen per test.
class ProcessClickAutomation : public fakes::BareAutomation, public virtual automation::TargetedClickServiceProtocol {
public:
    using automation::TargetedClickServiceProtocol::click;

    // All three start switched on, so a case in the refusal table turns off just the capability it
    // is about.
    bool targetedClicks = true;
    bool pinnedClicks = true;
    bool statelessVariants = true;
    ClickLog log;

    bool supportsTargetedClicks() const override { return targetedClicks; }
    bool supportsProcessGenerationPinnedClicks() const override { return pinnedClicks; }
    bool supportsStatelessClickVariants() const override { return statelessVariants; }

    // Overriding `click` here would hide the base's overloads by name; the using-declaration above
    // keeps them in scope. This overload gets no policy flag, so its log line has no "allows" or
    // "forbids".
    void click(const ClickTarget&, ClickType, const std::optional<std::string>&, std::int32_t pid) override {
        log.push_back("plain pid " + std::to_string(pid));
    }
    // The process comes from the receipt and not from a separate pid: identity {42, 7} with the
    // policy on is logged as "plain pinned 42 allows".
    void click(const ClickTarget&, ClickType, const std::optional<std::string>&,
               const automation::ApplicationProcessIdentity& identity, bool allows) override {
        log.push_back("plain pinned " + std::to_string(identity.processIdentifier) + " " + allowsText(allows));
    }
};

// The same that also clicks exact windows.
class ExactClickAutomation : public ProcessClickAutomation, public automation::ExactWindowTargetedClickServiceProtocol {
public:
    using automation::ExactWindowTargetedClickServiceProtocol::click;

    // Logs the window number taken from the evidence, so a call that went to the process overload
    // by mistake reads differently even though both concern process 42.
    void click(const ClickTarget&, ClickType, const std::optional<std::string>&,
               const automation::ExactWindowClickEvidence& evidence, bool allows) override {
        log.push_back("plain window " + std::to_string(evidence.identity.windowID) + " " + allowsText(allows));
    }
};

// The same that answers with outcomes.
class OutcomeClickAutomation final : public ExactClickAutomation, public fakes::UnreachedOutcomes {
public:
    using ExactClickAutomation::click;
    using fakes::UnreachedOutcomes::clickWithOutcome;

    // Held as a function so that a test can swap the answer between clicks. The default confirms a
    // change but names no target identity, which leaves the server to its own fallback for the
    // mutation's target.
    std::function<ClickResult()> answer = [] {
        return ClickResult(std::monostate{}, DesktopActionOutcome::confirmedChange(
                                                 Route::local,
                                                 Delivery{Delivery::Mechanism::accessibilityAction, Delivery::Mode::background},
                                                 DesktopActionOutcome::DispatchUnitCount::one()));
    };
    // Filled by the window overload alone. It keeps the whole evidence, because the log line shows
    // the window number but neither the owner nor the bounds.
    automation::ExactWindowClickEvidence lastEvidence;

    // The three outcome overloads log before they call `answer`, so the log shows that the service
    // was reached whatever the answer turns out to be.
    Result<> clickWithOutcome(const Target&, ClickType, const Snapshot&, std::int32_t pid) override {
        log.push_back("outcome pid " + std::to_string(pid));
        return answer();
    }
    Result<> clickWithOutcome(const Target&, ClickType, const Snapshot&,
                              const automation::ApplicationProcessIdentity& identity, bool allows) override {
        log.push_back("outcome pinned " + std::to_string(identity.processIdentifier) + " " + allowsText(allows));
        return answer();
    }
    Result<> clickWithOutcome(const Target&, ClickType, const Snapshot&,
                              const automation::ExactWindowClickEvidence& evidence, bool allows) override {
        log.push_back("outcome window " + std::to_string(evidence.identity.windowID) + " " + allowsText(allows));
        lastEvidence = evidence;
        return answer();
    }
};

// Window 9 owned by process 42, in agreement with the pid of `elementClick` and the window number
// of `windowClick`. A case can therefore break the match by changing a single field.
const automation::WindowMutationIdentity kWindow{9, 42, 7, platform::Rect{10, 20, 300, 200}, std::nullopt};
const platform::Rect kBounds{10, 20, 300, 200};

// The baseline the other factories start from: a single click on an element in process 42, with
// the five optional fields (receipts, window and policy) left empty.
TovikBridgeTargetedClickRequest elementClick() {
    return TovikBridgeTargetedClickRequest{ClickTarget::elementId("e1"), ClickType::single, "s", 42, std::nullopt,
                                           std::nullopt, std::nullopt, std::nullopt, std::nullopt};
}

// A complete exact-window request: number, identity and bounds agree with one another. Dropping or
// changing one of them gives the refusals in the table below.
TovikBridgeTargetedClickRequest windowClick() {
    auto request = elementClick();
    request.targetWindowID = 9;
    request.expectedWindowIdentity = kWindow;
    request.expectedWindowBounds = kBounds;
    return request;
}

// Adds a process receipt for the same pid, 42, and still no window. This is the least that lets a
// request state an accessibility-value policy.
TovikBridgeTargetedClickRequest pinnedClick() {
    auto request = elementClick();
    request.expectedProcessIdentity = automation::ApplicationProcessIdentity{42, 7};
    return request;
}

class TovikBridgeTargetedClicks : public ::testing::Test, protected fakes::ActionServerHarness {
protected:

    // Runs the handler with the attested flag bound for the length of this call, and lets its
    // exceptions through to the test. Attested is the default, so a test has to pass false to see
    // the looser behaviour.
    TovikBridgeHandledResponse click(const TovikBridgeTargetedClickRequest& request, bool attested = true) {
        return TovikBridgeRequestContext::usesAttestedOperationResultSemantics().withValue(attested, [&] {
            return server->handleTargetedAutomationRequest(TovikBridgeRequest::targetedClick(request));
        });
    }
};

// Each case starts from `elementClick`, reshapes it, installs a service and expects one exact
// refusal. Several cases carry two faults at once; the message that comes back pins which check
// runs first, so reordering the checks in the handler fails here.
TEST_F(TovikBridgeTargetedClicks, RefusalsComeInOrderBeforeAnyClick) {
    struct Case {
        std::string name;
        // Edits the baseline in place or replaces it whole with another factory's request.
        std::function<void(TovikBridgeTargetedClickRequest&)> shape;
        // 0: no click service, 1: one process only, 2: exact windows too.
        int facade;
        // Applied just when the case has a click service; with facade 0 there is nothing to set
        // flags on.
        std::function<void(ProcessClickAutomation&)> flags;
        Code code;
        std::string message;
        // What the harness's `observed` list must hold after the refusal. The two process-receipt
        // refusals leave 42 there, while the window refusals leave it empty.
        std::vector<std::int32_t> expectedObserved;
    };
    const auto none = [](ProcessClickAutomation&) {};
    const std::vector<Case> cases{
        {"policy without a process receipt, before the facade is asked",
         [](auto& r) { r.allowsAccessibilityValueDelivery = true; }, 0, none, Code::invalidRequest,
         "An explicit accessibility-value click policy requires a process- or exact-window identity", {}},
        {"policy on a window click without bounds",
         [](auto& r) {
             // The window number and identity are still present, yet the policy is refused:
             // without bounds the window receipt doesn't count. The policy here is false, which
             // shows that stating one at all triggers the rule, not just allowing delivery.
             r = windowClick();
             r.expectedWindowBounds.reset();
             r.allowsAccessibilityValueDelivery = false;
         },
         0, none, Code::invalidRequest,
         "An explicit accessibility-value click policy requires a process- or exact-window identity", {}},
        {"no click service", [](auto&) {}, 0, none, Code::operationNotSupported,
         "Background clicks are not supported by this bridge host", {}},
        {"click service that refuses background clicks", [](auto&) {}, 2,
         [](ProcessClickAutomation& s) { s.targetedClicks = false; }, Code::operationNotSupported,
         "Background clicks are not supported by this bridge host", {}},
        {"middle click on a host without stateless variants, capability before window",
         [](auto& r) { r.clickType = ClickType::middle; }, 2,
         [](ProcessClickAutomation& s) { s.statelessVariants = false; }, Code::operationNotSupported,
         "This Bridge host does not support middle- or triple-click requests", {}},
        {"triple click without a window", [](auto& r) { r.clickType = ClickType::triple; }, 2, none,
         Code::invalidRequest, "Background middle- and triple-clicks require an exact-window receipt", {}},
        {"coordinates without a window", [](auto& r) { r.target = ClickTarget::coordinates({5, 5}); }, 2, none,
         Code::invalidRequest,
         "Background coordinate clicks require an exact capture-time window identity and bounds; PID-only "
         "coordinates are refused",
         {}},
        {"receipt for another process, even without pinned support",
         [](auto& r) {
             // Two faults together: the receipt names 43 while the request targets 42, and the
             // service lacks pinned clicks. The mismatch is reported, so it's checked before the
             // capability. The observed pid is the request's 42, not the receipt's 43.
             r = pinnedClick();
             r.expectedProcessIdentity->processIdentifier = 43;
         },
         2, [](ProcessClickAutomation& s) { s.pinnedClicks = false; }, Code::invalidRequest,
         "Targeted click PID does not match its process-generation receipt", {42}},
        {"pinned click without pinned support", [](auto& r) { r = pinnedClick(); }, 2,
         [](ProcessClickAutomation& s) { s.pinnedClicks = false; }, Code::operationNotSupported,
         "Process-generation-pinned background clicks are not supported by this bridge host", {42}},
        {"window click with a process receipt, before conformance",
         [](auto& r) {
             // The service here can't click windows at all, but the clash between the two kinds of
             // receipt is reported ahead of that.
             r = windowClick();
             r.expectedProcessIdentity = automation::ApplicationProcessIdentity{42, 7};
         },
         1, none, Code::invalidRequest, "Exact-window clicks cannot also supply a process-only identity", {}},
        {"window click on a process-only service", [](auto& r) { r = windowClick(); }, 1, none,
         Code::operationNotSupported, "Exact-window background clicks are not supported by this bridge host", {}},
        {"coordinates with a window but no identity",
         [](auto& r) {
             // A window number is enough to pass the rule against coordinates without a window;
             // the missing identity is what stops this request.
             r = windowClick();
             r.target = ClickTarget::coordinates({5, 5});
             r.expectedWindowIdentity.reset();
         },
         2, none, Code::invalidRequest, "Exact-window click requires a matching process-generation identity and bounds",
         {}},
        {"identity of another window",
         [](auto& r) {
             // The request now asks for window 10 while its identity still describes window 9.
             r = windowClick();
             r.targetWindowID = 10;
         },
         2, none, Code::invalidRequest, "Exact-window click requires a matching process-generation identity and bounds",
         {}},
        {"identity owned by another process",
         [](auto& r) {
             // The window numbers agree here. The identity's owner, 43, differs from the target
             // pid, 42, and that alone is enough to refuse.
             r = windowClick();
             r.expectedWindowIdentity->ownerProcessIdentifier = 43;
         },
         2, none, Code::invalidRequest, "Exact-window click requires a matching process-generation identity and bounds",
         {}},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        std::shared_ptr<ProcessClickAutomation> facade;
        if (testCase.facade == 1) facade = std::make_shared<ProcessClickAutomation>();
        // The fullest fake serves these cases because clicks here are attested, and an attested
        // click on a service without outcomes is refused for that reason instead, as the last test
        // shows.
        if (testCase.facade == 2) facade = std::make_shared<OutcomeClickAutomation>();
        if (facade) {
            testCase.flags(*facade);
            services->facade = facade;
        } else {
            // The local `facade` stays null in this branch, so the log check at the end of the
            // loop is skipped; this service has no click log.
            services->facade = std::make_shared<fakes::BareAutomation>();
        }
        // The list belongs to the fixture and would otherwise carry pids over from the case
        // before.
        observed.clear();
        auto request = elementClick();
        testCase.shape(request);
        const auto refusal = fakes::thrown<TovikBridgeErrorEnvelope>([&] { click(request); });
        // Must be an ASSERT: the lines below dereference the refusal.
        ASSERT_TRUE(refusal);
        EXPECT_EQ(refusal->errorCode(), testCase.code);
        EXPECT_EQ(refusal->message(), testCase.message);
        // Tells the client that nothing can have run, so it needn't treat the click as possibly
        // done.
        EXPECT_FALSE(refusal->operationMayHaveCompleted());
        EXPECT_FALSE(refusal->details());
        EXPECT_FALSE(refusal->context());
        // Refused with nothing sent, for the host's own reason.
        ASSERT_TRUE(refusal->actionOutcome());
        // The table uses two error codes, and each maps to its own refusal reason:
        // operationNotSupported to operationUnsupported, invalidRequest to invalidRequest. The
        // route is the bridge, since the service was never called.
        EXPECT_EQ(refusal->actionOutcome()->outcome(),
                  DesktopActionOutcome::refused(DesktopActionOutcome::Route::bridge,
                                                testCase.code == Code::operationNotSupported
                                                    ? DesktopActionOutcome::RefusalReason::operationUnsupported
                                                    : DesktopActionOutcome::RefusalReason::invalidRequest));
        EXPECT_EQ(observed, testCase.expectedObserved);
        if (facade) {
            EXPECT_TRUE(facade->log.empty());
        }
    }
}

// One service is used throughout, so its log grows from click to click: the first check compares
// the whole log, later ones look at the last line.
TEST_F(TovikBridgeTargetedClicks, EachVariantReachesItsOutcomeCallWithItsFallback) {
    const auto facade = std::make_shared<OutcomeClickAutomation>();
    services->facade = facade;

    // A triple click on an element with a window goes to the exact window, policy defaulting to allow.
    auto triple = windowClick();
    triple.clickType = ClickType::triple;
    const auto window = click(triple);
    EXPECT_EQ(facade->log, ClickLog{"outcome window 9 allows"});
    // The evidence must be the request's own identity and bounds, passed on unchanged.
    EXPECT_EQ(facade->lastEvidence.identity, kWindow);
    EXPECT_EQ(facade->lastEvidence.bounds, kBounds);
    ASSERT_TRUE(window.mutation);
    // The default answer names no target, so the server falls back to the target the request
    // itself had pinned.
    EXPECT_EQ(window.mutation->target, Disposition::requestPinned());
    EXPECT_EQ(window.response.caseKey(), TovikBridgeResponse::CodingKeys::ok);
    EXPECT_EQ(observed, std::vector<std::int32_t>{42});

    auto pinned = pinnedClick();
    // A policy is accepted here because the request carries a process receipt, and the false value
    // has to arrive as "forbids".
    pinned.allowsAccessibilityValueDelivery = false;
    const auto process = click(pinned);
    EXPECT_EQ(facade->log.back(), "outcome pinned 42 forbids");
    ASSERT_TRUE(process.mutation);
    EXPECT_EQ(process.mutation->target, Disposition::requestPinned());

    // A result that names its target wins over the fallback.
    const automation::DesktopTargetIdentity named(automation::ApplicationProcessIdentity{42, 7});
    // A copy is needed: the new function calls the old one, and calling through `facade->answer`
    // would make it call itself without end.
    const auto defaultAnswer = facade->answer;
    facade->answer = [&] {
        auto result = defaultAnswer();
        result.targetIdentity = named;
        return result;
    };
    const auto resolved = click(windowClick());
    ASSERT_TRUE(resolved.mutation);
    // The same request without a named target would give `requestPinned`, so this shows that the
    // service's answer takes precedence.
    EXPECT_EQ(resolved.mutation->target, Disposition::handlerResolved(named));

    // A bare process click has no fallback: outside attested semantics it is external, inside it
    // must name its target.
    facade->answer = defaultAnswer;
    const auto bare = click(elementClick(), false);
    EXPECT_EQ(facade->log.back(), "outcome pid 42");
    ASSERT_TRUE(bare.mutation);
    EXPECT_EQ(bare.mutation->target, Disposition::external());
    // The missing target can be seen just in the service's answer, so this failure comes after the
    // click was made, unlike the refusals above. That is why its message speaks of a completed
    // action.
    try {
        click(elementClick(), true);
        ADD_FAILURE() << "a bare process click without a target identity was accepted";
    } catch (const DesktopActionFailure& failure) {
        EXPECT_EQ(failure.message(), "The desktop action completed without its required exact target receipt.");
    }
}

// Uses a service whose clicks return nothing. Outside attested operations the plain overloads run;
// inside them the server refuses, because there is no outcome it could report.
TEST_F(TovikBridgeTargetedClicks, FacadeWithoutOutcomesClicksPlainlyOnlyOutsideAttestedOperations) {
    const auto facade = std::make_shared<ExactClickAutomation>();
    services->facade = facade;
    struct Case {
        std::string name;
        TovikBridgeTargetedClickRequest request;
        std::string expected;
    };
    // Policy switched off on purpose, so the window case shows the request's value coming through
    // while the pinned case shows the default, "allows".
    auto forbidding = windowClick();
    forbidding.allowsAccessibilityValueDelivery = false;
    for (const Case& testCase : std::vector<Case>{{"process", elementClick(), "plain pid 42"},
                                                  {"pinned", pinnedClick(), "plain pinned 42 allows"},
                                                  {"window", forbidding, "plain window 9 forbids"}}) {
        SCOPED_TRACE(testCase.name);
        facade->log.clear();
        const auto handled = click(testCase.request, false);
        EXPECT_EQ(facade->log, ClickLog{testCase.expected});
        EXPECT_EQ(handled.response.caseKey(), TovikBridgeResponse::CodingKeys::ok);
        // A plain click gives no outcome, so the answer declares no mutation even though it is ok.
        EXPECT_FALSE(handled.mutation);

        // Cleared between the two runs, so that an empty log below proves that the attested
        // refusal came before any plain click.
        facade->log.clear();
        try {
            click(testCase.request, true);
            ADD_FAILURE() << "a click without outcomes ran in an attested operation";
        } catch (const DesktopActionFailure& failure) {
            EXPECT_EQ(failure.outcome().refusalReason(), DesktopActionOutcome::RefusalReason::runtimeIncompatible);
        }
        EXPECT_TRUE(facade->log.empty());
    }
}

} // namespace
} // namespace tovik::bridge
