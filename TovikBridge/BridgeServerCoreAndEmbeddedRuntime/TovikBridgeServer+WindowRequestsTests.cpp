/*
 * Exercises the bridge server's handling of window requests against in-memory window services and
 * a small simulated desktop, with no real windows involved. Each test builds a server over one of
 * three services that report progressively more (nothing, an outcome, or a focus proof), sends a
 * request through the fixture's handle(), and then checks both the answer or thrown failure and
 * the service's call log. The live owner, bounds and start maps are read by the server's providers
 * at call time, so a test can change the desktop after the server exists. Most scenarios turn on
 * two things: whether the request carries a complete receipt, and whether attested result
 * semantics are on. An empty call log is how a test shows that a refusal came before the service
 * was reached.
 */
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "TovikAutomationKit/AutomationVocabulary/WindowManagementFocusProofProviding.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServerActionTesting.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServerReadTesting.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServerTesting.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeRequestContext.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::bridge {
namespace window_requests_tests {

using namespace automation;
using Request = TovikBridgeRequest;
using Response = TovikBridgeResponse;
using Outcome = DesktopActionOutcome;
using Op = TovikBridgeOperation;

// These constants describe both the receipt and the default live desktop, so the two agree until a
// test changes one side. Changing a value here moves both together.
constexpr std::int64_t kWindow = 99;
constexpr std::int32_t kOwner = 42;
constexpr std::uint64_t kStart = 4200;
// Origin (10, 20) and size 300 by 200, so the right edge lies at 10 + 300 = 310. The
// mirrored-bounds focus case depends on that sum, and the half-point move case on the x of 10.
const platform::Rect kBounds{{10, 20}, {300, 200}};

// All records built here share kBounds, so two of them differ just by ID and title.
ServiceWindowInfo window(std::int64_t id, std::string title) {
    ServiceWindowInfo info;
    info.windowID = id;
    info.title = std::move(title);
    info.bounds = kBounds;
    return info;
}

// A complete receipt: window, owner, the owner's start identity, capture-time bounds and the
// minimized flag. The start identity separates two processes that had the same pid at different
// times.
WindowMutationIdentity receipt() {
    return WindowMutationIdentity{kWindow, kOwner, kStart, kBounds, false};
}
// Present but incomplete: ID, owner and start identity match the live desktop and the bounds are
// absent. It catches code that tests whether a receipt exists without testing whether it is
// complete.
WindowMutationIdentity boundless() {
    return WindowMutationIdentity{kWindow, kOwner, kStart, std::nullopt, false};
}

// Claims that the change took place, which under attested semantics the server has to prove before
// it answers `ok`.
Outcome confirmed() {
    return Outcome::confirmedChange(Outcome::Route::local,
                                    Outcome::Delivery{Outcome::Delivery::Mechanism::accessibilityAction,
                                                      Outcome::Delivery::Mode::background},
                                    Outcome::DispatchUnitCount::one());
}
// Says the action was sent without claiming an effect. Its unit count of 2 differs from the single
// unit in confirmed(), so a failure that still shows 2 must have taken the count from the
// provider's outcome.
Outcome unverified() {
    return Outcome::dispatchedUnverified(Outcome::Route::local,
                                         Outcome::Delivery{Outcome::Delivery::Mechanism::accessibilityAction,
                                                           Outcome::Delivery::Mode::background},
                                         Outcome::DispatchedUnverifiedEvidence::deliveryAccepted,
                                         Outcome::DispatchUnitCount::make(2));
}
// A refusal returned by the service itself, as opposed to one the server raises before calling the
// service. Tests compare the whole value to see that it passes through unaltered.
Outcome refusedUndispatched() {
    return Outcome::refused(Outcome::Route::local, Outcome::RefusalReason::targetUnavailable);
}

// The reads answer from fixed records; every mutation is logged with the receipt it was pinned
// to. The plain service has only the pinned requirements, which report no outcome.
class PlainWindows : public virtual WindowManagementServiceProtocol {
public:
    using WindowManagementServiceProtocol::closeWindow;
    using WindowManagementServiceProtocol::maximizeWindow;
    using WindowManagementServiceProtocol::minimizeWindow;
    using WindowManagementServiceProtocol::moveWindow;
    using WindowManagementServiceProtocol::resizeWindow;
    using WindowManagementServiceProtocol::restoreWindow;
    using WindowManagementServiceProtocol::setWindowBounds;

    // Selectors in order of arrival. A selector is logged before a scripted failure is thrown, so
    // a failing list still leaves its entry.
    std::vector<WindowTarget> listed;
    // Holds pinned and unpinned calls alike, while `pins` grows on pinned calls alone. The two
    // have equal length just when no unpinned mutation was made, which is what a comparison of
    // `pins` with calls.size() receipts relies on.
    std::vector<std::string> calls;
    std::vector<WindowMutationIdentity> pins;
    std::int64_t focusedReads = 0;
    // Emptying this makes the service report that no window has focus, which is a valid answer and
    // not a failure.
    std::optional<ServiceWindowInfo> focused = window(7, "Slider");
    // Windows 7 and 8, neither of them the pinned window 99, so a list of these records holds
    // nothing about the window that the mutations aim at.
    std::vector<ServiceWindowInfo> windows{window(7, "Slider"), window(8, "Scratch")};
    // While set, listWindows throws a copy of this error; the other methods ignore it.
    std::optional<TovikError> failure;

    std::vector<ServiceWindowInfo> listWindows(const WindowTarget& target) override {
        listed.push_back(target);
        if (failure)
            throw *failure;
        return windows;
    }
    std::optional<ServiceWindowInfo> getFocusedWindow() override {
        ++focusedReads;
        return focused;
    }
    // The overloads without a receipt log the word "unpinned". If the server dropped a receipt on
    // the way to the service, the exact comparison of the call log would show it.
    void closeWindow(const WindowTarget&) override { calls.push_back("closeWindow unpinned"); }
    void minimizeWindow(const WindowTarget&) override { calls.push_back("minimizeWindow unpinned"); }
    void maximizeWindow(const WindowTarget&) override { calls.push_back("maximizeWindow unpinned"); }
    void moveWindow(const WindowTarget&, platform::Point) override { calls.push_back("moveWindow unpinned"); }
    void resizeWindow(const WindowTarget&, platform::Size) override {
        calls.push_back("resizeWindow unpinned");
    }
    void setWindowBounds(const WindowTarget&, platform::Rect) override {
        calls.push_back("setWindowBounds unpinned");
    }
    void focusWindow(const WindowTarget&) override { calls.push_back("focusWindow unpinned"); }

    // The flag becomes part of the logged text because both close requests arrive at this one
    // method: closeWindow with fallback true, backgroundCloseWindow with false.
    void closeWindow(const WindowTarget&, const WindowMutationIdentity& identity, bool fallback) override {
        pinned(fallback ? "closeWindow fallback" : "closeWindow background", identity);
    }
    void minimizeWindow(const WindowTarget&, const WindowMutationIdentity& identity) override {
        pinned("minimizeWindow", identity);
    }
    void restoreWindow(const WindowTarget&, const WindowMutationIdentity& identity) override {
        pinned("restoreWindow", identity);
    }
    void maximizeWindow(const WindowTarget&, const WindowMutationIdentity& identity) override {
        pinned("maximizeWindow", identity);
    }
    // std::to_string prints a floating-point value with six decimals, so the point (5, 6) is
    // logged as "moveWindow to 5.000000,6.000000". Expected strings must use that form.
    void moveWindow(const WindowTarget&, const WindowMutationIdentity& identity,
                    platform::Point to) override {
        pinned("moveWindow to " + std::to_string(to.x) + "," + std::to_string(to.y), identity);
    }
    void resizeWindow(const WindowTarget&, const WindowMutationIdentity& identity,
                      platform::Size to) override {
        pinned("resizeWindow to " + std::to_string(to.width) + "x" + std::to_string(to.height), identity);
    }
    void setWindowBounds(const WindowTarget&, const WindowMutationIdentity& identity,
                         platform::Rect) override {
        pinned("setWindowBounds", identity);
    }

protected:
    // Appends to both logs in one step, which keeps call n and receipt n at the same index as long
    // as no unpinned call comes between.
    void pinned(std::string call, const WindowMutationIdentity& identity) {
        calls.push_back(std::move(call));
        pins.push_back(identity);
    }
};

// Answers every pinned mutation and the pinned focus with the scripted outcome and target.
class ResultWindows : public PlainWindows,
                      public virtual WindowManagementActionResultProviding,
                      public virtual WindowManagementPinnedFocusActionResultProviding {
public:
    // Tests overwrite this between requests, and the next answer uses the new value. Resetting it
    // plays a provider that did its work and returned no outcome.
    std::optional<Outcome> outcome = unverified();
    // By default the focus reports exactly the window that receipt() names, at the same bounds, so
    // a pinned focus passes the target check unless a test changes this.
    std::optional<DesktopTargetIdentity> focusTarget =
        DesktopTargetIdentity(UIAutomationTarget::ExactWindow(receipt(), kBounds, std::nullopt));

    // The result forms log their own text ending in "result" and do not call the inherited plain
    // methods. The log therefore shows which form the server chose, and a server that called both
    // would leave two entries.
    DesktopActionResult<> closeWindowActionResult(const WindowTarget&, const WindowMutationIdentity& identity,
                                                  bool fallback) override {
        return answered(fallback ? "closeWindow fallback result" : "closeWindow background result", identity);
    }
    DesktopActionResult<> minimizeWindowActionResult(const WindowTarget&,
                                                     const WindowMutationIdentity& identity) override {
        return answered("minimizeWindow result", identity);
    }
    DesktopActionResult<> restoreWindowActionResult(const WindowTarget&,
                                                    const WindowMutationIdentity& identity) override {
        return answered("restoreWindow result", identity);
    }
    DesktopActionResult<> maximizeWindowActionResult(const WindowTarget&,
                                                     const WindowMutationIdentity& identity) override {
        return answered("maximizeWindow result", identity);
    }
    DesktopActionResult<> moveWindowActionResult(const WindowTarget&, const WindowMutationIdentity& identity,
                                                 platform::Point) override {
        return answered("moveWindow result", identity);
    }
    DesktopActionResult<> resizeWindowActionResult(const WindowTarget&,
                                                   const WindowMutationIdentity& identity,
                                                   platform::Size) override {
        return answered("resizeWindow result", identity);
    }
    DesktopActionResult<> setWindowBoundsActionResult(const WindowTarget&,
                                                      const WindowMutationIdentity& identity,
                                                      platform::Rect) override {
        return answered("setWindowBounds result", identity);
    }
    // Writes to `calls` directly, because there is no receipt to store. The separate text tells
    // this form from the plain focusWindow, which logs "focusWindow unpinned".
    UIAutomationActionResult<> focusWindowActionResult(const WindowTarget&) override {
        calls.push_back("focusWindow unpinned result");
        return UIAutomationActionResult<>{std::monostate{}, outcome, focusTarget};
    }
    UIAutomationActionResult<> focusWindowActionResult(const WindowTarget&,
                                                       const WindowMutationIdentity& identity) override {
        pinned("focusWindow result", identity);
        return UIAutomationActionResult<>{std::monostate{}, outcome, focusTarget};
    }

private:
    // Logs first and then wraps whatever `outcome` holds at that moment, an empty one included, so
    // a call stays visible even when the server goes on to reject its result.
    DesktopActionResult<> answered(std::string call, const WindowMutationIdentity& identity) {
        pinned(std::move(call), identity);
        return DesktopActionResult<>(outcome);
    }
};

// Also proves a pinned focus with the focused window's record.
class ProofWindows final : public ResultWindows, public virtual WindowManagementFocusProofProviding {
public:
    // Returns a record for window 99 whatever receipt it is given. Its log text differs from the
    // result form's, so a test can see which of the two focus paths the server took.
    UIAutomationActionResult<ServiceWindowInfo>
    focusWindowProofActionResult(const WindowTarget&, const WindowMutationIdentity& identity) override {
        pinned("focusWindow proof", identity);
        return UIAutomationActionResult<ServiceWindowInfo>{window(kWindow, "Proven"), outcome, focusTarget};
    }
};

// GoogleTest constructs this fixture anew for each test, so logs, scripted outcomes and live maps
// never leak from one test into the next. Within a test they persist, and loops that need a fresh
// state must restore it themselves.
class TovikBridgeServerWindowRequests : public ::testing::Test {
protected:
    static TovikBridgeWindowTargetRequest targeting(WindowTarget target,
                                                    std::optional<WindowMutationIdentity> pin) {
        return TovikBridgeWindowTargetRequest(std::move(target), std::move(pin));
    }
    // The six pinned mutations and the two closes, each aimed at window 99 with `pin`.
    static std::vector<Request> pinnedMutations(const std::optional<WindowMutationIdentity>& pin) {
        // The order of this list is relied on elsewhere: the expected call logs follow it entry by
        // entry, one test takes front() as the move and back() as the background close. An entry
        // added or moved here needs the same change there.
        const auto target = WindowTarget::windowId(kWindow);
        return {
            Request::moveWindow(TovikBridgeWindowMoveRequest(target, pin, platform::Point{5, 6})),
            Request::resizeWindow(TovikBridgeWindowResizeRequest(target, pin, platform::Size{50, 60})),
            Request::setWindowBounds(
                TovikBridgeWindowBoundsRequest(target, pin, platform::Rect{{5, 5}, {50, 50}})),
            Request::minimizeWindow(targeting(target, pin)),
            Request::restoreWindow(targeting(target, pin)),
            Request::maximizeWindow(targeting(target, pin)),
            Request::closeWindow(targeting(target, pin)),
            Request::backgroundCloseWindow(targeting(target, pin)),
        };
    }

    // The provider lambdas capture `this` and look in the maps on each call, so edits made after
    // the server is built take effect at once. It also means the server must not be used after the
    // fixture is gone; the tests hold it in a local variable, which ends first.
    std::shared_ptr<TovikBridgeServer> serverOver(std::shared_ptr<WindowManagementServiceProtocol> service) {
        auto parameters =
            fakes::serverParameters(std::make_shared<fakes::ReadServices>(nullptr, std::move(service)), temp);
        parameters.windowOwnerProcessIdentifierProvider =
            [this](std::uint32_t id) -> std::optional<std::int32_t> {
            // An ID without an entry yields nullopt. Erasing an entry is thus how a test makes a
            // window or process disappear, as opposed to giving it a different value.
            if (const auto found = liveOwners.find(id); found != liveOwners.end())
                return found->second;
            return std::nullopt;
        };
        parameters.windowBoundsProvider = [this](std::uint32_t id) -> std::optional<platform::Rect> {
            if (const auto found = liveBounds.find(id); found != liveBounds.end())
                return found->second;
            return std::nullopt;
        };
        // Keyed by pid and not by window, so a restarted owner is modelled by changing the start
        // value while window and pid stay the same.
        parameters.processStartIdentityProvider = [this](std::int32_t pid) -> std::optional<std::uint64_t> {
            if (const auto found = liveStarts.find(pid); found != liveStarts.end())
                return found->second;
            return std::nullopt;
        };
        return fakes::makeServer(std::move(parameters));
    }

    // The attested flag travels in the request context around the call and is not part of the
    // request. The same Request object can therefore be sent in both modes and the answers
    // compared.
    TovikBridgeHandledResponse handle(const std::shared_ptr<TovikBridgeServer>& on, const Request& request,
                                      bool attested) {
        return TovikBridgeRequestContext::usesAttestedOperationResultSemantics().withValue(
            attested, [&] { return on->handleWindowRequest(request); });
    }

    // The live desktop the providers report: window 99 of process 42's generation 4200, exactly
    // where the receipt captured it.
    std::map<std::uint32_t, std::int32_t> liveOwners{{static_cast<std::uint32_t>(kWindow), kOwner}};
    std::map<std::uint32_t, platform::Rect> liveBounds{{static_cast<std::uint32_t>(kWindow), kBounds}};
    std::map<std::int32_t, std::uint64_t> liveStarts{{kOwner, kStart}};

    platform::testing::TempDir temp;
    std::shared_ptr<PlainWindows> plain = std::make_shared<PlainWindows>();
    std::shared_ptr<ResultWindows> results = std::make_shared<ResultWindows>();
    std::shared_ptr<ProofWindows> proofs = std::make_shared<ProofWindows>();
};

TEST_F(TovikBridgeServerWindowRequests, ReadsAnswerTheServiceValueUnchangedInBothResultForms) {
    const auto server = serverOver(plain);
    for (const bool attested : {false, true}) {
        SCOPED_TRACE(attested ? "attested" : "legacy");
        // Both passes share one service, so without this the second pass would find four selectors
        // where the check below expects two.
        plain->listed.clear();
        // A receipt sent along with a read is not consulted: the selector alone lists.
        const auto list =
            handle(server, Request::listWindows(targeting(WindowTarget::application("Viewer"), receipt())),
                   attested);
        ASSERT_TRUE(list.response.is<Response::Windows>());
        EXPECT_EQ(list.response.as<Response::Windows>()->value, plain->windows);
        fakes::expectPlainRead(list);

        // The service offers a plain list and says nothing about its completeness, so the server
        // must mark the inventory as partial and give the reason. The log check that follows shows
        // that the inventory came from the same listWindows call as an ordinary list.
        const auto inventory = handle(
            server, Request::listWindowMutationInventory(targeting(WindowTarget::windowId(8), std::nullopt)),
            attested);
        ASSERT_TRUE(inventory.response.is<Response::WindowMutationInventory>());
        EXPECT_EQ(inventory.response.as<Response::WindowMutationInventory>()->value,
                  DesktopTargetPlanning::Inventory<ServiceWindowInfo>::partial(
                      plain->windows,
                      {"Window mutation inventory completeness was not reported by this service."}));
        fakes::expectPlainRead(inventory);
        EXPECT_EQ(plain->listed, (std::vector<WindowTarget>{WindowTarget::application("Viewer"),
                                                            WindowTarget::windowId(8)}));
    }
    const auto focused = handle(server, Request::getFocusedWindow(), false);
    ASSERT_TRUE(focused.response.is<Response::Window>());
    EXPECT_EQ(focused.response.as<Response::Window>()->value, window(7, "Slider"));
    // No focused window still answers with the Window response, now holding nullopt. A different
    // response kind would make as() fail to give the value that is dereferenced here.
    plain->focused.reset();
    EXPECT_EQ(handle(server, Request::getFocusedWindow(), false).response.as<Response::Window>()->value,
              std::nullopt);

    // An error from the service must leave the server as a TovikError and not be turned into an
    // empty list.
    plain->failure = TovikError::windowNotFound(std::nullopt);
    EXPECT_THROW(
        handle(server, Request::listWindows(targeting(WindowTarget::frontmost(), std::nullopt)), false),
        TovikError);
    // Covers the whole test: none of the reads above, the failing one included, may reach a
    // mutating method.
    EXPECT_TRUE(plain->calls.empty());
}

// With no receipt there are eight requests and with a boundless one nine, each sent in both modes,
// which makes (8 + 9) * 2 = 34 refusals. All must carry the operation's own name and leave the
// service untouched.
TEST_F(TovikBridgeServerWindowRequests, MutationsWithoutACompleteReceiptAreRefusedByNameBeforeTheService) {
    const auto server = serverOver(results);
    for (const auto& pin :
         {std::optional<WindowMutationIdentity>(), std::optional<WindowMutationIdentity>(boundless())}) {
        std::vector<Request> requests = pinnedMutations(pin);
        // A focus without any receipt is the plain focus; a boundless one is refused here.
        if (pin)
            requests.push_back(Request::focusWindow(targeting(WindowTarget::windowId(kWindow), pin)));
        for (const auto& request : requests) {
            const std::string name(platform::rawValue(request.operation()));
            SCOPED_TRACE(name + (pin ? " without bounds" : " without receipt"));
            for (const bool attested : {false, true}) {
                try {
                    handle(server, request, attested);
                    // Records the failure and lets the loops go on, so one run reports each
                    // operation that was wrongly answered. FAIL would return from the test at the
                    // first.
                    ADD_FAILURE() << "answered";
                } catch (const TovikBridgeErrorEnvelope& envelope) {
                    EXPECT_EQ(envelope.errorCode(), TovikBridgeErrorCode::invalidRequest);
                    EXPECT_EQ(envelope.message(),
                              "Operation " + name +
                                  " requires a process-generation window mutation receipt with "
                                  "capture-time bounds");
                    EXPECT_FALSE(envelope.operationMayHaveCompleted());
                    // Must be an ASSERT, since the next lines dereference the outcome. A state of
                    // refused together with retrySafe tells the caller that nothing was done and
                    // the request can be sent again.
                    ASSERT_TRUE(envelope.actionOutcome().has_value());
                    EXPECT_EQ(envelope.actionOutcome()->state(), DesktopActionOutcome::State::refused);
                    EXPECT_TRUE(envelope.actionOutcome()->retrySafe());
                }
            }
        }
    }
    EXPECT_TRUE(results->calls.empty());
}

// Sends the same eight requests to a service without outcomes and to one with them. The first must
// be reached through its plain pinned methods and the second through its result methods, with the
// receipt intact in both.
TEST_F(TovikBridgeServerWindowRequests, PinnedMutationsReachTheirOwnServiceFormWithTheReceipt) {
    struct Case {
        std::shared_ptr<PlainWindows> service;
        std::vector<std::string> calls;
    };
    const std::vector<Case> cases{
        {plain,
         {"moveWindow to 5.000000,6.000000", "resizeWindow to 50.000000x60.000000", "setWindowBounds",
          "minimizeWindow", "restoreWindow", "maximizeWindow", "closeWindow fallback",
          "closeWindow background"}},
        {results,
         {"moveWindow result", "resizeWindow result", "setWindowBounds result", "minimizeWindow result",
          "restoreWindow result", "maximizeWindow result", "closeWindow fallback result",
          "closeWindow background result"}},
    };
    for (const Case& testCase : cases) {
        const auto server = serverOver(testCase.service);
        for (const auto& request : pinnedMutations(receipt())) {
            SCOPED_TRACE(platform::rawValue(request.operation()));
            const auto handled = handle(server, request, false);
            // Outside attested semantics nothing is read back: `ok`, the outcome recorded as it came.
            EXPECT_TRUE(handled.response.is<Response::Ok>());
            // The plain service's methods return void, so there is no outcome to record and the
            // mutation must be absent. The comparison is by shared pointer, so it asks which
            // service object this is.
            if (testCase.service == plain) {
                EXPECT_FALSE(handled.mutation.has_value());
            } else {
                ASSERT_TRUE(handled.mutation.has_value());
                EXPECT_EQ(handled.mutation->outcome, unverified());
                EXPECT_EQ(handled.mutation->target,
                          TovikBridgeHandledResponse::Mutation::TargetDisposition::requestPinned());
            }
            EXPECT_FALSE(handled.selectedLeafEvidence.has_value());
            EXPECT_FALSE(handled.readTargetIdentity.has_value());
        }
        // Compared after the inner loop because the log builds up over all eight requests. This
        // checks the order as well as the set of calls, and rules out an extra unpinned call.
        EXPECT_EQ(testCase.service->calls, testCase.calls);
        EXPECT_EQ(testCase.service->pins,
                  std::vector<WindowMutationIdentity>(testCase.calls.size(), receipt()));
    }
}

// One server handles all steps, and `outcome` is changed between them. The steps show that
// attested mode adds failures for a refusal and for an unproven claim, while an unverified outcome
// passes.
TEST_F(TovikBridgeServerWindowRequests, AttestedRecordingFollowsTheProvidersOutcome) {
    const auto server = serverOver(results);
    const auto move = pinnedMutations(receipt()).front();
    const auto background = pinnedMutations(receipt()).back();

    // Refused with nothing dispatched: the refusal itself is the answer, for a mutation and a close.
    results->outcome = refusedUndispatched();
    for (const auto& request : {move, background}) {
        const auto failure = fakes::thrownFailure([&] { handle(server, request, true); });
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->message(), "The desktop action was refused before dispatch.");
        EXPECT_EQ(failure->hint(),
                  std::optional<std::string>("Follow the canonical refusal metadata before retrying."));
        EXPECT_EQ(failure->outcome(), refusedUndispatched());
    }
    // The same refusal outside attested semantics is recorded as it came.
    EXPECT_EQ(handle(server, move, false).mutation->outcome, refusedUndispatched());

    // Unverified and partial outcomes claim nothing to prove: `ok` with the outcome recorded.
    results->outcome = unverified();
    const auto handled = handle(server, move, true);
    EXPECT_TRUE(handled.response.is<Response::Ok>());
    EXPECT_EQ(handled.mutation->outcome, unverified());

    // A confirmed claim the window cannot be read back for is not believed.
    results->outcome = confirmed();
    // Leaves the service with no record to offer for window 99. The failure must be indeterminate
    // and not refused, because the provider did report a dispatch and the window may have changed.
    results->windows.clear();
    const auto unproven = fakes::thrownFailure([&] { handle(server, move, true); });
    ASSERT_TRUE(unproven);
    EXPECT_EQ(unproven->message(),
              "The confirmed window mutation could not prove its requested postcondition.");
    EXPECT_EQ(unproven->outcome().state(), Outcome::State::indeterminate);
    EXPECT_EQ(plain->calls.size(), 0U);
}

// Covers two different gaps: a service that has no result form for closes, and one that has the
// form and returns no outcome. The first is refused before the service is called, the second fails
// after it.
TEST_F(TovikBridgeServerWindowRequests, AttestedClosesNeedCanonicalResultsAndAnOutcome) {
    const auto pinnedClose = [](bool fallback) {
        const auto request = targeting(WindowTarget::windowId(kWindow), receipt());
        return fallback ? Request::closeWindow(request) : Request::backgroundCloseWindow(request);
    };
    const auto plainServer = serverOver(plain);
    for (const bool fallback : {true, false}) {
        SCOPED_TRACE(fallback ? "closeWindow" : "backgroundCloseWindow");
        const auto refused = fakes::thrownFailure([&] { handle(plainServer, pinnedClose(fallback), true); });
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->message(), "The window service cannot return canonical close execution results.");
        EXPECT_EQ(refused->hint(), std::optional<std::string>(
                                       "Update the runtime host before retrying this exact close request."));
        EXPECT_EQ(refused->outcome().refusalReason(), Outcome::RefusalReason::runtimeIncompatible);
        EXPECT_TRUE(refused->outcome().dispatchState().is<Outcome::DispatchState::None>());
    }
    EXPECT_TRUE(plain->calls.empty());

    const auto server = serverOver(results);
    // From here the provider answers each close without an outcome. The failure has to be
    // indeterminate, since the close was already handed to the service when the gap came to light.
    results->outcome.reset();
    for (const bool fallback : {true, false}) {
        SCOPED_TRACE(fallback ? "closeWindow" : "backgroundCloseWindow");
        const auto missing = fakes::thrownFailure([&] { handle(server, pinnedClose(fallback), true); });
        ASSERT_TRUE(missing);
        EXPECT_EQ(missing->message(), std::string("The ") +
                                          (fallback ? "close window" : "background close window") +
                                          " provider returned without a canonical action outcome.");
        EXPECT_EQ(missing->hint(),
                  std::optional<std::string>(
                      "Observe the exact window before retrying and update the runtime host."));
        EXPECT_EQ(missing->outcome().state(), Outcome::State::indeterminate);
        // Without attested semantics the same silence is a plain `ok`.
        const auto legacy = handle(server, pinnedClose(fallback), false);
        EXPECT_TRUE(legacy.response.is<Response::Ok>());
        EXPECT_FALSE(legacy.mutation.has_value());
    }
    // Two entries per close form: one from the attested request that failed and one from the
    // legacy request that answered `ok`. The attested entries prove that the service had run
    // before the failure was raised.
    EXPECT_EQ(results->calls,
              (std::vector<std::string>{"closeWindow fallback result", "closeWindow fallback result",
                                        "closeWindow background result", "closeWindow background result"}));
}

// The selector names an application, which could match more than one window, and there is no
// receipt to settle which. Attested mode refuses that; legacy mode passes it on.
TEST_F(TovikBridgeServerWindowRequests, FocusWithoutAReceiptIsPlainOnlyOutsideAttestedSemantics) {
    const auto server = serverOver(results);
    const auto request = Request::focusWindow(targeting(WindowTarget::application("Viewer"), std::nullopt));
    const auto refused = fakes::thrownFailure([&] { handle(server, request, true); });
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->message(),
              "Current window focus requires an exact process-generation target receipt.");
    EXPECT_EQ(refused->hint(),
              std::optional<std::string>("List windows again and retry with one exact window ID."));
    EXPECT_EQ(refused->outcome().refusalReason(), Outcome::RefusalReason::invalidRequest);
    EXPECT_EQ(refused->outcome().route(), Outcome::Route::local);
    EXPECT_FALSE(refused->standardErrorCode().has_value());
    EXPECT_TRUE(results->calls.empty());

    const auto handled = handle(server, request, false);
    EXPECT_TRUE(handled.response.is<Response::Ok>());
    fakes::expectPlainRead(handled);
    // The plain method is used even though this service also has an unpinned result form, which
    // would have logged "focusWindow unpinned result". That is why the legacy answer carries no
    // mutation.
    EXPECT_EQ(results->calls, std::vector<std::string>{"focusWindow unpinned"});
}

TEST_F(TovikBridgeServerWindowRequests, FocusIsRefusedBeforeDispatchWhenTheReceiptDoesNotNameTheLiveWindow) {
    const auto server = serverOver(results);
    struct Case {
        std::string label;
        WindowTarget target;
        std::function<void()> change;
        std::string message;
        Outcome::RefusalReason reason;
    };
    const std::string contradicts = "Window focus selector contradicts its exact target receipt.";
    const std::string changed = "Window focus target changed before dispatch.";
    // The first three cases leave the desktop alone and use a selector that does not state window
    // 99, so the request itself is invalid. The other four use the right selector and alter one
    // live fact each, so the target is unavailable.
    const std::vector<Case> cases{
        {"another window id", WindowTarget::windowId(kWindow - 1), [] {}, contradicts,
         Outcome::RefusalReason::invalidRequest},
        {"an application selector", WindowTarget::application("Viewer"), [] {}, contradicts,
         Outcome::RefusalReason::invalidRequest},
        {"a title selector", WindowTarget::title("Scratch"), [] {}, contradicts,
         Outcome::RefusalReason::invalidRequest},
        {"moved by half a point", WindowTarget::windowId(kWindow),
         [this] {
             // The receipt holds x = 10 and the desktop now reports 10.5. The expected refusal
             // means the comparison neither rounds nor allows a tolerance.
             liveBounds[kWindow] = platform::Rect{{10.5, 20}, {300, 200}};
         },
         changed, Outcome::RefusalReason::targetUnavailable},
        {"owner restarted with the same pid", WindowTarget::windowId(kWindow),
         [this] { liveStarts[kOwner] = kStart + 1; }, changed, Outcome::RefusalReason::targetUnavailable},
        {"window now owned by another process", WindowTarget::windowId(kWindow),
         [this] { liveOwners[kWindow] = kOwner + 1; }, changed, Outcome::RefusalReason::targetUnavailable},
        {"window gone", WindowTarget::windowId(kWindow), [this] { liveBounds.clear(); }, changed,
         Outcome::RefusalReason::targetUnavailable},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.label);
        // Changes made by an earlier case persist in the fixture, so all three maps are restored
        // before the next change. Otherwise "window gone" would also run with the altered owner
        // and start value, and could pass for the wrong reason.
        liveOwners = {{static_cast<std::uint32_t>(kWindow), kOwner}};
        liveBounds = {{static_cast<std::uint32_t>(kWindow), kBounds}};
        liveStarts = {{kOwner, kStart}};
        testCase.change();
        for (const bool attested : {false, true}) {
            const auto failure = fakes::thrownFailure([&] {
                handle(server, Request::focusWindow(targeting(testCase.target, receipt())), attested);
            });
            ASSERT_TRUE(failure);
            EXPECT_EQ(failure->message(), testCase.message);
            EXPECT_EQ(failure->outcome().refusalReason(), testCase.reason);
            EXPECT_TRUE(failure->outcome().dispatchState().is<Outcome::DispatchState::None>());
        }
    }
    EXPECT_TRUE(results->calls.empty());
}

// Receipts hold a 64-bit window ID while the live providers take a 32-bit one, so an unchecked
// conversion could make a foreign ID look like a live window.
TEST_F(TovikBridgeServerWindowRequests, TheLiveRecheckRangeChecksTheWindowIdBeforeNarrowing) {
    const auto server = serverOver(results);
    EXPECT_TRUE(server->validatesCurrentWindowMutationIdentity(receipt()));
    // 2^32 + 99 would narrow to the live window 99.
    auto wrapped = receipt();
    // The sum is 4294967395, whose low 32 bits are 99. The shift starts from a 64-bit one because
    // shifting a 32-bit int by 32 places is undefined.
    wrapped.windowID = (std::int64_t{1} << 32) + kWindow;
    EXPECT_FALSE(server->validatesCurrentWindowMutationIdentity(wrapped));
    auto negative = receipt();
    negative.windowID = -1;
    EXPECT_FALSE(server->validatesCurrentWindowMutationIdentity(negative));
    // The other fields match the live window, so the missing bounds alone decide this: without
    // them there is nothing to compare with the live position.
    EXPECT_FALSE(server->validatesCurrentWindowMutationIdentity(boundless()));
}

// The live desktop is right throughout and the request is valid; what varies is the target that
// the service reports afterwards. The check therefore concerns the provider's answer and not the
// state before dispatch.
TEST_F(TovikBridgeServerWindowRequests, PinnedFocusMustComeBackNamingThePinnedWindow) {
    // Uses the same bounds for the receipt and for the exact window around it, so the two agree.
    // The mirrored case is written out by hand because it needs them to differ.
    const auto identity = [](platform::Rect bounds, std::optional<bool> minimized) {
        return DesktopTargetIdentity(UIAutomationTarget::ExactWindow(
            WindowMutationIdentity{kWindow, kOwner, kStart, bounds, minimized}, bounds, std::nullopt));
    };
    struct Case {
        std::string label;
        std::optional<DesktopTargetIdentity> reported;
        bool accepted;
    };
    // The minimized flag may differ, since a focus can legitimately change it; window, process
    // generation and bounds may not. In the mirrored case x = 310 with width -300 covers 10 to
    // 310, the same span as the pinned bounds, and must still be rejected.
    const std::vector<Case> cases{
        {"the pinned window", identity(kBounds, false), true},
        {"the pinned window, minimized flag differs", identity(kBounds, true), true},
        {"no target", std::nullopt, false},
        {"a process target", DesktopTargetIdentity(ApplicationProcessIdentity{kOwner, kStart}), false},
        {"the window at other bounds", identity(platform::Rect{{11, 20}, {300, 200}}, false), false},
        // The same area drawn from its right edge: not the pinned bounds in every number.
        {"the pinned receipt at its mirrored bounds",
         DesktopTargetIdentity(
             UIAutomationTarget::ExactWindow(WindowMutationIdentity{kWindow, kOwner, kStart, kBounds, false},
                                             platform::Rect{{310, 20}, {-300, 200}}, std::nullopt)),
         false},
        {"another window",
         DesktopTargetIdentity(UIAutomationTarget::ExactWindow(
             WindowMutationIdentity{kWindow + 1, kOwner, kStart, kBounds, false}, kBounds, std::nullopt)),
         false},
    };
    const auto server = serverOver(results);
    const auto request = Request::focusWindow(targeting(WindowTarget::windowId(kWindow), receipt()));
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.label);
        results->focusTarget = testCase.reported;
        results->outcome = unverified();
        // Accepted cases return normally and would fail the ASSERT on a thrown failure below,
        // hence the `continue` at the end of this branch.
        if (testCase.accepted) {
            const auto handled = handle(server, request, true);
            EXPECT_TRUE(handled.response.is<Response::Ok>());
            ASSERT_TRUE(handled.mutation.has_value());
            EXPECT_EQ(handled.mutation->outcome, unverified());
            continue;
        }
        const auto failure = fakes::thrownFailure([&] { handle(server, request, true); });
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->message(), "Window focus provider returned a different or missing exact target.");
        EXPECT_EQ(failure->hint(),
                  std::optional<std::string>(
                      "Observe the intended window before retrying and update the runtime host."));
        // The focus may have happened: indeterminate with the provider's delivery and count.
        EXPECT_EQ(failure->outcome().state(), Outcome::State::indeterminate);
        EXPECT_EQ(failure->outcome().delivery(), unverified().delivery());
        EXPECT_EQ(failure->outcome().dispatchState().unitCount(), Outcome::DispatchUnitCount::make(2));
    }

    // A refusal with nothing dispatched skips the target check and goes to the response builder.
    results->focusTarget.reset();
    results->outcome = refusedUndispatched();
    EXPECT_EQ(handle(server, request, false).mutation->outcome, refusedUndispatched());
    ASSERT_TRUE(fakes::thrownFailure([&] { handle(server, request, true); }));

    // The target is still empty from the step before, yet the message expected is the one about
    // the outcome. A missing outcome must therefore be reported ahead of a missing target.
    results->outcome.reset();
    const auto missing = fakes::thrownFailure([&] { handle(server, request, true); });
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->message(), "The focus window provider returned without a canonical action outcome.");
}

TEST_F(TovikBridgeServerWindowRequests, AProvenFocusReadsBackTheProvidersWindowAndAPlainOneIsRefused) {
    const auto request = Request::focusWindow(targeting(WindowTarget::windowId(kWindow), receipt()));
    const auto proofServer = serverOver(proofs);
    // ProofWindows also inherits the result form, so the single "focusWindow proof" entry shows
    // that the server prefers the proof when a service has it, and that it does not focus twice.
    EXPECT_TRUE(handle(proofServer, request, false).response.is<Response::Ok>());
    EXPECT_EQ(proofs->calls, std::vector<std::string>{"focusWindow proof"});

    // A service that cannot pin a focus refuses through its protocol's default, before dispatch.
    const auto plainServer = serverOver(plain);
    const auto failure = fakes::thrownFailure([&] { handle(plainServer, request, true); });
    ASSERT_TRUE(failure);
    // The reason blames the runtime and not the request: the selector and receipt are valid and
    // match the live window, so the caller has nothing to correct in them.
    EXPECT_EQ(failure->outcome().refusalReason(), Outcome::RefusalReason::runtimeIncompatible);
    EXPECT_TRUE(plain->calls.empty());
}

TEST_F(TovikBridgeServerWindowRequests, ARequestOfAnotherOperationIsAnInvalidRequest) {
    const auto server = serverOver(plain);
    try {
        // Calls the server directly, without setting a result mode, because the operation is
        // rejected for its kind. The empty list log below shows that it was not treated as a
        // window list.
        server->handleWindowRequest(Request::listApplications());
        FAIL() << "answered";
    } catch (const TovikBridgeErrorEnvelope& envelope) {
        EXPECT_EQ(envelope.errorCode(), TovikBridgeErrorCode::invalidRequest);
        EXPECT_EQ(envelope.message(), "Unexpected request for operation listApplications");
    }
    EXPECT_TRUE(plain->listed.empty());
}

} // namespace window_requests_tests
} // namespace tovik::bridge
