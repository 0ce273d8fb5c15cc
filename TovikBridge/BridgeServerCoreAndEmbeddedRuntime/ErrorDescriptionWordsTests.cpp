// The words every error gives of itself, as a reply or a log shows them: for the errors that had no
// description of their own (and so were named by their type and case number), words a user reads;
// and the sentence for an error that still has none, which names no type either.

#include <gtest/gtest.h>

#include <cerrno>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "Platform/Core/Error.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ApplicationIdentifierMatcher.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ApplicationMetadataAdmissionError.hpp"
#include "TovikAutomationKit/AutomationVocabulary/NotFoundError.hpp"
#include "TovikAutomationKit/PermissionLoggingAndGeometryServices/PinnedWindowGeometryFailure.hpp"
#include "TovikAutomationKit/ScreenCaptureKitCapture/ScreenCaptureWindowPlanCacheUnavailableError.hpp"
#include "TovikAutomationKit/SnapshotStore/BoundedArtifactFileError.hpp"
#include "TovikAutomationKit/WindowIdentitySpacesAndTracking/WindowSelectorResolutionProof.hpp"
#include "TovikBridge/BridgeClientConnection/TovikBridgePostDispatchFailure.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServer.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeAgentExecutionOutputExtractor.hpp"
#include "TovikFoundation/SharedVocabulary/InteractionTargetSelectorValidationError.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"
#include "Ulmark/AccessibilityCommandLayer/AXCommandTargetError.hpp"
#include "Ulmark/AccessibilityObserversAndNotifications/AXObserverManager.hpp"
#include "Ulmark/AccessibilityObserversAndNotifications/AXObserverSubscriptionError.hpp"
#include "Ulmark/AccessibilityVocabulary/AccessibilityError.hpp"

namespace tovik::bridge {
namespace {

using WindowProof = automation::WindowSelectorResolutionProof::ResolutionError;
using ApplicationMatch = automation::ApplicationIdentifierMatcher::ResolutionError;

// Takes the error by value under its concrete type E, so the pointer holds the whole derived
// object and not a slice of a base class. Nothing is thrown here. Erasing the type this way lets
// rows with unrelated error classes share one vector, and it is also the form in which the host's
// envelope builder receives an error.
template <typename E> std::exception_ptr descriptionWordsThrown(E error) {
    return std::make_exception_ptr(std::move(error));
}

// What no text a user reads may hold: this library's namespaces and type names, the form a
// printed record takes, and the generic sentence's "(<domain> error <n>.)".
void expectNoTypeName(const std::string& text, const platform::Error& error) {
    // These are plain case-sensitive substring searches, so "error 1" also catches "error 12", and
    // "Error(" catches a printed record without objecting to the word "error" in a sentence. The
    // last marker ends in an opening parenthesis on purpose: "The operation couldn’t be
    // completed." passes, while the same sentence followed by "(<domain> error 0.)" fails. It is
    // spelled with the typographic apostrophe, since a straight one would match nothing. EXPECT
    // rather than ASSERT lets one run report each marker found.
    for (const std::string marker : {"tovik.", "ulmark.", "platform.", "Swift.", "TovikAutomationKit.", "::", "Error(",
                                     "Failure(", "error 0", "error 1", "couldn\u2019t be completed. ("})
        EXPECT_EQ(text.find(marker), std::string::npos) << "\"" << marker << "\" in: " << text;
    // The domain differs from error to error, so it can't stand in the fixed list.
    // "SCStreamErrorDomain", for one, contains none of the markers above and is caught by this
    // check alone. The error must have a non-empty domain: an empty string is found at position 0
    // of every text, and the check would then fail.
    EXPECT_EQ(text.find(error.domain()), std::string::npos) << "the domain " << error.domain() << " in: " << text;
}

// One error with the exact sentence expected of it. Rows are copied out of a braced list into the
// vector, so each member has to be copyable; copying the pointer shares the exception object and
// doesn't clone the error.
struct DescriptionWordsRow {
    // Used for the failure trace alone; no check reads it, so it can be reworded freely but should
    // tell the rows apart.
    std::string name;
    // Must hold an error that `platform::visitError` can hand over as a `platform::Error`, since
    // the checks read its domain and its three texts through that type.
    std::exception_ptr error;
    // Compared in full with `localizedDescription()`, punctuation included. The other texts of the
    // error are searched for type names but not compared with this.
    std::string words;
};

// Every case of every error that had no words of its own and can reach a reply.
std::vector<DescriptionWordsRow> errorsThatHadNoWords() {
    // Several rows pin down how a sentence is built, not just its wording. The two lookups differ
    // in their message: "No menu" is given back as it stands, while an empty message yields the
    // sentence `TovikError::menuNotFound` makes from the application "Notes" in the details.
    // Counts are repeated beside their limit, as 600 against 512. "Too many subscriptions" gains a
    // prefix and a full stop, whereas "Application 'Nope' not found." keeps its single one. The
    // last three rows expect the same bare sentence, with neither domain nor number behind it.
    return {
        {"lookup of a menu", descriptionWordsThrown(automation::NotFoundError(StandardErrorCode::menuNotFound, "No menu",
                                                                               {{"application", "Notes"}})),
         "No menu"},
        {"lookup without its words",
         descriptionWordsThrown(automation::NotFoundError(StandardErrorCode::menuNotFound, "", {{"application", "Notes"}})),
         TovikError::menuNotFound("Notes").localizedDescription()},
        {"bounded file: no limit", descriptionWordsThrown(automation::BoundedArtifactFileError::invalidLimit()),
         "The file could not be read: no size limit was given for it."},
        {"bounded file: unreadable", descriptionWordsThrown(automation::BoundedArtifactFileError::unreadable()),
         "The file could not be read; check that it exists and can be opened."},
        {"bounded file: too large", descriptionWordsThrown(automation::BoundedArtifactFileError::tooLarge()),
         "The file is larger than may be read for this request."},
        {"bounded file: changed", descriptionWordsThrown(automation::BoundedArtifactFileError::changedDuringRead()),
         "The file changed while it was read; try again once it is no longer being written."},
        {"metadata admission", descriptionWordsThrown(automation::ApplicationMetadataAdmissionError::overloaded()),
         "Too many reads of application details are waiting for applications that have not answered; try again "
         "once they answer."},
        {"window plan", descriptionWordsThrown(automation::ScreenCaptureWindowPlanCacheUnavailableError()),
         "The window and the displays to capture could not be read exactly just now; try the capture again."},
        {"inputs: application and PID",
         descriptionWordsThrown(InteractionTargetSelectorValidationError::applicationAndProcessIdentifier()),
         "Name the application either by its name or by its PID, not both."},
        {"inputs: two window selectors",
         descriptionWordsThrown(InteractionTargetSelectorValidationError::multipleWindowSelectors()),
         "Name the window by only one of its ID, its title or its index."},
        {"inputs: window without application",
         descriptionWordsThrown(InteractionTargetSelectorValidationError::windowSelectorRequiresApplication()),
         "A window named by its title or index needs its application, by name or PID."},
        {"applications: too many", descriptionWordsThrown(ApplicationMatch::candidateSetTooLarge(600)),
         "Too many applications are running (600, at most 512) to tell which one the request names; quit some and "
         "try again."},
        {"applications: field too long", descriptionWordsThrown(ApplicationMatch::candidateFieldTooLarge()),
         "A running application's name, bundle identifier or path is too long to compare with the request; name it "
         "by its PID instead."},
        {"windows: too many", descriptionWordsThrown(WindowProof::candidateSetTooLarge(700)),
         "The application has too many windows (700, at most 512) to tell which one the request names; close some "
         "and try again."},
        {"windows: title too long", descriptionWordsThrown(WindowProof::candidateFieldTooLarge()),
         "A window's title is too long to compare with the request; name the window by its ID instead."},
        {"windows: chosen one has no identity", descriptionWordsThrown(WindowProof::selectedWindowMissingIdentity()),
         "The window chosen has no identity that can be checked; list the windows again (`windows`) and name one by "
         "its ID."},
        {"windows: chosen one not listed", descriptionWordsThrown(WindowProof::selectedWindowNotInCandidateSet()),
         "The window chosen is no longer among the application's windows; list the windows again (`windows`) and "
         "retry with the target it gives."},
        {"windows: chosen one not named", descriptionWordsThrown(WindowProof::selectedWindowDoesNotMatchSelector()),
         "The window chosen does not match the window the request names; list the windows again (`windows`) and "
         "retry with the target it gives."},
        {"answer lost after sending",
         descriptionWordsThrown(TovikBridgePostDispatchFailure(
             std::make_exception_ptr(platform::PosixError(ECONNRESET, "read")))),
         "The request was sent to the host, but its answer could not be read (read: ECONNRESET (Connection reset by "
         "peer)); it may have been carried out, so observe before sending it again."},
        {"command: two selectors", descriptionWordsThrown(ulmark::AXCommandTargetError::conflictingSelectors("Notes", 812)),
         "Specify either application 'Notes' or PID 812, not both."},
        {"command: bad PID", descriptionWordsThrown(ulmark::AXCommandTargetError::invalidProcessIdentifier(0)),
         "PID must be between 1 and 2147483647; received 0."},
        {"command: no application",
         descriptionWordsThrown(ulmark::AXCommandTargetError::applicationNotFound("Application 'Nope' not found.")),
         "Application 'Nope' not found."},
        {"command: no element", descriptionWordsThrown(ulmark::AXCommandTargetError::elementNotFound("No element.")),
         "No element."},
        {"command: empty application", descriptionWordsThrown(ulmark::AXCommandTargetError::emptyApplicationIdentifier()),
         "Application identifier must not be empty."},
        {"subscription: no observer", descriptionWordsThrown(ulmark::AXObserverSubscriptionError::observerCreationFailed(812)),
         "AXObserver setup failed: Could not create AXObserver for PID 812."},
        {"subscription: refused by the centre",
         descriptionWordsThrown(ulmark::AXObserverSubscriptionError::validation("Too many subscriptions")),
         "AXObserver setup failed: Too many subscriptions."},
        {"observer: add failed",
         descriptionWordsThrown(ulmark::AXObserverManager::ObserverError::addNotificationFailed(ulmark::AXError::cannotComplete)),
         "The application's notifications could not be watched: Cannot complete operation."},
        {"observer: none made", descriptionWordsThrown(ulmark::AXObserverManager::ObserverError::couldNotCreateObserver()),
         "The application could not be watched: no observer could be made for it."},
        {"accessibility", descriptionWordsThrown(ulmark::AccessibilityError::attributeNotReadable("AXTitle")),
         "Attribute 'AXTitle' is not readable."},
        {"cancellation", descriptionWordsThrown(platform::CancellationError()), "The operation couldn\u2019t be completed."},
        {"an error with no words at all",
         descriptionWordsThrown(TovikBridgeAgentExecutionJSONError(TovikBridgeAgentExecutionJSONError::Case::invalidValue)),
         "The operation couldn\u2019t be completed."},
        {"an error known by its domain alone", descriptionWordsThrown(platform::ErrorObject("SCStreamErrorDomain", 0)),
         "The operation couldn\u2019t be completed."},
    };
}

// Each row goes through two stages: the error's own texts are checked first, then the envelope the
// server builds from the same exception pointer. An error can read well by itself and still show
// its type once it is put in a reply, so both are needed.
TEST(ErrorDescriptionWordsTests, EveryErrorSaysWhatHappenedInWordsAndNoneNamesItsType) {
    // The loop keeps the returned vector alive until it ends, so binding each row by reference is
    // valid.
    for (const DescriptionWordsRow& row : errorsThatHadNoWords()) {
        // Adds the row's name to each failure reported in this pass, including those raised inside
        // `expectNoTypeName`, whose own message shows the marker and the text but not the row.
        SCOPED_TRACE(row.name);
        // Turns the type-erased pointer back into a `platform::Error` reference. The checks stay
        // inside the callback because the reference is handed to it, and virtual calls there reach
        // the concrete error's own wording.
        platform::visitError(row.error, [&](const platform::Error& error) {
            EXPECT_EQ(error.localizedDescription(), row.words);
            // Not made redundant by the comparison above: the second row's expected words come
            // from the library itself, so a type name in them would satisfy the equality and be
            // noticed here.
            expectNoTypeName(error.localizedDescription(), error);
            // `description()` may be worded differently from the localized text, so it is held to
            // the ban on type names and not to the row's sentence.
            expectNoTypeName(error.description(), error);
            // This is the text a handler that knows no more than `std::exception` would print, so
            // it has to meet the same rule.
            expectNoTypeName(error.what(), error);
        });
        // What the host puts in a reply of it.
        const TovikBridgeErrorEnvelope envelope =
            TovikBridgeServer::bridgeErrorEnvelope(row.error, TovikBridgeOperation::listWindows);
        // The error is visited again because the marker check needs its domain, this time to look
        // for it in the envelope's texts.
        platform::visitError(row.error, [&](const platform::Error& error) {
            // The message is searched and not compared with the row's words, which leaves the
            // server room to phrase a reply for the operation. Details are optional and are read
            // when present.
            expectNoTypeName(envelope.message(), error);
            if (envelope.details()) expectNoTypeName(*envelope.details(), error);
        });
    }
}

// A geometry change's failure is told by its cause, however it is printed.
TEST(ErrorDescriptionWordsTests, AGeometryFailureIsPrintedAsItsCause) {
    // The failure carries a disposition and the real cause as an exception pointer. A `TovikError`
    // serves as the cause because its texts can be produced again below for comparison.
    const automation::PinnedWindowGeometryFailure failure(
        DesktopActionMutationDisposition::none(),
        std::make_exception_ptr(TovikError::commandFailed("Window 202 moved or was resized since it was listed")));
    // Built from a second, equal error rather than read back out of the failure, so the
    // expectation doesn't depend on how the failure stores its cause.
    const std::string cause = TovikError::commandFailed("Window 202 moved or was resized since it was listed").description();
    // Equality, not containment: a prefix naming the geometry failure or its disposition would
    // break this.
    EXPECT_EQ(failure.description(), cause);
    // Description and localized description are separate texts, so each is compared with its own
    // counterpart in the cause.
    EXPECT_EQ(failure.localizedDescription(),
              TovikError::commandFailed("Window 202 moved or was resized since it was listed").localizedDescription());
    // Passing the failure itself makes the check look for the outer error's domain; the cause's
    // domain isn't searched for here.
    expectNoTypeName(failure.description(), failure);
    // `what()` gives a C string, so the characters are compared; a plain equality check on the two
    // pointers would compare addresses.
    EXPECT_STREQ(failure.what(), cause.c_str());
}

} // namespace
} // namespace tovik::bridge
