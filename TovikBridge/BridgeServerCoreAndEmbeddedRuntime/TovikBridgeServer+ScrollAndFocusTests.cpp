/*
 * Drives the server's scroll and focused-element handling in process, through fake automation
 * facades and without a socket. Each test installs a facade in the shared services, builds
 * requests with the fixture's helpers and hands them to the server with attested semantics
 * switched on or off. The checks then cover the response, the mutation or read target recorded
 * beside it, and what the facade was asked. Start identities come from a map in the fixture, so a
 * test can replace a process under an unchanged pid.
 */
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TovikAutomationKit/AutomationVocabulary/DesktopTargetIdentityError.hpp"
#include "TovikAutomationKit/AutomationVocabulary/TargetedFocusedElementServiceProtocol.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServer.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServerActionTesting.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServerTesting.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeRequestContext.hpp"

namespace tovik::bridge {
namespace scroll_and_focus_tests {

using Disposition = TovikBridgeHandledResponse::Mutation::TargetDisposition;
using Outcome = DesktopActionOutcome;

Outcome scrollAndFocusDispatched() {
    return Outcome::dispatchedUnverified(
        Outcome::Route::local,
        Outcome::Delivery{Outcome::Delivery::Mechanism::globalEvents, Outcome::Delivery::Mode::background},
        Outcome::DispatchedUnverifiedEvidence::deliveryAccepted, Outcome::DispatchUnitCount::one());
}

// The foreground flag decides more than a field: the fixture's scroll helper picks the request
// kind from it.
automation::ScrollRequest scrollAndFocusScroll(bool foreground, std::optional<std::string> target,
                                               std::optional<platform::Point> point) {
    return automation::ScrollRequest(ScrollDirection::down, 3, std::move(target), point, false, 0,
                                     std::string("ps1_00000000000000000000000000000009"), std::nullopt,
                                     foreground);
}

// A facade whose plain scroll is counted and whose outcome form answers what the test scripts.
class ScrollingFacade final : public fakes::BareAutomation, public fakes::UnreachedOutcomes {
public:
    // Keeps the foreground flag of plain calls. An empty list afterwards proves that the outcome
    // form was used instead.
    void scroll(const automation::ScrollRequest& request) override {
        plainScrolls.push_back(request.foreground);
    }
    Result<> scrollWithOutcome(const automation::ScrollRequest& request) override {
        // Flattens the request into one string: element "e1" gives "e1", a bare point gives
        // "@point", and neither gives an empty string.
        scrolled.push_back(request.target.value_or("") + (request.point ? "@point" : ""));
        return Result<>(std::monostate{}, outcome, targetIdentity);
    }
    std::vector<bool> plainScrolls;
    std::vector<std::string> scrolled;
    std::optional<Outcome> outcome = scrollAndFocusDispatched();
    // Empty by default, which leaves the server to find a target itself or fail. It is read on
    // each call, so a test may change it between requests.
    std::optional<automation::DesktopTargetIdentity> targetIdentity;
};

// Has no outcome interface, so the server is left with the plain scroll or a refusal.
class PlainScrollingFacade final : public fakes::BareAutomation {
public:
    void scroll(const automation::ScrollRequest&) override { ++scrolls; }
    int scrolls = 0;
};

// Per-process focused-element reads, answered by a script that may change the world first.
class FocusReportingFacade final : public fakes::BareAutomation,
                                   public automation::TargetedFocusedElementServiceProtocol {
public:
    using fakes::BareAutomation::getFocusedElement;
    std::optional<automation::UIFocusInfo> getFocusedElement(std::int32_t targetProcessIdentifier) override {
        // Recorded before the script runs, so an empty list proves the service was not reached at
        // all.
        asked.push_back(targetProcessIdentifier);
        // For a pinned request this runs after the server's first generation check and before its
        // second, which is where a test imitates a restart during the read.
        if (duringRead)
            duringRead();
        return answer;
    }
    std::vector<std::int32_t> asked;
    std::function<void()> duringRead;
    std::optional<automation::UIFocusInfo> answer;
};

// Just the process id varies between callers. The window id 101 is what the pinned read test looks
// for afterwards.
automation::UIFocusInfo scrollAndFocusInfo(std::int64_t processId) {
    automation::UIFocusInfo info;
    info.role = "AXTextField";
    info.frame = platform::Rect(10, 10, 100, 20);
    info.applicationName = "Notes";
    info.bundleIdentifier = "com.example.Notes";
    info.processId = processId;
    info.windowID = 101;
    return info;
}

class TovikBridgeScrollAndFocus : public ::testing::Test {
protected:
    // The attested flag is bound around this single call, so two requests in one test can run
    // under different semantics.
    TovikBridgeHandledResponse handle(const TovikBridgeRequest& request, bool attested) {
        return TovikBridgeRequestContext::usesAttestedOperationResultSemantics().withValue(
            attested, [&] { return server->handleAutomationRequest(request); });
    }
    // The request kind follows the foreground flag: true builds a plain scroll, false a targeted
    // one. The flag is read before the request is moved away.
    static TovikBridgeRequest scroll(automation::ScrollRequest request) {
        return request.foreground
                   ? TovikBridgeRequest::scroll(TovikBridgeScrollRequest{std::move(request)})
                   : TovikBridgeRequest::targetedScroll(TovikBridgeScrollRequest{std::move(request)});
    }
    static TovikBridgeRequest focused(std::int32_t pid,
                                      std::optional<automation::ApplicationProcessIdentity> expected) {
        return TovikBridgeRequest::getFocusedElement(TovikBridgeFocusedElementRequest{pid, expected});
    }
    // An empty result means either no focus or the wrong response type. The wrong type also
    // records a test failure, which keeps the two apart.
    static std::optional<automation::UIFocusInfo> focusAnswer(const TovikBridgeHandledResponse& handled) {
        const auto* payload = fakes::responsePayload<TovikBridgeResponse::FocusedElement>(handled.response);
        EXPECT_NE(payload, nullptr);
        return payload ? *payload : std::nullopt;
    }
    // Catches the server's refusal as a value, which expectEnvelope then requires to be present.
    static std::optional<TovikBridgeErrorEnvelope> envelopeOf(const std::function<void()>& body) {
        return fakes::thrown<TovikBridgeErrorEnvelope>(body);
    }
    static void expectEnvelope(const std::optional<TovikBridgeErrorEnvelope>& envelope,
                               TovikBridgeErrorCode code, const std::string& message) {
        // Stops here when nothing was thrown, since the lines below dereference the envelope.
        ASSERT_TRUE(envelope) << message;
        EXPECT_EQ(envelope->errorCode(), code);
        EXPECT_EQ(envelope->message(), message);
        // Each refusal checked here must say that no operation may have completed, including those
        // raised after the read, because reading changes nothing.
        EXPECT_FALSE(envelope->operationMayHaveCompleted());
    }

    platform::testing::TempDir temp;
    std::shared_ptr<fakes::ActionServices> services = std::make_shared<fakes::ActionServices>();
    // The live start identity of each process, as the server reads it.
    std::map<std::int32_t, std::uint64_t> starts{{42, 7}, {0, 7}};
    // Declared last because it uses services and temp, and its provider reads starts through this
    // fixture. Edits a test makes to the map therefore show at the server's next lookup.
    std::shared_ptr<TovikBridgeServer> server = [this] {
        auto parameters = fakes::serverParameters(services, temp);
        parameters.processStartIdentityProvider = [this](std::int32_t pid) -> std::optional<std::uint64_t> {
            const auto found = starts.find(pid);
            // A pid missing from the map, such as 5, has no readable generation.
            return found == starts.end() ? std::nullopt : std::optional<std::uint64_t>(found->second);
        };
        return fakes::makeServer(std::move(parameters));
    }();
};

// The same foreground scroll is sent without a target, then at an element with attested semantics
// on and off. The facade names no target in these three requests, so the disposition shown is the
// server's own choice.
TEST_F(TovikBridgeScrollAndFocus, OnlyAForegroundScrollAtNoElementOrPointFallsBackToTheGlobalPointer) {
    const auto facade = std::make_shared<ScrollingFacade>();
    services->facade = facade;

    const auto global = handle(scroll(scrollAndFocusScroll(true, std::nullopt, std::nullopt)), true);
    EXPECT_TRUE(global.response.is<TovikBridgeResponse::Ok>());
    ASSERT_TRUE(global.mutation);
    // The facade left the target empty, so this value comes from the server's fallback.
    EXPECT_EQ(global.mutation->target, Disposition::global());
    EXPECT_EQ(global.mutation->outcome, scrollAndFocusDispatched());

    // On an element the pointer vouches for nothing: attested, the receipt is required.
    const auto onElement = fakes::thrownFailure(
        [&] { handle(scroll(scrollAndFocusScroll(true, std::string("e1"), std::nullopt)), true); });
    ASSERT_TRUE(onElement);
    EXPECT_EQ(onElement->message(),
              "The desktop action completed without its required exact target receipt.");
    // Outside attested semantics the same scroll is recorded as external.
    const auto external = handle(scroll(scrollAndFocusScroll(true, std::string("e1"), std::nullopt)), false);
    ASSERT_TRUE(external.mutation);
    EXPECT_EQ(external.mutation->target, Disposition::external());
    // Three entries although the second request failed: that scroll had been carried out before
    // the missing receipt was reported.
    EXPECT_EQ(facade->scrolled, (std::vector<std::string>{"", "e1", "e1"}));
    EXPECT_TRUE(facade->plainScrolls.empty());
}

TEST_F(TovikBridgeScrollAndFocus, ATargetedScrollIsAttributedToTheWindowItsResultNames) {
    const auto facade = std::make_shared<ScrollingFacade>();
    services->facade = facade;
    // Window 101 belongs to pid 42 with start identity 7, matching the fixture's map.
    const automation::DesktopTargetIdentity window(automation::UIAutomationTarget::ExactWindow(
        automation::WindowMutationIdentity{101, 42, 7, platform::Rect(0, 0, 480, 300), false},
        platform::Rect(0, 0, 480, 300), std::nullopt));
    facade->targetIdentity = window;
    const auto handled =
        handle(scroll(scrollAndFocusScroll(false, std::nullopt, platform::Point{40, 50})), true);
    EXPECT_TRUE(handled.response.is<TovikBridgeResponse::Ok>());
    ASSERT_TRUE(handled.mutation);
    // The request carries just a point. The window comes from the facade's result and is recorded
    // as resolved by the handler.
    EXPECT_EQ(handled.mutation->target, Disposition::handlerResolved(window));
    EXPECT_EQ(facade->scrolled, std::vector<std::string>{"@point"});

    // Without a named target a background scroll has no fallback.
    facade->targetIdentity.reset();
    EXPECT_TRUE(fakes::thrownFailure(
        [&] { handle(scroll(scrollAndFocusScroll(false, std::nullopt, std::nullopt)), true); }));
}

TEST_F(TovikBridgeScrollAndFocus, AFacadeWithoutOutcomesScrollsPlainlyOnlyOutsideAttestedSemantics) {
    const auto facade = std::make_shared<PlainScrollingFacade>();
    services->facade = facade;
    const auto handled = handle(scroll(scrollAndFocusScroll(false, std::nullopt, std::nullopt)), false);
    EXPECT_TRUE(handled.response.is<TovikBridgeResponse::Ok>());
    // A plain scroll reports no outcome, so no mutation is recorded even though the scroll ran.
    EXPECT_FALSE(handled.mutation);
    EXPECT_EQ(facade->scrolls, 1);
    const auto attested = fakes::thrownFailure(
        [&] { handle(scroll(scrollAndFocusScroll(false, std::nullopt, std::nullopt)), true); });
    ASSERT_TRUE(attested);
    EXPECT_EQ(attested->message(), "The Bridge automation provider cannot attest mutation outcomes.");
    // Still 1: this refusal came before the facade was called, unlike a missing receipt, which is
    // noticed after the scroll.
    EXPECT_EQ(facade->scrolls, 1);
}

TEST_F(TovikBridgeScrollAndFocus, AnUnpinnedFocusReadIsAnsweredAsItComes) {
    // BareAutomation lacks the per-process interface, so the cast in the handler gives null.
    services->facade = std::make_shared<fakes::BareAutomation>();
    expectEnvelope(envelopeOf([&] { handle(focused(42, std::nullopt), false); }),
                   TovikBridgeErrorCode::operationNotSupported,
                   "PID-scoped focused-element queries are not supported by this bridge host");

    const auto facade = std::make_shared<FocusReportingFacade>();
    services->facade = facade;
    const auto none = handle(focused(42, std::nullopt), false);
    EXPECT_EQ(focusAnswer(none), std::nullopt);
    EXPECT_FALSE(none.mutation);
    // Without a pinned generation the server has no proven process to name as the read target.
    EXPECT_FALSE(none.readTargetIdentity);
    EXPECT_FALSE(none.selectedLeafEvidence);
    // Unpinned, the answer is not checked.
    facade->answer = scrollAndFocusInfo(77);
    // Pid 42 was asked for and 77 comes back unchanged, because the owner check runs just for
    // pinned requests.
    EXPECT_EQ(focusAnswer(handle(focused(42, std::nullopt), false))->processId, 77);
    EXPECT_EQ(facade->asked, (std::vector<std::int32_t>{42, 42}));
}

// The cases follow the handler's order: generation before the read, generation after it, owner of
// the answer, then the read target. Each failing case passes the checks ahead of the one it aims
// at.
TEST_F(TovikBridgeScrollAndFocus, APinnedFocusReadIsBracketedByTheSameGenerationAndBelongsToIt) {
    const auto facade = std::make_shared<FocusReportingFacade>();
    services->facade = facade;
    using Identity = automation::ApplicationProcessIdentity;
    const auto before = "Focused-element target process generation changed before inspection";

    // Another pid in the receipt, a live generation that differs or cannot be read: the facade is
    // not asked.
    expectEnvelope(envelopeOf([&] {
                       // The receipt names 43 while the request asks for 42, so the start identity
                       // is not even looked up.
                       handle(focused(42, Identity{43, 7}), true);
                   }),
                   TovikBridgeErrorCode::invalidRequest, before);
    expectEnvelope(envelopeOf([&] {
                       // The pid agrees, but the map says 7 and the receipt says 8.
                       handle(focused(42, Identity{42, 8}), true);
                   }),
                   TovikBridgeErrorCode::invalidRequest, before);
    expectEnvelope(envelopeOf([&] {
                       // Pid 5 is absent from the map, and a missing value never equals the
                       // expected 7.
                       handle(focused(5, Identity{5, 7}), true);
                   }),
                   TovikBridgeErrorCode::invalidRequest, before);
    EXPECT_TRUE(facade->asked.empty());

    // The process restarts under the same pid while it is read.
    facade->answer = scrollAndFocusInfo(42);
    // The lookup before the read sees 7. The script then stores 8, so the lookup after the read
    // disagrees and the answer is dropped although its own pid is right.
    facade->duringRead = [&] { starts[42] = 8; };
    expectEnvelope(envelopeOf([&] {
                       handle(focused(42, Identity{42, 7}), true);
                   }),
                   TovikBridgeErrorCode::invalidRequest,
                   "Focused-element target process generation changed during inspection");
    // Put back, or the following pinned reads would already fail the check before the read.
    starts[42] = 7;
    facade->duringRead = nullptr;

    // Generation 7 now holds throughout, so the answer's own pid 43 is what gets refused.
    facade->answer = scrollAndFocusInfo(43);
    expectEnvelope(envelopeOf([&] {
                       handle(focused(42, Identity{42, 7}), true);
                   }),
                   TovikBridgeErrorCode::invalidRequest,
                   "Focused-element result belongs to a different process");

    facade->answer = scrollAndFocusInfo(42);
    const auto read = handle(focused(42, Identity{42, 7}), true);
    ASSERT_TRUE(focusAnswer(read));
    EXPECT_EQ(focusAnswer(read)->processId, 42);
    EXPECT_EQ(focusAnswer(read)->windowID, 101);
    // The target is the whole process and not window 101 from the answer, because it is built from
    // the expected identity.
    EXPECT_EQ(read.readTargetIdentity, automation::DesktopTargetIdentity(Identity{42, 7}));
    EXPECT_FALSE(read.mutation) << "a read is never a mutation";

    facade->answer.reset();
    const auto nothing = handle(focused(42, Identity{42, 7}), false);
    EXPECT_EQ(focusAnswer(nothing), std::nullopt);
    // Finding no focused element is still a proven read of that process, so its target is
    // reported.
    EXPECT_EQ(nothing.readTargetIdentity, automation::DesktopTargetIdentity(Identity{42, 7}));

    // A pid below 1 that passed the generation checks cannot name a read target.
    try {
        // Pid 0 is in the map with identity 7 and the answer is empty, so the earlier checks pass
        // and building the target is what throws.
        handle(focused(0, Identity{0, 7}), true);
        // Reached when no exception came; without it the test would pass in silence.
        ADD_FAILURE() << "answered";
    } catch (const automation::DesktopTargetIdentityError& error) {
        EXPECT_EQ(error.localizedDescription(), "Target PID must be positive.");
    }
}

} // namespace scroll_and_focus_tests
} // namespace tovik::bridge
