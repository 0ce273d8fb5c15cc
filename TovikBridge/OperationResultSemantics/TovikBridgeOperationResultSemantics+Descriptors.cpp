/*
 * Holds the fixed facts about each bridge operation, from the permissions and lane it needs to how
 * it completes and what it may answer, and hands them out by operation. The facts start as a
 * constexpr table of literal rows, which a static_assert checks against the enum's declaration
 * order. The first call to operationDescriptor turns the rows into OperationDescriptor values,
 * expanding permission bits and response families into sets and the completion row into a
 * Completion. Later calls index that finished table by case index, so a row's position is what
 * ties it to its operation.
 */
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
using Dispatch = DispatchFamily;
using M = DesktopActionOutcome::Delivery::Mechanism;
using Mode = DesktopActionOutcome::Delivery::Mode;

// The table is written as plain constants so the compiler can prove its shape (one row per
// operation, in declaration order); the descriptors are built from it once.
using PermissionBits = std::uint8_t;

// Gives a permission kind its own bit, at the position of its case index, so a row can join
// several with | and descriptor() can test them one by one. A kind with index 2 becomes 1 << 2 =
// 4. PermissionBits has eight bits, so the indexes must stay within 0 to 7: index 8 would shift to
// 256, which the cast turns into 0, and the permission would vanish from its rows without a
// compile error.
constexpr PermissionBits bit(TovikBridgePermissionKind kind) {
    return static_cast<PermissionBits>(1U << platform::caseIndex(kind));
}

// An empty mask matches no kind in descriptor(), so these rows end up with an empty permission
// set.
constexpr PermissionBits noPermissions = 0;
// These are masks, not kinds: AX | PE sets both bits, and descriptor() later turns that into a set
// of two kinds. The mask lists the permissions together and has no way to express a choice between
// them.
constexpr PermissionBits SR = bit(TovikBridgePermissionKind::screenRecording);
constexpr PermissionBits AX = bit(TovikBridgePermissionKind::accessibility);
constexpr PermissionBits PE = bit(TovikBridgePermissionKind::postEvent);

// These fill the mode argument of dispatched() and external(). The mode is chosen apart from the
// mechanism: accessibilityAction goes with bgMode in clickMenuItem but with fgMode in
// clickMenuExtra, so one can't be worked out from the other.
constexpr Mode fgMode = Mode::foreground;
constexpr Mode bgMode = Mode::background;

// Literal form of a Completion that can sit in a constexpr table; completion() turns it into the
// real value when the descriptors are built. It is a flat tagged record in which kind decides
// which other fields count. The two dispatch kinds use mechanism and mode, requestDependent uses
// mutatesDesktop, and readOnly uses none of them. Fields that don't count keep filler values, so
// look at kind before reading the rest.
struct CompletionRow {
    // Each kind matches one Completion factory that completion() calls, so a new kind needs a new
    // case in that switch too.
    enum class Kind { requestDependent, dispatchedUnverified, externalProcessDispatch, readOnly };
    Kind kind;
    // The defaults let a read-only row be written with its kind alone. They don't say that such a
    // row delivers by composite in the background, since completion() drops the delivery for that
    // kind.
    M mechanism = M::composite;
    Mode mode = Mode::background;
    // Only a requestDependent row carries this flag through to isMutating(). For the dispatch
    // kinds it stays false although isMutating() answers true for them, because there the kind
    // alone decides.
    bool mutatesDesktop = false;
};

// Marks operations that isMutating() reports as leaving the desktop alone. It doesn't mean that no
// state changes: storeScreenshot, cleanAllSnapshots and daemonStop use it too. Each row with this
// completion has Target::notApplicable and no other row does, so the two columns have to change
// together.
constexpr CompletionRow readOnly{CompletionRow::Kind::readOnly};
// For operations whose route can't be fixed in the table because it depends on the request. The
// argument is what isMutating() answers for this completion: click and scroll pass true, while the
// captures and launchApplicationWithOptions pass false.
constexpr CompletionRow dependent(bool mutatesDesktop) {
    // Mechanism and mode come before the flag in the aggregate, so they must be written to reach
    // it; completion() ignores both for this kind.
    return {CompletionRow::Kind::requestDependent, M::composite, Mode::background, mutatesDesktop};
}
// For operations with a route that can be named in advance. The kind alone makes isMutating()
// true, so even a background delivery such as the one for hideDock counts as a change to the
// desktop. The route named here need not be the only one a result may report: targetedClick names
// accessibilityAction, while targetedClickDeliveryRules also takes a value route and two event
// routes.
constexpr CompletionRow dispatched(M mechanism, Mode mode) {
    return {CompletionRow::Kind::dispatchedUnverified, mechanism, mode};
}
// Takes the same arguments as dispatched() but sets its own kind, so an equal delivery still
// becomes a different Completion. agentExecutionTrace is the one row that uses it. isMutating()
// treats the two kinds alike.
constexpr CompletionRow external(M mechanism, Mode mode) {
    return {CompletionRow::Kind::externalProcessDispatch, mechanism, mode};
}

// Literal form of a set of response families. A std::set allocates its nodes, so it can't be part
// of a constexpr table; this keeps up to two families in place, and descriptor() copies the first
// `count` of them into a set. An operation with three families would need a larger array and
// another families() overload.
struct FamiliesRow {
    // An unused slot still holds some F value, since the enum type has no empty state, so items
    // must not be read past count.
    std::array<F, 2> items{};
    std::size_t count = 0;
};

// Gives an empty set, for an operation with no success response to name. _appleScriptProbe is the
// one row that uses it, together with Bind::noSuccessResponse.
constexpr FamiliesRow families() { return {}; }
// Writes the family into both slots but sets count to 1, so the second copy is never read:
// families(F::ok) becomes the set {ok}.
constexpr FamiliesRow families(F only) { return {{only, only}, 1}; }
// For operations that list two families, as focusWindow does with ok and window. The order of the
// arguments makes no difference to the descriptor, because both go into a std::set, and naming the
// same family twice would leave one entry.
constexpr FamiliesRow families(F first, F second) { return {{first, second}, 2}; }

// One operation's facts in a form the compiler can evaluate. The rows of kRows are positional, so
// the order of these fields is the order of the table's columns, and moving, adding or removing a
// field means going through every row. descriptor() converts permissions, completion and
// responseFamilies and passes the other columns on as they are; completion and targetPolicy end up
// together in the descriptor's Contract.
struct Row {
    // Lookups go by position and don't read this field. It lets rowsFollowDeclarationOrder() prove
    // that the position is right, and it is passed on to the descriptor.
    Op operation;
    PermissionBits permissions;
    // Two choices in one column: the owner of the native lane and the read policy. Every
    // dispatched row has Read::none. The other read policies appear on read-only rows and on some
    // dependent(false) rows, such as the captures; exactTargetOrGlobalExclusive is used by
    // captureWindow, inspectAccessibilityTree and desktopObservation.
    LanePolicy lane;
    // Differs from unavailable only in the nine rows from focusWindow to maximizeWindow.
    // focusWindow has legacyOptionalCurrentRequired and the other eight have required. The same
    // nine rows share postMutationWindow, postMutationState, a requestPinned target and the
    // families ok and window, so a new operation of this sort has several columns to set together.
    Pin pinnedWindow;
    // A familyOnly row names no binding beyond the response family. The other values name a
    // binding for a particular kind of payload, and operations may share one, as the four captures
    // share Bind::capture.
    Bind typedResponse;
    Proof windowResponseProof;
    CompletionRow completion;
    // Chosen separately from the delivery: hotkey and targetedHotkey both dispatch events, but the
    // first is global and the second requestPinned. Target::requestDependent appears only beside a
    // dependent() completion, though not every dependent row has it: releaseExactWindowHeldPointer
    // is requestPinned.
    Target targetPolicy;
    FamiliesRow responseFamilies;
    // Doesn't follow from targetPolicy. A read-only row may still have a source of evidence, as
    // getFocusedWindow does with Evidence::window, and a row with a pinned target may have none,
    // as targetedClick does.
    Evidence responseTargetEvidence;
    // The group can't be told from the operation's name: drag is in automation, exactWindowDrag in
    // single and exactWindowTargetedHotkey in targetedInput.
    Dispatch dispatchFamily;
};

// clang-format off
constexpr Row kRows[] = {
    {Op::literalInsert, AX | PE, {Own::service, Read::none}, Pin::unavailable, Bind::familyOnly, Proof::none, dispatched(M::clipboardTransaction, fgMode), Target::global, families(F::literalInsert), Evidence::none, Dispatch::single},
    {Op::clipboardTextRead, noPermissions, {Own::bridge, Read::none}, Pin::unavailable, Bind::familyOnly, Proof::none, readOnly, Target::notApplicable, families(F::clipboardText), Evidence::none, Dispatch::single},
    {Op::clipboardImageRead, noPermissions, {Own::bridge, Read::none}, Pin::unavailable, Bind::familyOnly, Proof::none, readOnly, Target::notApplicable, families(F::clipboardImage), Evidence::none, Dispatch::single},
    {Op::clipboardFilesRead, noPermissions, {Own::bridge, Read::none}, Pin::unavailable, Bind::familyOnly, Proof::none, readOnly, Target::notApplicable, families(F::clipboardFiles), Evidence::none, Dispatch::single},
    {Op::clipboardTextWrite, noPermissions, {Own::service, Read::none}, Pin::unavailable, Bind::familyOnly, Proof::none, dispatched(M::clipboardTransaction, fgMode), Target::global, families(F::clipboardTextWrite), Evidence::none, Dispatch::single},
    {Op::clipboardImageWrite, noPermissions, {Own::service, Read::none}, Pin::unavailable, Bind::familyOnly, Proof::none, dispatched(M::clipboardTransaction, fgMode), Target::global, families(F::clipboardImageWrite), Evidence::none, Dispatch::single},
    {Op::permissionsStatus, noPermissions, {Own::bridge, Read::none}, Pin::unavailable, Bind::familyOnly, Proof::none, readOnly, Target::notApplicable, families(F::permissionsStatus), Evidence::none, Dispatch::single},
    {Op::requestPostEventPermission, noPermissions, {Own::bridge, Read::none}, Pin::unavailable, Bind::familyOnly, Proof::none, dispatched(M::nativeFramework, fgMode), Target::global, families(F::bool_), Evidence::none, Dispatch::single},
    {Op::daemonStatus, noPermissions, {Own::bridge, Read::none}, Pin::unavailable, Bind::familyOnly, Proof::none, readOnly, Target::notApplicable, families(F::daemonStatus), Evidence::none, Dispatch::single},
    {Op::daemonStop, noPermissions, {Own::bridge, Read::none}, Pin::unavailable, Bind::familyOnly, Proof::none, readOnly, Target::notApplicable, families(F::bool_), Evidence::none, Dispatch::single},
    {Op::agentExecutionTrace, noPermissions, {Own::bridge, Read::none}, Pin::unavailable, Bind::agentExecutionTrace, Proof::none, external(M::nativeFramework, bgMode), Target::responseResolved, families(F::agentExecutionTrace), Evidence::agentProcess, Dispatch::single},
    {Op::observeProcessGeneration, noPermissions, {Own::bridge, Read::none}, Pin::unavailable, Bind::processGenerationObservation, Proof::none, readOnly, Target::notApplicable, families(F::processGenerationObservation), Evidence::none, Dispatch::single},
    {Op::certificationProducerAttestation, noPermissions, {Own::bridge, Read::none}, Pin::unavailable, Bind::certificationProducerAttestation, Proof::none, readOnly, Target::notApplicable, families(F::certificationProducerAttestation), Evidence::none, Dispatch::single},
    {Op::browserStatus, noPermissions, {Own::bridge, Read::none}, Pin::unavailable, Bind::familyOnly, Proof::none, readOnly, Target::notApplicable, families(F::browserStatus), Evidence::none, Dispatch::single},
    {Op::browserConnect, noPermissions, {Own::bridge, Read::none}, Pin::unavailable, Bind::familyOnly, Proof::none, dispatched(M::browserProtocol, fgMode), Target::external, families(F::browserStatus), Evidence::browserConnection, Dispatch::single},
    {Op::browserDisconnect, noPermissions, {Own::bridge, Read::none}, Pin::unavailable, Bind::familyOnly, Proof::none, readOnly, Target::notApplicable, families(F::ok), Evidence::none, Dispatch::single},
    {Op::browserExecute, noPermissions, {Own::bridge, Read::none}, Pin::unavailable, Bind::familyOnly, Proof::none, dispatched(M::browserProtocol, bgMode), Target::external, families(F::browserToolResponse), Evidence::browserConnection, Dispatch::single},
    {Op::browserSessionBootstrap, noPermissions, {Own::bridge, Read::none}, Pin::unavailable, Bind::familyOnly, Proof::none, readOnly, Target::notApplicable, families(F::browserSessionBootstrap), Evidence::none, Dispatch::single},
    {Op::browserSessionControl, noPermissions, {Own::bridge, Read::none}, Pin::unavailable, Bind::familyOnly, Proof::none, readOnly, Target::notApplicable, families(F::ok), Evidence::none, Dispatch::single},
    {Op::captureScreen, SR, {Own::bridge, Read::globalExclusive}, Pin::unavailable, Bind::capture, Proof::none, dependent(false), Target::requestDependent, families(F::capture), Evidence::capture, Dispatch::capture},
    {Op::captureWindow, SR, {Own::bridge, Read::exactTargetOrGlobalExclusive}, Pin::unavailable, Bind::capture, Proof::none, dependent(false), Target::requestDependent, families(F::capture), Evidence::capture, Dispatch::capture},
    {Op::captureFrontmost, SR, {Own::bridge, Read::globalExclusive}, Pin::unavailable, Bind::capture, Proof::none, dependent(false), Target::requestDependent, families(F::capture), Evidence::capture, Dispatch::capture},
    {Op::captureArea, SR, {Own::bridge, Read::globalExclusive}, Pin::unavailable, Bind::capture, Proof::none, dependent(false), Target::requestDependent, families(F::capture), Evidence::capture, Dispatch::capture},
    {Op::detectElements, SR, {Own::bridge, Read::globalExclusive}, Pin::unavailable, Bind::elementDetection, Proof::none, dependent(false), Target::requestDependent, families(F::elementDetection), Evidence::none, Dispatch::automation},
    {Op::inspectAccessibilityTree, AX, {Own::bridge, Read::exactTargetOrGlobalExclusive}, Pin::unavailable, Bind::elementDetection, Proof::none, dependent(false), Target::requestDependent, families(F::elementDetection), Evidence::inspectWindowContext, Dispatch::automation},
    {Op::getFocusedElement, AX, {Own::bridge, Read::globalExclusive}, Pin::unavailable, Bind::focusedElement, Proof::none, readOnly, Target::notApplicable, families(F::focusedElement), Evidence::none, Dispatch::automation},
    {Op::desktopObservation, SR, {Own::service, Read::exactTargetOrGlobalExclusive}, Pin::unavailable, Bind::desktopObservation, Proof::none, dependent(false), Target::requestDependent, families(F::desktopObservation), Evidence::desktopObservation, Dispatch::single},
    {Op::click, PE, {Own::service, Read::none}, Pin::unavailable, Bind::familyOnly, Proof::none, dependent(true), Target::requestDependent, families(F::ok), Evidence::none, Dispatch::automation},
    {Op::type, AX, {Own::service, Read::none}, Pin::unavailable, Bind::familyOnly, Proof::none, dependent(true), Target::requestDependent, families(F::ok), Evidence::none, Dispatch::automation},
    {Op::typeActions, AX, {Own::service, Read::none}, Pin::unavailable, Bind::typeActions, Proof::none, dispatched(M::globalEvents, fgMode), Target::global, families(F::typeResult), Evidence::none, Dispatch::automation},
    {Op::targetedTypeActions, PE, {Own::service, Read::none}, Pin::unavailable, Bind::typeActions, Proof::none, dispatched(M::processTargetedEvents, bgMode), Target::requestPinned, families(F::typeResult), Evidence::none, Dispatch::targetedInput},
    {Op::exactWindowTargetedTypeActions, AX | PE, {Own::service, Read::none}, Pin::unavailable, Bind::typeActions, Proof::none, dispatched(M::windowTargetedEvents, bgMode), Target::requestPinned, families(F::typeResult), Evidence::none, Dispatch::targetedInput},
    {Op::exactWindowPixelFocusType, AX | PE, {Own::service, Read::none}, Pin::unavailable, Bind::typeActions, Proof::none, dispatched(M::composite, bgMode), Target::requestPinned, families(F::typeResult), Evidence::none, Dispatch::targetedInput},
    {Op::foregroundModifierClick, AX | PE, {Own::service, Read::none}, Pin::unavailable, Bind::familyOnly, Proof::none, dispatched(M::composite, fgMode), Target::requestPinned, families(F::modifierClickResult), Evidence::none, Dispatch::targetedInput},
    {Op::setValue, AX, {Own::service, Read::none}, Pin::unavailable, Bind::setValue, Proof::none, dispatched(M::accessibilityValue, bgMode), Target::handlerRequired, families(F::elementActionResult), Evidence::none, Dispatch::elementAction},
    {Op::selectText, AX, {Own::service, Read::none}, Pin::unavailable, Bind::selectText, Proof::none, dispatched(M::accessibilityValue, bgMode), Target::handlerRequired, families(F::elementActionResult), Evidence::none, Dispatch::elementAction},
    {Op::performAction, AX, {Own::service, Read::none}, Pin::unavailable, Bind::performAction, Proof::none, dispatched(M::accessibilityAction, bgMode), Target::handlerRequired, families(F::elementActionResult), Evidence::none, Dispatch::elementAction},
    {Op::scroll, PE, {Own::service, Read::none}, Pin::unavailable, Bind::familyOnly, Proof::none, dependent(true), Target::requestDependent, families(F::ok), Evidence::none, Dispatch::automation},
    {Op::targetedScroll, AX, {Own::service, Read::none}, Pin::unavailable, Bind::familyOnly, Proof::none, dispatched(M::accessibilityAction, bgMode), Target::requestPinned, families(F::ok), Evidence::none, Dispatch::automation},
    {Op::hotkey, AX, {Own::service, Read::none}, Pin::unavailable, Bind::familyOnly, Proof::none, dispatched(M::globalEvents, fgMode), Target::global, families(F::ok), Evidence::none, Dispatch::automation},
    {Op::targetedHotkey, PE, {Own::service, Read::none}, Pin::unavailable, Bind::familyOnly, Proof::none, dispatched(M::processTargetedEvents, bgMode), Target::requestPinned, families(F::ok), Evidence::none, Dispatch::targetedInput},
    {Op::exactWindowTargetedHotkey, AX | PE, {Own::service, Read::none}, Pin::unavailable, Bind::familyOnly, Proof::none, dispatched(M::windowTargetedEvents, bgMode), Target::requestPinned, families(F::ok), Evidence::none, Dispatch::targetedInput},
    {Op::createExactWindowHeldPointerOwner, noPermissions, {Own::bridge, Read::none}, Pin::unavailable, Bind::familyOnly, Proof::none, readOnly, Target::notApplicable, families(F::heldPointerOwner), Evidence::none, Dispatch::heldPointer},
    {Op::beginExactWindowHeldPointer, PE, {Own::service, Read::none}, Pin::unavailable, Bind::familyOnly, Proof::none, dispatched(M::windowTargetedEvents, bgMode), Target::requestPinned, families(F::heldPointerReceipt), Evidence::none, Dispatch::heldPointer},
    {Op::exactWindowDrag, PE, {Own::service, Read::none}, Pin::unavailable, Bind::familyOnly, Proof::none, dispatched(M::windowTargetedEvents, bgMode), Target::requestPinned, families(F::ok), Evidence::none, Dispatch::single},
    {Op::releaseExactWindowHeldPointer, noPermissions, {Own::service, Read::none}, Pin::unavailable, Bind::familyOnly, Proof::none, dependent(true), Target::requestPinned, families(F::heldPointerTermination), Evidence::heldPointerTermination, Dispatch::heldPointer},
    {Op::revokeExactWindowHeldPointer, noPermissions, {Own::service, Read::none}, Pin::unavailable, Bind::familyOnly, Proof::none, dependent(true), Target::requestPinned, families(F::heldPointerTermination), Evidence::heldPointerTermination, Dispatch::heldPointer},
    {Op::disconnectExactWindowHeldPointerOwner, noPermissions, {Own::service, Read::none}, Pin::unavailable, Bind::familyOnly, Proof::none, dependent(true), Target::handlerResolvedOrGlobal, families(F::heldPointerTermination), Evidence::heldPointerTermination, Dispatch::heldPointer},
    {Op::targetedClick, AX, {Own::service, Read::none}, Pin::unavailable, Bind::familyOnly, Proof::none, dispatched(M::accessibilityAction, bgMode), Target::requestPinned, families(F::ok), Evidence::none, Dispatch::targetedInput},
    {Op::exactWindowTargetedClick, AX, {Own::service, Read::none}, Pin::unavailable, Bind::familyOnly, Proof::none, dispatched(M::accessibilityAction, bgMode), Target::requestPinned, families(F::ok), Evidence::none, Dispatch::targetedInput},
    {Op::swipe, PE, {Own::service, Read::none}, Pin::unavailable, Bind::familyOnly, Proof::none, dispatched(M::globalEvents, fgMode), Target::global, families(F::ok), Evidence::none, Dispatch::automation},
    {Op::drag, PE, {Own::service, Read::none}, Pin::unavailable, Bind::familyOnly, Proof::none, dispatched(M::globalEvents, fgMode), Target::global, families(F::ok), Evidence::none, Dispatch::automation},
    {Op::moveMouse, PE, {Own::service, Read::none}, Pin::unavailable, Bind::familyOnly, Proof::none, dispatched(M::globalEvents, fgMode), Target::global, families(F::ok), Evidence::none, Dispatch::automation},
    {Op::waitForElement, AX, {Own::bridge, Read::globalExclusive}, Pin::unavailable, Bind::waitElementSelector, Proof::none, readOnly, Target::notApplicable, families(F::waitResult), Evidence::none, Dispatch::automation},
    {Op::listWindows, AX, {Own::bridge, Read::globalExclusive}, Pin::unavailable, Bind::familyOnly, Proof::none, readOnly, Target::notApplicable, families(F::windows), Evidence::none, Dispatch::window},
    {Op::focusWindow, AX, {Own::service, Read::none}, Pin::legacyOptionalCurrentRequired, Bind::postMutationWindow, Proof::postMutationState, dispatched(M::composite, fgMode), Target::requestPinned, families(F::ok, F::window), Evidence::window, Dispatch::window},
    {Op::moveWindow, AX, {Own::service, Read::none}, Pin::required, Bind::postMutationWindow, Proof::postMutationState, dispatched(M::accessibilityValue, bgMode), Target::requestPinned, families(F::ok, F::window), Evidence::window, Dispatch::window},
    {Op::resizeWindow, AX, {Own::service, Read::none}, Pin::required, Bind::postMutationWindow, Proof::postMutationState, dispatched(M::accessibilityValue, bgMode), Target::requestPinned, families(F::ok, F::window), Evidence::window, Dispatch::window},
    {Op::setWindowBounds, AX, {Own::service, Read::none}, Pin::required, Bind::postMutationWindow, Proof::postMutationState, dispatched(M::accessibilityValue, bgMode), Target::requestPinned, families(F::ok, F::window), Evidence::window, Dispatch::window},
    {Op::closeWindow, AX, {Own::service, Read::none}, Pin::required, Bind::postMutationWindow, Proof::postMutationState, dispatched(M::composite, fgMode), Target::requestPinned, families(F::ok, F::window), Evidence::window, Dispatch::window},
    {Op::backgroundCloseWindow, AX, {Own::service, Read::none}, Pin::required, Bind::postMutationWindow, Proof::postMutationState, dispatched(M::accessibilityAction, bgMode), Target::requestPinned, families(F::ok, F::window), Evidence::window, Dispatch::window},
    {Op::minimizeWindow, AX, {Own::service, Read::none}, Pin::required, Bind::postMutationWindow, Proof::postMutationState, dispatched(M::accessibilityValue, bgMode), Target::requestPinned, families(F::ok, F::window), Evidence::window, Dispatch::window},
    {Op::restoreWindow, AX, {Own::service, Read::none}, Pin::required, Bind::postMutationWindow, Proof::postMutationState, dispatched(M::accessibilityValue, bgMode), Target::requestPinned, families(F::ok, F::window), Evidence::window, Dispatch::window},
    {Op::maximizeWindow, AX, {Own::service, Read::none}, Pin::required, Bind::postMutationWindow, Proof::postMutationState, dispatched(M::accessibilityValue, bgMode), Target::requestPinned, families(F::ok, F::window), Evidence::window, Dispatch::window},
    {Op::getFocusedWindow, AX, {Own::bridge, Read::globalExclusive}, Pin::unavailable, Bind::familyOnly, Proof::none, readOnly, Target::notApplicable, families(F::window), Evidence::window, Dispatch::window},
    {Op::listApplications, noPermissions, {Own::bridge, Read::globalExclusive}, Pin::unavailable, Bind::familyOnly, Proof::none, readOnly, Target::notApplicable, families(F::applications), Evidence::none, Dispatch::application},
    {Op::findApplication, noPermissions, {Own::bridge, Read::globalExclusive}, Pin::unavailable, Bind::applicationIdentifier, Proof::none, readOnly, Target::notApplicable, families(F::application), Evidence::application, Dispatch::application},
    {Op::getFrontmostApplication, noPermissions, {Own::bridge, Read::globalExclusive}, Pin::unavailable, Bind::familyOnly, Proof::none, readOnly, Target::notApplicable, families(F::application), Evidence::application, Dispatch::application},
    {Op::isApplicationRunning, noPermissions, {Own::bridge, Read::globalExclusive}, Pin::unavailable, Bind::familyOnly, Proof::none, readOnly, Target::notApplicable, families(F::bool_), Evidence::none, Dispatch::application},
    {Op::launchApplication, noPermissions, {Own::service, Read::none}, Pin::unavailable, Bind::applicationIdentifier, Proof::none, dispatched(M::nativeFramework, fgMode), Target::responseResolved, families(F::application), Evidence::application, Dispatch::application},
    {Op::launchApplicationWithOptions, noPermissions, {Own::service, Read::none}, Pin::unavailable, Bind::applicationLaunch, Proof::none, dependent(false), Target::requestDependent, families(F::application), Evidence::application, Dispatch::application},
    {Op::relaunchApplicationWithOptions, noPermissions, {Own::service, Read::none}, Pin::unavailable, Bind::applicationRelaunch, Proof::none, dependent(true), Target::responseResolved, families(F::application), Evidence::application, Dispatch::application},
    {Op::activateApplication, noPermissions, {Own::service, Read::none}, Pin::unavailable, Bind::familyOnly, Proof::none, dispatched(M::nativeFramework, fgMode), Target::requestPinned, families(F::ok), Evidence::none, Dispatch::application},
    {Op::quitApplication, noPermissions, {Own::service, Read::none}, Pin::unavailable, Bind::familyOnly, Proof::none, dispatched(M::nativeFramework, bgMode), Target::requestPinned, families(F::bool_), Evidence::none, Dispatch::application},
    {Op::hideApplication, noPermissions, {Own::service, Read::none}, Pin::unavailable, Bind::familyOnly, Proof::none, dispatched(M::nativeFramework, bgMode), Target::requestPinned, families(F::ok), Evidence::none, Dispatch::application},
    {Op::unhideApplication, noPermissions, {Own::service, Read::none}, Pin::unavailable, Bind::familyOnly, Proof::none, dispatched(M::nativeFramework, bgMode), Target::handlerRequired, families(F::ok), Evidence::none, Dispatch::application},
    {Op::hideOtherApplications, noPermissions, {Own::service, Read::none}, Pin::unavailable, Bind::familyOnly, Proof::none, dispatched(M::accessibilityAction, bgMode), Target::global, families(F::ok), Evidence::none, Dispatch::application},
    {Op::showAllApplications, noPermissions, {Own::service, Read::none}, Pin::unavailable, Bind::familyOnly, Proof::none, dispatched(M::accessibilityAction, bgMode), Target::global, families(F::ok), Evidence::none, Dispatch::application},
    {Op::listMenus, AX, {Own::bridge, Read::globalExclusive}, Pin::unavailable, Bind::menuStructureApplication, Proof::none, readOnly, Target::notApplicable, families(F::menuStructure), Evidence::none, Dispatch::menu},
    {Op::listFrontmostMenus, AX, {Own::bridge, Read::globalExclusive}, Pin::unavailable, Bind::familyOnly, Proof::none, readOnly, Target::notApplicable, families(F::menuStructure), Evidence::none, Dispatch::menu},
    {Op::clickMenuItem, AX, {Own::service, Read::none}, Pin::unavailable, Bind::familyOnly, Proof::none, dispatched(M::accessibilityAction, bgMode), Target::requestPinned, families(F::ok), Evidence::none, Dispatch::menu},
    {Op::clickMenuItemByName, AX, {Own::service, Read::none}, Pin::unavailable, Bind::familyOnly, Proof::none, dispatched(M::accessibilityAction, bgMode), Target::requestPinned, families(F::ok), Evidence::none, Dispatch::menu},
    {Op::listMenuExtras, AX, {Own::bridge, Read::globalExclusive}, Pin::unavailable, Bind::familyOnly, Proof::none, readOnly, Target::notApplicable, families(F::menuExtras), Evidence::none, Dispatch::menu},
    {Op::clickMenuExtra, AX, {Own::service, Read::none}, Pin::unavailable, Bind::familyOnly, Proof::none, dispatched(M::accessibilityAction, fgMode), Target::external, families(F::ok), Evidence::none, Dispatch::menu},
    {Op::menuExtraOpenMenuFrame, AX, {Own::bridge, Read::globalExclusive}, Pin::unavailable, Bind::familyOnly, Proof::none, readOnly, Target::notApplicable, families(F::rect), Evidence::none, Dispatch::menu},
    {Op::listMenuBarItems, AX, {Own::bridge, Read::globalExclusive}, Pin::unavailable, Bind::familyOnly, Proof::none, readOnly, Target::notApplicable, families(F::menuBarItems), Evidence::none, Dispatch::menu},
    {Op::clickMenuBarItemNamed, AX, {Own::service, Read::none}, Pin::unavailable, Bind::familyOnly, Proof::none, dispatched(M::accessibilityAction, fgMode), Target::external, families(F::clickResult), Evidence::none, Dispatch::menu},
    {Op::clickMenuBarItemIndex, AX | PE, {Own::service, Read::none}, Pin::unavailable, Bind::familyOnly, Proof::none, dispatched(M::globalEvents, fgMode), Target::external, families(F::clickResult), Evidence::none, Dispatch::menu},
    {Op::listDockItems, AX, {Own::bridge, Read::globalExclusive}, Pin::unavailable, Bind::familyOnly, Proof::none, readOnly, Target::notApplicable, families(F::dockItems), Evidence::none, Dispatch::dock},
    {Op::launchDockItem, AX, {Own::service, Read::none}, Pin::unavailable, Bind::familyOnly, Proof::none, dispatched(M::accessibilityAction, fgMode), Target::external, families(F::ok), Evidence::none, Dispatch::dock},
    {Op::rightClickDockItem, AX, {Own::service, Read::none}, Pin::unavailable, Bind::familyOnly, Proof::none, dispatched(M::globalEvents, fgMode), Target::external, families(F::ok), Evidence::none, Dispatch::dock},
    {Op::hideDock, AX, {Own::service, Read::none}, Pin::unavailable, Bind::familyOnly, Proof::none, dispatched(M::nativeFramework, bgMode), Target::global, families(F::ok), Evidence::none, Dispatch::dock},
    {Op::showDock, AX, {Own::service, Read::none}, Pin::unavailable, Bind::familyOnly, Proof::none, dispatched(M::nativeFramework, bgMode), Target::global, families(F::ok), Evidence::none, Dispatch::dock},
    {Op::isDockHidden, AX, {Own::bridge, Read::globalExclusive}, Pin::unavailable, Bind::familyOnly, Proof::none, readOnly, Target::notApplicable, families(F::bool_), Evidence::none, Dispatch::dock},
    {Op::findDockItem, AX, {Own::bridge, Read::globalExclusive}, Pin::unavailable, Bind::dockItemSelector, Proof::none, readOnly, Target::notApplicable, families(F::dockItem), Evidence::none, Dispatch::dock},
    {Op::dialogFindActive, AX, {Own::service, Read::globalExclusive}, Pin::unavailable, Bind::familyOnly, Proof::none, readOnly, Target::notApplicable, families(F::dialogInfo), Evidence::none, Dispatch::dialog},
    {Op::dialogClickButton, AX, {Own::service, Read::none}, Pin::unavailable, Bind::dialogResult, Proof::none, dispatched(M::accessibilityAction, fgMode), Target::responseResolved, families(F::dialogResult), Evidence::dialog, Dispatch::dialog},
    {Op::backgroundDialogClickButton, AX, {Own::service, Read::none}, Pin::unavailable, Bind::dialogResult, Proof::none, dispatched(M::accessibilityAction, bgMode), Target::responseResolved, families(F::dialogResult), Evidence::dialog, Dispatch::dialog},
    {Op::dialogEnterText, AX, {Own::service, Read::none}, Pin::unavailable, Bind::dialogResult, Proof::none, dispatched(M::globalEvents, fgMode), Target::responseResolved, families(F::dialogResult), Evidence::dialog, Dispatch::dialog},
    {Op::dialogHandleFile, AX, {Own::service, Read::none}, Pin::unavailable, Bind::dialogResult, Proof::none, dispatched(M::clipboardTransaction, fgMode), Target::responseResolved, families(F::dialogResult), Evidence::dialog, Dispatch::dialog},
    {Op::dialogDismiss, AX, {Own::service, Read::none}, Pin::unavailable, Bind::dialogResult, Proof::none, dispatched(M::accessibilityAction, fgMode), Target::responseResolved, families(F::dialogResult), Evidence::dialog, Dispatch::dialog},
    {Op::dialogListElements, AX, {Own::service, Read::globalExclusive}, Pin::unavailable, Bind::familyOnly, Proof::none, readOnly, Target::notApplicable, families(F::dialogElements), Evidence::none, Dispatch::dialog},
    {Op::targetedDialogListElements, AX, {Own::service, Read::globalExclusive}, Pin::unavailable, Bind::targetedDialogElements, Proof::none, readOnly, Target::notApplicable, families(F::dialogElements), Evidence::targetedDialog, Dispatch::dialog},
    {Op::prepareDialogAction, AX, {Own::service, Read::globalExclusive}, Pin::unavailable, Bind::preparedDialogAction, Proof::none, readOnly, Target::notApplicable, families(F::preparedDialogAction), Evidence::preparedDialog, Dispatch::dialog},
    {Op::exactDialogClickButton, AX, {Own::service, Read::none}, Pin::unavailable, Bind::dialogResult, Proof::none, dispatched(M::accessibilityAction, bgMode), Target::requestPinned, families(F::dialogResult), Evidence::dialog, Dispatch::dialog},
    {Op::exactDialogDismiss, AX, {Own::service, Read::none}, Pin::unavailable, Bind::dialogResult, Proof::none, dispatched(M::accessibilityAction, bgMode), Target::requestPinned, families(F::dialogResult), Evidence::dialog, Dispatch::dialog},
    {Op::exactDialogEnterText, AX, {Own::service, Read::none}, Pin::unavailable, Bind::dialogResult, Proof::none, dispatched(M::accessibilityValue, bgMode), Target::responseResolved, families(F::dialogResult), Evidence::dialog, Dispatch::dialog},
    {Op::exactDialogForceDismiss, AX | PE, {Own::service, Read::none}, Pin::unavailable, Bind::dialogResult, Proof::none, dispatched(M::globalEvents, fgMode), Target::responseResolved, families(F::dialogResult), Evidence::dialog, Dispatch::dialog},
    {Op::createSnapshot, noPermissions, {Own::bridge, Read::none}, Pin::unavailable, Bind::familyOnly, Proof::none, readOnly, Target::notApplicable, families(F::snapshotID), Evidence::none, Dispatch::snapshot},
    {Op::storeDetectionResult, noPermissions, {Own::bridge, Read::none}, Pin::unavailable, Bind::storedDetection, Proof::none, readOnly, Target::notApplicable, families(F::ok), Evidence::none, Dispatch::snapshot},
    {Op::getDetectionResult, noPermissions, {Own::bridge, Read::none}, Pin::unavailable, Bind::detectionSnapshot, Proof::none, readOnly, Target::notApplicable, families(F::detection), Evidence::none, Dispatch::snapshot},
    {Op::ownsSnapshot, noPermissions, {Own::bridge, Read::none}, Pin::unavailable, Bind::familyOnly, Proof::none, readOnly, Target::notApplicable, families(F::bool_), Evidence::none, Dispatch::snapshot},
    {Op::storeScreenshot, noPermissions, {Own::bridge, Read::none}, Pin::unavailable, Bind::familyOnly, Proof::none, readOnly, Target::notApplicable, families(F::ok), Evidence::none, Dispatch::snapshot},
    {Op::storeObservationSnapshot, noPermissions, {Own::bridge, Read::none}, Pin::unavailable, Bind::familyOnly, Proof::none, readOnly, Target::notApplicable, families(F::ok), Evidence::none, Dispatch::snapshot},
    {Op::storeAnnotatedScreenshot, noPermissions, {Own::bridge, Read::none}, Pin::unavailable, Bind::familyOnly, Proof::none, readOnly, Target::notApplicable, families(F::ok), Evidence::none, Dispatch::snapshot},
    {Op::listSnapshots, noPermissions, {Own::bridge, Read::none}, Pin::unavailable, Bind::familyOnly, Proof::none, readOnly, Target::notApplicable, families(F::snapshots), Evidence::none, Dispatch::snapshot},
    {Op::getMostRecentSnapshot, noPermissions, {Own::bridge, Read::none}, Pin::unavailable, Bind::familyOnly, Proof::none, readOnly, Target::notApplicable, families(F::snapshotID), Evidence::none, Dispatch::snapshot},
    {Op::invalidateImplicitLatestSnapshot, noPermissions, {Own::bridge, Read::none}, Pin::unavailable, Bind::familyOnly, Proof::none, readOnly, Target::notApplicable, families(F::ok, F::snapshotID), Evidence::none, Dispatch::snapshot},
    {Op::beginSnapshotMutation, noPermissions, {Own::bridge, Read::none}, Pin::unavailable, Bind::snapshotMutationLease, Proof::none, readOnly, Target::notApplicable, families(F::snapshotMutationLease), Evidence::none, Dispatch::snapshot},
    {Op::finishSnapshotMutation, noPermissions, {Own::bridge, Read::none}, Pin::unavailable, Bind::familyOnly, Proof::none, readOnly, Target::notApplicable, families(F::ok), Evidence::none, Dispatch::snapshot},
    {Op::cleanSnapshot, noPermissions, {Own::bridge, Read::none}, Pin::unavailable, Bind::familyOnly, Proof::none, readOnly, Target::notApplicable, families(F::ok), Evidence::none, Dispatch::snapshot},
    {Op::cleanSnapshotsOlderThan, noPermissions, {Own::bridge, Read::none}, Pin::unavailable, Bind::familyOnly, Proof::none, readOnly, Target::notApplicable, families(F::int_), Evidence::none, Dispatch::snapshot},
    {Op::cleanAllSnapshots, noPermissions, {Own::bridge, Read::none}, Pin::unavailable, Bind::familyOnly, Proof::none, readOnly, Target::notApplicable, families(F::int_), Evidence::none, Dispatch::snapshot},
    {Op::_appleScriptProbe, noPermissions, {Own::bridge, Read::none}, Pin::unavailable, Bind::noSuccessResponse, Proof::none, readOnly, Target::notApplicable, families(), Evidence::none, Dispatch::single},
};
// clang-format on

constexpr bool rowsFollowDeclarationOrder() {
    constexpr auto operations = platform::allCases<Op>();
    // The sizes are compared first because the loop below indexes kRows by the number of
    // operations. With a row missing, the last index would lie past the end of kRows; with a row
    // too many, the loop would never look at the extra one and the table would pass.
    if (std::size(kRows) != operations.size()) return false;
    for (std::size_t index = 0; index < operations.size(); ++index) {
        // Catches swapped, repeated and misplaced rows. If the rows for moveWindow and
        // resizeWindow changed places, the sizes would still agree, but the comparison would fail
        // at the first of the two.
        if (kRows[index].operation != operations[index]) return false;
    }
    return true;
}
// operationDescriptor() relies on this, because it takes the entry at the operation's case index
// without looking at the entry's own operation field. A row out of place would hand one operation
// the permissions, lane and contract of another. When an operation is added to the enum, its row
// has to go at the same position in kRows, or the build stops here.
static_assert(rowsFollowDeclarationOrder(), "one descriptor row per operation, in declaration order");

// Chooses the Completion factory by kind and passes on only the fields that kind uses. The row
// dispatched(M::globalEvents, fgMode) becomes dispatchedUnverified with a foreground globalEvents
// delivery, while dependent(true) becomes requestDependent(true) and loses its filler mechanism
// and mode.
Completion completion(const CompletionRow& row) {
    // Built ahead of the switch because two of the cases need it. For requestDependent and
    // readOnly it holds filler values and goes unused.
    const DesktopActionOutcome::Delivery delivery{row.mechanism, row.mode};
    // There is no default label, so a compiler that warns about unhandled enumerators can point
    // here when a Kind is added.
    switch (row.kind) {
    case CompletionRow::Kind::requestDependent: return Completion::requestDependent(row.mutatesDesktop);
    case CompletionRow::Kind::dispatchedUnverified: return Completion::dispatchedUnverified(delivery);
    case CompletionRow::Kind::externalProcessDispatch: return Completion::externalProcessDispatch(delivery);
    case CompletionRow::Kind::readOnly: return Completion::readOnly();
    }
    // Reached only if kind holds a value outside the enum, which no row of kRows does. The path
    // still needs a return, since flowing off the end of the function would be undefined
    // behaviour.
    return Completion::readOnly();
}

// Runs once per row while makeTable() fills the table, so the sets allocated here are not built
// again for later lookups.
OperationDescriptor descriptor(const Row& row) {
    std::set<TovikBridgePermissionKind> permissions;
    // Walks the kinds rather than the bits, so no bit has to be mapped back to its kind, and a
    // kind added to the enum is picked up without a change to this loop.
    for (const TovikBridgePermissionKind kind : platform::allCases<TovikBridgePermissionKind>()) {
        // For AX | PE the test is non-zero for accessibility and postEvent and zero for
        // screenRecording, which gives a set of two. The inner parentheses are needed because !=
        // binds more tightly than &.
        if ((row.permissions & bit(kind)) != 0) permissions.insert(kind);
    }
    // Copies just the first `count` slots. families(F::ok) holds ok twice with a count of 1, so
    // the range covers one item; families() has a count of 0, so both ends are equal and the set
    // is empty. The count must not exceed the two slots, which the families() helpers ensure. The
    // cast turns the unsigned count into the signed offset that iterators use.
    const std::set<F> responseFamilies(row.responseFamilies.items.begin(),
                                       row.responseFamilies.items.begin() +
                                           static_cast<std::ptrdiff_t>(row.responseFamilies.count));
    // The initializers are positional and follow the field order of OperationDescriptor, so a
    // change of order there has to be repeated here. permissions can be moved because nothing
    // reads it afterwards.
    return OperationDescriptor{row.operation,
                               std::move(permissions),
                               row.lane,
                               row.pinnedWindow,
                               row.typedResponse,
                               row.windowResponseProof,
                               Contract{completion(row.completion), row.targetPolicy},
                               responseFamilies,
                               row.responseTargetEvidence,
                               row.dispatchFamily};
}

using DescriptorTable = std::array<OperationDescriptor, std::size(kRows)>;

// Builds the descriptors in a single array initializer. The index sequence 0, 1, 2 and so on
// expands into one descriptor() call per row, so entry 0 comes from kRows[0], entry 1 from
// kRows[1], and the order proved by the static_assert carries over to the result. Filling the
// array in a loop would instead require OperationDescriptor to be default constructible.
template <std::size_t... Index>
DescriptorTable* makeTable(std::index_sequence<Index...>) {
    // The caller receives the only pointer to the table. If building a descriptor throws, the new
    // expression releases the storage before the exception leaves.
    return new DescriptorTable{descriptor(kRows[Index])...};
}

} // namespace

// The kind gives the answer, except for a request-dependent completion, where the flag from the
// table does. click is written dependent(true) and so counts as mutating; captureScreen is written
// dependent(false) and does not. The request itself is not looked at here.
bool Completion::isMutating() const {
    // The pointer is null unless the value is a RequestDependent, so the flag is read only where
    // it exists.
    if (const auto* dependent = as<RequestDependent>()) return dependent->mutatesDesktop;
    // Both dispatch kinds count whatever their mechanism or mode, so a background delivery is
    // mutating too. What remains is read-only and gives false.
    return is<DispatchedUnverified>() || is<ExternalProcessDispatch>();
}

// Returns a reference into a table that is built on the first call and then neither changed nor
// freed, so a caller may keep the reference for the life of the process. First use from several
// threads is well defined, because the language lets one thread initialise a function-local static
// while the others wait. If building the table throws, the static stays uninitialised and the next
// call tries again.
const OperationDescriptor& operationDescriptor(TovikBridgeOperation operation) {
    // Never destroyed: detached threads may still plan a request while the process exits.
    static const DescriptorTable* const table = makeTable(std::make_index_sequence<std::size(kRows)>{});
    // The case index equals the row's position, so this is a constant-time lookup with no search
    // and no miss to report. For example, literalInsert has the first row and is found at index 0.
    // The index is used as it comes, so the operation must be a declared case of the enum.
    return (*table)[platform::caseIndex(operation)];
}

} // namespace tovik::bridge::TovikBridgeOperationResultSemantics
