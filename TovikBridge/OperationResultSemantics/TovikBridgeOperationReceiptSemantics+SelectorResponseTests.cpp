/*
 * Exercises the reply checks with accepted and refused pairs of request and reply. Text, Dock and
 * wait rules come first, then dialog results, exact targets and prepared receipts. Most tests
 * start from a value that passes, change one part of a copy, and name the phrase the validator
 * must report, so a table row pins both the refusal and the order of the checks. Some cases run
 * twice, directly and through the typed response check, which shows that the binding leads to the
 * validator.
 */
#include <gtest/gtest.h>

#include <list>

#include "Platform/Core/Json/Coding.hpp"
#include "TovikAutomationKit/DialogPreparedActions/DialogTestFixtures.hpp"
#include "TovikBridge/BridgeRequestAndResponseEnvelope/TovikBridgeProjectedActionResponse.hpp"
#include "TovikBridge/BridgeRequestAndResponseEnvelope/TovikBridgeRequest.hpp"
#include "TovikBridge/BridgeWireModel/ReceiptTestFixtures.hpp"
#include "TovikBridge/OperationResultSemantics/ReceiptSemanticsTesting.hpp"
#include "TovikBridge/OperationResultSemantics/TovikBridgeOperationReceiptSemantics.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::bridge {
namespace {

namespace json = platform::json;
namespace Semantics = TovikBridgeOperationReceiptSemantics;
namespace ResultSemantics = TovikBridgeOperationResultSemantics;
using SelectorResponse = TovikBridgeResponse;
using automation::ClickTarget;
using automation::DetectedElement;
using testing::expectError;

using testing::request;

// Passes one reply as both inner and outer, which suits replies that need no projection. A
// successful dialog result needs a projected outer reply, so the dialog tests call
// validateDialogResult themselves.
void check(const SelectorResponse& inner, const TovikBridgeRequest& value) {
    Semantics::validateSelectorResponseSemantics(
        inner, inner, ResultSemantics::requestPlan(value, TovikBridgeRequestPlan::Vocabulary::current));
}

// The title is stored only as an attribute, with label and value left unset, so a match through
// this button proves that attributes are searched. The wait tests rely on the identifier "e1".
DetectedElement button(std::string title, bool enabled = true) {
    DetectedElement element;
    element.id = "e1";
    element.type = ElementType::button;
    element.isEnabled = enabled;
    element.attributes["title"] = std::move(title);
    return element;
}

TEST(TovikBridgeOperationReceiptSemanticsSelector, QueriesAndDockNamesMatchIgnoringCase) {
    EXPECT_TRUE(Semantics::element(button("Save As"), "  save\n"));
    // The text would match; only the disabled flag makes the answer false.
    EXPECT_FALSE(Semantics::element(button("Save As", false), "save"));
    // The query is blank once trimmed, and a blank query matches nothing.
    EXPECT_FALSE(Semantics::element(button("Save As"), " \n"));
    EXPECT_FALSE(Semantics::element(button("Open"), "save"));
    // Without attributes the label is the only text left, so the match below can come from nowhere
    // else.
    auto label = button("");
    label.attributes.clear();
    // Label and query differ only in the case of an accented letter, so lowercasing that covers
    // plain ASCII alone would miss the match.
    label.label = "\xC3\x89TAT";
    EXPECT_TRUE(Semantics::element(label, "\xC3\xA9tat"));

    // A Dock item answers a name as the host's selector chooses: equal in case, diacritics or
    // dashes, or beginning with the name's words and then only stating itself; never a title that
    // merely holds the name or runs on past it.
    struct Case {
        std::string title;
        std::string name;
        bool answers;
    };
    for (const auto& [title, name, answers] :
         std::vector<Case>{{"Safari", "Safari", true},
                           {"Safari", " safari\n", true},
                           {"Caf\u00e9", "cafe", true},
                           {"Wi\u2011Fi", "wi-fi", true},
                           {"Terminal (2)", "Terminal", true},
                           {"Safari", "saf", false},
                           {"Sticky Notes", "Notes", false},
                           {"Safari Technology Preview", "Safari", false},
                           {"Safari", "", false}}) {
        automation::DockItem item;
        item.title = title;
        EXPECT_EQ(Semantics::dockItem(item, name), answers) << "'" << name << "' against '" << title << "'";
    }
}

TEST(TovikBridgeOperationReceiptSemanticsSelector, ABlankDockNameIsMetByNoItem) {
    // Each title holds a blank or is one; the request names the item by a blank.
    for (const std::string blank : {"", " ", "\t", "\u00A0", " \n "}) {
        // The last title repeats the blank of the request, so even a title equal to the name does
        // not count when both are blank.
        for (const std::string& title : std::vector<std::string>{"Google Chrome", "System Settings", " ", blank}) {
            const std::string label = "'" + blank + "' against '" + title + "'";
            automation::DockItem item;
            item.title = title;
            EXPECT_FALSE(Semantics::dockItem(item, blank)) << label;
            // The name is encoded as JSON because a raw tab or newline inside a string literal
            // would make the request text invalid.
            const auto& find =
                request("findDockItem", "{\"name\":" + json::encode(blank, json::CoderOptions::bridge()) + "}");
            // The same pair goes through the typed response check, where the refusal must surface
            // as the dock-item phrase.
            expectError([&] { check(SelectorResponse::dockItem(item), find); },
                        TovikBridgeOperationReceiptError::receiptMismatch("dock-item response selector"), label);
        }
    }
    automation::DockItem chrome;
    chrome.title = "Google Chrome";
    // The letters "e c" do occur in "Google Chrome" when case is ignored, across the space between
    // the words, so this fails only because containment is not enough.
    EXPECT_FALSE(Semantics::dockItem(chrome, "e c"));
    // The whole title in another case is accepted, which shows that the refusals around it are not
    // due to case.
    EXPECT_NO_THROW(
        check(SelectorResponse::dockItem(chrome), request("findDockItem", R"({"name":"google chrome"})")));
    expectError(
        [&] { check(SelectorResponse::dockItem(chrome), request("findDockItem", R"({"name":"chrome"})")); },
        TovikBridgeOperationReceiptError::receiptMismatch("dock-item response selector"),
        "a title that merely holds the name");
}

TEST(TovikBridgeOperationReceiptSemanticsSelector, WaitResultsMatchTheirTarget) {
    // The found result carries the button with identifier "e1" and title "Save As"; the other has
    // neither the flag nor an element. Both are consistent in themselves, so failures below come
    // from the target.
    const automation::WaitForElementResult found(true, button("Save As"), 0.5, {});
    const automation::WaitForElementResult none(false, std::nullopt, 0.5, {});
    // An empty phrase means the validator must accept the pair; otherwise it must fail with that
    // phrase.
    struct Case {
        std::string label;
        automation::WaitForElementResult result;
        ClickTarget target;
        std::string phrase;
    };
    // A search by identifier that found nothing is a valid answer, so flag and element missing
    // together pass. The coordinates row fails although found is true, because a coordinate target
    // must not bring an element back.
    const std::vector<Case> cases = {
        {"element by id", found, ClickTarget::elementId("e1"), ""},
        {"other id", found, ClickTarget::elementId("e2"), "wait response element selector"},
        {"not found by id", none, ClickTarget::elementId("e1"), ""},
        {"coordinates with an element", found, ClickTarget::coordinates({1, 2}), "wait response coordinate selector"},
        {"query", found, ClickTarget::query("save"), ""},
        {"query of another", found, ClickTarget::query("open"), "wait response query selector"},
    };
    // The label is handed on with each case so that a failure names its row.
    for (const auto& c : cases) {
        testing::expectPhrase([&] { Semantics::validateWaitResult(c.result, c.target); }, c.phrase, c.label);
    }
}

TEST(TovikBridgeOperationReceiptSemanticsSelector, ResponsesAnswerTheSelectedThing) {
    // The request names nothing while the reply holds a real item, so accepting it would mean that
    // a blank name selects any item.
    const auto& dock = request("findDockItem", R"({"name":""})");
    automation::DockItem item;
    item.title = "Safari";
    expectError([&] { check(SelectorResponse::dockItem(item), dock); },
                TovikBridgeOperationReceiptError::receiptMismatch("dock-item response selector"), "empty dock name");
    const auto& lease = request("beginSnapshotMutation", R"({"snapshotId":"S1"})");
    // The lease names snapshot S2 while the request began S1; the same lease for S1 passes below,
    // so the snapshot identifier alone decides.
    expectError([&] { check(SelectorResponse::snapshotMutationLease({"S2", platform::UUID()}), lease); },
                TovikBridgeOperationReceiptError::receiptMismatch("snapshot mutation lease snapshot"), "lease");
    EXPECT_NO_THROW(check(SelectorResponse::snapshotMutationLease({"S1", platform::UUID()}), lease));

    // A dialog result binding passes an error and refuses any other answer.
    const auto& dismiss = request("dialogDismiss", R"({"force":false})");
    EXPECT_NO_THROW(check(SelectorResponse::error(TovikBridgeErrorEnvelope(TovikBridgeErrorCode::notFound, "none")), dismiss));
    // An ok reply is neither a dialog result nor an error, so it falls through to the final check
    // and gets the general phrase.
    expectError([&] { check(SelectorResponse::ok(), dismiss); },
                TovikBridgeOperationReceiptError::receiptMismatch("typed response semantic plan"), "ok for a dialog");
}


// ---- Dialog responses

namespace dialog {

namespace T = automation::testing;
using automation::DialogActionPreparationRequest;
using automation::DialogDiscoverySelectionProof;
using automation::DialogTargetSelector;
using automation::PreparedDialogActionReceipt;
using automation::ResolvedDialogTargetEvidence;
using automation::DialogPreparedActionKind;
using Outcome = DesktopActionOutcome;
using Delivery = Outcome::Delivery;
using Proofs = std::vector<automation::SelectorResolutionProof>;

// Every outcome built in the dialog tests uses this delivery, so two outcomes differ only in
// units, route or confirmation.
const Delivery kBackgroundPress{Delivery::Mechanism::accessibilityAction, Delivery::Mode::background};
const std::string kEvidence = "resolved dialog selector evidence";
// The validator puts its own prefix before the text it gets back from the proof check; here that
// text is "missing application selector proof".
const std::string kUnprovenApplication = "resolved dialog selector proof missing application selector proof";

// The one outcome a prepared press or dismissal may report.
Outcome confirmedPress(std::int64_t units = 1) {
    // One unit is what a prepared click or dismissal must report. Passing 2 gives an outcome that
    // is still confirmed but that the prepared checks refuse.
    return Outcome::confirmedChange(Outcome::Route::local, kBackgroundPress, Outcome::DispatchUnitCount::make(units));
}

// What the host answers for a dialog action on the fixture's exact window: the receipt pinned to
// process 812 (started at 777) and window 4711, with the window's identity, bounds and focus.
automation::DialogActionResult targetedResult(DialogActionType action,
                                              std::optional<ResolvedDialogTargetEvidence> evidence = std::nullopt) {
    // Receipt, identity and bounds come from the same fixture constants and agree with one
    // another, so a test that edits one of them creates exactly one contradiction.
    return automation::DialogActionResult(true, action, {}, confirmedPress(),
                                          DesktopActionTargetReceipt{T::kPid, T::kStart, T::kWindowID},
                                          T::windowIdentity(), T::kWindowBounds, T::focusedField(),
                                          std::move(evidence));
}

// The projected answer that carries `result`, with the outcome restated on the bridge's route.
SelectorResponse carried(const automation::DialogActionResult& result) {
    // Stays empty when the result has no outcome, so such a result can still be wrapped and be
    // refused by the validator instead of failing here.
    std::optional<Outcome::Projection> outcome;
    // The route is changed before projecting because validateDialogResult compares against the
    // projection on the bridge route; the local outcome projected directly is refused.
    if (result.outcome) outcome = result.outcome->routed(Outcome::Route::bridge).projection();
    return SelectorResponse::projectedAction(TovikBridgeProjectedActionResponse{SelectorResponse::dialogResult(result), outcome});
}

// Fills a field the request payloads need. The validators under test read only the target of those
// payloads, so these values do not affect any expectation.
automation::DialogForegroundFocusPolicy focus() {
    automation::DialogForegroundFocusPolicy policy;
    policy.timeout = 1;
    policy.retryCount = 1;
    return policy;
}

// The target includes the focused field, and neither evidence nor a discovery proof is set; tests
// that need them assign them to a copy.
PreparedDialogActionReceipt prepared(DialogPreparedActionKind kind) {
    return PreparedDialogActionReceipt{platform::UUID(), kind, T::exactWindow(T::focusedField()), std::nullopt,
                                       std::nullopt};
}

// Evidence of the fixture's window whose application and window title were both proven.
ResolvedDialogTargetEvidence provenEvidence() {
    // Fits a selector for "TextEdit" with the title "Untitled". A selector for the title
    // "Inspector" finds no match in it.
    return T::dialogEvidence(Proofs{T::applicationProof()}, T::windowProof("title:Untitled"));
}

// Walks the checks of validateDialogResult in order: first the action, success and projected
// outcome shared by all dialog operations, then the kind and outcome of a prepared receipt.
TEST(TovikBridgeOperationReceiptSemanticsDialog, DialogResultsMustReportTheRequestedActionAndItsCarriedOutcome) {
    const auto& dismiss = request("dialogDismiss", R"({"force":false})");
    const auto& click = request("dialogClickButton", R"({"buttonText":"OK"})");
    // A window listing has no dialog action, so a dialog result offered as its answer must be
    // refused.
    const auto& list = request("listWindows", R"({"target":{"kind":"frontmost"}})");
    const auto& exactClick = testing::keep(TovikBridgeRequest::exactDialogClickButton(prepared(DialogPreparedActionKind::clickButton)));
    const auto& exactDismiss = testing::keep(TovikBridgeRequest::exactDialogDismiss(prepared(DialogPreparedActionKind::dismiss)));
    // In this request and the next, the receipt's kind contradicts the operation that carries it.
    // The operation still decides the expected action, so the result passes the first check and
    // the kind check is reached.
    const auto& clickReceiptToDismiss =
        testing::keep(TovikBridgeRequest::exactDialogDismiss(prepared(DialogPreparedActionKind::clickButton)));
    const auto& dismissReceiptToClick =
        testing::keep(TovikBridgeRequest::exactDialogClickButton(prepared(DialogPreparedActionKind::dismiss)));

    const automation::DialogActionResult dismissed(true, DialogActionType::dismiss, {}, confirmedPress());
    const automation::DialogActionResult pressed(true, DialogActionType::clickButton, {}, confirmedPress());
    // The copies that follow each change one part of a result that is otherwise accepted.
    auto failed = dismissed;
    failed.success = false;
    auto withoutOutcome = dismissed;
    withoutOutcome.outcome.reset();
    auto twoPresses = pressed;
    twoPresses.outcome = confirmedPress(2);
    auto twoDismissals = dismissed;
    twoDismissals.outcome = confirmedPress(2);
    // Successful, one unit, same delivery, but only accepted for delivery and not confirmed. It
    // passes the general check and fails just the prepared one.
    const auto unverifiedPress = automation::DialogActionResult(
        true, DialogActionType::clickButton, {},
        Outcome::dispatchedUnverified(Outcome::Route::local, kBackgroundPress,
                                      Outcome::DispatchedUnverifiedEvidence::deliveryAccepted,
                                      Outcome::DispatchUnitCount::one()));

    // The outcome is the right one, projected without moving it to the bridge route.
    const SelectorResponse localRoute = SelectorResponse::projectedAction(
        TovikBridgeProjectedActionResponse{SelectorResponse::dialogResult(dismissed), confirmedPress().projection()});
    const SelectorResponse noOuterOutcome =
        SelectorResponse::projectedAction(TovikBridgeProjectedActionResponse{SelectorResponse::dialogResult(dismissed), std::nullopt});
    // The route is right here but the outer outcome counts two units while the inner result counts
    // one.
    const SelectorResponse otherOuterOutcome = SelectorResponse::projectedAction(TovikBridgeProjectedActionResponse{
        SelectorResponse::dialogResult(dismissed), confirmedPress(2).routed(Outcome::Route::bridge).projection()});

    // The request is held by reference, so each request must outlive the table.
    struct Case {
        std::string label;
        const TovikBridgeRequest& request;
        automation::DialogActionResult result;
        std::optional<SelectorResponse> outer;  // the result's own carriage when absent
        std::string phrase;
    };
    const std::string semantics = "dialog response result semantics";
    // When outer is empty, the reply is built by carried(), so inner and outer outcomes agree.
    // "Two presses" therefore passes the general check with its two units on both sides, and is
    // refused only by the prepared outcome check.
    const std::vector<Case> cases = {
        {"plain dismissal", dismiss, dismissed, std::nullopt, ""},
        {"plain click", click, pressed, std::nullopt, ""},
        {"prepared click", exactClick, pressed, std::nullopt, ""},
        {"prepared dismissal", exactDismiss, dismissed, std::nullopt, ""},
        {"not a dialog operation", list, dismissed, std::nullopt, semantics},
        {"another action", click, dismissed, std::nullopt, semantics},
        // The action is compared before the prepared kind is looked at.
        {"prepared dismissal reporting a click", exactDismiss, pressed, std::nullopt, semantics},
        {"unsuccessful", dismiss, failed, std::nullopt, semantics},
        {"no outcome", dismiss, withoutOutcome, std::nullopt, semantics},
        {"not projected", dismiss, dismissed, SelectorResponse::dialogResult(dismissed), semantics},
        {"projection without outcome", dismiss, dismissed, noOuterOutcome, semantics},
        {"projection on the local route", dismiss, dismissed, localRoute, semantics},
        {"projection of another outcome", dismiss, dismissed, otherOuterOutcome, semantics},
        {"click receipt of another kind", dismissReceiptToClick, pressed, std::nullopt, "exact dialog click request kind"},
        // The kind is checked before the outcome.
        {"click receipt of another kind and two presses", dismissReceiptToClick, twoPresses, std::nullopt,
         "exact dialog click request kind"},
        {"two presses", exactClick, twoPresses, std::nullopt, "exact dialog click result"},
        {"an unverified press", exactClick, unverifiedPress, std::nullopt, "exact dialog click result"},
        {"dismiss receipt of another kind", clickReceiptToDismiss, dismissed, std::nullopt,
         "exact dialog dismiss request kind"},
        {"two dismissals", exactDismiss, twoDismissals, std::nullopt, "exact dialog dismiss result"},
        // A plain dialog operation is not held to the prepared outcome.
        {"plain click with two presses", click, twoPresses, std::nullopt, ""},
    };
    for (const auto& c : cases) {
        // Built for each row, so a case about the result itself is not refused earlier for a
        // projection that disagrees.
        const SelectorResponse outer = c.outer ? *c.outer : carried(c.result);
        testing::expectPhrase([&] { Semantics::validateDialogResult(c.result, outer, c.request); }, c.phrase, c.label);
    }
}

// Runs each selector and result pair three ways: directly, as an exact text entry and as a forced
// dismissal. All three must end in the same phrase.
TEST(TovikBridgeOperationReceiptSemanticsDialog, ExactTextEntryAndForcedDismissalMustNameTheSelectedWindow) {
    // The three selectors separate the rules: a process or window identifier is compared with the
    // receipt, while an application with a title needs proven evidence.
    const DialogTargetSelector byProcess(std::nullopt, T::kPid);
    const DialogTargetSelector byWindow(std::nullopt, std::nullopt, T::kWindowID);
    const DialogTargetSelector byTitle("TextEdit", std::nullopt, std::nullopt, "Untitled");
    const auto honest = targetedResult(DialogActionType::enterText);

    auto noReceipt = honest;
    noReceipt.targetReceipt.reset();
    // The receipt names process 813 while the window belongs to 812. Selected by process it would
    // fail at the receipt, so the table also pairs it with the window selector, which lets it
    // reach the ownership check.
    auto otherProcess = honest;
    otherProcess.targetReceipt->processIdentifier = T::kPid + 1;
    // Same process identifier, start identity 778 instead of 777: the receipt speaks of another
    // generation, and the selector cannot notice that because it holds only the identifier.
    auto otherStart = honest;
    otherStart.targetReceipt->processStartIdentity = T::kStart + 1;
    // The receipt says window 4712 and the result's window is 4711. A selector by window stops
    // this at the receipt, a selector by process only at the exact window.
    auto otherWindow = honest;
    otherWindow.targetReceipt->windowID = T::kWindowID + 1;
    // Accepted when the selector names the process, refused when it names the window, because the
    // receipt then cannot confirm the selected window.
    auto processOnlyReceipt = honest;
    processOnlyReceipt.targetReceipt->windowID.reset();
    auto noIdentity = honest;
    noIdentity.targetWindowIdentity.reset();
    auto noBounds = honest;
    noBounds.targetWindowBounds.reset();
    // With both parts missing the receipt phrase is expected, which fixes the order of the two
    // checks.
    auto receiptAndIdentityMissing = noIdentity;
    receiptAndIdentityMissing.targetReceipt.reset();
    const auto proven = targetedResult(DialogActionType::enterText, provenEvidence());
    // Focus is part of the exact window. Once it is removed from the result, the evidence still
    // names the window with its focused field and the two are no longer equal.
    auto unfocusedProven = proven;
    unfocusedProven.focusedElement.reset();
    // The evidence names the right window but carries no proofs, so it passes the comparison with
    // the selector and fails at the proof step.
    const auto unproven = targetedResult(DialogActionType::enterText, T::dialogEvidence());

    struct Case {
        std::string label;
        DialogTargetSelector selector;
        automation::DialogActionResult result;
        std::string phrase;
    };
    const std::string receipt = "dialog response target receipt";
    const std::string exact = "dialog response exact target";
    // Rows are grouped by the check that decides them: accepted results, then the receipt, then
    // the exact window, then the resolved evidence.
    const std::vector<Case> cases = {
        // A process or window id alone needs no resolution proof, and the evidence may be absent.
        {"by process", byProcess, honest, ""},
        {"by window", byWindow, honest, ""},
        {"by process, receipt without window", byProcess, processOnlyReceipt, ""},
        {"by application and title, proven", byTitle, proven, ""},
        {"no receipt", byProcess, noReceipt, receipt},
        {"receipt of another process", byProcess, otherProcess, receipt},
        {"receipt of another window", byWindow, otherWindow, receipt},
        {"selected window but receipt without one", byWindow, processOnlyReceipt, receipt},
        {"receipt and window identity missing", byProcess, receiptAndIdentityMissing, receipt},
        {"no window identity", byProcess, noIdentity, exact},
        {"no window bounds", byProcess, noBounds, exact},
        {"window owned by another process", byWindow, otherProcess, exact},
        {"window of another generation", byProcess, otherStart, exact},
        {"receipt names another window", byProcess, otherWindow, exact},
        {"application selector without evidence", byTitle, honest, kEvidence},
        {"evidence of the window with another focus", byTitle, unfocusedProven, kEvidence},
        {"evidence of another title",
         DialogTargetSelector("TextEdit", std::nullopt, std::nullopt, "Inspector"), proven, kEvidence},
        {"evidence without proofs", byTitle, unproven,
         kUnprovenApplication},
    };
    // Only the selector varies between payloads; the text and the other fields stay the same for
    // every case.
    const auto textPayload = [](const DialogTargetSelector& selector) {
        return automation::DialogInputExecutionRequest(selector, "hello", std::nullopt, false, focus());
    };
    for (const auto& c : cases) {
        testing::expectPhrase([&] { Semantics::validateDialogTargetReceipt(c.result, c.selector); }, c.phrase, c.label);
        // Both exact operations reach this check through their dialog result.
        auto entered = c.result;
        // The action is set to what the operation requires; otherwise the general action check
        // would refuse the result before its target is looked at.
        entered.action = DialogActionType::enterText;
        testing::expectPhrase(
            [&] {
                Semantics::validateDialogResult(entered, carried(entered),
                                                TovikBridgeRequest::exactDialogEnterText(textPayload(c.selector)));
            },
            c.phrase, c.label + " (text entry)");
        auto dismissed = c.result;
        // The base results report text entry, so without this line each forced dismissal would
        // fail with the result semantics phrase.
        dismissed.action = DialogActionType::dismiss;
        testing::expectPhrase(
            [&] {
                // The reply is carried after the action was changed, so the wrapped result and the
                // checked result are the same.
                Semantics::validateDialogResult(dismissed, carried(dismissed),
                                                TovikBridgeRequest::exactDialogForceDismiss(
                                                    automation::DialogForcedDismissExecutionRequest(c.selector, focus())));
            },
            c.phrase, c.label + " (forced dismissal)");
    }

    // Bounds that contradict the captured identity are no exact window: that error is passed on.
    auto stale = honest;
    // A result can hold both an identity and bounds and still not form an exact window. The
    // constructor throws before any later comparison, so a TovikError is expected here and no
    // mismatch phrase.
    stale.targetWindowBounds = platform::Rect(0, 0, 10, 10);
    EXPECT_THROW(Semantics::validateDialogTargetReceipt(stale, byProcess), TovikError);
}

// Covers both ways to prepare an action: without a target, where a discovery proof stands in for
// the selector, and with one, where the receipt must match the selector's process, window or
// proven title.
TEST(TovikBridgeOperationReceiptSemanticsDialog, PreparedActionsMustBindTheirSelectorOrAProvenDiscovery) {
    const auto ownerGeneration = automation::ApplicationProcessIdentity{T::kPid, T::kStart};
    // Describes a complete scan of one owner that found one dialog and one enabled button. Each of
    // these facts is spoiled in turn below.
    const DialogDiscoverySelectionProof discovery{{ownerGeneration}, true, 1, 1, "Don\u2019t Save"};
    auto discovered = prepared(DialogPreparedActionKind::clickButton);
    discovered.resolvedTarget = T::dialogEvidence();
    discovered.discoveryProof = discovery;
    // The selector is empty, so the receipt must prove its discovery. The button text uses a plain
    // apostrophe where the proof has a typographic one.
    const DialogActionPreparationRequest automatic(DialogTargetSelector(), DialogPreparedActionKind::clickButton,
                                                   "Don't Save");

    // Each copy from here on breaks one condition of the discovery proof and leaves the rest
    // valid.
    auto withoutEvidence = discovered;
    withoutEvidence.resolvedTarget.reset();
    auto withoutProof = discovered;
    withoutProof.discoveryProof.reset();
    auto incomplete = discovered;
    incomplete.discoveryProof->isComplete = false;
    auto twoDialogs = discovered;
    twoDialogs.discoveryProof->dialogCount = 2;
    auto twoButtons = discovered;
    twoButtons.discoveryProof->enabledPressButtonCount = 2;
    // The scanned process has the right identifier but start identity 778, so the target's owner,
    // started at 777, is not among the scanned owners.
    auto otherGeneration = discovered;
    otherGeneration.discoveryProof->scannedOwners = {{T::kPid, T::kStart + 1}};
    auto otherButton = discovered;
    otherButton.discoveryProof->buttonTitle = "Save";
    // The proof still holds for the target and button. Only the receipt's kind differs from the
    // request, so the automatic check passes and the next one refuses it.
    auto discoveredDismissal = discovered;
    discoveredDismissal.kind = DialogPreparedActionKind::dismiss;

    const DialogTargetSelector byProcess(std::nullopt, T::kPid);
    const DialogTargetSelector byTitle("TextEdit", std::nullopt, std::nullopt, "Untitled");
    const DialogActionPreparationRequest dismissByProcess(byProcess, DialogPreparedActionKind::dismiss, std::nullopt);
    // Asks for process 813 while the prepared window belongs to 812.
    const DialogActionPreparationRequest dismissOtherProcess(DialogTargetSelector(std::nullopt, T::kPid + 1),
                                                             DialogPreparedActionKind::dismiss, std::nullopt);
    // Asks for window 4712 while the prepared window is 4711.
    const DialogActionPreparationRequest dismissOtherWindow(DialogTargetSelector(std::nullopt, std::nullopt, 4712),
                                                            DialogPreparedActionKind::dismiss, std::nullopt);
    const DialogActionPreparationRequest dismissThisWindow(DialogTargetSelector(std::nullopt, std::nullopt, T::kWindowID),
                                                           DialogPreparedActionKind::dismiss, std::nullopt);
    const DialogActionPreparationRequest clickByTitle(byTitle, DialogPreparedActionKind::clickButton, "OK");
    const auto dismissal = prepared(DialogPreparedActionKind::dismiss);
    // The request by title needs evidence with proofs, so this copy gets both; the one below gets
    // evidence without proofs.
    auto provenClick = prepared(DialogPreparedActionKind::clickButton);
    provenClick.resolvedTarget = provenEvidence();
    auto unprovenClick = prepared(DialogPreparedActionKind::clickButton);
    unprovenClick.resolvedTarget = T::dialogEvidence();
    // The receipt's target loses its focused field while its evidence keeps it. Process and window
    // still agree, so only the comparison of exact targets can notice.
    auto evidenceOfAnotherTarget = provenClick;
    evidenceOfAnotherTarget.target = T::exactWindow();

    // These two phrases separate the steps: the first belongs to the missing or invalid discovery
    // proof, the second to a receipt whose kind, process or window differs from the request.
    const std::string automaticProof = "automatic dialog discovery proof";
    const std::string mismatch = "prepared dialog action request";
    // The preparation request is held by reference, so the requests declared above must stay alive
    // while the table is used.
    struct Case {
        std::string label;
        PreparedDialogActionReceipt receipt;
        const DialogActionPreparationRequest& request;
        std::string phrase;
    };
    // The dismissals by process and by window pass without evidence, because neither selector
    // names an application, a title or an index. The click by title with the same bare receipt
    // fails for lack of it.
    const std::vector<Case> cases = {
        // Typographic and plain apostrophes name the same button.
        {"proven discovery", discovered, automatic, ""},
        {"discovery without evidence", withoutEvidence, automatic, automaticProof},
        {"discovery without proof", withoutProof, automatic, automaticProof},
        {"incomplete scan", incomplete, automatic, automaticProof},
        {"two dialogs", twoDialogs, automatic, automaticProof},
        {"two pressable buttons", twoButtons, automatic, automaticProof},
        {"owner of another generation", otherGeneration, automatic, automaticProof},
        {"another button", otherButton, automatic, automaticProof},
        {"discovered receipt of another kind", discoveredDismissal, automatic, mismatch},
        {"dismissal by process", dismissal, dismissByProcess, ""},
        {"dismissal by window", dismissal, dismissThisWindow, ""},
        {"receipt of another kind", prepared(DialogPreparedActionKind::clickButton), dismissByProcess, mismatch},
        {"window of another process", dismissal, dismissOtherProcess, mismatch},
        {"another window", dismissal, dismissOtherWindow, mismatch},
        {"click by title, proven", provenClick, clickByTitle, ""},
        {"click by title without evidence", prepared(DialogPreparedActionKind::clickButton), clickByTitle, kEvidence},
        {"evidence of another target", evidenceOfAnotherTarget, clickByTitle, kEvidence},
        {"evidence without proofs", unprovenClick, clickByTitle,
         kUnprovenApplication},
    };
    for (const auto& c : cases) {
        testing::expectPhrase([&] { Semantics::validatePreparedDialogAction(c.receipt, c.request); }, c.phrase, c.label);
    }

    // The typed-response check routes a prepared receipt here and refuses any other success.
    const auto& prepare = testing::keep(TovikBridgeRequest::prepareDialogAction(dismissOtherProcess));
    expectError([&] { check(SelectorResponse::preparedDialogAction(dismissal), prepare); },
                TovikBridgeOperationReceiptError::receiptMismatch(mismatch), "prepared response");
    // The binding expects a prepared receipt or an error; a bare ok is neither, so the general
    // phrase is reported.
    expectError([&] { check(SelectorResponse::ok(), prepare); },
                TovikBridgeOperationReceiptError::receiptMismatch("typed response semantic plan"), "ok for a preparation");
}

} // namespace dialog

} // namespace
} // namespace tovik::bridge
