/*
 * Separates the logic of an action run from the connection that carries it out: callers hold an
 * abstract interface, and the concrete class hands each call to a bridge client with the same
 * arguments and returns its result as it came. Reading a snapshot, changing it under a lease and
 * delivering input are separate calls, so their order is the caller's to keep. A lease comes from
 * the begin call and goes back through the finish call. Exceptions from the client are not caught
 * here, so they reach the caller directly.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "TovikAutomationKit/AutomationVocabulary/ElementDetectionResult.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ExactWindowClickEvidence.hpp"
#include "TovikAutomationKit/ExactWindowPointerPrimitives/ExactWindowDragRequest.hpp"
#include "TovikAutomationKit/PointerKeyboardAndGestureInput/LiteralInsertResult.hpp"
#include "TovikAutomationKit/SnapshotStore/SnapshotMutationLease.hpp"
#include "TovikAutomationKit/AutomationVocabulary/TextSelectionRequest.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ClickTarget.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ElementActionResult.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ExactWindowKeyboardTarget.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ScrollRequest.hpp"
#include "TovikAutomationKit/AutomationVocabulary/UIAutomationActionResult.hpp"
#include "TovikAutomationKit/AutomationVocabulary/UIElementValue.hpp"
#include "TovikBridge/BridgeClientConnection/TovikBridgeClient.hpp"
#include "TovikFoundation/SharedVocabulary/ClickType.hpp"

namespace zef::client {

// The bridge calls of one `action` run, each its own connection to the host. The command sees
// the host only through these, so its whole road can be driven by a scripted host.
class ActionBridge {
public:
    // Virtual so that an implementation can be destroyed through a pointer to this interface.
    virtual ~ActionBridge() = default;

    // Answers by snapshot ID alone, without a lease, so it can be asked before any change is
    // begun.
    virtual bool ownsSnapshot(const std::string& snapshotId) = 0;
    virtual tovik::automation::ElementDetectionResult getDetectionResult(const std::string& snapshotId) = 0;
    // The returned lease is the only handle finishSnapshotMutation accepts, so the caller must
    // keep it until the action is over, on failure paths too.
    virtual tovik::automation::SnapshotMutationLease beginSnapshotMutation(const std::string& snapshotId) = 0;
    // Takes the lease rather than a snapshot ID, which ties the end to one particular begin. The
    // flag has no default, so every caller must decide whether the snapshot has to be observed
    // again.
    virtual void finishSnapshotMutation(const tovik::automation::SnapshotMutationLease& lease,
                                        bool requiresFreshObservation) = 0;
    // Returns its own result type instead of UIAutomationActionResult, so a caller cannot handle
    // its outcome by the same path as the other input calls.
    virtual tovik::automation::LiteralInsertResult literalInsert(const std::string& snapshot,
                                                                 const std::string& text) = 0;

    // The snapshot ID is optional here but the window evidence is not: a caller without evidence
    // cannot make this call.
    virtual tovik::automation::UIAutomationActionResult<>
    clickWithOutcome(const tovik::automation::ClickTarget& target, tovik::ClickType clickType,
                     const std::optional<std::string>& snapshotId,
                     const tovik::automation::ExactWindowClickEvidence& windowEvidence,
                     bool allowsAccessibilityValueDelivery) = 0;
    // The target is a plain string here, not a ClickTarget, and the result carries an
    // ElementActionResult payload that the click, hotkey, scroll and drag results lack.
    virtual tovik::automation::UIAutomationActionResult<tovik::automation::ElementActionResult>
    setValueWithOutcome(const std::string& target, const tovik::automation::UIElementValue& value,
                        const std::optional<std::string>& snapshotId) = 0;
    // Aimed at the focused element of the snapshot `snapshotId`, which the host proves it against.
    virtual tovik::automation::UIAutomationActionResult<>
    hotkeyWithOutcome(const std::string& keys, std::int64_t holdDuration,
                      const tovik::automation::ExactWindowKeyboardTarget& target, const std::string& snapshotId) = 0;
    // The text to find travels in the request, while the element to search is named separately by
    // the target string.
    virtual tovik::automation::UIAutomationActionResult<tovik::automation::ElementActionResult>
    selectText(const std::string& target, const tovik::automation::TextSelectionRequest& request,
               const std::optional<std::string>& snapshotId) = 0;
    // Neither this call nor the drag has a snapshot parameter, so whatever ties them to a window
    // or snapshot must already be in the request object.
    virtual tovik::automation::UIAutomationActionResult<>
    scrollWithOutcome(const tovik::automation::ScrollRequest& request) = 0;
    virtual tovik::automation::UIAutomationActionResult<>
    dragExactWindow(const tovik::automation::ExactWindowDragRequest& request) = 0;
};

// The calls made through one negotiated bridge client, unchanged.
class ActionBridgeClient final : public ActionBridge {
public:
    // Borrows the client without taking ownership: it must outlive this object. Explicit, so a
    // bridge client never turns into an ActionBridge by accident in a call.
    explicit ActionBridgeClient(tovik::bridge::TovikBridgeClient& client) : client_(client) {}

    bool ownsSnapshot(const std::string& snapshotId) override { return client_.ownsSnapshot(snapshotId); }
    tovik::automation::ElementDetectionResult getDetectionResult(const std::string& snapshotId) override {
        return client_.getDetectionResult(snapshotId);
    }
    tovik::automation::SnapshotMutationLease beginSnapshotMutation(const std::string& snapshotId) override {
        return client_.beginSnapshotMutation(snapshotId);
    }
    void finishSnapshotMutation(const tovik::automation::SnapshotMutationLease& lease,
                                bool requiresFreshObservation) override {
        client_.finishSnapshotMutation(lease, requiresFreshObservation);
    }
    tovik::automation::LiteralInsertResult literalInsert(const std::string& snapshot,
                                                         const std::string& text) override {
        return client_.literalInsert(snapshot, text);
    }
    tovik::automation::UIAutomationActionResult<>
    clickWithOutcome(const tovik::automation::ClickTarget& target, tovik::ClickType clickType,
                     const std::optional<std::string>& snapshotId,
                     const tovik::automation::ExactWindowClickEvidence& windowEvidence,
                     bool allowsAccessibilityValueDelivery) override {
        return client_.clickWithOutcome(target, clickType, snapshotId, windowEvidence,
                                        allowsAccessibilityValueDelivery);
    }
    tovik::automation::UIAutomationActionResult<tovik::automation::ElementActionResult>
    setValueWithOutcome(const std::string& target, const tovik::automation::UIElementValue& value,
                        const std::optional<std::string>& snapshotId) override {
        return client_.setValueWithOutcome(target, value, snapshotId);
    }
    tovik::automation::UIAutomationActionResult<>
    hotkeyWithOutcome(const std::string& keys, std::int64_t holdDuration,
                      const tovik::automation::ExactWindowKeyboardTarget& target,
                      const std::string& snapshotId) override {
        return client_.hotkeyWithOutcome(keys, holdDuration, target, snapshotId);
    }
    tovik::automation::UIAutomationActionResult<tovik::automation::ElementActionResult>
    selectText(const std::string& target, const tovik::automation::TextSelectionRequest& request,
               const std::optional<std::string>& snapshotId) override {
        return client_.selectText(target, request, snapshotId);
    }
    tovik::automation::UIAutomationActionResult<>
    scrollWithOutcome(const tovik::automation::ScrollRequest& request) override {
        return client_.scrollWithOutcome(request);
    }
    tovik::automation::UIAutomationActionResult<>
    dragExactWindow(const tovik::automation::ExactWindowDragRequest& request) override {
        return client_.dragExactWindow(request);
    }

private:
    // Being a reference, it is never null and cannot be pointed at another client later; copies of
    // this object share the same client.
    tovik::bridge::TovikBridgeClient& client_;
};

} // namespace zef::client
