#include "TovikBridge/OperationResultSemantics/TovikBridgeOperationResultSemantics.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "Platform/Core/Enum.hpp"

namespace tovik::bridge::TovikBridgeOperationResultSemantics {

namespace {

using Op = TovikBridgeOperation;
using Own = NativeLaneOwnership;
using Read = ReadLanePolicy;
using Pin = PinnedWindowPolicy;
using Bind = TypedResponseBinding;
using Proof = WindowResponseProofPolicy;
using Target = TargetPolicy;
using F = ResponseFamily;
using Evidence = ResponseTargetEvidenceSource;
using M = DesktopActionOutcome::Delivery::Mechanism;
using Mode = DesktopActionOutcome::Delivery::Mode;

// The table is written as plain constants so the compiler can prove its shape (one row per
// operation, in declaration order); the descriptors are built from it once.
using PermissionBits = std::uint8_t;

constexpr PermissionBits bit(TovikBridgePermissionKind kind) {
    return static_cast<PermissionBits>(1U << platform::caseIndex(kind));
}

constexpr PermissionBits noPermissions = 0;
constexpr PermissionBits SR = bit(TovikBridgePermissionKind::screenRecording);
constexpr PermissionBits AX = bit(TovikBridgePermissionKind::accessibility);
constexpr PermissionBits PE = bit(TovikBridgePermissionKind::postEvent);

constexpr Mode fgMode = Mode::foreground;
constexpr Mode bgMode = Mode::background;

struct CompletionRow {
    enum class Kind { requestDependent, dispatchedUnverified, externalProcessDispatch, readOnly };
    Kind kind;
    M mechanism = M::composite;
    Mode mode = Mode::background;
    bool mutatesDesktop = false;
};

constexpr CompletionRow readOnly{CompletionRow::Kind::readOnly};
constexpr CompletionRow dependent(bool mutatesDesktop) {
    return {CompletionRow::Kind::requestDependent, M::composite, Mode::background, mutatesDesktop};
}
constexpr CompletionRow dispatched(M mechanism, Mode mode) {
    return {CompletionRow::Kind::dispatchedUnverified, mechanism, mode};
}
constexpr CompletionRow external(M mechanism, Mode mode) {
    return {CompletionRow::Kind::externalProcessDispatch, mechanism, mode};
}

struct FamiliesRow {
    std::array<F, 2> items{};
    std::size_t count = 0;
};

constexpr FamiliesRow families() { return {}; }
constexpr FamiliesRow families(F only) { return {{only, only}, 1}; }
constexpr FamiliesRow families(F first, F second) { return {{first, second}, 2}; }

struct Row {
    Op operation;
    PermissionBits permissions;
    LanePolicy lane;
    Pin pinnedWindow;
    Bind typedResponse;
    Proof windowResponseProof;
    CompletionRow completion;
    Target targetPolicy;
    FamiliesRow responseFamilies;
    Evidence responseTargetEvidence;
};

// clang-format off
constexpr Row kRows[] = {
    {Op::literalInsert, AX | PE, {Own::service, Read::none}, Pin::unavailable, Bind::familyOnly, Proof::none, dispatched(M::clipboardTransaction, fgMode), Target::global, families(F::literalInsert), Evidence::none},
    {Op::clipboardTextRead, noPermissions, {Own::bridge, Read::none}, Pin::unavailable, Bind::familyOnly, Proof::none, readOnly, Target::notApplicable, families(F::clipboardText), Evidence::none},
    {Op::clipboardImageRead, noPermissions, {Own::bridge, Read::none}, Pin::unavailable, Bind::familyOnly, Proof::none, readOnly, Target::notApplicable, families(F::clipboardImage), Evidence::none},
    {Op::clipboardFilesRead, noPermissions, {Own::bridge, Read::none}, Pin::unavailable, Bind::familyOnly, Proof::none, readOnly, Target::notApplicable, families(F::clipboardFiles), Evidence::none},
    {Op::clipboardTextWrite, noPermissions, {Own::service, Read::none}, Pin::unavailable, Bind::familyOnly, Proof::none, dispatched(M::clipboardTransaction, fgMode), Target::global, families(F::clipboardTextWrite), Evidence::none},
    {Op::clipboardImageWrite, noPermissions, {Own::service, Read::none}, Pin::unavailable, Bind::familyOnly, Proof::none, dispatched(M::clipboardTransaction, fgMode), Target::global, families(F::clipboardImageWrite), Evidence::none},
    {Op::permissionsStatus, noPermissions, {Own::bridge, Read::none}, Pin::unavailable, Bind::familyOnly, Proof::none, readOnly, Target::notApplicable, families(F::permissionsStatus), Evidence::none},
    {Op::requestPostEventPermission, noPermissions, {Own::bridge, Read::none}, Pin::unavailable, Bind::familyOnly, Proof::none, dispatched(M::nativeFramework, fgMode), Target::global, families(F::bool_), Evidence::none},
    {Op::daemonStatus, noPermissions, {Own::bridge, Read::none}, Pin::unavailable, Bind::familyOnly, Proof::none, readOnly, Target::notApplicable, families(F::daemonStatus), Evidence::none},
    {Op::daemonStop, noPermissions, {Own::bridge, Read::none}, Pin::unavailable, Bind::familyOnly, Proof::none, readOnly, Target::notApplicable, families(F::bool_), Evidence::none},
    {Op::agentExecutionTrace, noPermissions, {Own::bridge, Read::none}, Pin::unavailable, Bind::agentExecutionTrace, Proof::none, external(M::nativeFramework, bgMode), Target::responseResolved, families(F::agentExecutionTrace), Evidence::agentProcess},
    {Op::observeProcessGeneration, noPermissions, {Own::bridge, Read::none}, Pin::unavailable, Bind::processGenerationObservation, Proof::none, readOnly, Target::notApplicable, families(F::processGenerationObservation), Evidence::none},
    {Op::certificationProducerAttestation, noPermissions, {Own::bridge, Read::none}, Pin::unavailable, Bind::certificationProducerAttestation, Proof::none, readOnly, Target::notApplicable, families(F::certificationProducerAttestation), Evidence::none},
    {Op::browserStatus, noPermissions, {Own::bridge, Read::none}, Pin::unavailable, Bind::familyOnly, Proof::none, readOnly, Target::notApplicable, families(F::browserStatus), Evidence::none},
    {Op::browserConnect, noPermissions, {Own::bridge, Read::none}, Pin::unavailable, Bind::familyOnly, Proof::none, dispatched(M::browserProtocol, fgMode), Target::external, families(F::browserStatus), Evidence::browserConnection},
    {Op::browserDisconnect, noPermissions, {Own::bridge, Read::none}, Pin::unavailable, Bind::familyOnly, Proof::none, readOnly, Target::notApplicable, families(F::ok), Evidence::none},
    {Op::browserExecute, noPermissions, {Own::bridge, Read::none}, Pin::unavailable, Bind::familyOnly, Proof::none, dispatched(M::browserProtocol, bgMode), Target::external, families(F::browserToolResponse), Evidence::browserConnection},
    {Op::browserSessionBootstrap, noPermissions, {Own::bridge, Read::none}, Pin::unavailable, Bind::familyOnly, Proof::none, readOnly, Target::notApplicable, families(F::browserSessionBootstrap), Evidence::none},
    {Op::browserSessionControl, noPermissions, {Own::bridge, Read::none}, Pin::unavailable, Bind::familyOnly, Proof::none, readOnly, Target::notApplicable, families(F::ok), Evidence::none},
    {Op::captureScreen, SR, {Own::bridge, Read::globalExclusive}, Pin::unavailable, Bind::capture, Proof::none, dependent(false), Target::requestDependent, families(F::capture), Evidence::capture},
    {Op::captureWindow, SR, {Own::bridge, Read::exactTargetOrGlobalExclusive}, Pin::unavailable, Bind::capture, Proof::none, dependent(false), Target::requestDependent, families(F::capture), Evidence::capture},
    {Op::captureFrontmost, SR, {Own::bridge, Read::globalExclusive}, Pin::unavailable, Bind::capture, Proof::none, dependent(false), Target::requestDependent, families(F::capture), Evidence::capture},
    {Op::captureArea, SR, {Own::bridge, Read::globalExclusive}, Pin::unavailable, Bind::capture, Proof::none, dependent(false), Target::requestDependent, families(F::capture), Evidence::capture},
    {Op::detectElements, SR, {Own::bridge, Read::globalExclusive}, Pin::unavailable, Bind::elementDetection, Proof::none, dependent(false), Target::requestDependent, families(F::elementDetection), Evidence::none},
    {Op::inspectAccessibilityTree, AX, {Own::bridge, Read::exactTargetOrGlobalExclusive}, Pin::unavailable, Bind::elementDetection, Proof::none, dependent(false), Target::requestDependent, families(F::elementDetection), Evidence::inspectWindowContext},
    {Op::getFocusedElement, AX, {Own::bridge, Read::globalExclusive}, Pin::unavailable, Bind::focusedElement, Proof::none, readOnly, Target::notApplicable, families(F::focusedElement), Evidence::none},
    {Op::desktopObservation, SR, {Own::service, Read::exactTargetOrGlobalExclusive}, Pin::unavailable, Bind::desktopObservation, Proof::none, dependent(false), Target::requestDependent, families(F::desktopObservation), Evidence::desktopObservation},
    {Op::click, PE, {Own::service, Read::none}, Pin::unavailable, Bind::familyOnly, Proof::none, dependent(true), Target::requestDependent, families(F::ok), Evidence::none},
    {Op::type, AX, {Own::service, Read::none}, Pin::unavailable, Bind::familyOnly, Proof::none, dependent(true), Target::requestDependent, families(F::ok), Evidence::none},
    {Op::typeActions, AX, {Own::service, Read::none}, Pin::unavailable, Bind::typeActions, Proof::none, dispatched(M::globalEvents, fgMode), Target::global, families(F::typeResult), Evidence::none},
    {Op::targetedTypeActions, PE, {Own::service, Read::none}, Pin::unavailable, Bind::typeActions, Proof::none, dispatched(M::processTargetedEvents, bgMode), Target::requestPinned, families(F::typeResult), Evidence::none},
    {Op::exactWindowTargetedTypeActions, AX | PE, {Own::service, Read::none}, Pin::unavailable, Bind::typeActions, Proof::none, dispatched(M::windowTargetedEvents, bgMode), Target::requestPinned, families(F::typeResult), Evidence::none},
    {Op::exactWindowPixelFocusType, AX | PE, {Own::service, Read::none}, Pin::unavailable, Bind::typeActions, Proof::none, dispatched(M::composite, bgMode), Target::requestPinned, families(F::typeResult), Evidence::none},
    {Op::foregroundModifierClick, AX | PE, {Own::service, Read::none}, Pin::unavailable, Bind::familyOnly, Proof::none, dispatched(M::composite, fgMode), Target::requestPinned, families(F::modifierClickResult), Evidence::none},
    {Op::setValue, AX, {Own::service, Read::none}, Pin::unavailable, Bind::setValue, Proof::none, dispatched(M::accessibilityValue, bgMode), Target::handlerRequired, families(F::elementActionResult), Evidence::none},
    {Op::selectText, AX, {Own::service, Read::none}, Pin::unavailable, Bind::selectText, Proof::none, dispatched(M::accessibilityValue, bgMode), Target::handlerRequired, families(F::elementActionResult), Evidence::none},
    {Op::performAction, AX, {Own::service, Read::none}, Pin::unavailable, Bind::performAction, Proof::none, dispatched(M::accessibilityAction, bgMode), Target::handlerRequired, families(F::elementActionResult), Evidence::none},
    {Op::scroll, PE, {Own::service, Read::none}, Pin::unavailable, Bind::familyOnly, Proof::none, dependent(true), Target::requestDependent, families(F::ok), Evidence::none},
    {Op::targetedScroll, AX, {Own::service, Read::none}, Pin::unavailable, Bind::familyOnly, Proof::none, dispatched(M::accessibilityAction, bgMode), Target::requestPinned, families(F::ok), Evidence::none},
    {Op::hotkey, AX, {Own::service, Read::none}, Pin::unavailable, Bind::familyOnly, Proof::none, dispatched(M::globalEvents, fgMode), Target::global, families(F::ok), Evidence::none},
    {Op::targetedHotkey, PE, {Own::service, Read::none}, Pin::unavailable, Bind::familyOnly, Proof::none, dispatched(M::processTargetedEvents, bgMode), Target::requestPinned, families(F::ok), Evidence::none},
    {Op::exactWindowTargetedHotkey, AX | PE, {Own::service, Read::none}, Pin::unavailable, Bind::familyOnly, Proof::none, dispatched(M::windowTargetedEvents, bgMode), Target::requestPinned, families(F::ok), Evidence::none},
    {Op::createExactWindowHeldPointerOwner, noPermissions, {Own::bridge, Read::none}, Pin::unavailable, Bind::familyOnly, Proof::none, readOnly, Target::notApplicable, families(F::heldPointerOwner), Evidence::none},
    {Op::beginExactWindowHeldPointer, PE, {Own::service, Read::none}, Pin::unavailable, Bind::familyOnly, Proof::none, dispatched(M::windowTargetedEvents, bgMode), Target::requestPinned, families(F::heldPointerReceipt), Evidence::none},
    {Op::exactWindowDrag, PE, {Own::service, Read::none}, Pin::unavailable, Bind::familyOnly, Proof::none, dispatched(M::windowTargetedEvents, bgMode), Target::requestPinned, families(F::ok), Evidence::none},
    {Op::releaseExactWindowHeldPointer, noPermissions, {Own::service, Read::none}, Pin::unavailable, Bind::familyOnly, Proof::none, dependent(true), Target::requestPinned, families(F::heldPointerTermination), Evidence::heldPointerTermination},
    {Op::revokeExactWindowHeldPointer, noPermissions, {Own::service, Read::none}, Pin::unavailable, Bind::familyOnly, Proof::none, dependent(true), Target::requestPinned, families(F::heldPointerTermination), Evidence::heldPointerTermination},
    {Op::disconnectExactWindowHeldPointerOwner, noPermissions, {Own::service, Read::none}, Pin::unavailable, Bind::familyOnly, Proof::none, dependent(true), Target::handlerResolvedOrGlobal, families(F::heldPointerTermination), Evidence::heldPointerTermination},
    {Op::targetedClick, AX, {Own::service, Read::none}, Pin::unavailable, Bind::familyOnly, Proof::none, dispatched(M::accessibilityAction, bgMode), Target::requestPinned, families(F::ok), Evidence::none},
    {Op::exactWindowTargetedClick, AX, {Own::service, Read::none}, Pin::unavailable, Bind::familyOnly, Proof::none, dispatched(M::accessibilityAction, bgMode), Target::requestPinned, families(F::ok), Evidence::none},
    {Op::swipe, PE, {Own::service, Read::none}, Pin::unavailable, Bind::familyOnly, Proof::none, dispatched(M::globalEvents, fgMode), Target::global, families(F::ok), Evidence::none},
    {Op::drag, PE, {Own::service, Read::none}, Pin::unavailable, Bind::familyOnly, Proof::none, dispatched(M::globalEvents, fgMode), Target::global, families(F::ok), Evidence::none},
    {Op::moveMouse, PE, {Own::service, Read::none}, Pin::unavailable, Bind::familyOnly, Proof::none, dispatched(M::globalEvents, fgMode), Target::global, families(F::ok), Evidence::none},
    {Op::waitForElement, AX, {Own::bridge, Read::globalExclusive}, Pin::unavailable, Bind::waitElementSelector, Proof::none, readOnly, Target::notApplicable, families(F::waitResult), Evidence::none},
    {Op::listWindows, AX, {Own::bridge, Read::globalExclusive}, Pin::unavailable, Bind::familyOnly, Proof::none, readOnly, Target::notApplicable, families(F::windows), Evidence::none},
    {Op::focusWindow, AX, {Own::service, Read::none}, Pin::legacyOptionalCurrentRequired, Bind::postMutationWindow, Proof::postMutationState, dispatched(M::composite, fgMode), Target::requestPinned, families(F::ok, F::window), Evidence::window},
    {Op::moveWindow, AX, {Own::service, Read::none}, Pin::required, Bind::postMutationWindow, Proof::postMutationState, dispatched(M::accessibilityValue, bgMode), Target::requestPinned, families(F::ok, F::window), Evidence::window},
    {Op::resizeWindow, AX, {Own::service, Read::none}, Pin::required, Bind::postMutationWindow, Proof::postMutationState, dispatched(M::accessibilityValue, bgMode), Target::requestPinned, families(F::ok, F::window), Evidence::window},
    {Op::setWindowBounds, AX, {Own::service, Read::none}, Pin::required, Bind::postMutationWindow, Proof::postMutationState, dispatched(M::accessibilityValue, bgMode), Target::requestPinned, families(F::ok, F::window), Evidence::window},
    {Op::closeWindow, AX, {Own::service, Read::none}, Pin::required, Bind::postMutationWindow, Proof::postMutationState, dispatched(M::composite, fgMode), Target::requestPinned, families(F::ok, F::window), Evidence::window},
    {Op::backgroundCloseWindow, AX, {Own::service, Read::none}, Pin::required, Bind::postMutationWindow, Proof::postMutationState, dispatched(M::accessibilityAction, bgMode), Target::requestPinned, families(F::ok, F::window), Evidence::window},
    {Op::minimizeWindow, AX, {Own::service, Read::none}, Pin::required, Bind::postMutationWindow, Proof::postMutationState, dispatched(M::accessibilityValue, bgMode), Target::requestPinned, families(F::ok, F::window), Evidence::window},
    {Op::restoreWindow, AX, {Own::service, Read::none}, Pin::required, Bind::postMutationWindow, Proof::postMutationState, dispatched(M::accessibilityValue, bgMode), Target::requestPinned, families(F::ok, F::window), Evidence::window},
    {Op::maximizeWindow, AX, {Own::service, Read::none}, Pin::required, Bind::postMutationWindow, Proof::postMutationState, dispatched(M::accessibilityValue, bgMode), Target::requestPinned, families(F::ok, F::window), Evidence::window},
    {Op::getFocusedWindow, AX, {Own::bridge, Read::globalExclusive}, Pin::unavailable, Bind::familyOnly, Proof::none, readOnly, Target::notApplicable, families(F::window), Evidence::window},
    {Op::listApplications, noPermissions, {Own::bridge, Read::globalExclusive}, Pin::unavailable, Bind::familyOnly, Proof::none, readOnly, Target::notApplicable, families(F::applications), Evidence::none},
    {Op::findApplication, noPermissions, {Own::bridge, Read::globalExclusive}, Pin::unavailable, Bind::applicationIdentifier, Proof::none, readOnly, Target::notApplicable, families(F::application), Evidence::application},
    {Op::getFrontmostApplication, noPermissions, {Own::bridge, Read::globalExclusive}, Pin::unavailable, Bind::familyOnly, Proof::none, readOnly, Target::notApplicable, families(F::application), Evidence::application},
    {Op::isApplicationRunning, noPermissions, {Own::bridge, Read::globalExclusive}, Pin::unavailable, Bind::familyOnly, Proof::none, readOnly, Target::notApplicable, families(F::bool_), Evidence::none},
    {Op::launchApplication, noPermissions, {Own::service, Read::none}, Pin::unavailable, Bind::applicationIdentifier, Proof::none, dispatched(M::nativeFramework, fgMode), Target::responseResolved, families(F::application), Evidence::application},
    {Op::launchApplicationWithOptions, noPermissions, {Own::service, Read::none}, Pin::unavailable, Bind::applicationLaunch, Proof::none, dependent(false), Target::requestDependent, families(F::application), Evidence::application},
    {Op::relaunchApplicationWithOptions, noPermissions, {Own::service, Read::none}, Pin::unavailable, Bind::applicationRelaunch, Proof::none, dependent(true), Target::responseResolved, families(F::application), Evidence::application},
    {Op::activateApplication, noPermissions, {Own::service, Read::none}, Pin::unavailable, Bind::familyOnly, Proof::none, dispatched(M::nativeFramework, fgMode), Target::requestPinned, families(F::ok), Evidence::none},
    {Op::quitApplication, noPermissions, {Own::service, Read::none}, Pin::unavailable, Bind::familyOnly, Proof::none, dispatched(M::nativeFramework, bgMode), Target::requestPinned, families(F::bool_), Evidence::none},
    {Op::hideApplication, noPermissions, {Own::service, Read::none}, Pin::unavailable, Bind::familyOnly, Proof::none, dispatched(M::nativeFramework, bgMode), Target::requestPinned, families(F::ok), Evidence::none},
    {Op::unhideApplication, noPermissions, {Own::service, Read::none}, Pin::unavailable, Bind::familyOnly, Proof::none, dispatched(M::nativeFramework, bgMode), Target::handlerRequired, families(F::ok), Evidence::none},
    {Op::hideOtherApplications, noPermissions, {Own::service, Read::none}, Pin::unavailable, Bind::familyOnly, Proof::none, dispatched(M::accessibilityAction, bgMode), Target::global, families(F::ok), Evidence::none},
    {Op::showAllApplications, noPermissions, {Own::service, Read::none}, Pin::unavailable, Bind::familyOnly, Proof::none, dispatched(M::accessibilityAction, bgMode), Target::global, families(F::ok), Evidence::none},
    {Op::listMenus, AX, {Own::bridge, Read::globalExclusive}, Pin::unavailable, Bind::menuStructureApplication, Proof::none, readOnly, Target::notApplicable, families(F::menuStructure), Evidence::none},
    {Op::listFrontmostMenus, AX, {Own::bridge, Read::globalExclusive}, Pin::unavailable, Bind::familyOnly, Proof::none, readOnly, Target::notApplicable, families(F::menuStructure), Evidence::none},
    {Op::clickMenuItem, AX, {Own::service, Read::none}, Pin::unavailable, Bind::familyOnly, Proof::none, dispatched(M::accessibilityAction, bgMode), Target::requestPinned, families(F::ok), Evidence::none},
    {Op::clickMenuItemByName, AX, {Own::service, Read::none}, Pin::unavailable, Bind::familyOnly, Proof::none, dispatched(M::accessibilityAction, bgMode), Target::requestPinned, families(F::ok), Evidence::none},
    {Op::listMenuExtras, AX, {Own::bridge, Read::globalExclusive}, Pin::unavailable, Bind::familyOnly, Proof::none, readOnly, Target::notApplicable, families(F::menuExtras), Evidence::none},
    {Op::clickMenuExtra, AX, {Own::service, Read::none}, Pin::unavailable, Bind::familyOnly, Proof::none, dispatched(M::accessibilityAction, fgMode), Target::external, families(F::ok), Evidence::none},
    {Op::menuExtraOpenMenuFrame, AX, {Own::bridge, Read::globalExclusive}, Pin::unavailable, Bind::familyOnly, Proof::none, readOnly, Target::notApplicable, families(F::rect), Evidence::none},
    {Op::listMenuBarItems, AX, {Own::bridge, Read::globalExclusive}, Pin::unavailable, Bind::familyOnly, Proof::none, readOnly, Target::notApplicable, families(F::menuBarItems), Evidence::none},
    {Op::clickMenuBarItemNamed, AX, {Own::service, Read::none}, Pin::unavailable, Bind::familyOnly, Proof::none, dispatched(M::accessibilityAction, fgMode), Target::external, families(F::clickResult), Evidence::none},
    {Op::clickMenuBarItemIndex, AX | PE, {Own::service, Read::none}, Pin::unavailable, Bind::familyOnly, Proof::none, dispatched(M::globalEvents, fgMode), Target::external, families(F::clickResult), Evidence::none},
    {Op::listDockItems, AX, {Own::bridge, Read::globalExclusive}, Pin::unavailable, Bind::familyOnly, Proof::none, readOnly, Target::notApplicable, families(F::dockItems), Evidence::none},
    {Op::launchDockItem, AX, {Own::service, Read::none}, Pin::unavailable, Bind::familyOnly, Proof::none, dispatched(M::accessibilityAction, fgMode), Target::external, families(F::ok), Evidence::none},
    {Op::rightClickDockItem, AX, {Own::service, Read::none}, Pin::unavailable, Bind::familyOnly, Proof::none, dispatched(M::globalEvents, fgMode), Target::external, families(F::ok), Evidence::none},
    {Op::hideDock, AX, {Own::service, Read::none}, Pin::unavailable, Bind::familyOnly, Proof::none, dispatched(M::nativeFramework, bgMode), Target::global, families(F::ok), Evidence::none},
    {Op::showDock, AX, {Own::service, Read::none}, Pin::unavailable, Bind::familyOnly, Proof::none, dispatched(M::nativeFramework, bgMode), Target::global, families(F::ok), Evidence::none},
    {Op::isDockHidden, AX, {Own::bridge, Read::globalExclusive}, Pin::unavailable, Bind::familyOnly, Proof::none, readOnly, Target::notApplicable, families(F::bool_), Evidence::none},
    {Op::findDockItem, AX, {Own::bridge, Read::globalExclusive}, Pin::unavailable, Bind::dockItemSelector, Proof::none, readOnly, Target::notApplicable, families(F::dockItem), Evidence::none},
    {Op::dialogFindActive, AX, {Own::service, Read::globalExclusive}, Pin::unavailable, Bind::familyOnly, Proof::none, readOnly, Target::notApplicable, families(F::dialogInfo), Evidence::none},
    {Op::dialogClickButton, AX, {Own::service, Read::none}, Pin::unavailable, Bind::dialogResult, Proof::none, dispatched(M::accessibilityAction, fgMode), Target::responseResolved, families(F::dialogResult), Evidence::dialog},
    {Op::backgroundDialogClickButton, AX, {Own::service, Read::none}, Pin::unavailable, Bind::dialogResult, Proof::none, dispatched(M::accessibilityAction, bgMode), Target::responseResolved, families(F::dialogResult), Evidence::dialog},
    {Op::dialogEnterText, AX, {Own::service, Read::none}, Pin::unavailable, Bind::dialogResult, Proof::none, dispatched(M::globalEvents, fgMode), Target::responseResolved, families(F::dialogResult), Evidence::dialog},
    {Op::dialogHandleFile, AX, {Own::service, Read::none}, Pin::unavailable, Bind::dialogResult, Proof::none, dispatched(M::clipboardTransaction, fgMode), Target::responseResolved, families(F::dialogResult), Evidence::dialog},
    {Op::dialogDismiss, AX, {Own::service, Read::none}, Pin::unavailable, Bind::dialogResult, Proof::none, dispatched(M::accessibilityAction, fgMode), Target::responseResolved, families(F::dialogResult), Evidence::dialog},
    {Op::dialogListElements, AX, {Own::service, Read::globalExclusive}, Pin::unavailable, Bind::familyOnly, Proof::none, readOnly, Target::notApplicable, families(F::dialogElements), Evidence::none},
    {Op::targetedDialogListElements, AX, {Own::service, Read::globalExclusive}, Pin::unavailable, Bind::targetedDialogElements, Proof::none, readOnly, Target::notApplicable, families(F::dialogElements), Evidence::targetedDialog},
    {Op::prepareDialogAction, AX, {Own::service, Read::globalExclusive}, Pin::unavailable, Bind::preparedDialogAction, Proof::none, readOnly, Target::notApplicable, families(F::preparedDialogAction), Evidence::preparedDialog},
    {Op::exactDialogClickButton, AX, {Own::service, Read::none}, Pin::unavailable, Bind::dialogResult, Proof::none, dispatched(M::accessibilityAction, bgMode), Target::requestPinned, families(F::dialogResult), Evidence::dialog},
    {Op::exactDialogDismiss, AX, {Own::service, Read::none}, Pin::unavailable, Bind::dialogResult, Proof::none, dispatched(M::accessibilityAction, bgMode), Target::requestPinned, families(F::dialogResult), Evidence::dialog},
    {Op::exactDialogEnterText, AX, {Own::service, Read::none}, Pin::unavailable, Bind::dialogResult, Proof::none, dispatched(M::accessibilityValue, bgMode), Target::responseResolved, families(F::dialogResult), Evidence::dialog},
    {Op::exactDialogForceDismiss, AX | PE, {Own::service, Read::none}, Pin::unavailable, Bind::dialogResult, Proof::none, dispatched(M::globalEvents, fgMode), Target::responseResolved, families(F::dialogResult), Evidence::dialog},
    {Op::createSnapshot, noPermissions, {Own::bridge, Read::none}, Pin::unavailable, Bind::familyOnly, Proof::none, readOnly, Target::notApplicable, families(F::snapshotID), Evidence::none},
    {Op::storeDetectionResult, noPermissions, {Own::bridge, Read::none}, Pin::unavailable, Bind::storedDetection, Proof::none, readOnly, Target::notApplicable, families(F::ok), Evidence::none},
    {Op::getDetectionResult, noPermissions, {Own::bridge, Read::none}, Pin::unavailable, Bind::detectionSnapshot, Proof::none, readOnly, Target::notApplicable, families(F::detection), Evidence::none},
    {Op::ownsSnapshot, noPermissions, {Own::bridge, Read::none}, Pin::unavailable, Bind::familyOnly, Proof::none, readOnly, Target::notApplicable, families(F::bool_), Evidence::none},
    {Op::storeScreenshot, noPermissions, {Own::bridge, Read::none}, Pin::unavailable, Bind::familyOnly, Proof::none, readOnly, Target::notApplicable, families(F::ok), Evidence::none},
    {Op::storeObservationSnapshot, noPermissions, {Own::bridge, Read::none}, Pin::unavailable, Bind::familyOnly, Proof::none, readOnly, Target::notApplicable, families(F::ok), Evidence::none},
    {Op::storeAnnotatedScreenshot, noPermissions, {Own::bridge, Read::none}, Pin::unavailable, Bind::familyOnly, Proof::none, readOnly, Target::notApplicable, families(F::ok), Evidence::none},
    {Op::listSnapshots, noPermissions, {Own::bridge, Read::none}, Pin::unavailable, Bind::familyOnly, Proof::none, readOnly, Target::notApplicable, families(F::snapshots), Evidence::none},
    {Op::getMostRecentSnapshot, noPermissions, {Own::bridge, Read::none}, Pin::unavailable, Bind::familyOnly, Proof::none, readOnly, Target::notApplicable, families(F::snapshotID), Evidence::none},
    {Op::invalidateImplicitLatestSnapshot, noPermissions, {Own::bridge, Read::none}, Pin::unavailable, Bind::familyOnly, Proof::none, readOnly, Target::notApplicable, families(F::ok, F::snapshotID), Evidence::none},
    {Op::beginSnapshotMutation, noPermissions, {Own::bridge, Read::none}, Pin::unavailable, Bind::snapshotMutationLease, Proof::none, readOnly, Target::notApplicable, families(F::snapshotMutationLease), Evidence::none},
    {Op::finishSnapshotMutation, noPermissions, {Own::bridge, Read::none}, Pin::unavailable, Bind::familyOnly, Proof::none, readOnly, Target::notApplicable, families(F::ok), Evidence::none},
    {Op::cleanSnapshot, noPermissions, {Own::bridge, Read::none}, Pin::unavailable, Bind::familyOnly, Proof::none, readOnly, Target::notApplicable, families(F::ok), Evidence::none},
    {Op::cleanSnapshotsOlderThan, noPermissions, {Own::bridge, Read::none}, Pin::unavailable, Bind::familyOnly, Proof::none, readOnly, Target::notApplicable, families(F::int_), Evidence::none},
    {Op::cleanAllSnapshots, noPermissions, {Own::bridge, Read::none}, Pin::unavailable, Bind::familyOnly, Proof::none, readOnly, Target::notApplicable, families(F::int_), Evidence::none},
    {Op::_appleScriptProbe, noPermissions, {Own::bridge, Read::none}, Pin::unavailable, Bind::noSuccessResponse, Proof::none, readOnly, Target::notApplicable, families(), Evidence::none},
};
// clang-format on

constexpr bool rowsFollowDeclarationOrder() {
    constexpr auto operations = platform::allCases<Op>();
    if (std::size(kRows) != operations.size()) return false;
    for (std::size_t index = 0; index < operations.size(); ++index) {
        if (kRows[index].operation != operations[index]) return false;
    }
    return true;
}
static_assert(rowsFollowDeclarationOrder(), "one descriptor row per operation, in declaration order");

Completion completion(const CompletionRow& row) {
    const DesktopActionOutcome::Delivery delivery{row.mechanism, row.mode};
    switch (row.kind) {
    case CompletionRow::Kind::requestDependent: return Completion::requestDependent(row.mutatesDesktop);
    case CompletionRow::Kind::dispatchedUnverified: return Completion::dispatchedUnverified(delivery);
    case CompletionRow::Kind::externalProcessDispatch: return Completion::externalProcessDispatch(delivery);
    case CompletionRow::Kind::readOnly: return Completion::readOnly();
    }
    return Completion::readOnly();
}

OperationDescriptor descriptor(const Row& row) {
    std::set<TovikBridgePermissionKind> permissions;
    for (const TovikBridgePermissionKind kind : platform::allCases<TovikBridgePermissionKind>()) {
        if ((row.permissions & bit(kind)) != 0) permissions.insert(kind);
    }
    const std::set<F> responseFamilies(row.responseFamilies.items.begin(),
                                       row.responseFamilies.items.begin() +
                                           static_cast<std::ptrdiff_t>(row.responseFamilies.count));
    return OperationDescriptor{row.operation,
                               std::move(permissions),
                               row.lane,
                               row.pinnedWindow,
                               row.typedResponse,
                               row.windowResponseProof,
                               Contract{completion(row.completion), row.targetPolicy},
                               responseFamilies,
                               row.responseTargetEvidence};
}

using DescriptorTable = std::array<OperationDescriptor, std::size(kRows)>;

template <std::size_t... Index>
DescriptorTable* makeTable(std::index_sequence<Index...>) {
    return new DescriptorTable{descriptor(kRows[Index])...};
}

} // namespace

bool Completion::isMutating() const {
    if (const auto* dependent = as<RequestDependent>()) return dependent->mutatesDesktop;
    return is<DispatchedUnverified>() || is<ExternalProcessDispatch>();
}

const OperationDescriptor& operationDescriptor(TovikBridgeOperation operation) {
    // Never destroyed: detached threads may still plan a request while the process exits.
    static const DescriptorTable* const table = makeTable(std::make_index_sequence<std::size(kRows)>{});
    return (*table)[platform::caseIndex(operation)];
}

} // namespace tovik::bridge::TovikBridgeOperationResultSemantics
