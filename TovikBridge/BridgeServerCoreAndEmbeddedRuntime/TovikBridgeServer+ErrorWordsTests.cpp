// What a reply says of an error, in every envelope the host makes of one: words a user reads, never
// the name of this library's error type or the number of its case.

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "Platform/Core/Error.hpp"
#include "Platform/Core/Json/DecodingError.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ApplicationMetadataAdmissionError.hpp"
#include "TovikAutomationKit/AutomationVocabulary/InputDeliveryIndeterminateError.hpp"
#include "TovikAutomationKit/AutomationVocabulary/NotFoundError.hpp"
#include "TovikAutomationKit/Clipboard/ClipboardServiceError.hpp"
#include "TovikAutomationKit/DesktopObservationPipeline/CaptureROIError.hpp"
#include "TovikAutomationKit/DialogLocation/DialogError.hpp"
#include "TovikAutomationKit/Dock/DockError.hpp"
#include "TovikAutomationKit/ObservationTargetsOcrAndAnnotation/DesktopObservationError.hpp"
#include "TovikAutomationKit/ScreenCaptureKitCapture/ScreenCaptureWindowPlanCacheUnavailableError.hpp"
#include "TovikAutomationKit/SnapshotStore/BoundedArtifactFileError.hpp"
#include "TovikAutomationKit/SnapshotStore/SnapshotError.hpp"
#include "TovikAutomationKit/WindowIdentitySpacesAndTracking/FocusError.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeErrorWords.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServer.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeAgentExecutionOutputExtractor.hpp"
#include "TovikFoundation/SharedVocabulary/ApplicationLifecycleReadOnlyFailureError.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"
#include "TovikFoundation/SharedVocabulary/InteractionTargetSelectorValidationError.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"
#include "Ulmark/AccessibilityVocabulary/AccessibilityError.hpp"

namespace tovik::bridge {
namespace {

using Outcome = DesktopActionOutcome;

// Wraps the error in an exception_ptr, so that errors of unrelated types fit in one list and reach
// the envelope functions as a catch block would hand them over. E is deduced from the argument,
// which keeps the concrete type instead of slicing it to a base.
template <typename E> std::exception_ptr errorWordsThrown(E error) { return std::make_exception_ptr(std::move(error)); }

// The name of the thrown error's type, where the text could show it: its domain, unless the domain
// is one of the platform's own error domains, which name no type of this library.
std::string errorWordsTypeName(const std::exception_ptr& error) {
    // An exception_ptr does not reveal what it holds, so the error is thrown again and sorted by
    // the catch clauses. The platform's base class has to come before the catch-all, or no name
    // would ever be returned.
    try {
        std::rethrow_exception(error);
    } catch (const platform::Error& thrown) {
        const std::string domain = thrown.domain();
        // The empty name switches off the search for a type name in errorWordsShowAType, which
        // leaves only its fixed markers to look for.
        if (domain == platform::NSPOSIXErrorDomain || domain == platform::NSCocoaErrorDomain) return {};
        return domain;
    } catch (...) {
        // A std::runtime_error, for instance, is no platform::Error and ends here with an empty
        // name.
        return {};
    }
}

// Whether `text` shows a type of this library: its namespaces, the thrown type's own name, or the
// platform's generic sentence "(<domain> error <n>.)".
bool errorWordsShowAType(const std::string& text, const std::string& typeName) {
    // The search is a plain, case-sensitive substring match, and one marker is enough. The last
    // marker takes in "be completed. (" and the typographic apostrophe, so an ordinary sentence
    // such as "The data couldn’t be read because it is missing." does not match.
    for (const char* marker : {"tovik.", "ulmark.", "platform.", "zef.", "Swift.", "TovikAutomationKit.", "::",
                               "couldn\u2019t be completed. ("})
        if (text.find(marker) != std::string::npos) return true;
    // The check for an empty name must come first: find("") succeeds at position 0, so every text
    // of an error without a name would count as showing a type.
    return !typeName.empty() && text.find(typeName) != std::string::npos;
}

// An error together with the label that SCOPED_TRACE prints. Several entries share a type and
// differ in their words alone, so the type would not tell which one failed.
struct ErrorWordsCase {
    std::string name;
    std::exception_ptr error;
};

// One of every case of the general error, so that a new case is met here too.
std::vector<ErrorWordsCase> everyGeneralErrorCase() {
    // The sample words end up in descriptions, so they must not hold a marker of
    // errorWordsShowAType themselves: a sample with "::" in it would fail the test although the
    // envelope did nothing wrong.
    const std::vector<TovikError> errors = {
        TovikError::appNotFound("PID:4194399"),
        TovikError::ambiguousAppIdentifier("No", {"Notes", "Notary"}),
        TovikError::windowNotFound("windowId 999"),
        TovikError::elementNotFound("B7"),
        TovikError::ambiguousElement("Save"),
        TovikError::menuNotFound("Notes"),
        TovikError::menuItemNotFound("Quit"),
        TovikError::sessionNotFound("S1"),
        TovikError::snapshotNotFound("S2"),
        TovikError::snapshotNotAvailable("no snapshot yet"),
        TovikError::snapshotStale("the window moved"),
        TovikError::captureFailed("no display"),
        TovikError::clickFailed("nothing there"),
        TovikError::typeFailed("field gone"),
        TovikError::fileIOError("disk full"),
        TovikError::commandFailed("Window 101 disappeared or changed identity"),
        TovikError::accessibilityIncomplete("cut short"),
        TovikError::timeout("Application PID 4194306 did not answer within 0.25s"),
        TovikError::invalidInput("x must be positive"),
        TovikError::encodingError("bad text"),
        TovikError::aiProviderError("no key"),
        TovikError::serviceUnavailable("no dock"),
        TovikError::networkError("offline"),
        TovikError::apiError(500, "server said no"),
        TovikError::authenticationFailed("bad token"),
        TovikError::rateLimited(2.0, "slow down"),
        TovikError::serverError("crashed"),
        TovikError::notFound("nothing"),
        TovikError::permissionDenied("denied"),
        TovikError::notImplemented("menus"),
        TovikError::operationError("Failed to perform press: gone"),
        TovikError::permissionDeniedScreenRecording(),
        TovikError::permissionDeniedAccessibility(),
        TovikError::permissionDeniedEventSynthesizing(),
        TovikError::displayNotFound(),
        TovikError::captureTimeout(),
        TovikError::invalidCoordinates(),
        TovikError::noAIProviderAvailable(),
    };
    // Collects the variant index of each sample. Two samples of the same alternative count once,
    // so extra samples cannot hide an alternative that has none.
    std::set<std::size_t> seen;
    std::vector<ErrorWordsCase> cases;
    for (const TovikError& error : errors) {
        seen.insert(error.storage().index());
        // The description serves as the label, because each general error would otherwise read the
        // same in a failure.
        cases.push_back({"general error " + error.localizedDescription(), errorWordsThrown(error)});
    }
    // The right side grows by itself when Storage gains an alternative, while the set grows only
    // with a new sample above, so the two sizes part until one is added. EXPECT rather than ASSERT
    // lets the function go on and return its list, since ASSERT cannot be used in a function that
    // returns a value.
    EXPECT_EQ(seen.size(), std::variant_size_v<TovikError::Storage>) << "a case of the general error is missing";
    return cases;
}

// The errors the host's services throw, of every type the envelope maps by its own rule and of
// the types it maps by the rule for any other error, with and without words of their own.
std::vector<ErrorWordsCase> errorsTheHostCarries() {
    // Starting from the general list also runs its completeness check whenever this list is built.
    std::vector<ErrorWordsCase> cases = everyGeneralErrorCase();
    // Captures the list by reference, so each call below appends in place. The exception_ptr is
    // copied, which shares the one error object rather than duplicating it.
    const auto add = [&](std::string name, std::exception_ptr error) { cases.push_back({std::move(name), error}); };
    add("observation target not found",
        errorWordsThrown(automation::DesktopObservationError::targetNotFound("window 999")));
    add("observation target changed", errorWordsThrown(automation::DesktopObservationError::targetChanged("moved")));
    add("observation unsupported", errorWordsThrown(automation::DesktopObservationError::unsupportedTarget("tab")));
    add("observation ambiguous title",
        errorWordsThrown(automation::DesktopObservationError::ambiguousWindowTitle("Doc", "A, B")));
    // Walks the kinds instead of naming them, so a new kind is tested without an edit here. The
    // error is built from the kind's raw value, and the dereference relies on make accepting the
    // raw value of each kind.
    for (const auto kind : platform::allCases<automation::CaptureROIError::Kind>())
        add("region " + std::string(platform::rawValue(kind)),
            errorWordsThrown(*automation::CaptureROIError::make(platform::rawValue(kind))));
    add("dock item", errorWordsThrown(automation::DockError::itemNotFound("Safari")));
    add("dock menu item", errorWordsThrown(automation::DockError::menuItemNotFound("Quit")));
    add("dock launch", errorWordsThrown(automation::DockError::launchFailed("denied")));
    add("dock script", errorWordsThrown(automation::DockError::scriptError("failed")));
    add("dock", errorWordsThrown(automation::DockError::dockNotFound()));
    add("dock list", errorWordsThrown(automation::DockError::dockListNotFound()));
    add("dock position", errorWordsThrown(automation::DockError::positionNotFound()));
    // The lookup errors come with a code, a message and a context of named values. This one has
    // two context entries, the next has one, and the last has neither context nor message.
    add("menu lookup", errorWordsThrown(automation::NotFoundError(StandardErrorCode::menuNotFound, "No such item",
                                                                   {{"item", "Edit"}, {"menuItem", "Copy"}})));
    add("window lookup", errorWordsThrown(automation::NotFoundError(StandardErrorCode::windowNotFound, "No window",
                                                                     {{"criteria", "windowId 4"}})));
    // The hardest lookup case: the message is empty and there is no context to build one from, yet
    // the test still demands a message that is not empty.
    add("lookup without its context", errorWordsThrown(automation::NotFoundError(StandardErrorCode::menuNotFound, "")));
    // The last argument is the cause. It is the text that DetailsSayWhatTheMessageDoesNot expects
    // in the details, while "Click lost" stays the message.
    add("action failure with a cause",
        errorWordsThrown(DesktopActionFailure::indeterminate(
            Outcome::Route::local, std::nullopt, Outcome::IndeterminateEvidence::completionUnknown, std::nullopt,
            "Click lost", "Observe first", "the event tap went away")));
    // Everything after the message is left out, so an envelope has to cope with a failure that
    // offers no further words.
    add("action refusal without a cause",
        errorWordsThrown(DesktopActionFailure::preDispatchRefusal(Outcome::Route::local,
                                                                  Outcome::RefusalReason::invalidRequest, "Not here",
                                                                  std::nullopt, std::nullopt, std::nullopt)));
    add("input delivery",
        errorWordsThrown(automation::InputDeliveryIndeterminateError(
            automation::InputDeliveryIndeterminateError::Operation::type, 3, "focus moved", std::nullopt)));
    // This type wraps a general error. It is tried with two different inner errors, because the
    // words may depend on the one inside and not on the wrapper.
    add("read-only lifecycle failure",
        errorWordsThrown(ApplicationLifecycleReadOnlyFailureError(TovikError::appNotFound("Notes"))));
    add("read-only failure of an unmapped case",
        errorWordsThrown(ApplicationLifecycleReadOnlyFailureError(TovikError::displayNotFound())));
    add("dialog", errorWordsThrown(automation::DialogError::noActiveDialog()));
    add("dialog button", errorWordsThrown(automation::DialogError::buttonNotFound("OK")));
    add("focus", errorWordsThrown(automation::FocusError::focusVerificationFailed(101)));
    add("snapshot store", errorWordsThrown(automation::SnapshotError::corruptedData()));
    add("clipboard", errorWordsThrown(automation::ClipboardServiceError::sizeExceeded(20, 10)));
    add("accessibility", errorWordsThrown(ulmark::AccessibilityError::invalidElement()));
    add("accessibility attribute", errorWordsThrown(ulmark::AccessibilityError::attributeUnsupported("AXValue")));
    add("posix", errorWordsThrown(platform::PosixError(ENOSPC, "write", "/tmp/x")));
    add("file", errorWordsThrown(platform::FileError(platform::FileError::Kind::noSuchFile, "/tmp/x")));
    add("cancellation", errorWordsThrown(platform::CancellationError()));
    // Nothing but a domain and a code is given. The domain is not one of the two that
    // errorWordsTypeName exempts, so the domain itself becomes the name that no text may show.
    add("an error known by its domain alone", errorWordsThrown(platform::ErrorObject("SCStreamErrorDomain", -3801)));
    // The empty path means that the key is missing at the top level, where there is no enclosing
    // member to name. The other test covers a missing key inside "request".
    add("decoding: missing key",
        errorWordsThrown(platform::json::DecodingError::keyNotFound(platform::json::CodingKey::key("op"), {})));
    // The path mixes a key and an array index, and the details are expected to write it as
    // "frame[2]".
    add("decoding: wrong kind",
        errorWordsThrown(platform::json::DecodingError::typeMismatch(
            "Int", {platform::json::CodingKey::key("frame"), platform::json::CodingKey::index(2)},
            "Expected a number but found a string instead.")));
    // Errors with no words of their own: the platform would name them by their type alone.
    add("bounded file", errorWordsThrown(automation::BoundedArtifactFileError::tooLarge()));
    add("metadata admission", errorWordsThrown(automation::ApplicationMetadataAdmissionError::overloaded()));
    add("window plan cache", errorWordsThrown(automation::ScreenCaptureWindowPlanCacheUnavailableError()));
    add("target selector", errorWordsThrown(InteractionTargetSelectorValidationError::multipleWindowSelectors()));
    // Made directly from a standard exception, outside the platform's error hierarchy. Its text
    // "boom" is no type name, so showing it would pass; showing a qualified C++ name would not,
    // because of the "::" marker.
    add("foreign exception", std::make_exception_ptr(std::runtime_error("boom")));
    return cases;
}

// Every road on which an error becomes an envelope: a served request's error, the terminal
// response's, and the words a request the host could not read is told with.
TEST(TovikBridgeServerErrorWordsTests, NoEnvelopeShowsTheLibrarysTypeNames) {
    // The expectations do not stop the loop, so one run reports each error that shows a type name,
    // with its label from the trace.
    for (const ErrorWordsCase& c : errorsTheHostCarries()) {
        SCOPED_TRACE(c.name);
        // Worked out once per error, as the same name has to be absent from the texts of each
        // road.
        const std::string typeName = errorWordsTypeName(c.error);
        // Checks one envelope: the message must be there and hold words, while details and cause
        // may be absent. The road is added to the failure text because the trace names only the
        // error.
        const auto expectWords = [&](const std::string& road, const TovikBridgeErrorEnvelope& envelope) {
            EXPECT_FALSE(envelope.message().empty()) << road;
            EXPECT_FALSE(errorWordsShowAType(envelope.message(), typeName)) << road << ": " << envelope.message();
            // Absent details are fine, but details that are present and empty are a failure: an
            // envelope should leave the field out when it has nothing to add.
            if (envelope.details()) {
                EXPECT_FALSE(envelope.details()->empty()) << road;
                EXPECT_FALSE(errorWordsShowAType(*envelope.details(), typeName)) << road << ": " << *envelope.details();
            }
            // The cause is a third text a user may see, so it is searched as well. Unlike the
            // details, it is not checked for being empty.
            if (const auto cause = envelope.actionFailureCauseDescription()) {
                EXPECT_FALSE(errorWordsShowAType(*cause, typeName)) << road << ": " << *cause;
            }
        };
        // The served road is given the operation along with the error, while the terminal road
        // gets the error alone, so both are called for each error.
        expectWords("served", TovikBridgeServer::bridgeErrorEnvelope(c.error, TovikBridgeOperation::listWindows));
        expectWords("terminal", TovikBridgeServer::terminalErrorEnvelope(c.error));
        // These two functions supply words without an envelope around them, so expectWords cannot
        // take their result and the search is repeated here. Only type names are looked for on
        // this road; an empty text is not a failure.
        const std::string message = errorEnvelopeMessage(c.error);
        EXPECT_FALSE(errorWordsShowAType(message, typeName)) << message;
        if (const auto details = errorEnvelopeDetails(c.error)) {
            EXPECT_FALSE(errorWordsShowAType(*details, typeName)) << *details;
        }
    }
}

// The errors that reach `details`, each with the words it carries there: its reason where it
// gives one, where a request could not be read; none at all where it says nothing beyond its
// description, which is the message.
TEST(TovikBridgeServerErrorWordsTests, DetailsSayWhatTheMessageDoesNot) {
    // One error with the exact texts its envelope must have. In details, nullopt demands that the
    // field is absent, not merely empty.
    struct Row {
        std::string name;
        std::exception_ptr error;
        std::string message;
        std::optional<std::string> details;
    };
    // Most messages are spelled out, which pins their wording. The dock and region rows ask the
    // error for its own description instead, so they prove that it is passed on unchanged and do
    // not break when that description is reworded.
    const std::vector<Row> rows = {
        {"an application that is not running", errorWordsThrown(TovikError::appNotFound("PID:4194399")),
         "Application 'PID:4194399' not found", std::nullopt},
        {"a window that is not there",
         errorWordsThrown(automation::DesktopObservationError::targetNotFound("window 999")),
         "Desktop observation target was not found: window 999", std::nullopt},
        {"a menu item that is not there",
         errorWordsThrown(automation::NotFoundError(StandardErrorCode::menuNotFound, "No such item",
                                                    {{"menuItem", "Copy"}})),
         "No such item", std::nullopt},
        {"a dock item", errorWordsThrown(automation::DockError::itemNotFound("Safari")),
         automation::DockError::itemNotFound("Safari").localizedDescription(), std::nullopt},
        {"a region out of bounds", errorWordsThrown(automation::CaptureROIError::outOfBounds()),
         automation::CaptureROIError::outOfBounds().localizedDescription(), std::nullopt},
        {"an action failure tells its cause",
         errorWordsThrown(DesktopActionFailure::indeterminate(
             Outcome::Route::local, std::nullopt, Outcome::IndeterminateEvidence::completionUnknown, std::nullopt,
             "Click lost", "Observe first", "the event tap went away")),
         "Click lost", "the event tap went away"},
        {"an error with no words of its own",
         errorWordsThrown(TovikBridgeAgentExecutionJSONError(TovikBridgeAgentExecutionJSONError::Case::invalidValue)),
         "Bridge operation failed", std::nullopt},
        {"a missing member of a request",
         errorWordsThrown(platform::json::DecodingError::keyNotFound(
             platform::json::CodingKey::key("op"), {platform::json::CodingKey::key("request")})),
         "The data couldn\u2019t be read because it is missing.", "\"op\" is missing from \"request\" of the request."},
        {"a value of the wrong kind",
         errorWordsThrown(platform::json::DecodingError::typeMismatch(
             "Int", {platform::json::CodingKey::key("frame"), platform::json::CodingKey::index(2)},
             "Expected a number but found a string instead.")),
         "The data couldn\u2019t be read because it isn\u2019t in the correct format.",
         "The value at \"frame[2]\" of the request could not be read: Expected a number but found a string instead."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The operation is the same for each row, so a difference between two envelopes comes from
        // the error.
        const auto envelope = TovikBridgeServer::bridgeErrorEnvelope(row.error, TovikBridgeOperation::listWindows);
        EXPECT_EQ(envelope.message(), row.message);
        // Compares optionals, not just their texts: nullopt equals only nullopt, so an envelope
        // with details of "" fails a row that expects none.
        EXPECT_EQ(envelope.details(), row.details);
    }
}

} // namespace
} // namespace tovik::bridge
