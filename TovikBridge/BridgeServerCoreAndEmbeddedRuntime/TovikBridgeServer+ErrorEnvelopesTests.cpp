/*
 * Checks how thrown errors become bridge envelopes, and which snapshot id an observation keeps.
 * The helpers wrap an error in an exception pointer, hand it to the server's static mapping and
 * compare the result field by field. Plain errors are checked through one table, while action
 * failures, refused permissions, capture diagnostics and ready envelopes have tests of their own
 * because they carry more than a plain envelope. The tests share no state and can run in any
 * order.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Core/Error.hpp"
#include "Platform/Core/Json/Coding.hpp"
#include "TovikBridge/BridgeRequestAndResponseEnvelope/TovikBridgeEnvelopeSamples.hpp"
#include "TovikAutomationKit/DesktopObservationPipeline/CaptureROIError.hpp"
#include "TovikAutomationKit/ObservationTargetsOcrAndAnnotation/DesktopObservationError.hpp"
#include "TovikAutomationKit/Dock/DockError.hpp"
#include "TovikAutomationKit/AutomationVocabulary/InputDeliveryIndeterminateError.hpp"
#include "TovikAutomationKit/AutomationVocabulary/NotFoundError.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServer.hpp"
#include "TovikFoundation/SharedVocabulary/ApplicationLifecycleReadOnlyFailureError.hpp"
#include "TovikFoundation/SharedVocabulary/ApplicationLifecycleRefusalError.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"
#include "TovikFoundation/SharedVocabulary/ScreenCaptureKitOwnershipDiagnostic.hpp"

namespace tovik::bridge {
namespace {

using Code = TovikBridgeErrorCode;
using Kind = TovikBridgeErrorKind;
using Permission = TovikBridgePermissionKind;
using Outcome = DesktopActionOutcome;
using automation::CaptureROIError;
using automation::DesktopObservationError;
using automation::DockError;
using automation::NotFoundError;

// Makes the exception pointer without a throw. The stored type is the static type E, so pass the
// concrete error: a reference to a base class would be sliced to that base, and the mapping would
// no longer recognize it.
template <typename E> std::exception_ptr thrown(E error) { return std::make_exception_ptr(std::move(error)); }

// The operation matters only to errors whose text names it, so most callers take the default; the
// "not implemented" row relies on it being listMenus.
TovikBridgeErrorEnvelope envelopeFor(const std::exception_ptr& error, TovikBridgeOperation operation = TovikBridgeOperation::listMenus) {
    return TovikBridgeServer::bridgeErrorEnvelope(error, operation);
}

// An error that says nothing about itself.
class SilentError final : public platform::Error {
public:
    // The description is present but empty, which is not the same as having none. It shows that
    // empty words are replaced as well: the reply reads "Bridge operation failed".
    std::optional<std::string> errorDescription() const override { return std::string(); }
};

// The fields in which plain envelopes differ from one another. What they have in common is checked
// in expectPlain and needs no column here.
struct Expected {
    Code code;
    // Empty means that the envelope must have no kind, not that the kind goes unchecked; the same
    // holds for permission and context.
    std::optional<Kind> kind;
    std::optional<Permission> permission;
    std::string message;
    std::optional<std::string> context;
};

// Compares an envelope with its row and also checks the marks of a plain error. The name is
// printed with each mismatch, since the rows share these lines and a line number alone would not
// tell them apart.
void expectPlain(const TovikBridgeErrorEnvelope& envelope, const Expected& expected, const std::string& name) {
    EXPECT_EQ(envelope.errorCode(), expected.code) << name;
    EXPECT_EQ(envelope.kind(), expected.kind) << name;
    EXPECT_EQ(envelope.permission(), expected.permission) << name;
    EXPECT_EQ(envelope.message(), expected.message) << name;
    EXPECT_EQ(envelope.context(), expected.context) << name;
    // A plain error must not suggest that an action may have run. These two checks would fail if a
    // row were answered with a dispatched action failure instead.
    EXPECT_FALSE(envelope.operationMayHaveCompleted()) << name;
    EXPECT_FALSE(envelope.actionOutcome().has_value()) << name;
    EXPECT_FALSE(envelope.isLocalHostAuthenticationFailure()) << name;
}

// One row for each decision worth holding on to: the kind, the choice between payload and
// description, the context, and the cases that end in the fallback.
TEST(TovikBridgeServerErrorEnvelopesTests, PlainErrorsMapByTypeAndCase) {
    // Used both on its own and wrapped in a read-only lifecycle failure, so the two rows show what
    // the wrapper keeps (code, kind, message) and what it replaces (the context).
    const auto appNotFound = TovikError::appNotFound("Notes");
    struct Case {
        std::string name;
        std::exception_ptr error;
        Expected expected;
    };
    // Where the reply should carry the error's description, the row asks the error for it, so a
    // change of wording does not break the test. Literal text stands where the mapping picks or
    // builds the words itself, such as "x must be positive" for invalidInput.
    const std::vector<Case> cases = {
        {"app not found", thrown(appNotFound),
         {Code::notFound, Kind::appNotFound, std::nullopt, appNotFound.localizedDescription(), "Notes"}},
        {"window without criteria", thrown(TovikError::windowNotFound(std::nullopt)),
         {Code::notFound, Kind::windowNotFound, std::nullopt, TovikError::windowNotFound(std::nullopt).localizedDescription(),
          std::nullopt}},
        {"snapshot not available", thrown(TovikError::snapshotNotAvailable("gone")),
         {Code::notFound, Kind::snapshotNotFound, std::nullopt,
          TovikError::snapshotNotAvailable("gone").localizedDescription(), "gone"}},
        {"snapshot stale", thrown(TovikError::snapshotStale("S1")),
         {Code::invalidRequest, Kind::snapshotStale, std::nullopt, TovikError::snapshotStale("S1").localizedDescription(),
          "S1"}},
        {"capture failed", thrown(TovikError::captureFailed("no display")),
         {Code::internalError, std::nullopt, std::nullopt, TovikError::captureFailed("no display").localizedDescription(),
          "standard_error:CAPTURE_FAILED"}},
        {"accessibility incomplete", thrown(TovikError::accessibilityIncomplete("partial")),
         {Code::internalError, std::nullopt, std::nullopt,
          TovikError::accessibilityIncomplete("partial").localizedDescription(), "standard_error:ACCESSIBILITY_INCOMPLETE"}},
        {"capture timeout", thrown(TovikError::captureTimeout()),
         {Code::timeout, std::nullopt, std::nullopt, TovikError::captureTimeout().localizedDescription(), std::nullopt}},
        {"invalid input keeps its payload", thrown(TovikError::invalidInput("x must be positive")),
         {Code::invalidRequest, std::nullopt, std::nullopt, "x must be positive", std::nullopt}},
        {"service unavailable keeps its payload", thrown(TovikError::serviceUnavailable("no dock")),
         {Code::operationNotSupported, std::nullopt, std::nullopt, "no dock", std::nullopt}},
        {"not implemented names the operation", thrown(TovikError::notImplemented("menus")),
         {Code::operationNotSupported, std::nullopt, std::nullopt, "Operation listMenus is not supported: menus",
          std::nullopt}},
        {"screen recording", thrown(TovikError::permissionDeniedScreenRecording()),
         {Code::permissionDenied, std::nullopt, Permission::screenRecording,
          TovikError::permissionDeniedScreenRecording().localizedDescription(), std::nullopt}},
        {"event posting", thrown(TovikError::permissionDeniedEventSynthesizing()),
         {Code::permissionDenied, std::nullopt, Permission::postEvent,
          TovikError::permissionDeniedEventSynthesizing().localizedDescription(), std::nullopt}},
        {"unmapped case ends as internal", thrown(TovikError::displayNotFound()),
         {Code::internalError, std::nullopt, std::nullopt, TovikError::displayNotFound().localizedDescription(),
          std::nullopt}},
        {"read-only lifecycle failure", thrown(ApplicationLifecycleReadOnlyFailureError(appNotFound)),
         {Code::notFound, Kind::appNotFound, std::nullopt, appNotFound.localizedDescription(),
          "application_lifecycle_read_only:no_dispatch"}},
        {"read-only failure of an unmapped case",
         thrown(ApplicationLifecycleReadOnlyFailureError(TovikError::displayNotFound())),
         {Code::internalError, std::nullopt, std::nullopt, TovikError::displayNotFound().localizedDescription(),
          "application_lifecycle_read_only:no_dispatch"}},
        {"menu item by its most specific key",
         thrown(NotFoundError(StandardErrorCode::menuNotFound, "No such item", {{"item", "Edit"}, {"menuItem", "Copy"}})),
         {Code::notFound, Kind::menuItemNotFound, std::nullopt, "No such item", "Copy"}},
        {"menu item with only the available items",
         thrown(NotFoundError(StandardErrorCode::menuNotFound, "No such item", {{"availableItems", "Copy, Paste"}})),
         {Code::notFound, Kind::menuItemNotFound, std::nullopt, "No such item", std::nullopt}},
        {"observation target changed", thrown(DesktopObservationError::targetChanged("moved")),
         {Code::notFound, Kind::windowNotFound, std::nullopt,
          DesktopObservationError::targetChanged("moved").localizedDescription(), std::nullopt}},
        {"observation unsupported target", thrown(DesktopObservationError::unsupportedTarget("tab")),
         {Code::operationNotSupported, std::nullopt, std::nullopt,
          DesktopObservationError::unsupportedTarget("tab").localizedDescription(), std::nullopt}},
        {"ambiguous window title", thrown(DesktopObservationError::ambiguousWindowTitle("Doc", "A, B")),
         {Code::invalidRequest, std::nullopt, std::nullopt,
          DesktopObservationError::ambiguousWindowTitle("Doc", "A, B").localizedDescription(), std::nullopt}},
        {"region out of bounds", thrown(CaptureROIError::outOfBounds()),
         {Code::invalidRequest, std::nullopt, std::nullopt, CaptureROIError::outOfBounds().localizedDescription(),
          "capture_roi:out_of_bounds"}},
        {"region not applied by the host", thrown(CaptureROIError::hostDidNotApplyROI()),
         {Code::internalError, std::nullopt, std::nullopt, CaptureROIError::hostDidNotApplyROI().localizedDescription(),
          "capture_roi:host_did_not_apply_roi"}},
        {"dock item", thrown(DockError::itemNotFound("Safari")),
         {Code::notFound, Kind::dockItemNotFound, std::nullopt, DockError::itemNotFound("Safari").localizedDescription(),
          "Safari"}},
        {"dock list", thrown(DockError::dockListNotFound()),
         {Code::notFound, Kind::dockListNotFound, std::nullopt, DockError::dockListNotFound().localizedDescription(),
          std::nullopt}},
        {"dock launch failure ends as internal", thrown(DockError::launchFailed("denied")),
         {Code::internalError, std::nullopt, std::nullopt, DockError::launchFailed("denied").localizedDescription(),
          std::nullopt}},
        {"silent error", thrown(SilentError()),
         {Code::internalError, std::nullopt, std::nullopt, "Bridge operation failed", std::nullopt}},
        {"foreign exception", std::make_exception_ptr(std::runtime_error("boom")),
         {Code::internalError, std::nullopt, std::nullopt,
          platform::localizedDescriptionOf(std::make_exception_ptr(std::runtime_error("boom"))), std::nullopt}},
    };
    // The checks in this loop are EXPECTs, so one wrong row does not hide the results of the rows
    // after it.
    for (const auto& c : cases) {
        const auto envelope = envelopeFor(c.error);
        expectPlain(envelope, c.expected, c.name);
        // None of them says more than its description: no details repeat it, nor name its type.
        EXPECT_EQ(envelope.details(), std::nullopt) << c.name;
    }
    // The words tell the cases apart.
    EXPECT_NE(envelopeFor(thrown(DesktopObservationError::targetChanged("x"))).message(),
              envelopeFor(thrown(DesktopObservationError::targetNotFound("x"))).message());
    // A read-only failure takes its details from the mapping of the underlying error.
    // displayNotFound has no mapping, so the details must be empty and not name the wrapper.
    EXPECT_EQ(envelopeFor(thrown(ApplicationLifecycleReadOnlyFailureError(TovikError::displayNotFound()))).details(),
              std::nullopt);
}

// Covers the errors that carry an action outcome. The point that matters to a client is whether a
// retry could repeat something, so each part checks operationMayHaveCompleted() beside the words.
TEST(TovikBridgeServerErrorEnvelopesTests, ActionFailuresTravelWholeAndSayWhetherAnythingRan) {
    // Starts on the local route, so that the route check below can tell a rewritten route from one
    // that was merely copied.
    const auto dispatched = DesktopActionFailure::indeterminate(
        Outcome::Route::local, Outcome::Delivery{Outcome::Delivery::Mechanism::globalEvents, Outcome::Delivery::Mode::foreground},
        Outcome::IndeterminateEvidence::completionUnknown, Outcome::DispatchUnitCount::one(), "Click lost", "Observe first",
        "event tap gone");
    auto envelope = envelopeFor(thrown(dispatched));
    EXPECT_EQ(envelope.errorCode(), Code::internalError);
    EXPECT_EQ(envelope.message(), "Click lost");
    // One unit was dispatched and its completion is unknown, so the envelope has to admit that the
    // click may have happened, even though the code is just internalError.
    EXPECT_TRUE(envelope.operationMayHaveCompleted());
    // An ASSERT, because the next line dereferences the optional; going on without a value would
    // be undefined behaviour.
    ASSERT_TRUE(envelope.actionOutcome().has_value());
    EXPECT_EQ(envelope.actionOutcome()->route(), Outcome::Route::bridge) << "re-routed to the bridge";
    EXPECT_EQ(envelope.actionFailureHint(), "Observe first");
    EXPECT_EQ(envelope.actionFailureCauseDescription(), "event tap gone");
    // This failure has no standard code, so there is no context. The refusal below has one and
    // shows the other side.
    EXPECT_EQ(envelope.context(), std::nullopt);

    // A refusal before dispatch with a standard code. The code has to reach the client through the
    // context, while the reason keeps the envelope from claiming that anything ran.
    const auto refused = DesktopActionFailure::preDispatchRefusal(
        Outcome::Route::local, Outcome::RefusalReason::operationUnsupported, "Not here", std::nullopt, std::nullopt,
        StandardErrorCode::captureFailed);
    envelope = envelopeFor(thrown(refused));
    EXPECT_FALSE(envelope.operationMayHaveCompleted());
    EXPECT_EQ(envelope.context(), "standard_error:CAPTURE_FAILED");

    // A count of 0 must come back as no count and 3 as 3. Even with 0 units the envelope says that
    // the operation may have completed, because the error itself is indeterminate.
    for (const auto& [count, expected] :
         std::vector<std::pair<std::optional<std::int64_t>, std::optional<std::int64_t>>>{{0, std::nullopt}, {3, 3}}) {
        // "focus moved" is the cause and not the message: it must come back as the cause
        // description, while the message is the error's own description.
        const automation::InputDeliveryIndeterminateError input(
            automation::InputDeliveryIndeterminateError::Operation::type, count, "focus moved", std::nullopt);
        envelope = envelopeFor(thrown(input));
        EXPECT_TRUE(envelope.operationMayHaveCompleted());
        EXPECT_EQ(envelope.message(), input.localizedDescription());
        EXPECT_EQ(envelope.actionFailureHint(), "Observe the target before retrying this operation.");
        EXPECT_EQ(envelope.actionFailureCauseDescription(), "focus moved");
        EXPECT_EQ(envelope.context(), std::nullopt);
        ASSERT_TRUE(envelope.actionOutcome().has_value());
        // The count is held in a type of its own, so it is unwrapped to a plain optional number
        // before it is compared with the row.
        const auto units = envelope.actionOutcome()->dispatchState().unitCount();
        EXPECT_EQ(units ? std::optional(units->rawValue()) : std::nullopt, expected);
    }

    // Asking for consent is also a refusal. Its hint has to appear as the envelope's details, and
    // its context has to arrive unchanged.
    const ApplicationLifecycleRefusalError consent("Bring Notes forward?", "Ask the user first",
                                                   "application_lifecycle_refusal:foreground");
    envelope = envelopeFor(thrown(consent));
    EXPECT_EQ(envelope.errorCode(), Code::internalError);
    EXPECT_EQ(envelope.message(), "Bring Notes forward?");
    EXPECT_EQ(envelope.details(), "Ask the user first");
    EXPECT_EQ(envelope.context(), "application_lifecycle_refusal:foreground");
    EXPECT_FALSE(envelope.operationMayHaveCompleted());
    ASSERT_TRUE(envelope.actionOutcome().has_value());
    // Compares the whole outcome, so the route and the refusal reason are checked together with
    // the fact that it is a refusal.
    EXPECT_EQ(envelope.actionOutcome()->outcome(),
              Outcome::refused(Outcome::Route::bridge, Outcome::RefusalReason::foregroundConsentRequired));
}

// A denied permission names the same permission whether the host answers it as its own error or
// as an action's refusal carrying the standard code of that error.
TEST(TovikBridgeServerErrorEnvelopesTests, BothRoadsOfADeniedPermissionNameTheSamePermission) {
    // Pairs a host error with the standard code that a refusal would carry for the same
    // permission.
    struct Row {
        const char* name;
        TovikError error;
        StandardErrorCode standardCode;
        Permission permission;
    };
    // Each row goes down two different paths: the error through the TovikError mapping, the
    // refusal through actionFailureEnvelope. They meet only in envelopePermissionKind, so a code
    // handled on one path alone would show up here.
    for (const Row& row : {
             Row{"screen recording", TovikError::permissionDeniedScreenRecording(),
                 StandardErrorCode::screenRecordingPermissionDenied, Permission::screenRecording},
             Row{"accessibility", TovikError::permissionDeniedAccessibility(),
                 StandardErrorCode::accessibilityPermissionDenied, Permission::accessibility},
             Row{"event posting", TovikError::permissionDeniedEventSynthesizing(),
                 StandardErrorCode::eventSynthesizingPermissionDenied, Permission::postEvent},
         }) {
        // Adds the row's name to each failure reported inside this pass of the loop.
        SCOPED_TRACE(row.name);
        const auto asError = envelopeFor(thrown(row.error));
        // The error's description is reused as the refusal's message, so the two inputs differ in
        // the road they take and not in their words.
        const auto asRefusal = envelopeFor(thrown(DesktopActionFailure::preDispatchRefusal(
            Outcome::Route::local, Outcome::RefusalReason::permissionDenied, row.error.localizedDescription(),
            std::nullopt, std::nullopt, row.standardCode)));
        // Code and permission are compared with fixed values, not with each other; two envelopes
        // that were wrong in the same way would otherwise pass.
        for (const auto& envelope : {asError, asRefusal}) {
            EXPECT_EQ(envelope.errorCode(), Code::permissionDenied);
            EXPECT_EQ(envelope.permission(), row.permission);
        }
    }
}

// A refusal for a denied permission (a clipboard read that would ask the user, a press the system
// turns away) carries the permission code, by whichever road the host answers it, and the
// permission its standard code names; any other action failure keeps the internal-error code.
TEST(TovikBridgeServerErrorEnvelopesTests, ARefusalForADeniedPermissionCarriesThePermissionCode) {
    // The reason and the standard code are separate columns because they decide separate things:
    // the reason sets the envelope's code, the standard code the permission.
    struct Row {
        const char* name;
        Outcome::RefusalReason reason;
        std::optional<StandardErrorCode> standardCode;
        Code code;
        std::optional<Permission> permission;
    };
    // The first and last rows mark the limits. A denied permission without a standard code keeps
    // permissionDenied but names no permission, and a refusal with a standard code but another
    // reason stays internalError.
    for (const Row& row : {
             Row{"clipboard read", Outcome::RefusalReason::permissionDenied, std::nullopt, Code::permissionDenied,
                 std::nullopt},
             Row{"accessibility", Outcome::RefusalReason::permissionDenied,
                 StandardErrorCode::accessibilityPermissionDenied, Code::permissionDenied, Permission::accessibility},
             Row{"event posting", Outcome::RefusalReason::permissionDenied,
                 StandardErrorCode::eventSynthesizingPermissionDenied, Code::permissionDenied, Permission::postEvent},
             Row{"screen recording", Outcome::RefusalReason::permissionDenied,
                 StandardErrorCode::screenRecordingPermissionDenied, Code::permissionDenied,
                 Permission::screenRecording},
             Row{"target gone", Outcome::RefusalReason::targetUnavailable, StandardErrorCode::applicationNotFound,
                 Code::internalError, std::nullopt},
         }) {
        SCOPED_TRACE(row.name);
        // Message and hint are the same for each row, so the checks below can use fixed words and
        // only code, permission and reason vary.
        const auto refusal = DesktopActionFailure::preDispatchRefusal(Outcome::Route::local, row.reason, "Not read",
                                                                      "Allow it first", std::nullopt, row.standardCode);
        // The same refusal is sent through both public entries, bridgeErrorEnvelope and
        // terminalErrorEnvelope, which have to agree on each point checked below.
        for (const auto& envelope :
             {envelopeFor(thrown(refusal)), TovikBridgeServer::terminalErrorEnvelope(thrown(refusal))}) {
            EXPECT_EQ(envelope.errorCode(), row.code);
            EXPECT_EQ(envelope.permission(), row.permission);
            EXPECT_EQ(envelope.message(), "Not read");
            EXPECT_EQ(envelope.actionFailureHint(), "Allow it first");
            EXPECT_FALSE(envelope.operationMayHaveCompleted());
            // A failed ASSERT leaves the whole test and not just this pass, so the rows after it
            // would not be run.
            ASSERT_TRUE(envelope.actionOutcome().has_value());
            // The route must be the bridge although the refusal was built as local, and the reason
            // must be the row's own, even where the code is only internalError.
            EXPECT_EQ(envelope.actionOutcome()->outcome(), Outcome::refused(Outcome::Route::bridge, row.reason));
        }
    }
}

// Two inputs that have to arrive whole: a diagnostic attached to a new envelope, and an envelope
// that a handler threw itself.
TEST(TovikBridgeServerErrorEnvelopesTests, OwnershipDiagnosticsAndHandlerEnvelopesPassThrough) {
    const ScreenCaptureKitOwnershipDiagnostic diagnostic(ScreenCaptureKitOwnershipDiagnostic::Kind::ownedByAnotherProcess,
                                                         ScreenCaptureKitOwnershipDiagnostic::Stage::admission, "held");
    auto envelope = envelopeFor(thrown(diagnostic));
    EXPECT_EQ(envelope.errorCode(), Code::internalError);
    EXPECT_EQ(envelope.message(), diagnostic.userMessage());
    // The diagnostic has its own field, so the details stay empty instead of repeating it as text.
    EXPECT_EQ(envelope.details(), std::nullopt);
    // Clients that know only standard codes can still read this as a failed capture.
    EXPECT_EQ(envelope.context(), "standard_error:CAPTURE_FAILED");
    // Compared as a whole value, so the kind, the stage and the text all have to survive.
    EXPECT_EQ(envelope.screenCaptureKitOwnershipDiagnostic(), diagnostic);
    EXPECT_FALSE(envelope.operationMayHaveCompleted());

    // None of the mappings for thrown errors chooses versionMismatch, so finding this code in the
    // result shows that the envelope was passed on and not built anew.
    const TovikBridgeErrorEnvelope own(Code::versionMismatch, "Too old", std::nullopt, std::nullopt, std::nullopt,
                                       "handshake");
    envelope = envelopeFor(thrown(own));
    EXPECT_EQ(envelope.errorCode(), Code::versionMismatch);
    EXPECT_EQ(envelope.message(), "Too old");
    EXPECT_EQ(envelope.context(), "handshake");
}

// Follows the choice of id through its cases: no detection, detection, no response, a response of
// another type and a request of another type.
TEST(TovikBridgeServerErrorEnvelopesTests, ObservationKeepsTheSnapshotItAnsweredWith) {
    // The sample payloads are decoded with the bridge's own coding options, so they are read in
    // the form in which they travel.
    const auto options = platform::json::CoderOptions::bridge();
    const auto request = platform::json::decode<automation::DesktopObservationRequest>(
        testing::requestPayloads().at("desktopObservation"), options);
    auto result = platform::json::decode<automation::DesktopObservationResult>(
        testing::responsePayloads().at("desktopObservation"), options);
    // The two ASSERTs pin what the samples must contain. If the sample had another id or already
    // held elements, the first check below would no longer test the requested id.
    ASSERT_EQ(request.output.snapshotID, "S1");
    ASSERT_FALSE(result.elements.has_value());
    const auto observation = TovikBridgeRequest::desktopObservation(request);
    EXPECT_EQ(TovikBridgeServer::preservedSnapshotID(observation, TovikBridgeResponse::desktopObservation(result)), "S1")
        << "without detection the requested id";
    // Adding elements to the same result turns it into an answer with detection, while the request
    // still asks for "S1".
    result.elements = platform::json::decode<automation::ElementDetectionResult>(
        testing::responsePayloads().at("elementDetection"), options);
    // Compared with the id inside the detected elements and not with a literal, since that is
    // where the answer must come from.
    EXPECT_EQ(TovikBridgeServer::preservedSnapshotID(observation, TovikBridgeResponse::desktopObservation(result)),
              result.elements->snapshotId);
    // No response at all, as after a failed operation, keeps no id even though the request named
    // one.
    EXPECT_EQ(TovikBridgeServer::preservedSnapshotID(observation, std::nullopt), std::nullopt);
    EXPECT_EQ(TovikBridgeServer::preservedSnapshotID(observation, TovikBridgeResponse::ok()), std::nullopt);
    // The response still holds elements with an id here, yet the result is empty, because the type
    // of the request is checked first.
    EXPECT_EQ(TovikBridgeServer::preservedSnapshotID(TovikBridgeRequest::clipboardTextRead(), TovikBridgeResponse::desktopObservation(result)),
              std::nullopt);
}

} // namespace
} // namespace tovik::bridge
