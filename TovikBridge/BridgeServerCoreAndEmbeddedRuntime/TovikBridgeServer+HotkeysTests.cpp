/*
 * Sends hotkey requests through the bridge server's targeted-automation handler and checks which
 * keyboard operation of a fake facade each one reaches, or which refusal it meets. The fakes build
 * on one another by inheritance, from process chords to exact windows to outcomes with
 * clipboard-guarded pastes, and write their calls as text lines to one inherited log. Small
 * builders give well-formed requests, which the tests then alter to break a chosen rule. A test
 * installs its facade in the harness's services before it sends. The log and the list of observed
 * processes outlive a request, so they have to be cleared between cases that share them.
 */
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TovikAutomationKit/AutomationVocabulary/ExactWindowTargetedKeyboardServiceProtocol.hpp"
#include "TovikAutomationKit/AutomationVocabulary/PreparedClipboardGuardedExactWindowHotkeyServiceProtocol.hpp"
#include "TovikAutomationKit/AutomationVocabulary/SnapshotNamedExactWindowHotkeyServiceProtocol.hpp"
#include "TovikAutomationKit/AutomationVocabulary/TargetedHotkeyServiceProtocol.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServer.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServerActionTesting.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServerTesting.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeRequestContext.hpp"

namespace tovik::bridge {
namespace {

using Disposition = TovikBridgeHandledResponse::Mutation::TargetDisposition;
using Route = DesktopActionOutcome::Route;
using Delivery = DesktopActionOutcome::Delivery;
using HotkeyResult = automation::UIAutomationActionResult<>;
using Code = TovikBridgeErrorCode;
using HotkeyRefusalReason = DesktopActionOutcome::RefusalReason;

// What reached the facade, one line per call.
using HotkeyLog = std::vector<std::string>;

// Window 9 of process 42: the 9 appears in the expected log lines and the 42 in the expected
// observed processes. Its rectangle equals kHotkeyBounds, which requests carry beside the
// identity, so the two change together.
const automation::WindowMutationIdentity kHotkeyWindow{9, 42, 7, platform::Rect{10, 20, 300, 200},
                                                       std::nullopt};
const platform::Rect kHotkeyBounds{10, 20, 300, 200};

// By default the receipt belongs to window 9 of process 42 and so matches kHotkeyWindow. Passing
// another number, such as 10, gives a receipt that differs from the target in its window alone,
// which isolates that one check.
automation::FocusedElementIdentity hotkeyReceipt(std::int64_t windowID = 9) {
    return automation::FocusedElementIdentity{42,           windowID,     "AXTextField",
                                              std::nullopt, std::nullopt, platform::Rect{40, 60, 100, 20}};
}

std::string hotkeyWindowText(const automation::WindowMutationIdentity& identity) {
    return "window " + std::to_string(identity.windowID);
}

// A background-hotkey service for one process, its capability flags chosen per test.
class ProcessHotkeyAutomation : public fakes::BareAutomation,
                                public virtual automation::TargetedHotkeyServiceProtocol {
public:
    using automation::TargetedHotkeyServiceProtocol::hotkey;

    // The capability flags start out true, so a case turns off only the one it is about. They are
    // read at each query, so they still take effect after the facade is installed.
    bool targetedHotkeys = true;
    bool pinnedHotkeys = true;
    // Entries are kept in call order and compared as a whole, so an extra or repeated call fails a
    // test just as a wrong one does.
    HotkeyLog log;

    bool supportsTargetedHotkeys() const override { return targetedHotkeys; }
    bool supportsProcessGenerationPinnedHotkeys() const override { return pinnedHotkeys; }

    // The word "plain" marks an operation that returns nothing, as against the outcome operations
    // further down. A process chord with no hold gives "plain cmd+s 0 pid 42".
    void hotkey(const std::string& keys, std::int64_t hold, std::int32_t pid) override {
        log.push_back("plain " + keys + " " + std::to_string(hold) + " pid " + std::to_string(pid));
    }
    // Writes "pinned" where the overload above writes "pid", so a request whose process identity
    // was dropped on the way would show up as a different line. The hold is not part of this line.
    void hotkey(const std::string& keys, std::int64_t,
                const automation::ApplicationProcessIdentity& identity) override {
        log.push_back("plain " + keys + " pinned " + std::to_string(identity.processIdentifier));
    }
};

// The same that also reaches exact windows.
class ExactHotkeyAutomation : public ProcessHotkeyAutomation,
                              public virtual automation::ExactWindowTargetedKeyboardServiceProtocol {
public:
    using ProcessHotkeyAutomation::hotkey;

    bool exactKeyboard = true;

    bool supportsExactWindowTargetedKeyboard() const override { return exactKeyboard; }
    // Gives no reason even when exactKeyboard is off, so the message expected in those cases
    // cannot come from this fake.
    std::optional<std::string> exactWindowTargetedKeyboardUnavailableReason() const override {
        return std::nullopt;
    }
    // Logs "window 9", while the overload below logs "keyboard 9". That one word tells whether the
    // request travelled as identity and bounds or as a keyboard target.
    void hotkey(const std::string& keys, std::int64_t, const automation::WindowMutationIdentity& identity,
                platform::Rect) override {
        log.push_back("plain " + keys + " " + hotkeyWindowText(identity));
    }
    void hotkey(const std::string& keys, std::int64_t,
                const automation::ExactWindowKeyboardTarget& target) override {
        log.push_back("plain " + keys + " keyboard " + std::to_string(target.windowIdentity.windowID));
    }
};

// The same that answers with outcomes and pastes under a clipboard claim, prepared or not.
class OutcomeHotkeyAutomation final
    : public ExactHotkeyAutomation,
      public fakes::UnreachedOutcomes,
      public virtual automation::PreparedClipboardGuardedExactWindowHotkeyServiceProtocol,
      public virtual automation::SnapshotNamedExactWindowHotkeyServiceProtocol {
public:
    using ExactHotkeyAutomation::hotkey;
    using fakes::UnreachedOutcomes::hotkeyWithOutcome;

    // Two separate flags, because a host may accept guarded pastes without being able to prepare
    // the window. Turning off only prepared gets past the guard check and meets the later refusal.
    bool guarded = true;
    bool prepared = true;
    // The result the outcome overloads hand back, replaceable per test. They log before calling
    // it, so an answer that throws still leaves its line. The default reports an accepted
    // background delivery of 4 dispatch units and names no target, which makes the server use its
    // fallback target.
    std::function<HotkeyResult()> answer = [] {
        return HotkeyResult(
            std::monostate{},
            DesktopActionOutcome::dispatchedUnverified(
                Route::local, Delivery{Delivery::Mechanism::windowTargetedEvents, Delivery::Mode::background},
                DesktopActionOutcome::DispatchedUnverifiedEvidence::deliveryAccepted,
                DesktopActionOutcome::DispatchUnitCount::make(4)));
    };
    // Set by the two claim-carrying overloads alone, and overwritten by each such call. Their log
    // lines show only the window number, so the bounds and the receipt are checked through this
    // copy.
    std::optional<automation::UIAutomationTarget::ExactWindow> lastTarget;

    bool supportsClipboardGuardedExactWindowHotkeys() const override { return guarded; }
    bool supportsPreparedClipboardGuardedExactWindowHotkeys() const override { return prepared; }

    Result<> hotkeyWithOutcome(const std::string& keys, std::int64_t hold, std::int32_t pid) override {
        log.push_back("outcome " + keys + " " + std::to_string(hold) + " pid " + std::to_string(pid));
        return answer();
    }
    Result<> hotkeyWithOutcome(const std::string& keys, std::int64_t,
                               const automation::ApplicationProcessIdentity& identity) override {
        log.push_back("outcome " + keys + " pinned " + std::to_string(identity.processIdentifier));
        return answer();
    }
    Result<> hotkeyWithOutcome(const std::string& keys, std::int64_t,
                               const automation::WindowMutationIdentity& identity, platform::Rect) override {
        log.push_back("outcome " + keys + " " + hotkeyWindowText(identity));
        return answer();
    }
    Result<> hotkeyWithOutcome(const std::string& keys, std::int64_t,
                               const automation::ExactWindowKeyboardTarget& target) override {
        log.push_back("outcome " + keys + " keyboard " + std::to_string(target.windowIdentity.windowID));
        return answer();
    }
    // The overload with a snapshot has its own prefix, "named", so a request whose snapshot was
    // ignored would be logged as "outcome" by the overload above and fail the comparison.
    Result<> hotkeyWithOutcome(const std::string& keys, std::int64_t,
                               const automation::ExactWindowKeyboardTarget& target,
                               const std::string& snapshotId) override {
        log.push_back("named " + keys + " keyboard " + std::to_string(target.windowIdentity.windowID) +
                      " snapshot " + snapshotId);
        return answer();
    }
    // Logs the hold and the claim's change count as well, since both must arrive intact:
    // guardedPaste gives "guarded cmd+v 50 window 9 claim 3".
    Result<> hotkeyWithOutcome(const std::string& keys, std::int64_t hold,
                               const automation::UIAutomationTarget::ExactWindow& target,
                               const automation::GeneralPasteboardWriteClaim& claim) override {
        log.push_back("guarded " + keys + " " + std::to_string(hold) + " " +
                      hotkeyWindowText(target.identity()) + " claim " + std::to_string(claim.changeCount()));
        lastTarget = target;
        return answer();
    }
    // The preparation mode ends the line by its raw value, so the test sees which mode arrived and
    // not merely that one did: "prepared cmd+v window 9 claim 3 blankWindowChrome".
    Result<> hotkeyWithOutcome(const std::string& keys, std::int64_t,
                               const automation::UIAutomationTarget::ExactWindow& target,
                               const automation::GeneralPasteboardWriteClaim& claim,
                               automation::BackgroundWindowKeyboardPreparationMode preparation) override {
        log.push_back("prepared " + keys + " " + hotkeyWindowText(target.identity()) + " claim " +
                      std::to_string(claim.changeCount()) + " " +
                      std::string(platform::rawValue(preparation)));
        lastTarget = target;
        return answer();
    }
};

// Names process 42 but carries no process identity, so it stays unpinned. That absence is what
// makes its recorded target external, or a failure under attested semantics.
TovikBridgeTargetedHotkeyRequest processHotkey() {
    return {"cmd+s", 0, 42, std::nullopt};
}

// The identity's process number must equal the request's own 42. The refusal test changes just the
// identity to 43 to provoke the mismatch.
TovikBridgeTargetedHotkeyRequest pinnedHotkey() {
    return {"cmd+s", 0, 42, automation::ApplicationProcessIdentity{42, 7}};
}

// The base for the other exact-window builders, with no receipt, claim, preparation or snapshot.
// As it stands it reaches the window operation; adding a receipt moves it to the keyboard
// operation.
TovikBridgeExactWindowHotkeyRequest windowHotkey() {
    return {"cmd+z", 0, kHotkeyWindow, kHotkeyBounds, std::nullopt, std::nullopt, std::nullopt};
}

// Meets the conditions of a clipboard claim together: the chord is Cmd+V, the hold is positive and
// a receipt of the target window is present. Dropping any one of them turns the request into a
// refusal case. The 3 reappears as "claim 3" in the log.
TovikBridgeExactWindowHotkeyRequest guardedPaste() {
    auto request = windowHotkey();
    request.keys = "cmd+v";
    request.holdDuration = 50;
    request.expectedFocusedElement = hotkeyReceipt();
    request.clipboardClaim = automation::GeneralPasteboardWriteClaim::make(3);
    return request;
}

// The accepted shape for a key that names its snapshot: a receipt goes with it and no claim does.
// The refusal test breaks each half of that rule once.
TovikBridgeExactWindowHotkeyRequest namedKey() {
    auto request = windowHotkey();
    request.expectedFocusedElement = hotkeyReceipt();
    request.snapshotId = "S1";
    return request;
}

// Starts from the guarded paste because preparation is refused on a request that has no claim.
TovikBridgeExactWindowHotkeyRequest preparedPaste() {
    auto request = guardedPaste();
    request.backgroundPreparation = automation::BackgroundWindowKeyboardPreparationMode::blankWindowChrome;
    return request;
}

// The server, the services and the list of observed processes come from the harness. Inheriting it
// as protected lets test bodies use them directly.
class TovikBridgeHotkeys : public ::testing::Test, protected fakes::ActionServerHarness {
protected:
    // The attested setting is bound around the handler call and is not an argument of it, so the
    // handler has to run inside the lambda for the setting to apply.
    TovikBridgeHandledResponse send(const TovikBridgeRequest& request, bool attested) {
        return TovikBridgeRequestContext::usesAttestedOperationResultSemantics().withValue(
            attested, [&] { return server->handleTargetedAutomationRequest(request); });
    }
    // Attested semantics are the default here and in the overload below, so refusalOf, which
    // passes no flag, tests refusals in that mode.
    TovikBridgeHandledResponse send(const TovikBridgeTargetedHotkeyRequest& request, bool attested = true) {
        return send(TovikBridgeRequest::targetedHotkey(request), attested);
    }
    TovikBridgeHandledResponse send(const TovikBridgeExactWindowHotkeyRequest& request,
                                    bool attested = true) {
        return send(TovikBridgeRequest::exactWindowTargetedHotkey(request), attested);
    }

    // The refusal `request` meets, checked for what every refusal here holds: raised before any
    // key, with no details or context. Clears the observed processes first.
    template <typename R>
    std::optional<TovikBridgeErrorEnvelope> refusalOf(const R& request, Code code,
                                                      const std::string& message) {
        // Without this, processes seen by an earlier case in the loop would count toward this one
        // and the expected lists would no longer show how far the request got.
        observed.clear();
        auto refusal = fakes::thrown<TovikBridgeErrorEnvelope>([&] { send(request); });
        if (!refusal) {
            // A fatal assertion needs a function returning void, so the failure is recorded here
            // and an empty value returned. Callers must assert on the result before they
            // dereference it.
            ADD_FAILURE() << "answered";
            return std::nullopt;
        }
        EXPECT_EQ(refusal->errorCode(), code);
        EXPECT_EQ(refusal->message(), message);
        EXPECT_FALSE(refusal->operationMayHaveCompleted());
        EXPECT_FALSE(refusal->details());
        EXPECT_FALSE(refusal->context());
        return refusal;
    }
};

TEST_F(TovikBridgeHotkeys, ProcessChordRefusalsComeInOrderAsPlainEnvelopes) {
    struct Case {
        std::string name;
        TovikBridgeTargetedHotkeyRequest request;
        bool hotkeyService;
        // Runs only when hotkeyService is true; for the bare facade there is nothing to switch
        // off.
        std::function<void(ProcessHotkeyAutomation&)> flags;
        Code code;
        std::string message;
        // Shows how far a request got: empty means it was refused before its process was observed,
        // and 42 means the refusal came after that step.
        std::vector<std::int32_t> expectedObserved;
    };
    const auto none = [](ProcessHotkeyAutomation&) {};
    auto otherPid = pinnedHotkey();
    // Only the receipt changes, so the request itself still targets 42, and 42 is what the
    // observer is expected to see. The case also turns off pinned support: it breaks two rules at
    // once, and getting the mismatch message proves that the mismatch is checked first.
    otherPid.expectedProcessIdentity->processIdentifier = 43;
    const std::vector<Case> cases{
        {"no hotkey service",
         processHotkey(),
         false,
         none,
         Code::operationNotSupported,
         "Background hotkeys are not supported by this bridge host",
         {}},
        {"hotkeys switched off",
         pinnedHotkey(),
         true,
         [](auto& s) { s.targetedHotkeys = false; },
         Code::operationNotSupported,
         "Background hotkeys are not supported by this bridge host",
         {}},
        {"receipt of another process, even without pinned support",
         otherPid,
         true,
         [](auto& s) { s.pinnedHotkeys = false; },
         Code::invalidRequest,
         "Targeted hotkey PID does not match its process-generation receipt",
         {42}},
        {"pinned chord without pinned support",
         pinnedHotkey(),
         true,
         [](auto& s) { s.pinnedHotkeys = false; },
         Code::operationNotSupported,
         "Process-generation-pinned background hotkeys are not supported by this bridge host",
         {42}},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        std::shared_ptr<ProcessHotkeyAutomation> facade;
        if (testCase.hotkeyService) {
            // The fake with outcomes is used because these requests are sent attested, where a
            // facade without outcomes is turned away for that reason and would hide the rule under
            // test.
            facade = std::make_shared<OutcomeHotkeyAutomation>();
            testCase.flags(*facade);
            services->facade = facade;
        } else {
            services->facade = std::make_shared<fakes::BareAutomation>();
        }
        const auto refusal = refusalOf(testCase.request, testCase.code, testCase.message);
        // A fatal failure here leaves the whole test, so the remaining cases are not run; the
        // trace above names the one that stopped it.
        ASSERT_TRUE(refusal);
        ASSERT_TRUE(refusal->actionOutcome());
        EXPECT_EQ(refusal->actionOutcome()->state(), DesktopActionOutcome::State::refused);
        EXPECT_TRUE(refusal->actionOutcome()->retrySafe());
        EXPECT_EQ(observed, testCase.expectedObserved);
        if (facade) {
            EXPECT_TRUE(facade->log.empty());
        }
    }
}

TEST_F(TovikBridgeHotkeys, ExactWindowRefusalsComeInOrderWithTheRefusedOutcome) {
    struct Case {
        std::string name;
        TovikBridgeExactWindowHotkeyRequest request;
        // 0: no hotkey service, 1: exact windows without outcomes, 2: outcomes and guarded pastes.
        int facade;
        // Applied only when facade is 2, since the other two facades are not of this type. Cases
        // with 0 or 1 pass none.
        std::function<void(OutcomeHotkeyAutomation&)> flags;
        HotkeyRefusalReason reason;
        Code code;
        std::string message;
        std::vector<std::int32_t> expectedObserved;
    };
    const auto none = [](OutcomeHotkeyAutomation&) {};
    auto unclaimedPreparation = windowHotkey();
    unclaimedPreparation.backgroundPreparation =
        automation::BackgroundWindowKeyboardPreparationMode::blankWindowChrome;
    auto unheld = guardedPaste();
    // The claim needs a hold above zero, so 0 is the nearest value that fails. Chord, receipt and
    // claim stay valid.
    unheld.holdDuration = 0;
    auto shifted = guardedPaste();
    // An added Shift and, below, a different letter are tried separately, so the chord must match
    // in both its modifiers and its key.
    shifted.keys = "cmd+shift+v";
    auto copy = guardedPaste();
    copy.keys = "cmd+c";
    auto unreceipted = guardedPaste();
    unreceipted.expectedFocusedElement.reset();
    const std::string claimShape = "A temporary clipboard claim requires Cmd+V with a positive hold.";
    auto namedWithoutReceipt = namedKey();
    namedWithoutReceipt.expectedFocusedElement.reset();
    auto namedPaste = guardedPaste();
    // Keeps the paste's receipt and adds a snapshot, so only the ban on a claim is broken;
    // namedWithoutReceipt covers the other half of the same message.
    namedPaste.snapshotId = "S1";
    const std::string namedShape =
        "A key naming its snapshot carries that snapshot's focused-element receipt and no clipboard claim.";
    // Order is proven by requests that fail two checks. Cmd+C with a claim on facade 1 has the
    // wrong chord and an unable host, and gets the chord message, so shape precedes capability.
    // The unreceipted paste on facade 1 gets the capability message, so the receipt is looked at
    // later still. Only the missing preparation support is found after process 42 has been
    // observed.
    const std::vector<Case> cases{
        {"a snapshot named without its receipt, before any capability",
         namedWithoutReceipt,
         0,
         none,
         HotkeyRefusalReason::invalidRequest,
         Code::invalidRequest,
         namedShape,
         {}},
        {"a snapshot named on a guarded paste",
         namedPaste,
         2,
         none,
         HotkeyRefusalReason::invalidRequest,
         Code::invalidRequest,
         namedShape,
         {}},
        {"a snapshot named on a host that cannot prove keys against it",
         namedKey(),
         1,
         none,
         HotkeyRefusalReason::runtimeIncompatible,
         Code::operationNotSupported,
         "Keys proven against the snapshot they name are not supported by this bridge host",
         {}},
        {"a snapshot named with exact windows switched off",
         namedKey(),
         2,
         [](auto& s) { s.exactKeyboard = false; },
         HotkeyRefusalReason::runtimeIncompatible,
         Code::operationNotSupported,
         "Keys proven against the snapshot they name are not supported by this bridge host",
         {}},
        {"preparation without a claim, before any capability",
         unclaimedPreparation,
         0,
         none,
         HotkeyRefusalReason::invalidRequest,
         Code::invalidRequest,
         "Prepared background paste requires a retained temporary clipboard claim.",
         {}},
        {"claim with no hold",
         unheld,
         2,
         none,
         HotkeyRefusalReason::invalidRequest,
         Code::invalidRequest,
         claimShape,
         {}},
        {"claim with another modifier",
         shifted,
         2,
         none,
         HotkeyRefusalReason::invalidRequest,
         Code::invalidRequest,
         claimShape,
         {}},
        {"claim with another key, on a host without guarded pastes",
         copy,
         1,
         none,
         HotkeyRefusalReason::invalidRequest,
         Code::invalidRequest,
         claimShape,
         {}},
        {"claim on a host without guarded pastes, before the receipt",
         unreceipted,
         1,
         none,
         HotkeyRefusalReason::runtimeIncompatible,
         Code::operationNotSupported,
         "Clipboard-guarded exact-window paste is not supported by this bridge host",
         {}},
        {"claim with guarded pastes switched off",
         guardedPaste(),
         2,
         [](auto& s) { s.guarded = false; },
         HotkeyRefusalReason::runtimeIncompatible,
         Code::operationNotSupported,
         "Clipboard-guarded exact-window paste is not supported by this bridge host",
         {}},
        {"claim without a receipt",
         unreceipted,
         2,
         none,
         HotkeyRefusalReason::invalidRequest,
         Code::invalidRequest,
         "Clipboard-guarded paste requires a retained focused-element receipt",
         {}},
        {"prepared paste on a host without preparation, after the observer",
         preparedPaste(),
         2,
         [](auto& s) { s.prepared = false; },
         HotkeyRefusalReason::runtimeIncompatible,
         Code::operationNotSupported,
         "Prepared background clipboard paste is not supported by this host.",
         {42}},
        {"plain chord without a hotkey service",
         windowHotkey(),
         0,
         none,
         HotkeyRefusalReason::runtimeIncompatible,
         Code::operationNotSupported,
         "Atomic exact-window background hotkeys are not supported by this bridge host",
         {}},
        {"plain chord with exact windows switched off",
         windowHotkey(),
         2,
         [](auto& s) { s.exactKeyboard = false; },
         HotkeyRefusalReason::runtimeIncompatible,
         Code::operationNotSupported,
         "Atomic exact-window background hotkeys are not supported by this bridge host",
         {}},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        std::shared_ptr<ProcessHotkeyAutomation> facade;
        if (testCase.facade == 1)
            facade = std::make_shared<ExactHotkeyAutomation>();
        if (testCase.facade == 2) {
            auto withOutcomes = std::make_shared<OutcomeHotkeyAutomation>();
            testCase.flags(*withOutcomes);
            facade = withOutcomes;
        }
        // A null pointer here means facade 0, which gets a bare fake without hotkeys. The typed
        // pointer is kept apart from services because the log is read through it afterwards.
        services->facade = facade ? std::static_pointer_cast<automation::UIAutomationServiceProtocol>(facade)
                                  : std::make_shared<fakes::BareAutomation>();
        const auto refusal = refusalOf(testCase.request, testCase.code, testCase.message);
        ASSERT_TRUE(refusal);
        EXPECT_FALSE(refusal->actionFailureHint());
        ASSERT_TRUE(refusal->actionOutcome());
        EXPECT_EQ(refusal->actionOutcome()->state(), DesktopActionOutcome::State::refused);
        // The route is the bridge because the bridge itself turned the request down. Results made
        // by the fake service carry the local route instead.
        EXPECT_EQ(refusal->actionOutcome()->route(), Route::bridge);
        EXPECT_EQ(refusal->actionOutcome()->refusalReason(), testCase.reason);
        EXPECT_EQ(refusal->actionOutcome()->retrySafety(), DesktopActionOutcome::RetrySafety::safe);
        EXPECT_EQ(observed, testCase.expectedObserved);
        if (facade) {
            EXPECT_TRUE(facade->log.empty());
        }
    }
}

TEST_F(TovikBridgeHotkeys, AReceiptOfAnotherWindowFailsTheGuardedPasteBeforeTheObserver) {
    const auto facade = std::make_shared<OutcomeHotkeyAutomation>();
    services->facade = facade;
    auto request = guardedPaste();
    // Window 10 against a target of window 9, with the same process, so nothing but the window can
    // cause the failure.
    request.expectedFocusedElement = hotkeyReceipt(10);
    // This failure arrives as a TovikError and not as a bridge error envelope, so refusalOf cannot
    // be used and the observed list and log are checked by hand.
    const auto error = fakes::thrown<TovikError>([&] { send(request); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->localizedDescription(),
              TovikError::invalidInput("target",
                                       "Focused-element receipt does not belong to the exact target window")
                  .localizedDescription());
    EXPECT_TRUE(observed.empty());
    EXPECT_TRUE(facade->log.empty());
}

// Which operation each request reaches and the target its recorded mutation falls back to.
TEST_F(TovikBridgeHotkeys, EachPathReachesItsOutcomeOperationWithItsFallback) {
    const auto facade = std::make_shared<OutcomeHotkeyAutomation>();
    services->facade = facade;
    auto keyboard = windowHotkey();
    // The same chord and window as windowHotkey with a receipt added, so the change from "window
    // 9" to "keyboard 9" is due to the receipt alone.
    keyboard.expectedFocusedElement = hotkeyReceipt();
    struct Case {
        std::string name;
        TovikBridgeRequest request;
        std::string expected;
        Disposition fallback;
    };
    const std::vector<Case> cases{
        {"pinned process", TovikBridgeRequest::targetedHotkey(pinnedHotkey()), "outcome cmd+s pinned 42",
         Disposition::requestPinned()},
        {"window by identity and bounds", TovikBridgeRequest::exactWindowTargetedHotkey(windowHotkey()),
         "outcome cmd+z window 9", Disposition::requestPinned()},
        {"window with a focused element", TovikBridgeRequest::exactWindowTargetedHotkey(keyboard),
         "outcome cmd+z keyboard 9", Disposition::requestPinned()},
        {"a key naming its snapshot", TovikBridgeRequest::exactWindowTargetedHotkey(namedKey()),
         "named cmd+z keyboard 9 snapshot S1", Disposition::requestPinned()},
        {"guarded paste", TovikBridgeRequest::exactWindowTargetedHotkey(guardedPaste()),
         "guarded cmd+v 50 window 9 claim 3", Disposition::requestPinned()},
        {"prepared paste", TovikBridgeRequest::exactWindowTargetedHotkey(preparedPaste()),
         "prepared cmd+v window 9 claim 3 blankWindowChrome", Disposition::requestPinned()},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // One facade serves the whole loop, so both records are emptied before each send;
        // otherwise the second case would already find two lines.
        facade->log.clear();
        observed.clear();
        const auto handled = send(testCase.request, true);
        EXPECT_EQ(facade->log, HotkeyLog{testCase.expected});
        EXPECT_EQ(handled.response.caseKey(), TovikBridgeResponse::CodingKeys::ok);
        ASSERT_TRUE(handled.mutation);
        // The default answer names no target, so the recorded one has to come from the request,
        // which pins a process or a window in each of these cases.
        EXPECT_EQ(handled.mutation->target, testCase.fallback);
        EXPECT_EQ(observed, std::vector<std::int32_t>{42});
    }
    // The guarded paths hand on the window with its receipt, as validated.
    ASSERT_TRUE(facade->lastTarget);
    // The prepared paste runs last and is the last to set this value, so it is the one compared
    // here. Moving the cases changes which path this covers.
    EXPECT_EQ(*facade->lastTarget,
              automation::UIAutomationTarget::ExactWindow(kHotkeyWindow, kHotkeyBounds, hotkeyReceipt()));

    // A bare process chord has no fallback: outside attested semantics it is external, inside it
    // must name its target.
    facade->log.clear();
    const auto bare = send(processHotkey(), false);
    EXPECT_EQ(facade->log, HotkeyLog{"outcome cmd+s 0 pid 42"});
    ASSERT_TRUE(bare.mutation);
    EXPECT_EQ(bare.mutation->target, Disposition::external());
    const auto unnamed = fakes::thrownFailure([&] { send(processHotkey(), true); });
    ASSERT_TRUE(unnamed);
    EXPECT_EQ(unnamed->message(), "The desktop action completed without its required exact target receipt.");

    // A result that names its target wins over the fallback.
    const automation::DesktopTargetIdentity named(automation::ApplicationProcessIdentity{42, 7});
    // The result's third argument names the target. The same pinned request recorded requestPinned
    // in the loop above, so handlerResolved can only come from this argument. The lambda keeps its
    // own copy of the identity.
    facade->answer = [named] {
        return HotkeyResult(
            std::monostate{},
            DesktopActionOutcome::dispatchedUnverified(
                Route::local,
                Delivery{Delivery::Mechanism::processTargetedEvents, Delivery::Mode::background},
                DesktopActionOutcome::DispatchedUnverifiedEvidence::deliveryAccepted, std::nullopt),
            named);
    };
    const auto resolved = send(pinnedHotkey(), true);
    ASSERT_TRUE(resolved.mutation);
    EXPECT_EQ(resolved.mutation->target, Disposition::handlerResolved(named));

    // A service error reaches the caller unchanged.
    facade->answer = []() -> HotkeyResult {
        throw DesktopActionFailure::preDispatchRefusal(
            Route::local, HotkeyRefusalReason::invalidRequest,
            "The temporary clipboard write was superseded; no new key input was sent.",
            "Preserve the newer clipboard contents and observe before attempting another paste.",
            std::nullopt, std::nullopt);
    };
    const auto superseded = fakes::thrownFailure([&] { send(guardedPaste(), true); });
    ASSERT_TRUE(superseded);
    EXPECT_EQ(superseded->message(),
              "The temporary clipboard write was superseded; no new key input was sent.");
}

TEST_F(TovikBridgeHotkeys, WithoutOutcomesChordsArePlainOutsideAttestedOperationsOnly) {
    // This fake has exact windows but no outcome operations. Pastes with a claim and keys naming a
    // snapshot are left out of the table because such a facade refuses them for lack of support,
    // as the facade 1 cases above show.
    const auto facade = std::make_shared<ExactHotkeyAutomation>();
    services->facade = facade;
    auto keyboard = windowHotkey();
    keyboard.expectedFocusedElement = hotkeyReceipt();
    struct Case {
        std::string name;
        TovikBridgeRequest request;
        std::string expected;
    };
    const std::vector<Case> cases{
        {"process", TovikBridgeRequest::targetedHotkey(processHotkey()), "plain cmd+s 0 pid 42"},
        {"pinned process", TovikBridgeRequest::targetedHotkey(pinnedHotkey()), "plain cmd+s pinned 42"},
        {"window by identity and bounds", TovikBridgeRequest::exactWindowTargetedHotkey(windowHotkey()),
         "plain cmd+z window 9"},
        {"window with a focused element", TovikBridgeRequest::exactWindowTargetedHotkey(keyboard),
         "plain cmd+z keyboard 9"},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        facade->log.clear();
        const auto handled = send(testCase.request, false);
        EXPECT_EQ(facade->log, HotkeyLog{testCase.expected});
        EXPECT_EQ(handled.response.caseKey(), TovikBridgeResponse::CodingKeys::ok);
        // The plain operations return nothing, so there is no outcome to record and the response
        // carries no mutation.
        EXPECT_FALSE(handled.mutation);

        // The plain send above left its line, so the log is emptied again; the check at the end
        // then speaks only for the attested attempt.
        facade->log.clear();
        const auto refusal = fakes::thrownFailure([&] { send(testCase.request, true); });
        ASSERT_TRUE(refusal);
        EXPECT_EQ(refusal->outcome().refusalReason(), HotkeyRefusalReason::runtimeIncompatible);
        EXPECT_EQ(refusal->message(), "The Bridge automation provider cannot attest mutation outcomes.");
        // The refusal has to come before the key is sent. Were it raised afterwards, the chord
        // would already have acted while the caller was told that the provider cannot attest
        // outcomes.
        EXPECT_TRUE(facade->log.empty());
    }
}

} // namespace
} // namespace tovik::bridge
