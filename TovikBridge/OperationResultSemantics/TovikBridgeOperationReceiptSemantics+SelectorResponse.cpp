/*
 * Checks that a bridge reply answers the very thing its request selected, and reports the first
 * disagreement through mismatch, with a phrase that names the failed check.
 * validateSelectorResponseSemantics takes a whole reply: it switches on the plan's typed response
 * binding and hands the payload to a validator, compares snapshot identifiers itself, or lets the
 * reply through. Dialog checks narrow in steps, from action and outcome to receipt, then exact
 * window, then selector evidence. Later steps dereference what earlier ones required, so the order
 * matters and mismatch must not return. The only shared state is a table that is read but not
 * changed once built.
 */
#include <algorithm>
#include <map>

#include "Platform/Core/Text/Text.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ApplicationIdentifierMatcher.hpp"
#include "TovikAutomationKit/AccessibilityReading/DeterministicDesktopLeafSelector.hpp"
#include "TovikAutomationKit/WindowIdentitySpacesAndTracking/TargetTextMatching.hpp"
#include "TovikBridge/BridgeRequestAndResponseEnvelope/TovikBridgeProjectedActionResponse.hpp"
#include "TovikBridge/BridgeRequestAndResponseEnvelope/TovikBridgeRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeOperationReceiptError.hpp"
#include "TovikBridge/OperationResultSemantics/TovikBridgeOperationReceiptSemantics.hpp"
#include "TovikBridge/OperationResultSemantics/TovikBridgeSelectorResolutionBinding.hpp"

namespace tovik::bridge::TovikBridgeOperationReceiptSemantics {

namespace {

using Outcome = DesktopActionOutcome;
using Binding = TovikBridgeOperationResultSemantics::TypedResponseBinding;
using Request = TovikBridgeRequest;
using Response = TovikBridgeResponse;
using automation::DialogPreparedActionKind;

using detail::mismatch;

// The action type a dialog operation's result must report; nothing for every other operation.
std::optional<DialogActionType> dialogAction(TovikBridgeOperation operation) {
    using Operation = TovikBridgeOperation;
    // Never destroyed: detached threads may still check a reply while the process exits.
    static const auto* const actions = new std::map<Operation, DialogActionType>{
        {Operation::dialogClickButton, DialogActionType::clickButton},
        {Operation::backgroundDialogClickButton, DialogActionType::clickButton},
        {Operation::exactDialogClickButton, DialogActionType::clickButton},
        {Operation::dialogEnterText, DialogActionType::enterText},
        {Operation::exactDialogEnterText, DialogActionType::enterText},
        {Operation::dialogHandleFile, DialogActionType::handleFileDialog},
        {Operation::dialogDismiss, DialogActionType::dismiss},
        {Operation::exactDialogDismiss, DialogActionType::dismiss},
        {Operation::exactDialogForceDismiss, DialogActionType::dismiss},
    };
    // An operation outside the table yields nothing, and validateDialogResult treats that as a
    // mismatch, so a dialog result cannot answer an operation such as a window listing.
    const auto found = actions->find(operation);
    if (found == actions->end()) return std::nullopt;
    return found->second;
}

// Compares the receipt's kind before the outcome, so a receipt of the wrong kind is reported with
// kindPhrase even when the result would fail too. The outcome itself is judged by
// requiredPreparedOutcome, whose return value is dropped because only its throwing matters here.
void requirePreparedKind(const automation::DialogActionResult& result, const automation::PreparedDialogActionReceipt& receipt,
                         DialogPreparedActionKind kind, const char* kindPhrase, const char* resultPhrase) {
    if (receipt.kind != kind) mismatch(kindPhrase);
    try {
        (void)result.requiredPreparedOutcome(kind);
    } catch (const platform::Error&) {
        // Only platform::Error is turned into the caller's phrase; an exception of an unrelated
        // type passes through unchanged.
        mismatch(resultPhrase);
    }
}

// Lowercases the text but not the needle, so the caller must pass a needle that is already
// lowercased; a capital left in it would keep matching text from being found.
bool containsLowercased(const std::string& text, const std::string& lowercasedNeedle) {
    return platform::text::canonicallyContains(platform::text::lowercased(text), lowercasedNeedle);
}

} // namespace

// Tests the identifier first and the selector proof second, so a wrong application is reported as
// such whatever proofs it carries.
void validateApplication(const automation::ServiceApplicationInfo& application, const std::string& identifier,
                         bool requireSelectorResolutionProof) {
    if (!automation::ApplicationIdentifierMatcher::matches(application, identifier))
        mismatch("application response identifier");
    // The binding check returns a text only when something disagrees, and that text becomes the
    // end of the phrase. An empty optional means the proofs are accepted.
    if (auto text = TovikBridgeSelectorResolutionBinding::applicationMismatch(
            identifier, application, std::nullopt, application.selectorResolutionProofs, requireSelectorResolutionProof))
        mismatch("application response selector proof " + *text);
}

// Tells whether an element could have been chosen by a text query. The query is trimmed and
// lowercased once, then looked for inside each text: "  save\n" becomes "save" and is found in
// "Save As".
bool element(const automation::DetectedElement& candidate, const std::string& matchesQuery) {
    const std::string query = platform::text::lowercased(platform::text::trimmingWhitespacesAndNewlines(matchesQuery));
    // An empty query would be contained in every text, so it is refused before the search.
    // Disabled elements and those known only from OCR evidence are refused whatever their text
    // says.
    if (query.empty() || !candidate.isEnabled || candidate.isOCRSemanticEvidence()) return false;
    std::vector<std::string> texts;
    if (candidate.label) texts.push_back(*candidate.label);
    if (candidate.value) texts.push_back(*candidate.value);
    // Besides label and value, only these four attributes count; a key the element lacks is
    // skipped. An element with no text at all ends with an empty list, for which any_of is false.
    for (const char* key : {"identifier", "title", "description", "role"}) {
        if (const auto found = candidate.attributes.find(key); found != candidate.attributes.end())
            texts.push_back(found->second);
    }
    return std::any_of(texts.begin(), texts.end(), [&](const std::string& text) { return containsLowercased(text, query); });
}

bool dockItem(const automation::DockItem& item, const std::string& matches) {
    // The item answers the name only as the host's selector could have chosen it: equal, or the
    // one title that begins with the name's words and then only states itself. A title that merely
    // holds the name ("Sticky Notes" for "Notes") is another item, and a blank name finds none.
    namespace Selector = automation::DeterministicDesktopLeafSelector;
    const std::string title = platform::text::trimmingWhitespacesAndNewlines(item.title);
    // The list holds this item alone, so the selector decides between this title and nothing. A
    // title that is blank after trimming is given an empty list of texts instead of a list with an
    // empty string.
    const std::vector<Selector::Candidate<std::int64_t>> candidates = {
        {0, 0, title, title.empty() ? std::vector<std::string>{} : std::vector<std::string>{title}, title}};
    // The selector reports failure by throwing, so returning at all is the positive answer and the
    // chosen candidate is not needed.
    try {
        (void)Selector::select(matches, candidates, true);
        return true;
    } catch (const automation::DesktopLeafSelectionError&) {
        return false;
    }
}

// Holds the found flag and the returned element to each other as well as to the target. A target
// that is none of the three kinds below passes without a check.
void validateWaitResult(const automation::WaitForElementResult& result, const automation::ClickTarget& target) {
    using Target = automation::ClickTarget;
    if (const auto* id = target.as<Target::ElementId>()) {
        // The conditional spans the whole test. With an element, found must be true and the
        // identifiers equal; without one, found must be false.
        if (result.element ? !result.found || result.element->id != id->value : result.found)
            mismatch("wait response element selector");
    } else if (target.is<Target::Coordinates>()) {
        // Waiting on coordinates names no element, so the only accepted result is found with no
        // element attached.
        if (!result.found || result.element) mismatch("wait response coordinate selector");
    } else if (const auto* query = target.as<Target::Query>()) {
        // Same shape as the identifier case, but the element is judged by element(), so one that
        // has the right text and is disabled is still a mismatch.
        if (result.element ? !result.found || !element(*result.element, query->value) : result.found)
            mismatch("wait response query selector");
    }
}

// Evidence is compulsory only when the selector names an application, a window title or a window
// index. A process or window identifier can be compared directly with the exact target, so it does
// not demand evidence.
void validateResolvedDialogTarget(const std::optional<automation::ResolvedDialogTargetEvidence>& evidence,
                                  const automation::UIAutomationTarget::ExactWindow& exactTarget,
                                  const automation::DialogTargetSelector& selector) {
    const bool required = selector.applicationIdentifier() || selector.windowTitle() || selector.windowIndex();
    if (!evidence) {
        if (required) mismatch("resolved dialog selector evidence");
        return;
    }
    // Evidence that was not required is still checked when present: it must name the same exact
    // window and match the selector.
    if (!(evidence->target() == exactTarget) || !evidence->matches(selector))
        mismatch("resolved dialog selector evidence");
    if (auto text = TovikBridgeSelectorResolutionBinding::dialogMismatch(selector, *evidence, required))
        mismatch("resolved dialog selector proof " + *text);
}

// Ties three things together: the selector, the receipt, and the window the result says it acted
// on. The receipt is judged first, so its phrase wins when several parts are missing.
void validateDialogTargetReceipt(const automation::DialogActionResult& result,
                                 const automation::DialogTargetSelector& selector) {
    const auto& receipt = result.targetReceipt;
    // The window comparison is between optionals, so a receipt without a window identifier fails
    // as soon as the selector names one.
    if (!receipt || (selector.processIdentifier() && *selector.processIdentifier() != receipt->processIdentifier) ||
        (selector.windowID() && receipt->windowID != selector.windowID()))
        mismatch("dialog response target receipt");
    // Both values are dereferenced to build the exact window, so they must be present first.
    if (!result.targetWindowIdentity || !result.targetWindowBounds) mismatch("dialog response exact target");
    // Building the window can itself throw, for instance when the bounds contradict the identity;
    // that error reaches the caller as it is, not as a mismatch.
    const automation::UIAutomationTarget::ExactWindow window(*result.targetWindowIdentity, *result.targetWindowBounds,
                                                             result.focusedElement);
    // The start identity is compared along with the process identifier, because an identifier
    // alone cannot tell a process from a later one that reuses it. A receipt without a window
    // identifier is accepted here.
    if (window.identity().ownerProcessIdentifier != receipt->processIdentifier ||
        window.identity().ownerProcessStartIdentity != receipt->processStartIdentity ||
        (receipt->windowID && *receipt->windowID != window.identity().windowID))
        mismatch("dialog response exact target");
    validateResolvedDialogTarget(result.resolvedTarget, window, selector);
}

// Applies the common rules to every dialog operation, then the stricter rules of the four exact
// ones. A plain operation is finished after the first check.
void validateDialogResult(const automation::DialogActionResult& result, const TovikBridgeResponse& outerResponse,
                          const TovikBridgeRequest& request) {
    const auto action = dialogAction(request.operation());
    const auto* projected = outerResponse.as<Response::ProjectedAction>();
    // The outer reply must be a projected action whose outcome equals the inner outcome restated
    // on the bridge route. The tests for absence stand before the dereferences in the same
    // condition and short-circuit them.
    if (!action || result.action != *action || !result.success || !result.outcome || !projected ||
        !projected->value->outcome || *projected->value->outcome != result.outcome->routed(Outcome::Route::bridge).projection())
        mismatch("dialog response result semantics");
    // Exact click and exact dismissal carry a prepared receipt, so kind and outcome are checked;
    // exact text entry and forced dismissal carry a selector, so the target receipt is checked.
    if (const auto* click = request.payload<Request::ExactDialogClickButton>()) {
        requirePreparedKind(result, *click, DialogPreparedActionKind::clickButton, "exact dialog click request kind",
                            "exact dialog click result");
    } else if (const auto* dismiss = request.payload<Request::ExactDialogDismiss>()) {
        requirePreparedKind(result, *dismiss, DialogPreparedActionKind::dismiss, "exact dialog dismiss request kind",
                            "exact dialog dismiss result");
    } else if (const auto* enter = request.payload<Request::ExactDialogEnterText>()) {
        validateDialogTargetReceipt(result, enter->target());
    } else if (const auto* force = request.payload<Request::ExactDialogForceDismiss>()) {
        validateDialogTargetReceipt(result, force->target());
    }
}

void validatePreparedDialogAction(const automation::PreparedDialogActionReceipt& receipt,
                                  const automation::DialogActionPreparationRequest& request) {
    const auto& selector = request.target();
    // Without a target the dialog was discovered automatically. That is allowed only for a button
    // click, and the receipt must then carry both evidence and a discovery proof that holds for
    // its own target and the requested button text.
    if (!selector.hasTarget()) {
        if (request.kind() != DialogPreparedActionKind::clickButton || !receipt.resolvedTarget || !receipt.discoveryProof ||
            !receipt.discoveryProof->validates(receipt.target, request.buttonText()))
            mismatch("automatic dialog discovery proof");
    }
    const auto& identity = receipt.target.identity();
    if (receipt.kind != request.kind() ||
        (selector.processIdentifier() && identity.ownerProcessIdentifier != *selector.processIdentifier()) ||
        (selector.windowID() && identity.windowID != *selector.windowID()))
        mismatch("prepared dialog action request");
    validateResolvedDialogTarget(receipt.resolvedTarget, receipt.target, selector);
}

// The inner reply holds the payload that is checked; the outer reply is consulted only for dialog
// results, whose projected outcome lives there.
void validateSelectorResponseSemantics(const Response& inner, const Response& outerResponse,
                                       const TovikBridgeRequestPlan& plan) {
    const Request& request = plan.request();
    // Set when a binding's own success shape was not met; the last line then lets only an error
    // pass.
    bool errorOnly = false;
    switch (plan.descriptor().typedResponse) {
    case Binding::processGenerationObservation:
        if (request.is<Request::ObserveProcessGeneration>() && inner.is<Response::ProcessGenerationObservation>()) return;
        errorOnly = true;
        break;
    case Binding::certificationProducerAttestation:
        if (request.is<Request::CertificationProducerAttestation>() && inner.is<Response::CertificationProducerAttestation>())
            return;
        errorOnly = true;
        break;
    // This binding and the five after it compare a success of their own shape and return in any
    // other case.
    case Binding::menuStructureApplication:
        if (const auto* menus = inner.as<Response::MenuStructure>(); menus && request.is<Request::ListMenus>())
            validateApplication(menus->value.application, request.payload<Request::ListMenus>()->appIdentifier, true);
        return;
    case Binding::waitElementSelector:
        if (const auto* wait = inner.as<Response::WaitResult>(); wait && request.is<Request::WaitForElement>())
            validateWaitResult(wait->value, request.payload<Request::WaitForElement>()->target);
        return;
    case Binding::dockItemSelector:
        if (const auto* item = inner.as<Response::DockItem>(); item && request.is<Request::FindDockItem>()) {
            // A dock reply that carries no item is a mismatch too.
            if (!item->value || !dockItem(*item->value, request.payload<Request::FindDockItem>()->name))
                mismatch("dock-item response selector");
        }
        return;
    case Binding::storedDetection:
        // An ok reply holds no snapshot to compare, so both identifiers come from the request: the
        // one on the stored result and the one it is stored under.
        if (const auto* store = request.payload<Request::StoreDetectionResult>(); store && inner.is<Response::Ok>()) {
            if (store->result.snapshotId != store->snapshotId) mismatch("stored detection snapshot");
        }
        return;
    case Binding::detectionSnapshot:
        if (const auto* detection = inner.as<Response::Detection>(); detection && request.is<Request::GetDetectionResult>()) {
            if (detection->value.snapshotId != request.payload<Request::GetDetectionResult>()->snapshotId)
                mismatch("detection response snapshot");
        }
        return;
    case Binding::snapshotMutationLease:
        if (const auto* lease = inner.as<Response::SnapshotMutationLease>();
            lease && request.is<Request::BeginSnapshotMutation>()) {
            if (lease->value.snapshotId != request.payload<Request::BeginSnapshotMutation>()->snapshotId)
                mismatch("snapshot mutation lease snapshot");
        }
        return;
    case Binding::dialogResult:
        if (const auto* dialog = inner.as<Response::DialogResult>()) {
            validateDialogResult(dialog->value, outerResponse, request);
            return;
        }
        errorOnly = true;
        break;
    case Binding::preparedDialogAction:
        if (const auto* prepared = inner.as<Response::PreparedDialogAction>();
            prepared && request.is<Request::PrepareDialogAction>()) {
            validatePreparedDialogAction(prepared->value, *request.payload<Request::PrepareDialogAction>());
            return;
        }
        errorOnly = true;
        break;
    case Binding::targetedDialogElements:
        if (const auto* elements = inner.as<Response::DialogElements>();
            elements && request.is<Request::TargetedDialogListElements>()) {
            const auto& resolved = elements->value.resolvedTarget;
            // Evidence is demanded here whatever the selector names. Since its own target is
            // passed on as the exact target, the call below effectively tests the selector and the
            // proofs.
            if (!resolved) mismatch("targeted dialog list selector evidence");
            validateResolvedDialogTarget(resolved, resolved->target(),
                                         *request.payload<Request::TargetedDialogListElements>());
            return;
        }
        errorOnly = true;
        break;
    case Binding::focusedElement:
    case Binding::applicationIdentifier:
    case Binding::applicationLaunch:
    case Binding::applicationRelaunch:
    case Binding::capture:
    case Binding::desktopObservation:
        errorOnly = true;
        break;
    case Binding::familyOnly:
    case Binding::agentExecutionTrace:
    case Binding::noSuccessResponse:
    case Binding::typeActions:
    case Binding::setValue:
    case Binding::selectText:
    case Binding::performAction:
    case Binding::elementDetection:
    case Binding::postMutationWindow:
        return;
    }
    if (errorOnly && !inner.is<Response::Error>()) mismatch("typed response semantic plan");
}

} // namespace tovik::bridge::TovikBridgeOperationReceiptSemantics
