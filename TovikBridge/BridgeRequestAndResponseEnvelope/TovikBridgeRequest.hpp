/*
 * Holds a bridge request as one tagged value and generates nearly everything about its cases from
 * a single table. Each row yields a case struct, a factory, a storage alternative, a coding key,
 * an operation rule and a decoder, and the row's position ties them together. A sender builds a
 * request and encodes it under its key; the receiver decodes it and then asks which operation,
 * protocol version and capabilities it involves. The two wrapper cases nest another request, so
 * some questions look through them while others, such as caseKey and payload, see only the outer
 * case.
 */
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "Platform/Core/Bytes.hpp"
#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"
#include "Platform/Core/PayloadEnum.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ApplicationLaunchRequest.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ApplicationRelaunchRequest.hpp"
#include "TovikAutomationKit/DesktopObservationPipeline/DesktopObservationRequest.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DesktopTargetIdentity.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DialogActionPreparationRequest.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DialogForcedDismissExecutionRequest.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DialogInputExecutionRequest.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DialogTargetSelector.hpp"
#include "TovikAutomationKit/AutomationVocabulary/PreparedDialogActionReceipt.hpp"
#include "TovikAutomationKit/ExactWindowPointerPrimitives/ExactWindowDragRequest.hpp"
#include "TovikBridge/BridgeRequestAndResponseEnvelope/TovikBridgeEnvelopeCoding.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeAgentExecutionTraceRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeAppIdentifierRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeBeginHeldPointerRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeBeginSnapshotMutationRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeBrowserChannelRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeBrowserExecuteRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeBrowserSessionBootstrapRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeBrowserSessionControlRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeCaptureAreaRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeCaptureFrontmostRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeCaptureScreenRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeCaptureWindowRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeCertificationProducerAttestationRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeCleanSnapshotRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeCleanSnapshotsOlderRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeClickRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeCreateSnapshotRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeDaemonStopRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeDetectElementsRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeDialogClickButtonRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeDialogDismissRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeDialogEnterTextRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeDialogFindRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeDialogHandleFileRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeDockFindRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeDockLaunchRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeDockListRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeDockRightClickRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeDragRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeExactWindowHotkeyRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeExactWindowPixelFocusTypeRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeExactWindowTypeActionsRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeFinishHeldPointerRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeFinishSnapshotMutationRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeFocusedElementRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeForegroundModifierClickRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeGetDetectionRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeGetMostRecentSnapshotRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeHandshake.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeHeldPointerOwnerRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeHotkeyRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeInspectAccessibilityTreeRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeInvalidateImplicitLatestSnapshotRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeLiteralInsertRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeMenuBarClickByIndexRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeMenuBarClickByNameRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeMenuClickByNameRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeMenuClickRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeMenuExtraOpenRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeMenuListRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeMoveMouseRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeOperation.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeOwnsSnapshotRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgePerformActionRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeProcessGenerationObservationRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeProtocolVersion.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeQuitAppRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeScrollRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeSelectTextRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeSetValueRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeStoreAnnotatedScreenshotRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeStoreDetectionRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeStoreObservationSnapshotRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeStoreScreenshotRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeSwipeRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeTargetedClickRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeTargetedHotkeyRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeTargetedTypeActionsRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeTypeActionsRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeTypeRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeWaitRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeWindowBoundsRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeWindowMoveRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeWindowResizeRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeWindowTargetRequest.hpp"

namespace tovik::bridge {

// Declared ahead because the types form a circle: a request holds a boxed record of this type, and
// that record holds a whole request. Without the box, the size of each would depend on the size of
// the other and neither could be completed. The class body gets by with the bare name, but code
// that opens the box, as the implementation does to reach the carried request, needs the full
// definition.
struct TovikBridgeAttestedOperationRequest;
// The second type in the same circle, used by the projectedAction row. A further wrapper case
// would need the same treatment: a name declared here, the boxed kind in its row, and its header
// included after the class. It would also need a branch in the carriedRequest helper. A row whose
// rule is carried() sends operation() to that helper, and if the helper answered null for the new
// case, the next turn of the loop would read through a null pointer.
struct TovikBridgeProjectedActionRequest;
// A bare name is enough because this header mentions a plan only by reference, in
// validateAttestedOperationCarriage. Code that builds a plan or looks inside one has to include
// its definition. The plan is supplied by the caller of that check, so it must be the plan of the
// very request the check is called on; a plan made for a different request would have the wrong
// operation judged.
class TovikBridgeRequestPlan;
namespace TovikBridgeOperationResultSemantics {
// This name appears below only inside std::optional, as the return type of pinnedWindowMutation.
// Declaring a function does not require its return type to be complete, so the forward declaration
// suffices here. Calling or defining the function does require it, because std::optional stores
// its value inline and must know the size. A caller therefore includes the full definition first.
struct PinnedWindowMutation;
}

// The request cases in declaration order, which is also the order of their coding keys:
// X(case, CaseStruct, "JSON key", payload kind, payload type, operation rule). The rule names
// the operation the case is allow-listed, planned and receipted under: `to(op)` a fixed
// operation, `carried()` the operation of the request a wrapper carries, `ofPayload()` the
// operation the payload names (a targeted click is an exact-window click when it names a window).
#define TOVIK_BRIDGE_REQUEST_CASES(X)                                                                        \
    X(attestedOperation, AttestedOperation, "attestedOperation", boxed, TovikBridgeAttestedOperationRequest, \
      carried())                                                                                             \
    X(projectedAction, ProjectedAction, "projectedAction", boxed, TovikBridgeProjectedActionRequest,         \
      carried())                                                                                             \
    X(handshake, Handshake, "handshake", value, TovikBridgeHandshake, to(permissionsStatus))                 \
    X(literalInsert, LiteralInsert, "literalInsert", value, TovikBridgeLiteralInsertRequest,                 \
      to(literalInsert))                                                                                     \
    X(clipboardTextRead, ClipboardTextRead, "clipboardTextRead", none, void, to(clipboardTextRead))          \
    X(clipboardImageRead, ClipboardImageRead, "clipboardImageRead", none, void, to(clipboardImageRead))      \
    X(clipboardFilesRead, ClipboardFilesRead, "clipboardFilesRead", none, void, to(clipboardFilesRead))      \
    X(clipboardTextWrite, ClipboardTextWrite, "clipboardTextWrite", value, std::string,                      \
      to(clipboardTextWrite))                                                                                \
    X(clipboardImageWrite, ClipboardImageWrite, "clipboardImageWrite", value, platform::Bytes,               \
      to(clipboardImageWrite))                                                                               \
    X(permissionsStatus, PermissionsStatus, "permissionsStatus", none, void, to(permissionsStatus))          \
    X(requestPostEventPermission, RequestPostEventPermission, "requestPostEventPermission", none, void,      \
      to(requestPostEventPermission))                                                                        \
    X(daemonStatus, DaemonStatus, "daemonStatus", none, void, to(daemonStatus))                              \
    X(daemonStop, DaemonStop, "daemonStop", none, void, to(daemonStop))                                      \
    X(daemonStopIf, DaemonStopIf, "daemonStopIf", value, TovikBridgeDaemonStopRequest, to(daemonStop))       \
    X(agentExecutionTrace, AgentExecutionTrace, "agentExecutionTrace", value,                                \
      TovikBridgeAgentExecutionTraceRequest, to(agentExecutionTrace))                                        \
    X(observeProcessGeneration, ObserveProcessGeneration, "observeProcessGeneration", value,                 \
      TovikBridgeProcessGenerationObservationRequest, to(observeProcessGeneration))                          \
    X(certificationProducerAttestation, CertificationProducerAttestation,                                    \
      "certificationProducerAttestation", value, TovikBridgeCertificationProducerAttestationRequest,         \
      to(certificationProducerAttestation))                                                                  \
    X(browserStatus, BrowserStatus, "browserStatus", value, TovikBridgeBrowserChannelRequest,                \
      to(browserStatus))                                                                                     \
    X(browserConnect, BrowserConnect, "browserConnect", value, TovikBridgeBrowserChannelRequest,             \
      to(browserConnect))                                                                                    \
    X(browserDisconnect, BrowserDisconnect, "browserDisconnect", none, void, to(browserDisconnect))          \
    X(browserExecute, BrowserExecute, "browserExecute", value, TovikBridgeBrowserExecuteRequest,             \
      to(browserExecute))                                                                                    \
    X(browserSessionBootstrap, BrowserSessionBootstrap, "browserSessionBootstrap", value,                    \
      TovikBridgeBrowserSessionBootstrapRequest, to(browserSessionBootstrap))                                \
    X(browserSessionControl, BrowserSessionControl, "browserSessionControl", value,                          \
      TovikBridgeBrowserSessionControlRequest, to(browserSessionControl))                                    \
    X(captureScreen, CaptureScreen, "captureScreen", value, TovikBridgeCaptureScreenRequest,                 \
      to(captureScreen))                                                                                     \
    X(captureWindow, CaptureWindow, "captureWindow", value, TovikBridgeCaptureWindowRequest,                 \
      to(captureWindow))                                                                                     \
    X(captureFrontmost, CaptureFrontmost, "captureFrontmost", value, TovikBridgeCaptureFrontmostRequest,     \
      to(captureFrontmost))                                                                                  \
    X(captureArea, CaptureArea, "captureArea", value, TovikBridgeCaptureAreaRequest, to(captureArea))        \
    X(detectElements, DetectElements, "detectElements", value, TovikBridgeDetectElementsRequest,             \
      to(detectElements))                                                                                    \
    X(inspectAccessibilityTree, InspectAccessibilityTree, "inspectAccessibilityTree", value,                 \
      TovikBridgeInspectAccessibilityTreeRequest, to(inspectAccessibilityTree))                              \
    X(getFocusedElement, GetFocusedElement, "getFocusedElement", value, TovikBridgeFocusedElementRequest,    \
      to(getFocusedElement))                                                                                 \
    X(desktopObservation, DesktopObservation, "desktopObservation", value,                                   \
      automation::DesktopObservationRequest, to(desktopObservation))                                         \
    X(click, Click, "click", value, TovikBridgeClickRequest, to(click))                                      \
    X(type, Type, "type", value, TovikBridgeTypeRequest, to(type))                                           \
    X(typeActions, TypeActions, "typeActions", value, TovikBridgeTypeActionsRequest, to(typeActions))        \
    X(targetedTypeActions, TargetedTypeActions, "targetedTypeActions", value,                                \
      TovikBridgeTargetedTypeActionsRequest, to(targetedTypeActions))                                        \
    X(exactWindowTargetedTypeActions, ExactWindowTargetedTypeActions, "exactWindowTargetedTypeActions",      \
      value, TovikBridgeExactWindowTypeActionsRequest, to(exactWindowTargetedTypeActions))                   \
    X(exactWindowPixelFocusType, ExactWindowPixelFocusType, "exactWindowPixelFocusType", value,              \
      TovikBridgeExactWindowPixelFocusTypeRequest, to(exactWindowPixelFocusType))                            \
    X(foregroundModifierClick, ForegroundModifierClick, "foregroundModifierClick", value,                    \
      TovikBridgeForegroundModifierClickRequest, to(foregroundModifierClick))                                \
    X(setValue, SetValue, "setValue", value, TovikBridgeSetValueRequest, to(setValue))                       \
    X(selectText, SelectText, "selectText", value, TovikBridgeSelectTextRequest, to(selectText))             \
    X(performAction, PerformAction, "performAction", value, TovikBridgePerformActionRequest,                 \
      to(performAction))                                                                                     \
    X(scroll, Scroll, "scroll", value, TovikBridgeScrollRequest, to(scroll))                                 \
    X(targetedScroll, TargetedScroll, "targetedScroll", value, TovikBridgeScrollRequest, to(targetedScroll)) \
    X(hotkey, Hotkey, "hotkey", value, TovikBridgeHotkeyRequest, to(hotkey))                                 \
    X(targetedHotkey, TargetedHotkey, "targetedHotkey", value, TovikBridgeTargetedHotkeyRequest,             \
      to(targetedHotkey))                                                                                    \
    X(exactWindowTargetedHotkey, ExactWindowTargetedHotkey, "exactWindowTargetedHotkey", value,              \
      TovikBridgeExactWindowHotkeyRequest, to(exactWindowTargetedHotkey))                                    \
    X(createExactWindowHeldPointerOwner, CreateExactWindowHeldPointerOwner,                                  \
      "createExactWindowHeldPointerOwner", none, void, to(createExactWindowHeldPointerOwner))                \
    X(beginExactWindowHeldPointer, BeginExactWindowHeldPointer, "beginExactWindowHeldPointer", value,        \
      TovikBridgeBeginHeldPointerRequest, to(beginExactWindowHeldPointer))                                   \
    X(exactWindowDrag, ExactWindowDrag, "exactWindowDrag", value, automation::ExactWindowDragRequest,        \
      to(exactWindowDrag))                                                                                   \
    X(releaseExactWindowHeldPointer, ReleaseExactWindowHeldPointer, "releaseExactWindowHeldPointer", value,  \
      TovikBridgeFinishHeldPointerRequest, to(releaseExactWindowHeldPointer))                                \
    X(revokeExactWindowHeldPointer, RevokeExactWindowHeldPointer, "revokeExactWindowHeldPointer", value,     \
      TovikBridgeFinishHeldPointerRequest, to(revokeExactWindowHeldPointer))                                 \
    X(disconnectExactWindowHeldPointerOwner, DisconnectExactWindowHeldPointerOwner,                          \
      "disconnectExactWindowHeldPointerOwner", value, TovikBridgeHeldPointerOwnerRequest,                    \
      to(disconnectExactWindowHeldPointerOwner))                                                             \
    X(targetedClick, TargetedClick, "targetedClick", value, TovikBridgeTargetedClickRequest, ofPayload())    \
    X(swipe, Swipe, "swipe", value, TovikBridgeSwipeRequest, to(swipe))                                      \
    X(drag, Drag, "drag", value, TovikBridgeDragRequest, to(drag))                                           \
    X(moveMouse, MoveMouse, "moveMouse", value, TovikBridgeMoveMouseRequest, to(moveMouse))                  \
    X(waitForElement, WaitForElement, "waitForElement", value, TovikBridgeWaitRequest, to(waitForElement))   \
    X(listWindows, ListWindows, "listWindows", value, TovikBridgeWindowTargetRequest, to(listWindows))       \
    X(listWindowMutationInventory, ListWindowMutationInventory, "listWindowMutationInventory", value,        \
      TovikBridgeWindowTargetRequest, to(listWindows))                                                       \
    X(focusWindow, FocusWindow, "focusWindow", value, TovikBridgeWindowTargetRequest, to(focusWindow))       \
    X(moveWindow, MoveWindow, "moveWindow", value, TovikBridgeWindowMoveRequest, to(moveWindow))             \
    X(resizeWindow, ResizeWindow, "resizeWindow", value, TovikBridgeWindowResizeRequest, to(resizeWindow))   \
    X(setWindowBounds, SetWindowBounds, "setWindowBounds", value, TovikBridgeWindowBoundsRequest,            \
      to(setWindowBounds))                                                                                   \
    X(closeWindow, CloseWindow, "closeWindow", value, TovikBridgeWindowTargetRequest, to(closeWindow))       \
    X(backgroundCloseWindow, BackgroundCloseWindow, "backgroundCloseWindow", value,                          \
      TovikBridgeWindowTargetRequest, to(backgroundCloseWindow))                                             \
    X(minimizeWindow, MinimizeWindow, "minimizeWindow", value, TovikBridgeWindowTargetRequest,               \
      to(minimizeWindow))                                                                                    \
    X(restoreWindow, RestoreWindow, "restoreWindow", value, TovikBridgeWindowTargetRequest,                  \
      to(restoreWindow))                                                                                     \
    X(maximizeWindow, MaximizeWindow, "maximizeWindow", value, TovikBridgeWindowTargetRequest,               \
      to(maximizeWindow))                                                                                    \
    X(getFocusedWindow, GetFocusedWindow, "getFocusedWindow", none, void, to(getFocusedWindow))              \
    X(listApplications, ListApplications, "listApplications", none, void, to(listApplications))              \
    X(listApplicationMutationInventory, ListApplicationMutationInventory,                                    \
      "listApplicationMutationInventory", none, void, to(listApplications))                                  \
    X(findApplication, FindApplication, "findApplication", value, TovikBridgeAppIdentifierRequest,           \
      to(findApplication))                                                                                   \
    X(getFrontmostApplication, GetFrontmostApplication, "getFrontmostApplication", none, void,               \
      to(getFrontmostApplication))                                                                           \
    X(isApplicationRunning, IsApplicationRunning, "isApplicationRunning", value,                             \
      TovikBridgeAppIdentifierRequest, to(isApplicationRunning))                                             \
    X(launchApplication, LaunchApplication, "launchApplication", value, TovikBridgeAppIdentifierRequest,     \
      to(launchApplication))                                                                                 \
    X(launchApplicationWithOptions, LaunchApplicationWithOptions, "launchApplicationWithOptions", value,     \
      automation::ApplicationLaunchRequest, to(launchApplicationWithOptions))                                \
    X(relaunchApplicationWithOptions, RelaunchApplicationWithOptions, "relaunchApplicationWithOptions",      \
      value, automation::ApplicationRelaunchRequest, to(relaunchApplicationWithOptions))                     \
    X(activateApplication, ActivateApplication, "activateApplication", value,                                \
      TovikBridgeAppIdentifierRequest, to(activateApplication))                                              \
    X(quitApplication, QuitApplication, "quitApplication", value, TovikBridgeQuitAppRequest,                 \
      to(quitApplication))                                                                                   \
    X(hideApplication, HideApplication, "hideApplication", value, TovikBridgeAppIdentifierRequest,           \
      to(hideApplication))                                                                                   \
    X(unhideApplication, UnhideApplication, "unhideApplication", value, TovikBridgeAppIdentifierRequest,     \
      to(unhideApplication))                                                                                 \
    X(hideOtherApplications, HideOtherApplications, "hideOtherApplications", value,                          \
      TovikBridgeAppIdentifierRequest, to(hideOtherApplications))                                            \
    X(showAllApplications, ShowAllApplications, "showAllApplications", none, void, to(showAllApplications))  \
    X(listMenus, ListMenus, "listMenus", value, TovikBridgeMenuListRequest, to(listMenus))                   \
    X(listFrontmostMenus, ListFrontmostMenus, "listFrontmostMenus", none, void, to(listFrontmostMenus))      \
    X(clickMenuItem, ClickMenuItem, "clickMenuItem", value, TovikBridgeMenuClickRequest, to(clickMenuItem))  \
    X(clickMenuItemByName, ClickMenuItemByName, "clickMenuItemByName", value,                                \
      TovikBridgeMenuClickByNameRequest, to(clickMenuItemByName))                                            \
    X(listMenuExtras, ListMenuExtras, "listMenuExtras", none, void, to(listMenuExtras))                      \
    X(clickMenuExtra, ClickMenuExtra, "clickMenuExtra", value, TovikBridgeMenuBarClickByNameRequest,         \
      to(clickMenuExtra))                                                                                    \
    X(menuExtraOpenMenuFrame, MenuExtraOpenMenuFrame, "menuExtraOpenMenuFrame", value,                       \
      TovikBridgeMenuExtraOpenRequest, to(menuExtraOpenMenuFrame))                                           \
    X(listMenuBarItems, ListMenuBarItems, "listMenuBarItems", value, bool, to(listMenuBarItems))             \
    X(clickMenuBarItemNamed, ClickMenuBarItemNamed, "clickMenuBarItemNamed", value,                          \
      TovikBridgeMenuBarClickByNameRequest, to(clickMenuBarItemNamed))                                       \
    X(clickMenuBarItemIndex, ClickMenuBarItemIndex, "clickMenuBarItemIndex", value,                          \
      TovikBridgeMenuBarClickByIndexRequest, to(clickMenuBarItemIndex))                                      \
    X(listDockItems, ListDockItems, "listDockItems", value, TovikBridgeDockListRequest, to(listDockItems))   \
    X(launchDockItem, LaunchDockItem, "launchDockItem", value, TovikBridgeDockLaunchRequest,                 \
      to(launchDockItem))                                                                                    \
    X(rightClickDockItem, RightClickDockItem, "rightClickDockItem", value, TovikBridgeDockRightClickRequest, \
      to(rightClickDockItem))                                                                                \
    X(hideDock, HideDock, "hideDock", none, void, to(hideDock))                                              \
    X(showDock, ShowDock, "showDock", none, void, to(showDock))                                              \
    X(isDockHidden, IsDockHidden, "isDockHidden", none, void, to(isDockHidden))                              \
    X(findDockItem, FindDockItem, "findDockItem", value, TovikBridgeDockFindRequest, to(findDockItem))       \
    X(dialogFindActive, DialogFindActive, "dialogFindActive", value, TovikBridgeDialogFindRequest,           \
      to(dialogFindActive))                                                                                  \
    X(dialogClickButton, DialogClickButton, "dialogClickButton", value, TovikBridgeDialogClickButtonRequest, \
      to(dialogClickButton))                                                                                 \
    X(backgroundDialogClickButton, BackgroundDialogClickButton, "backgroundDialogClickButton", value,        \
      TovikBridgeDialogClickButtonRequest, to(backgroundDialogClickButton))                                  \
    X(dialogEnterText, DialogEnterText, "dialogEnterText", value, TovikBridgeDialogEnterTextRequest,         \
      to(dialogEnterText))                                                                                   \
    X(dialogHandleFile, DialogHandleFile, "dialogHandleFile", value, TovikBridgeDialogHandleFileRequest,     \
      to(dialogHandleFile))                                                                                  \
    X(dialogDismiss, DialogDismiss, "dialogDismiss", value, TovikBridgeDialogDismissRequest,                 \
      to(dialogDismiss))                                                                                     \
    X(dialogListElements, DialogListElements, "dialogListElements", value, TovikBridgeDialogFindRequest,     \
      to(dialogListElements))                                                                                \
    X(targetedDialogListElements, TargetedDialogListElements, "targetedDialogListElements", value,           \
      automation::DialogTargetSelector, to(targetedDialogListElements))                                      \
    X(prepareDialogAction, PrepareDialogAction, "prepareDialogAction", value,                                \
      automation::DialogActionPreparationRequest, to(prepareDialogAction))                                   \
    X(exactDialogClickButton, ExactDialogClickButton, "exactDialogClickButton", value,                       \
      automation::PreparedDialogActionReceipt, to(exactDialogClickButton))                                   \
    X(exactDialogDismiss, ExactDialogDismiss, "exactDialogDismiss", value,                                   \
      automation::PreparedDialogActionReceipt, to(exactDialogDismiss))                                       \
    X(exactDialogEnterText, ExactDialogEnterText, "exactDialogEnterText", value,                             \
      automation::DialogInputExecutionRequest, to(exactDialogEnterText))                                     \
    X(exactDialogForceDismiss, ExactDialogForceDismiss, "exactDialogForceDismiss", value,                    \
      automation::DialogForcedDismissExecutionRequest, to(exactDialogForceDismiss))                          \
    X(createSnapshot, CreateSnapshot, "createSnapshot", value, TovikBridgeCreateSnapshotRequest,             \
      to(createSnapshot))                                                                                    \
    X(storeDetectionResult, StoreDetectionResult, "storeDetectionResult", value,                             \
      TovikBridgeStoreDetectionRequest, to(storeDetectionResult))                                            \
    X(getDetectionResult, GetDetectionResult, "getDetectionResult", value, TovikBridgeGetDetectionRequest,   \
      to(getDetectionResult))                                                                                \
    X(ownsSnapshot, OwnsSnapshot, "ownsSnapshot", value, TovikBridgeOwnsSnapshotRequest, to(ownsSnapshot))   \
    X(storeScreenshot, StoreScreenshot, "storeScreenshot", value, TovikBridgeStoreScreenshotRequest,         \
      to(storeScreenshot))                                                                                   \
    X(storeObservationSnapshot, StoreObservationSnapshot, "storeObservationSnapshot", value,                 \
      TovikBridgeStoreObservationSnapshotRequest, to(storeObservationSnapshot))                              \
    X(storeAnnotatedScreenshot, StoreAnnotatedScreenshot, "storeAnnotatedScreenshot", value,                 \
      TovikBridgeStoreAnnotatedScreenshotRequest, to(storeAnnotatedScreenshot))                              \
    X(listSnapshots, ListSnapshots, "listSnapshots", none, void, to(listSnapshots))                          \
    X(getMostRecentSnapshot, GetMostRecentSnapshot, "getMostRecentSnapshot", value,                          \
      TovikBridgeGetMostRecentSnapshotRequest, to(getMostRecentSnapshot))                                    \
    X(invalidateImplicitLatestSnapshot, InvalidateImplicitLatestSnapshot,                                    \
      "invalidateImplicitLatestSnapshot", value, TovikBridgeInvalidateImplicitLatestSnapshotRequest,         \
      to(invalidateImplicitLatestSnapshot))                                                                  \
    X(beginSnapshotMutation, BeginSnapshotMutation, "beginSnapshotMutation", value,                          \
      TovikBridgeBeginSnapshotMutationRequest, to(beginSnapshotMutation))                                    \
    X(finishSnapshotMutation, FinishSnapshotMutation, "finishSnapshotMutation", value,                       \
      TovikBridgeFinishSnapshotMutationRequest, to(finishSnapshotMutation))                                  \
    X(cleanSnapshot, CleanSnapshot, "cleanSnapshot", value, TovikBridgeCleanSnapshotRequest,                 \
      to(cleanSnapshot))                                                                                     \
    X(cleanSnapshotsOlderThan, CleanSnapshotsOlderThan, "cleanSnapshotsOlderThan", value,                    \
      TovikBridgeCleanSnapshotsOlderRequest, to(cleanSnapshotsOlderThan))                                    \
    X(cleanAllSnapshots, CleanAllSnapshots, "cleanAllSnapshots", none, void, to(cleanAllSnapshots))          \
    X(appleScriptProbe, AppleScriptProbe, "appleScriptProbe", none, void, to(_appleScriptProbe))

// The one value a bridge client sends per connection: a tagged union with one case per request
// kind. The two wrapper cases (`attestedOperation`, `projectedAction`) carry a further complete
// request on the heap. Requests have no equality of their own: compare their canonical bytes.
class TovikBridgeRequest {
public:
// The kind column is pasted onto the macro name, so a row marked value, none or boxed picks the
// struct macro with that ending, and a misspelt kind fails to compile. A struct per case is needed
// because payload types repeat: scroll and targetedScroll both carry TovikBridgeScrollRequest, and
// exactDialogClickButton and exactDialogDismiss share a receipt type. Lookup by type could not
// tell such cases apart from the payload alone, whereas the structs Scroll and TargetedScroll stay
// distinct. Rows of kind none pass void, which cannot be the type of a member.
#define TOVIK_BRIDGE_REQUEST_CASE_STRUCT(name, Name, key, kind, Payload, rule)                               \
    TOVIK_BRIDGE_CASE_STRUCT_##kind(Name, Payload)
    // The structs come first because the factories, the storage and the accessors below all name
    // them. A row's position becomes its storage index: attestedOperation is 0, projectedAction 1,
    // handshake 2 and literalInsert 3. Moving a row shifts these numbers everywhere at once, which
    // keeps the tables consistent as long as all code is rebuilt. It leaves the JSON alone, since
    // encode writes the key text and not the index: hideDock becomes {"hideDock":{}} and
    // listMenuBarItems with true becomes {"listMenuBarItems":{"_0":true}}. Changing a key's text,
    // by contrast, changes what both sides must agree on.
    TOVIK_BRIDGE_REQUEST_CASES(TOVIK_BRIDGE_REQUEST_CASE_STRUCT)
#undef TOVIK_BRIDGE_REQUEST_CASE_STRUCT

#define TOVIK_BRIDGE_REQUEST_CASE_FACTORY(name, Name, key, kind, Payload, rule)                              \
    TOVIK_BRIDGE_CASE_FACTORY_##kind(TovikBridgeRequest, name, Name, Payload)
    TOVIK_BRIDGE_REQUEST_CASES(TOVIK_BRIDGE_REQUEST_CASE_FACTORY)
#undef TOVIK_BRIDGE_REQUEST_CASE_FACTORY

#define TOVIK_BRIDGE_REQUEST_ALTERNATIVES                                                                    \
    TOVIK_BRIDGE_DROP_FIRST(~TOVIK_BRIDGE_REQUEST_CASES(TOVIK_BRIDGE_CASE_ALTERNATIVE))
    PLATFORM_PAYLOAD_ACCESSORS_WITHOUT_EQUALITY(TovikBridgeRequest, TOVIK_BRIDGE_REQUEST_ALTERNATIVES)
#undef TOVIK_BRIDGE_REQUEST_ALTERNATIVES

public:
    // The 129 case keys; the text of a key is its case name exactly.
    TOVIK_BRIDGE_CODING_KEYS(TOVIK_BRIDGE_REQUEST_CASES)

    TovikBridgeRequest(const TovikBridgeRequest& other);
    // The noexcept matters to containers. When a std::vector of requests grows, it moves its
    // elements only if the move cannot throw, and otherwise copies them, which here would
    // duplicate whole payloads such as image bytes or a nested request. It is also a promise: an
    // exception escaping from a move would end the program. A payload type added to the table
    // should therefore have a move that does not throw.
    TovikBridgeRequest(TovikBridgeRequest&& other) noexcept;
    // All five special members are spelled out because they affect one another: a declared
    // destructor suppresses the implicit moves, and a declared move deletes the implicit copies.
    // Removing one line can thus turn moves into copies or make requests uncopyable. Assignment
    // may also change which case is held, so a pointer obtained earlier from payload() must be
    // treated as invalid afterwards, and caseKey() and operation() must be asked again.
    TovikBridgeRequest& operator=(const TovikBridgeRequest& other);
    // Take care when replacing a wrapper by the request it carries. The carried request lives
    // inside the box that the assignment replaces, so assigning it directly over its own wrapper
    // could destroy the source before it has been read. Move the inner request into a local
    // variable first, then assign that local to the outer request.
    TovikBridgeRequest& operator=(TovikBridgeRequest&& other) noexcept;
    // Only declared here, because destroying a wrapper case destroys its boxed record, and that
    // needs the record's full type, which is not known at this point. The default body is in the
    // implementation, after both wrapper headers. Destruction follows the nesting: a request
    // destroys its box, the box its record, and the record the request it holds, so the call depth
    // grows with the number of wrappers around one another.
    ~TovikBridgeRequest();

    // The payload of the request's case, or null when the request is of another case (a wrapper
    // that did not unwrap, say), so every rule that reads a payload has its refusing answer.
    template <typename Case>
    const auto* payload() const noexcept {
        // The lookup matches the outer case exactly and does not look through wrappers. For a bare
        // captureWindow request, payload<CaptureWindow>() finds the payload. For an
        // attestedOperation that carries the same captureWindow, the held case is
        // AttestedOperation, so the answer is null. Code that wants the inner payload has to call
        // this on the result of unwrappedOperationRequest().
        const Case* value = as<Case>();
        // The pointer refers to storage inside this request and owns nothing, so it is valid only
        // while the request lives and is not assigned to or moved from. Calling this on a
        // temporary and keeping the result leaves a dangling pointer. For a boxed case it points
        // at the box, not at the record, so reaching the carried request takes one more
        // dereference. A payload type never has to be spelled out by the caller, because it is
        // deduced from the case struct.
        return value == nullptr ? nullptr : &value->value;
    }

    // The key of this request's case.
    CodingKeys caseKey() const {
        // The cast is correct only because the coding keys and the storage alternatives come from
        // the same table in the same order, with the keys counting up from zero. A literalInsert
        // request has index 3 and gives the fourth key, and the last row, appleScriptProbe, has
        // index 128. A key given an explicit number, or listed separately from the table, would
        // make encode write the name of another case. For a wrapper the answer is the wrapper's
        // own key, unlike operation(), which reports what is carried. Decoding makes the opposite
        // trip, from key to index, to pick its decoder.
        return static_cast<CodingKeys>(storage_.index());
    }

    // The operation the request names. A wrapper names the operation of the request it carries,
    // without validating the carriage; the walk through wrappers is linear in their depth.
    TovikBridgeOperation operation() const;

    // The request with its wrappers removed, for the questions that concern the operation
    // itself. A wrapper whose carriage is not valid answers as itself. Never throws.
    const TovikBridgeRequest& unwrappedOperationRequest() const;

    // The lowest negotiated version that can carry the carried operation: the first rule that
    // matches, not the highest feature the payload touches. None: no floor of its own.
    std::optional<TovikBridgeProtocolVersion> minimumNegotiatedProtocolVersion() const;
    // Payload features with their own negotiated capability, read on the unwrapped request.
    bool requiresBrowserConnectionHandoff() const;
    // Reading the unwrapped request makes a validly wrapped browser request give the same answer
    // as a bare one. The result can part from operation() when a carriage is not valid:
    // operation() still walks inward and names the inner operation, while the unwrapped request is
    // then the wrapper itself. Do not infer one answer from the other before the carriage has been
    // validated.
    bool requiresNativeBrowserConnectionBinding() const;
    // Independent of the two browser questions above: each concerns a different capability, so a
    // caller has to ask each one it depends on, and a false answer here does not mean that the
    // request needs no negotiated feature at all.
    bool requiresCompositeTypeDeliverySupport() const;
    // `scroll` is foreground input and `targetedScroll` background input; throws an
    // `invalidRequest` envelope, or the point-selector check's own refusal.
    void validateScrollDeliveryMode() const;

    // Whether serving the request may change the desktop, read from its plan under the running
    // task's vocabulary.
    bool mayMutateDesktop() const;
    // The exact window the request is pinned to, read from the same plan.
    std::optional<TovikBridgeOperationResultSemantics::PinnedWindowMutation> pinnedWindowMutation() const;

    // Throws the invalid-request envelope error when the request, or one it carries, names a
    // window id outside the window server's range.
    void validatePlatformIdentifierBounds() const;
    // Throws the invalid-request envelope error when this request, planned as `plan`, may not
    // travel directly inside an attested operation.
    void validateAttestedOperationCarriage(const TovikBridgeRequestPlan& plan) const;

    // What the request by itself claims about its target: zero or one evidence record; a
    // wrapper claims what the request it carries claims. Never fails.
    std::vector<automation::DesktopTargetIdentity::Evidence> operationTargetEvidence() const;
    // The browser channel the operation asks for: a browser status's or connect's channel
    // request's, a browser execution's own, read on the unwrapped request; none for every other
    // case.
    std::optional<std::string> browserRequestedChannel() const;

    // Passed by decode to the case reader together with the list of accepted case names. It takes
    // no part in the JSON that encode writes, whose single member is named after the case, so a
    // document does not say that it holds a request; the receiver has to know which type to
    // decode.
    static constexpr std::string_view typeName = "TovikBridgeRequest";
    // The one-key document: {"<case>":{}} or {"<case>":{"_0":<payload>}}.
    void encode(platform::json::Encoder& encoder) const;
    // Only member names equal to a case name count, and exactly one must; its value must be an
    // object, and a payload case needs a non-null "_0".
    static TovikBridgeRequest decode(const platform::json::Decoder& decoder);
};

} // namespace tovik::bridge

// The wrapper records hold a request by value, so they are complete only after it.
#include "TovikBridge/BridgeRequestAndResponseEnvelope/TovikBridgeAttestedOperationRequest.hpp"
#include "TovikBridge/BridgeRequestAndResponseEnvelope/TovikBridgeProjectedActionRequest.hpp"
