/*
 * Defines the vocabulary and the row type in which the rules of a bridge operation are written
 * down. A caller starts from a TovikBridgeOperation, looks up its OperationDescriptor with
 * operationDescriptor, and reads from that row both what the request needs (permissions, lanes,
 * pinned window) and what the answer has to show (contract, response families, typed binding,
 * window proof, target evidence). matches then tells, one family at a time, whether a response is
 * of an accepted kind. Completion is a choice between four payload types; it sits inside Contract,
 * which sits inside the row, and memberwise equality lets whole rows be compared in one
 * expression.
 */
#pragma once

#include <set>
#include <string_view>

#include "Platform/Core/Enum.hpp"
#include "Platform/Core/PayloadEnum.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeOperation.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgePermissionKind.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionOutcome.hpp"

namespace tovik::bridge {

// Declared without its definition because matches takes it by reference only; code that looks
// inside a response has to include the full type itself.
class TovikBridgeResponse;

// What every bridge operation needs and what a result of it must prove. Client and host read
// the same table and the same pure functions, so both reach the same judgement of one result.
// Nothing here keeps state; any thread may call it.
namespace TovikBridgeOperationResultSemantics {

// Who takes the desktop operation lane: the bridge around the handler, or the service itself.
#define TOVIK_NATIVE_LANE_OWNERSHIP_CASES(X) X(bridge, "bridge") X(service, "service")
// Enumerator and string stand side by side in the list, so a new case is one X entry and the two
// cannot drift into separate tables. The list macro is undefined straight after use, here and for
// the enums below, so including this header leaves no list macro behind.
PLATFORM_ENUM(NativeLaneOwnership, TOVIK_NATIVE_LANE_OWNERSHIP_CASES)
#undef TOVIK_NATIVE_LANE_OWNERSHIP_CASES

// How a read-only request takes the desktop read lane.
#define TOVIK_READ_LANE_POLICY_CASES(X)                                                                      \
    X(none, "none")                                                                                          \
    X(globalExclusive, "globalExclusive") X(exactTargetOrGlobalExclusive, "exactTargetOrGlobalExclusive")
PLATFORM_ENUM(ReadLanePolicy, TOVIK_READ_LANE_POLICY_CASES)
#undef TOVIK_READ_LANE_POLICY_CASES

// Whether a request must carry a pinned window mutation: never, only under the current
// vocabulary, or always.
#define TOVIK_PINNED_WINDOW_POLICY_CASES(X)                                                                  \
    X(unavailable, "unavailable")                                                                            \
    X(legacyOptionalCurrentRequired, "legacyOptionalCurrentRequired") X(required, "required")
PLATFORM_ENUM(PinnedWindowPolicy, TOVIK_PINNED_WINDOW_POLICY_CASES)
#undef TOVIK_PINNED_WINDOW_POLICY_CASES

// The request-specific check a success response must pass; `familyOnly` binds by family alone
// and `noSuccessResponse` admits none.
#define TOVIK_TYPED_RESPONSE_BINDING_CASES(X)                                                                \
    X(familyOnly, "familyOnly")                                                                              \
    X(agentExecutionTrace, "agentExecutionTrace")                                                            \
    X(processGenerationObservation, "processGenerationObservation")                                          \
    X(certificationProducerAttestation, "certificationProducerAttestation")                                  \
    X(noSuccessResponse, "noSuccessResponse")                                                                \
    X(typeActions, "typeActions")                                                                            \
    X(setValue, "setValue")                                                                                  \
    X(selectText, "selectText")                                                                              \
    X(performAction, "performAction")                                                                        \
    X(focusedElement, "focusedElement")                                                                      \
    X(applicationIdentifier, "applicationIdentifier")                                                        \
    X(applicationLaunch, "applicationLaunch")                                                                \
    X(applicationRelaunch, "applicationRelaunch")                                                            \
    X(capture, "capture")                                                                                    \
    X(elementDetection, "elementDetection")                                                                  \
    X(desktopObservation, "desktopObservation")                                                              \
    X(postMutationWindow, "postMutationWindow")                                                              \
    X(menuStructureApplication, "menuStructureApplication")                                                  \
    X(waitElementSelector, "waitElementSelector")                                                            \
    X(dockItemSelector, "dockItemSelector")                                                                  \
    X(storedDetection, "storedDetection")                                                                    \
    X(detectionSnapshot, "detectionSnapshot")                                                                \
    X(snapshotMutationLease, "snapshotMutationLease")                                                        \
    X(dialogResult, "dialogResult")                                                                          \
    X(preparedDialogAction, "preparedDialogAction")                                                          \
    X(targetedDialogElements, "targetedDialogElements")
PLATFORM_ENUM(TypedResponseBinding, TOVIK_TYPED_RESPONSE_BINDING_CASES)
#undef TOVIK_TYPED_RESPONSE_BINDING_CASES

// Whether a window mutation's success response must prove the window's state afterwards.
#define TOVIK_WINDOW_RESPONSE_PROOF_POLICY_CASES(X) X(none, "none") X(postMutationState, "postMutationState")
PLATFORM_ENUM(WindowResponseProofPolicy, TOVIK_WINDOW_RESPONSE_PROOF_POLICY_CASES)
#undef TOVIK_WINDOW_RESPONSE_PROOF_POLICY_CASES

// To what a result must be attributed.
#define TOVIK_TARGET_POLICY_CASES(X)                                                                         \
    X(notApplicable, "notApplicable")                                                                        \
    X(requestDependent, "requestDependent")                                                                  \
    X(global, "global")                                                                                      \
    X(requestPinned, "requestPinned")                                                                        \
    X(handlerRequired, "handlerRequired")                                                                    \
    X(handlerResolvedOrGlobal, "handlerResolvedOrGlobal")                                                    \
    X(responseResolved, "responseResolved")                                                                  \
    X(external, "external")
PLATFORM_ENUM(TargetPolicy, TOVIK_TARGET_POLICY_CASES)
#undef TOVIK_TARGET_POLICY_CASES

// The response kinds an operation accepts as its success response.
#define TOVIK_RESPONSE_FAMILY_CASES(X)                                                                       \
    X(literalInsert, "literalInsert")                                                                        \
    X(clipboardText, "clipboardText")                                                                        \
    X(clipboardImage, "clipboardImage")                                                                      \
    X(clipboardFiles, "clipboardFiles")                                                                      \
    X(clipboardTextWrite, "clipboardTextWrite")                                                              \
    X(clipboardImageWrite, "clipboardImageWrite")                                                            \
    X(agentExecutionTrace, "agentExecutionTrace")                                                            \
    X(application, "application")                                                                            \
    X(applicationMutationInventory, "applicationMutationInventory")                                          \
    X(applications, "applications")                                                                          \
    X(bool_, "bool")                                                                                         \
    X(browserStatus, "browserStatus")                                                                        \
    X(browserToolResponse, "browserToolResponse")                                                            \
    X(browserSessionBootstrap, "browserSessionBootstrap")                                                    \
    X(capture, "capture")                                                                                    \
    X(clickResult, "clickResult")                                                                            \
    X(daemonStatus, "daemonStatus")                                                                          \
    X(detection, "detection")                                                                                \
    X(desktopObservation, "desktopObservation")                                                              \
    X(dialogElements, "dialogElements")                                                                      \
    X(dialogInfo, "dialogInfo")                                                                              \
    X(dialogResult, "dialogResult")                                                                          \
    X(dockItem, "dockItem")                                                                                  \
    X(dockItems, "dockItems")                                                                                \
    X(elementActionResult, "elementActionResult")                                                            \
    X(elementDetection, "elementDetection")                                                                  \
    X(focusedElement, "focusedElement")                                                                      \
    X(heldPointerOwner, "heldPointerOwner")                                                                  \
    X(heldPointerReceipt, "heldPointerReceipt")                                                              \
    X(heldPointerTermination, "heldPointerTermination")                                                      \
    X(int_, "int")                                                                                           \
    X(menuBarItems, "menuBarItems")                                                                          \
    X(menuExtras, "menuExtras")                                                                              \
    X(menuStructure, "menuStructure")                                                                        \
    X(modifierClickResult, "modifierClickResult")                                                            \
    X(ok, "ok")                                                                                              \
    X(permissionsStatus, "permissionsStatus")                                                                \
    X(processGenerationObservation, "processGenerationObservation")                                          \
    X(certificationProducerAttestation, "certificationProducerAttestation")                                  \
    X(preparedDialogAction, "preparedDialogAction")                                                          \
    X(rect, "rect")                                                                                          \
    X(snapshotID, "snapshotID")                                                                              \
    X(snapshotMutationLease, "snapshotMutationLease")                                                        \
    X(snapshots, "snapshots")                                                                                \
    X(typeResult, "typeResult")                                                                              \
    X(waitResult, "waitResult")                                                                              \
    X(window, "window")                                                                                      \
    X(windowMutationInventory, "windowMutationInventory")                                                    \
    X(windows, "windows")
PLATFORM_ENUM(ResponseFamily, TOVIK_RESPONSE_FAMILY_CASES)
#undef TOVIK_RESPONSE_FAMILY_CASES

// Whether `response` is of the family's one response case. No family matches the envelope
// cases (attested operation, session rollover, projected action, handshake, error): a projected
// action is unwrapped by the caller before it is matched.
bool matches(ResponseFamily family, const TovikBridgeResponse& response);

// Which part of a success response carries the target evidence.
#define TOVIK_RESPONSE_TARGET_EVIDENCE_SOURCE_CASES(X)                                                       \
    X(none, "none")                                                                                          \
    X(agentProcess, "agentProcess")                                                                          \
    X(application, "application")                                                                            \
    X(browserConnection, "browserConnection")                                                                \
    X(capture, "capture")                                                                                    \
    X(desktopObservation, "desktopObservation")                                                              \
    X(dialog, "dialog")                                                                                      \
    X(heldPointerTermination, "heldPointerTermination")                                                      \
    X(inspectWindowContext, "inspectWindowContext")                                                          \
    X(preparedDialog, "preparedDialog")                                                                      \
    X(targetedDialog, "targetedDialog")                                                                      \
    X(window, "window")
// Names such as application, capture and window also occur in ResponseFamily and DispatchFamily,
// and none in two other enums, yet equal names imply no link: a response of family window does not
// by itself settle that its evidence is read as window. That choice is stated per operation in
// responseTargetEvidence.
PLATFORM_ENUM(ResponseTargetEvidenceSource, TOVIK_RESPONSE_TARGET_EVIDENCE_SOURCE_CASES)
#undef TOVIK_RESPONSE_TARGET_EVIDENCE_SOURCE_CASES

// Which of the host's handler families serves the operation; `single` for one its dispatch
// serves by a branch of its own. Every operation is of exactly one.
#define TOVIK_DISPATCH_FAMILY_CASES(X)                                                                       \
    X(single, "single")                                                                                      \
    X(window, "window")                                                                                      \
    X(application, "application")                                                                            \
    X(menu, "menu")                                                                                          \
    X(dock, "dock")                                                                                          \
    X(dialog, "dialog")                                                                                      \
    X(automation, "automation")                                                                              \
    X(targetedInput, "targetedInput")                                                                        \
    X(elementAction, "elementAction")                                                                        \
    X(capture, "capture")                                                                                    \
    X(heldPointer, "heldPointer")                                                                            \
    X(snapshot, "snapshot")
PLATFORM_ENUM(DispatchFamily, TOVIK_DISPATCH_FAMILY_CASES)
#undef TOVIK_DISPATCH_FAMILY_CASES

struct LanePolicy {
    // LanePolicy{} therefore means that the bridge takes the operation lane and no read lane is
    // taken. A row whose service takes the lane itself has to say so, for the default would name
    // the bridge as owner.
    NativeLaneOwnership nativeOwnership = NativeLaneOwnership::bridge;
    ReadLanePolicy readPolicy = ReadLanePolicy::none;
    // Defaulted, so it compares member by member and a field added later is taken in without an
    // edit here. C++20 also derives != from it. A new member's type must itself be comparable, or
    // this operator is deleted and with it the equality of OperationDescriptor, which holds a
    // LanePolicy.
    friend bool operator==(const LanePolicy&, const LanePolicy&) = default;
};

// What a success must look like: a dispatch the host need not prove, work handed to another
// process, nothing changed, or whatever the request decides (`mutatesDesktop` where it does not
// refine it).
class Completion {
public:
    using Delivery = DesktopActionOutcome::Delivery;

    // The one completion whose mutating answer lies in its data rather than in its type:
    // requestDependent(true) counts as mutating, requestDependent(false) as read-only.
    struct RequestDependent {
        // Has no initialiser, so a RequestDependent declared without braces would hold an
        // indeterminate value; the requestDependent factory avoids that by requiring the flag.
        bool mutatesDesktop;
        friend bool operator==(const RequestDependent&, const RequestDependent&) = default;
    };
    // Shares its single field with ExternalProcessDispatch but stays a type of its own, so the
    // same delivery given to both still makes two different completions. isMutating is true for
    // both, so code that must tell them apart has to test the payload type.
    struct DispatchedUnverified {
        Delivery delivery;
        friend bool operator==(const DispatchedUnverified&, const DispatchedUnverified&) = default;
    };
    struct ExternalProcessDispatch {
        Delivery delivery;
        friend bool operator==(const ExternalProcessDispatch&, const ExternalProcessDispatch&) = default;
    };
    struct ReadOnly {
        // A defaulted comparison over no members yields true, so all ReadOnly values are equal.
        friend bool operator==(const ReadOnly&, const ReadOnly&) = default;
    };

    // The static factories wrap a payload in a Completion, so callers name the case instead of the
    // payload type. dispatchedUnverified and externalProcessDispatch take the same argument type,
    // so the compiler will not notice if one is called in place of the other.
    static Completion requestDependent(bool mutatesDesktop) {
        return Completion(RequestDependent{mutatesDesktop});
    }
    static Completion dispatchedUnverified(Delivery delivery) {
        return Completion(DispatchedUnverified{delivery});
    }
    static Completion externalProcessDispatch(Delivery delivery) {
        return Completion(ExternalProcessDispatch{delivery});
    }
    // Differs from requestDependent(false): neither is mutating, but the payload types differ, so
    // isMutating alone does not show whether the request still has a say.
    static Completion readOnly() { return Completion(ReadOnly{}); }

    // The class body writes out neither a data member nor a constructor, so the storage and the
    // constructor the factories call come from this macro. A fifth payload type has to be added to
    // this list, given a factory and placed in isMutating. The payload structs are declared above
    // because the macro names them, and the access label after it keeps isMutating public whatever
    // access the macro ends with.
    PLATFORM_PAYLOAD_ACCESSORS(Completion, RequestDependent, DispatchedUnverified, ExternalProcessDispatch,
                               ReadOnly)

public:
    // True for a dispatch, a hand-off to another process, and request-dependent work that
    // changes the desktop; every other completion is read-only.
    bool isMutating() const;
};

struct Contract {
    // An empty Contract{} thus claims a read-only operation with no target to attribute. A row for
    // work that changes the desktop must set completion explicitly, since otherwise isMutating on
    // its contract answers false.
    Completion completion = Completion::readOnly();
    TargetPolicy targetPolicy = TargetPolicy::notApplicable;
    // Relies on the equality of Completion, so contracts agree only when completion case, payload
    // and target policy all agree: read-only with global differs from read-only with
    // notApplicable.
    friend bool operator==(const Contract&, const Contract&) = default;
};

// The fixed facts of one operation; the request plan refines its contract per request.
struct OperationDescriptor {
    TovikBridgeOperation operation;
    // A set, so the order of listing and duplicates make no difference to equality; an empty one
    // means that the row requires no permission.
    std::set<TovikBridgePermissionKind> requiredPermissions;
    // Empty braces in this place yield the bridge-owned lane with no read lane, whereas the three
    // policy fields that follow have no default here and need a value in each row.
    LanePolicy lane;
    // Constrains the request, not the response. legacyOptionalCurrentRequired cannot be decided
    // from the row alone: the caller must also know which vocabulary the request was made under.
    PinnedWindowPolicy pinnedWindow;
    // One binding per operation, while responseFamilies may list several kinds, so the binding
    // adds to the family check and does not replace it.
    TypedResponseBinding typedResponse;
    // Kept apart from typedResponse: a binding ties the response to its request, while this asks
    // about the window after the change. Setting one does not set the other, so a row states both.
    WindowResponseProofPolicy windowResponseProof;
    // The starting point for a judgement, not the final word: with a RequestDependent completion
    // or the requestDependent target policy, the row leaves the answer to the request. Since
    // operationDescriptor returns a const row, refining means working on a copy.
    Contract contract;
    // matches takes one family at a time, so accepting a response means finding a member of this
    // set that matches it. With {ok, window}, a window response passes on window though ok fails;
    // an empty set accepts no response at all.
    std::set<ResponseFamily> responseFamilies;
    ResponseTargetEvidenceSource responseTargetEvidence;
    // Concerns routing on the host rather than judgement: two operations of one family may still
    // differ in their other fields.
    DispatchFamily dispatchFamily;

    // Includes operation, so rows of two different operations are never equal even when their
    // rules are the same; to compare just the rules, compare the other fields.
    friend bool operator==(const OperationDescriptor&, const OperationDescriptor&) = default;
};

// The row of `operation` in the immutable table (built once, never destroyed); total.
const OperationDescriptor& operationDescriptor(TovikBridgeOperation operation);

} // namespace TovikBridgeOperationResultSemantics

} // namespace tovik::bridge
