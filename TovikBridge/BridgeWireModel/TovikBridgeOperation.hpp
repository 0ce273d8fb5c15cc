#pragma once

#include <set>

#include "Platform/Core/Enum.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgePermissionKind.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeProtocolVersion.hpp"

namespace tovik::bridge {

// Every operation the bridge protocol names, in declaration order (the order of every walk over
// all operations). The names are the allow-list keys and the JSON form; an unknown name fails.
#define TOVIK_BRIDGE_OPERATION_CASES(X)                                                                      \
    X(literalInsert, "literalInsert")                                                                        \
    X(clipboardTextRead, "clipboardTextRead")                                                                \
    X(clipboardImageRead, "clipboardImageRead")                                                              \
    X(clipboardFilesRead, "clipboardFilesRead")                                                              \
    X(clipboardTextWrite, "clipboardTextWrite")                                                              \
    X(clipboardImageWrite, "clipboardImageWrite")                                                            \
    X(permissionsStatus, "permissionsStatus")                                                                \
    X(requestPostEventPermission, "requestPostEventPermission")                                              \
    X(daemonStatus, "daemonStatus")                                                                          \
    X(daemonStop, "daemonStop")                                                                              \
    X(agentExecutionTrace, "agentExecutionTrace")                                                            \
    X(observeProcessGeneration, "observeProcessGeneration")                                                  \
    X(certificationProducerAttestation, "certificationProducerAttestation")                                  \
    X(browserStatus, "browserStatus")                                                                        \
    X(browserConnect, "browserConnect")                                                                      \
    X(browserDisconnect, "browserDisconnect")                                                                \
    X(browserExecute, "browserExecute")                                                                      \
    X(browserSessionBootstrap, "browserSessionBootstrap")                                                    \
    X(browserSessionControl, "browserSessionControl")                                                        \
    X(captureScreen, "captureScreen")                                                                        \
    X(captureWindow, "captureWindow")                                                                        \
    X(captureFrontmost, "captureFrontmost")                                                                  \
    X(captureArea, "captureArea")                                                                            \
    X(detectElements, "detectElements")                                                                      \
    X(inspectAccessibilityTree, "inspectAccessibilityTree")                                                  \
    X(getFocusedElement, "getFocusedElement")                                                                \
    X(desktopObservation, "desktopObservation")                                                              \
    X(click, "click")                                                                                        \
    X(type, "type")                                                                                          \
    X(typeActions, "typeActions")                                                                            \
    X(targetedTypeActions, "targetedTypeActions")                                                            \
    X(exactWindowTargetedTypeActions, "exactWindowTargetedTypeActions")                                      \
    X(exactWindowPixelFocusType, "exactWindowPixelFocusType")                                                \
    X(foregroundModifierClick, "foregroundModifierClick")                                                    \
    X(setValue, "setValue")                                                                                  \
    X(selectText, "selectText")                                                                              \
    X(performAction, "performAction")                                                                        \
    X(scroll, "scroll")                                                                                      \
    X(targetedScroll, "targetedScroll")                                                                      \
    X(hotkey, "hotkey")                                                                                      \
    X(targetedHotkey, "targetedHotkey")                                                                      \
    X(exactWindowTargetedHotkey, "exactWindowTargetedHotkey")                                                \
    X(createExactWindowHeldPointerOwner, "createExactWindowHeldPointerOwner")                                \
    X(beginExactWindowHeldPointer, "beginExactWindowHeldPointer")                                            \
    X(exactWindowDrag, "exactWindowDrag")                                                                    \
    X(releaseExactWindowHeldPointer, "releaseExactWindowHeldPointer")                                        \
    X(revokeExactWindowHeldPointer, "revokeExactWindowHeldPointer")                                          \
    X(disconnectExactWindowHeldPointerOwner, "disconnectExactWindowHeldPointerOwner")                        \
    X(targetedClick, "targetedClick")                                                                        \
    X(exactWindowTargetedClick, "exactWindowTargetedClick")                                                  \
    X(swipe, "swipe")                                                                                        \
    X(drag, "drag")                                                                                          \
    X(moveMouse, "moveMouse")                                                                                \
    X(waitForElement, "waitForElement")                                                                      \
    X(listWindows, "listWindows")                                                                            \
    X(focusWindow, "focusWindow")                                                                            \
    X(moveWindow, "moveWindow")                                                                              \
    X(resizeWindow, "resizeWindow")                                                                          \
    X(setWindowBounds, "setWindowBounds")                                                                    \
    X(closeWindow, "closeWindow")                                                                            \
    X(backgroundCloseWindow, "backgroundCloseWindow")                                                        \
    X(minimizeWindow, "minimizeWindow")                                                                      \
    X(restoreWindow, "restoreWindow")                                                                        \
    X(maximizeWindow, "maximizeWindow")                                                                      \
    X(getFocusedWindow, "getFocusedWindow")                                                                  \
    X(listApplications, "listApplications")                                                                  \
    X(findApplication, "findApplication")                                                                    \
    X(getFrontmostApplication, "getFrontmostApplication")                                                    \
    X(isApplicationRunning, "isApplicationRunning")                                                          \
    X(launchApplication, "launchApplication")                                                                \
    X(launchApplicationWithOptions, "launchApplicationWithOptions")                                          \
    X(relaunchApplicationWithOptions, "relaunchApplicationWithOptions")                                      \
    X(activateApplication, "activateApplication")                                                            \
    X(quitApplication, "quitApplication")                                                                    \
    X(hideApplication, "hideApplication")                                                                    \
    X(unhideApplication, "unhideApplication")                                                                \
    X(hideOtherApplications, "hideOtherApplications")                                                        \
    X(showAllApplications, "showAllApplications")                                                            \
    X(listMenus, "listMenus")                                                                                \
    X(listFrontmostMenus, "listFrontmostMenus")                                                              \
    X(clickMenuItem, "clickMenuItem")                                                                        \
    X(clickMenuItemByName, "clickMenuItemByName")                                                            \
    X(listMenuExtras, "listMenuExtras")                                                                      \
    X(clickMenuExtra, "clickMenuExtra")                                                                      \
    X(menuExtraOpenMenuFrame, "menuExtraOpenMenuFrame")                                                      \
    X(listMenuBarItems, "listMenuBarItems")                                                                  \
    X(clickMenuBarItemNamed, "clickMenuBarItemNamed")                                                        \
    X(clickMenuBarItemIndex, "clickMenuBarItemIndex")                                                        \
    X(listDockItems, "listDockItems")                                                                        \
    X(launchDockItem, "launchDockItem")                                                                      \
    X(rightClickDockItem, "rightClickDockItem")                                                              \
    X(hideDock, "hideDock")                                                                                  \
    X(showDock, "showDock")                                                                                  \
    X(isDockHidden, "isDockHidden")                                                                          \
    X(findDockItem, "findDockItem")                                                                          \
    X(dialogFindActive, "dialogFindActive")                                                                  \
    X(dialogClickButton, "dialogClickButton")                                                                \
    X(backgroundDialogClickButton, "backgroundDialogClickButton")                                            \
    X(dialogEnterText, "dialogEnterText")                                                                    \
    X(dialogHandleFile, "dialogHandleFile")                                                                  \
    X(dialogDismiss, "dialogDismiss")                                                                        \
    X(dialogListElements, "dialogListElements")                                                              \
    X(targetedDialogListElements, "targetedDialogListElements")                                              \
    X(prepareDialogAction, "prepareDialogAction")                                                            \
    X(exactDialogClickButton, "exactDialogClickButton")                                                      \
    X(exactDialogDismiss, "exactDialogDismiss")                                                              \
    X(exactDialogEnterText, "exactDialogEnterText")                                                          \
    X(exactDialogForceDismiss, "exactDialogForceDismiss")                                                    \
    X(createSnapshot, "createSnapshot")                                                                      \
    X(storeDetectionResult, "storeDetectionResult")                                                          \
    X(getDetectionResult, "getDetectionResult")                                                              \
    X(ownsSnapshot, "ownsSnapshot")                                                                          \
    X(storeScreenshot, "storeScreenshot")                                                                    \
    X(storeObservationSnapshot, "storeObservationSnapshot")                                                  \
    X(storeAnnotatedScreenshot, "storeAnnotatedScreenshot")                                                  \
    X(listSnapshots, "listSnapshots")                                                                        \
    X(getMostRecentSnapshot, "getMostRecentSnapshot")                                                        \
    X(invalidateImplicitLatestSnapshot, "invalidateImplicitLatestSnapshot")                                  \
    X(beginSnapshotMutation, "beginSnapshotMutation")                                                        \
    X(finishSnapshotMutation, "finishSnapshotMutation")                                                      \
    X(cleanSnapshot, "cleanSnapshot")                                                                        \
    X(cleanSnapshotsOlderThan, "cleanSnapshotsOlderThan")                                                    \
    X(cleanAllSnapshots, "cleanAllSnapshots")                                                                \
    X(_appleScriptProbe, "_appleScriptProbe")
PLATFORM_ENUM(TovikBridgeOperation, TOVIK_BRIDGE_OPERATION_CASES)
#undef TOVIK_BRIDGE_OPERATION_CASES

// The lowest protocol version at which the operation exists (1.0 for the ungated ones).
TovikBridgeProtocolVersion minimumProtocolVersion(TovikBridgeOperation operation);

// `operations` without those `version` does not support. For major 1 an operation stays when
// the minor is at least its minimum's; major 2 or more removes nothing; major 0 or less removes
// every gated operation. Nothing is ever added.
std::set<TovikBridgeOperation> compatible(const std::set<TovikBridgeOperation>& operations,
                                          const TovikBridgeProtocolVersion& version);

// Every operation but `unhideApplication` and `_appleScriptProbe`.
const std::set<TovikBridgeOperation>& remoteDefaultAllowlist();
// The remote list without the agent-execution, post-event request, daemon and browser operations.
const std::set<TovikBridgeOperation>& embeddedDefaultAllowlist();

// The permissions the host must hold to perform the operation, as its descriptor states them.
const std::set<TovikBridgePermissionKind>& requiredPermissions(TovikBridgeOperation operation);
// True when the automation service itself, not the bridge, takes the operation's desktop
// operation lane.
bool nativeServiceOwnsDesktopOperationLane(TovikBridgeOperation operation);
// Every operation for which the service owns the lane; built once on first use.
const std::set<TovikBridgeOperation>& nativeDesktopOperationLaneOperations();

} // namespace tovik::bridge
