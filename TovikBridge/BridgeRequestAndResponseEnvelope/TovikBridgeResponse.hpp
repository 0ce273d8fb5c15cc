#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "Platform/Core/Geometry.hpp"
#include "Platform/Core/Json/CoderOptions.hpp"
#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"
#include "Platform/Core/PayloadEnum.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ServiceApplicationInfo.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ServiceWindowInfo.hpp"
#include "TovikAutomationKit/Clipboard/ClipboardFilesContents.hpp"
#include "TovikAutomationKit/Clipboard/ClipboardImageContents.hpp"
#include "TovikAutomationKit/Clipboard/ClipboardTextContents.hpp"
#include "TovikAutomationKit/DesktopObservationPipeline/DesktopObservationResult.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DesktopTargetIdentity.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DesktopTargetPlanning+Inventory.hpp"
#include "TovikAutomationKit/AutomationVocabulary/PreparedDialogActionReceipt.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DialogActionResult.hpp"
#include "TovikAutomationKit/DialogLocation/DialogElements.hpp"
#include "TovikAutomationKit/DialogLocation/DialogInfo.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DockItem.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ElementDetectionResult.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ExactWindowHeldPointerOwner.hpp"
#include "TovikAutomationKit/ExactWindowPointerPrimitives/ExactWindowHeldPointerReceipt.hpp"
#include "TovikAutomationKit/ExactWindowPointerPrimitives/ExactWindowHeldPointerTermination.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ClickResult.hpp"
#include "TovikAutomationKit/AutomationVocabulary/MenuBarItemInfo.hpp"
#include "TovikAutomationKit/AutomationVocabulary/MenuExtraInfo.hpp"
#include "TovikAutomationKit/AutomationVocabulary/MenuStructure.hpp"
#include "TovikAutomationKit/AutomationVocabulary/PermissionsStatus.hpp"
#include "TovikAutomationKit/PointerKeyboardAndGestureInput/LiteralInsertResult.hpp"
#include "TovikAutomationKit/AutomationVocabulary/CaptureResult.hpp"
#include "TovikAutomationKit/SnapshotStore/SnapshotInfo.hpp"
#include "TovikAutomationKit/SnapshotStore/SnapshotMutationLease.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ElementActionResult.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ForegroundModifierClickResult.hpp"
#include "TovikAutomationKit/AutomationVocabulary/TypeResult.hpp"
#include "TovikAutomationKit/AutomationVocabulary/UIFocusInfo.hpp"
#include "TovikAutomationKit/AutomationVocabulary/WaitForElementResult.hpp"
#include "TovikBridge/BridgeRequestAndResponseEnvelope/TovikBridgeEnvelopeCoding.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeAgentExecutionTraceResponse.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeBrowserSessionBootstrapResponse.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeBrowserStatus.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeBrowserToolResponse.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeCertificationProducerAttestationResponse.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeClipboardImageWriteResult.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeClipboardTextWriteResult.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeErrorEnvelope.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeHandshakeResponse.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeOperationSessionRefusal.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeProcessGenerationObservationResponse.hpp"
#include "TovikBridge/BridgeWireModel/TovikDaemonStatus.hpp"

namespace tovik::bridge {

class TovikBridgeRequest;
struct TovikBridgeAttestedOperationResponse;
struct TovikBridgeProjectedActionResponse;

// The response cases in declaration order, which is also the order of their coding keys:
// X(case, CaseStruct, "JSON key", payload kind, payload type, response family). The family is
// the result kind an operation's descriptor accepts; the five envelope cases belong to none.
#define TOVIK_BRIDGE_RESPONSE_CASES(X)                                                                       \
    X(attestedOperation, AttestedOperation, "attestedOperation", boxed,                                      \
      TovikBridgeAttestedOperationResponse, noFamily)                                                        \
    X(operationSessionRollover, OperationSessionRollover, "operationSessionRollover", value,                 \
      TovikBridgeOperationSessionRefusal, noFamily)                                                          \
    X(projectedAction, ProjectedAction, "projectedAction", boxed, TovikBridgeProjectedActionResponse,        \
      noFamily)                                                                                              \
    X(handshake, Handshake, "handshake", value, TovikBridgeHandshakeResponse, noFamily)                      \
    X(literalInsert, LiteralInsert, "literalInsert", value, automation::LiteralInsertResult,                 \
      family(literalInsert))                                                                                 \
    X(clipboardText, ClipboardText, "clipboardText", value, automation::ClipboardTextContents,               \
      family(clipboardText))                                                                                 \
    X(clipboardImage, ClipboardImage, "clipboardImage", value, automation::ClipboardImageContents,           \
      family(clipboardImage))                                                                                \
    X(clipboardFiles, ClipboardFiles, "clipboardFiles", value, automation::ClipboardFilesContents,           \
      family(clipboardFiles))                                                                                \
    X(clipboardTextWrite, ClipboardTextWrite, "clipboardTextWrite", value,                                   \
      TovikBridgeClipboardTextWriteResult, family(clipboardTextWrite))                                       \
    X(clipboardImageWrite, ClipboardImageWrite, "clipboardImageWrite", value,                                \
      TovikBridgeClipboardImageWriteResult, family(clipboardImageWrite))                                     \
    X(permissionsStatus, PermissionsStatus, "permissionsStatus", value, automation::PermissionsStatus,       \
      family(permissionsStatus))                                                                             \
    X(daemonStatus, DaemonStatus, "daemonStatus", value, TovikDaemonStatus, family(daemonStatus))            \
    X(agentExecutionTrace, AgentExecutionTrace, "agentExecutionTrace", value,                                \
      TovikBridgeAgentExecutionTraceResponse, family(agentExecutionTrace))                                   \
    X(processGenerationObservation, ProcessGenerationObservation, "processGenerationObservation", value,     \
      TovikBridgeProcessGenerationObservationResponse, family(processGenerationObservation))                 \
    X(certificationProducerAttestation, CertificationProducerAttestation,                                    \
      "certificationProducerAttestation", value, TovikBridgeCertificationProducerAttestationResponse,        \
      family(certificationProducerAttestation))                                                              \
    X(browserStatus, BrowserStatus, "browserStatus", value, TovikBridgeBrowserStatus, family(browserStatus)) \
    X(browserToolResponse, BrowserToolResponse, "browserToolResponse", value,                                \
      TovikBridgeBrowserToolResponse, family(browserToolResponse))                                           \
    X(browserSessionBootstrap, BrowserSessionBootstrap, "browserSessionBootstrap", value,                    \
      TovikBridgeBrowserSessionBootstrapResponse, family(browserSessionBootstrap))                           \
    X(capture, Capture, "capture", value, automation::CaptureResult, family(capture))                        \
    X(elementDetection, ElementDetection, "elementDetection", value, automation::ElementDetectionResult,     \
      family(elementDetection))                                                                              \
    X(focusedElement, FocusedElement, "focusedElement", optional, automation::UIFocusInfo,                   \
      family(focusedElement))                                                                                \
    X(desktopObservation, DesktopObservation, "desktopObservation", value,                                   \
      automation::DesktopObservationResult, family(desktopObservation))                                      \
    X(ok, Ok, "ok", none, void, family(ok))                                                                  \
    X(waitResult, WaitResult, "waitResult", value, automation::WaitForElementResult, family(waitResult))     \
    X(windows, Windows, "windows", value, std::vector<automation::ServiceWindowInfo>, family(windows))       \
    X(windowMutationInventory, WindowMutationInventory, "windowMutationInventory", value,                    \
      automation::DesktopTargetPlanning::Inventory<automation::ServiceWindowInfo>,                           \
      family(windowMutationInventory))                                                                       \
    X(window, Window, "window", optional, automation::ServiceWindowInfo, family(window))                     \
    X(applications, Applications, "applications", value, std::vector<automation::ServiceApplicationInfo>,    \
      family(applications))                                                                                  \
    X(applicationMutationInventory, ApplicationMutationInventory, "applicationMutationInventory", value,     \
      automation::DesktopTargetPlanning::Inventory<automation::ServiceApplicationInfo>,                      \
      family(applicationMutationInventory))                                                                  \
    X(application, Application, "application", value, automation::ServiceApplicationInfo,                    \
      family(application))                                                                                   \
    X(bool_, Bool, "bool", value, bool, family(bool_))                                                       \
    X(typeResult, TypeResult, "typeResult", value, automation::TypeResult, family(typeResult))               \
    X(foregroundModifierClickResult, ForegroundModifierClickResult, "foregroundModifierClickResult", value,  \
      automation::ForegroundModifierClickResult, family(modifierClickResult))                                \
    X(exactWindowHeldPointerOwner, ExactWindowHeldPointerOwner, "exactWindowHeldPointerOwner", value,        \
      automation::ExactWindowHeldPointerOwner, family(heldPointerOwner))                                     \
    X(exactWindowHeldPointerReceipt, ExactWindowHeldPointerReceipt, "exactWindowHeldPointerReceipt", value,  \
      automation::ExactWindowHeldPointerReceipt, family(heldPointerReceipt))                                 \
    X(exactWindowHeldPointerTermination, ExactWindowHeldPointerTermination,                                  \
      "exactWindowHeldPointerTermination", optional, automation::ExactWindowHeldPointerTermination,          \
      family(heldPointerTermination))                                                                        \
    X(elementActionResult, ElementActionResult, "elementActionResult", value,                                \
      automation::ElementActionResult, family(elementActionResult))                                          \
    X(clickResult, ClickResult, "clickResult", value, automation::ClickResult, family(clickResult))          \
    X(menuStructure, MenuStructure, "menuStructure", value, automation::MenuStructure,                       \
      family(menuStructure))                                                                                 \
    X(menuExtras, MenuExtras, "menuExtras", value, std::vector<automation::MenuExtraInfo>,                   \
      family(menuExtras))                                                                                    \
    X(menuBarItems, MenuBarItems, "menuBarItems", value, std::vector<automation::MenuBarItemInfo>,           \
      family(menuBarItems))                                                                                  \
    X(dockItems, DockItems, "dockItems", value, std::vector<automation::DockItem>, family(dockItems))        \
    X(dockItem, DockItem, "dockItem", optional, automation::DockItem, family(dockItem))                      \
    X(rect, Rect, "rect", optional, platform::Rect, family(rect))                                            \
    X(dialogInfo, DialogInfo, "dialogInfo", value, automation::DialogInfo, family(dialogInfo))               \
    X(dialogElements, DialogElements, "dialogElements", value, automation::DialogElements,                   \
      family(dialogElements))                                                                                \
    X(dialogResult, DialogResult, "dialogResult", value, automation::DialogActionResult,                     \
      family(dialogResult))                                                                                  \
    X(preparedDialogAction, PreparedDialogAction, "preparedDialogAction", value,                             \
      automation::PreparedDialogActionReceipt, family(preparedDialogAction))                                 \
    X(snapshotId, SnapshotId, "snapshotId", value, std::string, family(snapshotID))                          \
    X(snapshotMutationLease, SnapshotMutationLease, "snapshotMutationLease", value,                          \
      automation::SnapshotMutationLease, family(snapshotMutationLease))                                      \
    X(snapshots, Snapshots, "snapshots", value, std::vector<automation::SnapshotInfo>, family(snapshots))    \
    X(detection, Detection, "detection", value, automation::ElementDetectionResult, family(detection))       \
    X(int_, Int, "int", value, std::int64_t, family(int_))                                                   \
    X(error, Error, "error", value, TovikBridgeErrorEnvelope, noFamily)

class TovikBridgeRequestPlan;

// The host's answer to one bridge request: a result, `ok` or `error`, possibly wrapped with a
// receipt (`attestedOperation`) or an outcome (`projectedAction`); the wrappers carry a further
// complete response on the heap. Responses have no equality of their own: compare their
// canonical bytes.
class TovikBridgeResponse {
public:
#define TOVIK_BRIDGE_RESPONSE_CASE_STRUCT(name, Name, key, kind, Payload, family)                            \
    TOVIK_BRIDGE_CASE_STRUCT_##kind(Name, Payload)
    TOVIK_BRIDGE_RESPONSE_CASES(TOVIK_BRIDGE_RESPONSE_CASE_STRUCT)
#undef TOVIK_BRIDGE_RESPONSE_CASE_STRUCT

#define TOVIK_BRIDGE_RESPONSE_CASE_FACTORY(name, Name, key, kind, Payload, family)                           \
    TOVIK_BRIDGE_CASE_FACTORY_##kind(TovikBridgeResponse, name, Name, Payload)
    TOVIK_BRIDGE_RESPONSE_CASES(TOVIK_BRIDGE_RESPONSE_CASE_FACTORY)
#undef TOVIK_BRIDGE_RESPONSE_CASE_FACTORY

#define TOVIK_BRIDGE_RESPONSE_ALTERNATIVES                                                                   \
    TOVIK_BRIDGE_DROP_FIRST(~TOVIK_BRIDGE_RESPONSE_CASES(TOVIK_BRIDGE_CASE_ALTERNATIVE))
    PLATFORM_PAYLOAD_ACCESSORS_WITHOUT_EQUALITY(TovikBridgeResponse, TOVIK_BRIDGE_RESPONSE_ALTERNATIVES)
#undef TOVIK_BRIDGE_RESPONSE_ALTERNATIVES

public:
    // The 54 case keys; the text of a key is its case name ("snapshotId", "ok", "int", "bool").
    TOVIK_BRIDGE_CODING_KEYS(TOVIK_BRIDGE_RESPONSE_CASES)

    TovikBridgeResponse(const TovikBridgeResponse& other);
    TovikBridgeResponse(TovikBridgeResponse&& other) noexcept;
    TovikBridgeResponse& operator=(const TovikBridgeResponse& other);
    TovikBridgeResponse& operator=(TovikBridgeResponse&& other) noexcept;
    ~TovikBridgeResponse();

    // The key of this response's case.
    CodingKeys caseKey() const {
        return static_cast<CodingKeys>(storage_.index());
    }

    // The body sent when an error response cannot be written: a complete `error` response with
    // only the code `internalError` and a fixed message.
    static constexpr std::string_view fallbackErrorData =
        R"({"error":{"_0":{"code":"internalError","message":"Failed to encode bridge error response"}}})";

    // What `encodeError` answers: the written body, or the fallback body, which it hands out
    // without allocating, so that even a want of memory gets a body the client can decode.
    class ErrorBody {
    public:
        explicit ErrorBody(std::string written) noexcept : written_(std::move(written)) {}
        static ErrorBody fallback() noexcept { return ErrorBody(); }

        std::string_view text() const noexcept { return isFallback_ ? fallbackErrorData : written_; }
        operator std::string_view() const noexcept { return text(); }

    private:
        ErrorBody() noexcept : isFallback_(true) {}

        std::string written_;
        bool isFallback_ = false;
    };

    // The body of the `error` response holding `envelope`, written with the coder settings
    // `using_`; the fallback body when it cannot be written. The client always gets a body it can
    // decode, so this never throws and never returns an empty body.
    static ErrorBody encodeError(const TovikBridgeErrorEnvelope& envelope,
                                 const platform::json::CoderOptions& using_) noexcept;

    // This response as a client that has not negotiated ScreenCaptureKit ownership diagnostics
    // may see it (unchanged when `offered`): the diagnostic is removed from an error envelope,
    // inside a projected action's nested response too; an attested operation is not entered.
    TovikBridgeResponse projectingScreenCaptureKitDiagnostics(bool offered) const;

    // What this response itself proves about the target of the planned operation: the entries
    // the attribution appends to the request's own evidence. Wrappers answer for what they
    // carry; an error carrying a target receipt contributes it whatever the plan's source.
    std::vector<automation::DesktopTargetIdentity::Evidence> operationTargetEvidence(
        const TovikBridgeRequestPlan& plan) const;
    // The browser connection receipt this response carries: a browser status's or a browser tool
    // response's, looked up through the wrappers; none for every other case, and none for a
    // browser record this host keeps unread.
    std::optional<TovikBridgeBrowserConnectionReceipt> browserExecutionConnectionReceipt() const;

    // This response as a client that has not negotiated set-value verification may see it
    // (unchanged when `offered`), for the request it answers (wrappers included). An element
    // action result loses its verification and selection details, a verified set-value result
    // reporting the verification's legacy text as its new value; a select-text result keeps
    // them. A verified set-value result is first checked against its request, whether offered
    // or not, and the check's error is thrown. That error arrives after the value was written:
    // callers must report it as a completion that is unknown, never as nothing having happened.
    TovikBridgeResponse projectingSetValueVerification(bool offered, const TovikBridgeRequest& request) const;

    static constexpr std::string_view typeName = "TovikBridgeResponse";
    // The one-key document; `ok` and an absent optional payload write an empty case object.
    void encode(platform::json::Encoder& encoder) const;
    // As the request's; "_0" missing or null reads as absent for the five optional payloads.
    static TovikBridgeResponse decode(const platform::json::Decoder& decoder);

    // Whether the action outcome this response carries (an error's, a dialog result's) was
    // delivered by the composite mechanism, which legacy peers cannot name.
    bool carriesCompositeActionOutcome() const;
    // A copy a peer without the action-outcome vocabulary can take: composite outcomes and
    // process-only target receipts removed.
    TovikBridgeResponse removingLegacyIncompatibleActionFields() const;
};

} // namespace tovik::bridge

// The wrapper records hold a response by value, so they are complete only after it.
#include "TovikBridge/BridgeRequestAndResponseEnvelope/TovikBridgeAttestedOperationResponse.hpp"
#include "TovikBridge/BridgeRequestAndResponseEnvelope/TovikBridgeProjectedActionResponse.hpp"
