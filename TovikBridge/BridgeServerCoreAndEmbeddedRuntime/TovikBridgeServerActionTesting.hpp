#pragma once

// Fakes for the action runner, the element actions and the automation requests: facades whose
// calls are scripted or recorded per test (with and without outcomes), a snapshot store whose
// reads are scripted and counted, and a provider that hands out whichever facade a test sets.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "TovikAutomationKit/SnapshotStore/SnapshotManagerProtocol.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ElementActionAutomationServiceProtocol.hpp"
#include "TovikAutomationKit/AutomationVocabulary/TargetedTypeServiceProtocol.hpp"
#include "TovikAutomationKit/AutomationVocabulary/UIAutomationActionOutcomeProviding.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServerTesting.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServiceProvidingTesting.hpp"

namespace tovik::bridge::fakes {

#define TOVIK_ACTION_FAKE_UNREACHED                                                                          \
    { throw TovikError::invalidInput("not reached in this test"); }

// What an element call does: answer or throw. Unset calls are not reached.
template <typename R> using ScriptedCall = std::function<R()>;

template <typename R> R runScripted(const ScriptedCall<R>& call, int& count) {
    ++count;
    if (!call) throw TovikError::invalidInput("not reached in this test");
    return call();
}

// An element service without outcomes that may also type in the background.
class PlainElementAutomation final : public BareAutomation,
                                     public automation::ElementActionAutomationServiceProtocol,
                                     public automation::TargetedTypeServiceProtocol {
public:
    using automation::TargetedTypeServiceProtocol::typeActions;

    bool targetedTyping = false;
    ScriptedCall<automation::ElementActionResult> setValueCall;
    ScriptedCall<automation::ElementActionResult> performActionCall;
    ScriptedCall<automation::UIAutomationActionResult<automation::ElementActionResult>> selectTextCall;
    int calls = 0;

    bool supportsTargetedTypeActions() const override { return targetedTyping; }
    automation::TypeResult typeActions(const std::vector<TypeAction>&, const TypingCadence&,
                                       const std::optional<std::string>&, std::int32_t) override
        TOVIK_ACTION_FAKE_UNREACHED
    automation::ElementActionResult setValue(const std::string&, const automation::UIElementValue&,
                                             const std::optional<std::string>&) override {
        return runScripted(setValueCall, calls);
    }
    automation::ElementActionResult performAction(const std::string&, const std::string&,
                                                  const std::optional<std::string>&) override {
        return runScripted(performActionCall, calls);
    }
    automation::UIAutomationActionResult<automation::ElementActionResult>
    selectText(const std::string&, const automation::TextSelectionRequest&, const std::optional<std::string>&) override {
        return runScripted(selectTextCall, calls);
    }
};

// Every outcome-returning requirement, none of them reached; tests override what they script.
class UnreachedOutcomes : public virtual automation::UIAutomationActionOutcomeProviding {
public:
    using Target = automation::ClickTarget;
    using Snapshot = std::optional<std::string>;
    using Actions = std::vector<TypeAction>;
    template <typename P = std::monostate> using Result = automation::UIAutomationActionResult<P>;
    using automation::UIAutomationActionOutcomeProviding::clickWithOutcome;

    Result<> clickWithOutcome(const Target&, ClickType, const Snapshot&) override TOVIK_ACTION_FAKE_UNREACHED
    Result<> clickWithOutcome(const Target&, ClickType, const Snapshot&, std::int32_t) override
        TOVIK_ACTION_FAKE_UNREACHED
    Result<> clickWithOutcome(const Target&, ClickType, const Snapshot&,
                              const automation::ApplicationProcessIdentity&) override TOVIK_ACTION_FAKE_UNREACHED
    Result<> clickWithOutcome(const Target&, ClickType, const Snapshot&, const automation::WindowMutationIdentity&,
                              platform::Rect) override TOVIK_ACTION_FAKE_UNREACHED
    Result<> typeWithOutcome(const std::string&, const Snapshot&, bool, std::int64_t, const Snapshot&) override
        TOVIK_ACTION_FAKE_UNREACHED
    Result<automation::TypeResult> typeActionsWithOutcome(const Actions&, const TypingCadence&,
                                                          const Snapshot&) override TOVIK_ACTION_FAKE_UNREACHED
    Result<automation::TypeResult> typeActionsWithOutcome(const Actions&, const TypingCadence&, const Snapshot&,
                                                          std::int32_t) override TOVIK_ACTION_FAKE_UNREACHED
    Result<automation::TypeResult> typeActionsWithOutcome(const Actions&, const TypingCadence&, const Snapshot&,
                                                          const automation::ApplicationProcessIdentity&) override
        TOVIK_ACTION_FAKE_UNREACHED
    Result<automation::TypeResult> typeActionsWithOutcome(const Actions&, const TypingCadence&, const Snapshot&,
                                                          const automation::WindowMutationIdentity&,
                                                          platform::Rect) override TOVIK_ACTION_FAKE_UNREACHED
    Result<automation::TypeResult> typeActionsWithOutcome(const Actions&, const TypingCadence&, const Snapshot&,
                                                          const automation::ExactWindowKeyboardTarget&) override
        TOVIK_ACTION_FAKE_UNREACHED
    Result<> scrollWithOutcome(const automation::ScrollRequest&) override TOVIK_ACTION_FAKE_UNREACHED
    Result<> hotkeyWithOutcome(const std::string&, std::int64_t) override TOVIK_ACTION_FAKE_UNREACHED
    Result<> hotkeyWithOutcome(const std::string&, std::int64_t, std::int32_t) override TOVIK_ACTION_FAKE_UNREACHED
    Result<> hotkeyWithOutcome(const std::string&, std::int64_t, const automation::ApplicationProcessIdentity&) override
        TOVIK_ACTION_FAKE_UNREACHED
    Result<> hotkeyWithOutcome(const std::string&, std::int64_t, const automation::WindowMutationIdentity&,
                               platform::Rect) override TOVIK_ACTION_FAKE_UNREACHED
    Result<> hotkeyWithOutcome(const std::string&, std::int64_t, const automation::ExactWindowKeyboardTarget&) override
        TOVIK_ACTION_FAKE_UNREACHED
    Result<automation::ElementActionResult> setValueWithOutcome(const std::string&, const automation::UIElementValue&,
                                                                const Snapshot&) override TOVIK_ACTION_FAKE_UNREACHED
    Result<automation::ElementActionResult> performActionWithOutcome(const std::string&, const std::string&,
                                                                     const Snapshot&) override TOVIK_ACTION_FAKE_UNREACHED
};

// An element service that answers with outcomes. Records the arguments of the last call.
class OutcomeElementAutomation final : public BareAutomation,
                                       public automation::ElementActionAutomationServiceProtocol,
                                       public UnreachedOutcomes {
public:
    using ElementResult = Result<automation::ElementActionResult>;

    ScriptedCall<ElementResult> setValueCall;
    ScriptedCall<ElementResult> performActionCall;
    ScriptedCall<ElementResult> selectTextCall;
    int calls = 0;
    int plainCalls = 0;
    std::string lastTarget;
    std::string lastArgument;
    Snapshot lastSnapshot;

    automation::ElementActionResult setValue(const std::string&, const automation::UIElementValue&,
                                             const Snapshot&) override {
        ++plainCalls;
        throw TovikError::invalidInput("not reached in this test");
    }
    automation::ElementActionResult performAction(const std::string&, const std::string&, const Snapshot&) override {
        ++plainCalls;
        throw TovikError::invalidInput("not reached in this test");
    }
    ElementResult selectText(const std::string& target, const automation::TextSelectionRequest& request,
                             const Snapshot& snapshot) override {
        record(target, request.text, snapshot);
        return runScripted(selectTextCall, calls);
    }
    ElementResult setValueWithOutcome(const std::string& target, const automation::UIElementValue& value,
                                      const Snapshot& snapshot) override {
        record(target, value.displayString(), snapshot);
        return runScripted(setValueCall, calls);
    }
    ElementResult performActionWithOutcome(const std::string& target, const std::string& actionName,
                                           const Snapshot& snapshot) override {
        record(target, actionName, snapshot);
        return runScripted(performActionCall, calls);
    }

private:
    void record(const std::string& target, std::string argument, const Snapshot& snapshot) {
        lastTarget = target;
        lastArgument = std::move(argument);
        lastSnapshot = snapshot;
    }
};

// The plain requirements of the automation group. Each call is recorded by name and as the
// request that carries exactly its arguments (a drag also as the service's own request, whose
// button is already decided); detection, inspection and waiting answer what a test scripts;
// `failure`, when set, is thrown by every call after it was recorded.
class AutomationGroupFacade : public BareAutomation {
public:
    std::vector<std::string> calls;
    std::vector<TovikBridgeRequest> received;
    std::optional<automation::DragOperationRequest> dragged;
    std::function<void()> failure;
    ScriptedCall<automation::ElementDetectionResult> detection;
    ScriptedCall<automation::WaitForElementResult> wait;
    automation::TypeResult typed{5, 4, 1};

    automation::ElementDetectionResult detectElements(const platform::Bytes& in,
                                                      const std::optional<std::string>& snapshotId,
                                                      const std::optional<automation::WindowContext>& windowContext) override {
        record("detectElements",
               TovikBridgeRequest::detectElements(TovikBridgeDetectElementsRequest{in, snapshotId, windowContext}));
        return answer(detection);
    }
    automation::ElementDetectionResult
    inspectAccessibilityTree(const std::optional<automation::WindowContext>& windowContext) override {
        record("inspectAccessibilityTree", TovikBridgeRequest::inspectAccessibilityTree(
                                               TovikBridgeInspectAccessibilityTreeRequest{windowContext}));
        return answer(detection);
    }
    void click(const automation::ClickTarget& target, ClickType clickType,
               const std::optional<std::string>& snapshotId) override {
        record("click", TovikBridgeRequest::click(TovikBridgeClickRequest{target, clickType, snapshotId}));
    }
    void type(const std::string& text, const std::optional<std::string>& target, bool clearExisting,
              std::int64_t typingDelay, const std::optional<std::string>& snapshotId) override {
        record("type", TovikBridgeRequest::type(
                           TovikBridgeTypeRequest{text, target, clearExisting, typingDelay, snapshotId}));
    }
    automation::TypeResult typeActions(const std::vector<TypeAction>& actions, const TypingCadence& cadence,
                                       const std::optional<std::string>& snapshotId) override {
        record("typeActions",
               TovikBridgeRequest::typeActions(TovikBridgeTypeActionsRequest{actions, cadence, snapshotId}));
        return typed;
    }
    void scroll(const automation::ScrollRequest& request) override {
        record("scroll", TovikBridgeRequest::scroll(TovikBridgeScrollRequest{request}));
    }
    void hotkey(const std::string& keys, std::int64_t holdDuration) override {
        record("hotkey", TovikBridgeRequest::hotkey(TovikBridgeHotkeyRequest{keys, holdDuration}));
    }
    void swipe(platform::Point from, platform::Point to, std::int64_t duration, std::int64_t steps,
               const automation::MouseMovementProfile& profile) override {
        record("swipe", TovikBridgeRequest::swipe(TovikBridgeSwipeRequest{from, to, duration, steps, profile}));
    }
    void drag(const automation::DragOperationRequest& request) override {
        dragged = request;
        record("drag", TovikBridgeRequest::drag(TovikBridgeDragRequest(request)));
    }
    void moveMouse(platform::Point to, std::int64_t duration, std::int64_t steps,
                   const automation::MouseMovementProfile& profile) override {
        record("moveMouse",
               TovikBridgeRequest::moveMouse(TovikBridgeMoveMouseRequest{to, duration, steps, profile}));
    }
    automation::WaitForElementResult waitForElement(const automation::ClickTarget& target, double timeout,
                                                    const std::optional<std::string>& snapshotId) override {
        record("waitForElement",
               TovikBridgeRequest::waitForElement(TovikBridgeWaitRequest{target, timeout, snapshotId}));
        return answer(wait);
    }

protected:
    void record(std::string name, TovikBridgeRequest request) {
        calls.push_back(std::move(name));
        received.push_back(std::move(request));
        if (failure) failure();
    }
    template <typename R> static R answer(const ScriptedCall<R>& call) {
        if (!call) throw TovikError::invalidInput("not reached in this test");
        return call();
    }
};

// The same facade with the outcome-returning forms of the four untargeted input calls, recorded
// the same way under their own names; each answers `outcome` with `targetIdentity` (and typing
// with the `typed` counts).
class AutomationGroupOutcomeFacade final : public AutomationGroupFacade, public UnreachedOutcomes {
public:
    using UnreachedOutcomes::clickWithOutcome;
    using UnreachedOutcomes::hotkeyWithOutcome;
    using UnreachedOutcomes::typeActionsWithOutcome;

    std::optional<DesktopActionOutcome> outcome;
    std::optional<automation::DesktopTargetIdentity> targetIdentity;

    Result<> clickWithOutcome(const Target& target, ClickType clickType, const Snapshot& snapshotId) override {
        record("clickWithOutcome", TovikBridgeRequest::click(TovikBridgeClickRequest{target, clickType, snapshotId}));
        return Result<>(std::monostate{}, outcome, targetIdentity);
    }
    Result<> typeWithOutcome(const std::string& text, const Snapshot& target, bool clearExisting,
                             std::int64_t typingDelay, const Snapshot& snapshotId) override {
        record("typeWithOutcome", TovikBridgeRequest::type(
                                      TovikBridgeTypeRequest{text, target, clearExisting, typingDelay, snapshotId}));
        return Result<>(std::monostate{}, outcome, targetIdentity);
    }
    Result<automation::TypeResult> typeActionsWithOutcome(const Actions& actions, const TypingCadence& cadence,
                                                          const Snapshot& snapshotId) override {
        record("typeActionsWithOutcome",
               TovikBridgeRequest::typeActions(TovikBridgeTypeActionsRequest{actions, cadence, snapshotId}));
        return Result<automation::TypeResult>(typed, outcome, targetIdentity);
    }
    Result<> hotkeyWithOutcome(const std::string& keys, std::int64_t holdDuration) override {
        record("hotkeyWithOutcome", TovikBridgeRequest::hotkey(TovikBridgeHotkeyRequest{keys, holdDuration}));
        return Result<>(std::monostate{}, outcome, targetIdentity);
    }
};

// A snapshot store whose detection-result reads are scripted and counted.
class ScriptedSnapshots final : public automation::SnapshotManagerProtocol {
public:
    using automation::SnapshotManagerProtocol::createSnapshot;
    using automation::SnapshotManagerProtocol::getMostRecentSnapshot;

    std::function<std::optional<automation::ElementDetectionResult>(const std::string&)> detectionRead;
    int reads = 0;

    std::optional<automation::ElementDetectionResult> getDetectionResult(const std::string& snapshotId) override {
        ++reads;
        if (!detectionRead) return std::nullopt;
        return detectionRead(snapshotId);
    }

    std::string createSnapshot() override TOVIK_ACTION_FAKE_UNREACHED
    void storeDetectionResult(const std::string&, const automation::ElementDetectionResult&) override
        TOVIK_ACTION_FAKE_UNREACHED
    std::optional<std::string> getMostRecentSnapshot() override TOVIK_ACTION_FAKE_UNREACHED
    std::optional<std::string> getMostRecentSnapshot(const std::string&) override TOVIK_ACTION_FAKE_UNREACHED
    std::vector<automation::SnapshotInfo> listSnapshots() override TOVIK_ACTION_FAKE_UNREACHED
    void cleanSnapshot(const std::string&) override TOVIK_ACTION_FAKE_UNREACHED
    std::int64_t cleanSnapshotsOlderThan(std::int64_t) override TOVIK_ACTION_FAKE_UNREACHED
    std::int64_t cleanAllSnapshots() override TOVIK_ACTION_FAKE_UNREACHED
    std::string getSnapshotStoragePath() const override TOVIK_ACTION_FAKE_UNREACHED
    void storeScreenshot(const automation::SnapshotScreenshotRequest&) override TOVIK_ACTION_FAKE_UNREACHED
    void storeAnnotatedScreenshot(const std::string&, const std::string&) override TOVIK_ACTION_FAKE_UNREACHED
    std::optional<automation::UIElement> getElement(const std::string&, const std::string&) override
        TOVIK_ACTION_FAKE_UNREACHED
    std::vector<automation::UIElement> findElements(const std::string&, const std::string&) override
        TOVIK_ACTION_FAKE_UNREACHED
    std::optional<automation::UIAutomationSnapshot> getUIAutomationSnapshot(const std::string&) override
        TOVIK_ACTION_FAKE_UNREACHED
};

// Hands out the facade a test sets, read afresh on every call, and the scripted store.
class ActionServices final : public TovikBridgeServiceProviding {
public:
    std::shared_ptr<automation::UIAutomationServiceProtocol> facade = std::make_shared<BareAutomation>();
    std::shared_ptr<ScriptedSnapshots> store = std::make_shared<ScriptedSnapshots>();
    mutable int automationReads = 0;

    std::shared_ptr<automation::PermissionsService> permissions() const override { return nullptr; }
    std::shared_ptr<automation::ScreenCaptureServiceProtocol> screenCapture() const override { return nullptr; }
    std::shared_ptr<automation::UIAutomationServiceProtocol> automation() const override {
        ++automationReads;
        return facade;
    }
    std::shared_ptr<automation::WindowManagementServiceProtocol> windows() const override { return nullptr; }
    std::shared_ptr<automation::ApplicationServiceProtocol> applications() const override { return nullptr; }
    std::shared_ptr<automation::MenuServiceProtocol> menu() const override { return nullptr; }
    std::shared_ptr<automation::DockServiceProtocol> dock() const override { return nullptr; }
    std::shared_ptr<automation::DialogServiceProtocol> dialogs() const override { return nullptr; }
    std::shared_ptr<automation::SnapshotManagerProtocol> snapshots() const override { return store; }
    std::shared_ptr<automation::DesktopObservationServiceProtocol> desktopObservation() const override {
        return nullptr;
    }
    bool supportsScreenCaptureKitProcessOwnership() const override { return false; }
    bool supportsClassicCaptureWithoutScreenCaptureKit() const override { return false; }
};

// A server over `ActionServices` whose activity observer records each process it is told of.
struct ActionServerHarness {
    platform::testing::TempDir temp;
    std::shared_ptr<ActionServices> services = std::make_shared<ActionServices>();
    std::shared_ptr<OutcomeElementAutomation> outcomes = std::make_shared<OutcomeElementAutomation>();
    std::shared_ptr<PlainElementAutomation> plain = std::make_shared<PlainElementAutomation>();
    std::vector<std::int32_t> observed;
    std::shared_ptr<TovikBridgeServer> server = [this] {
        auto parameters = serverParameters(services, temp);
        parameters.automationActivityObserver = [this](std::int32_t pid) { observed.push_back(pid); };
        return makeServer(std::move(parameters));
    }();
};

// The payload of the response's case `Case`; null for another case.
template <typename Case> const auto* responsePayload(const TovikBridgeResponse& response) {
    const Case* value = response.as<Case>();
    return value == nullptr ? nullptr : &value->value;
}

// The delivery of a background accessibility value write, which most scripted outcomes carry.
inline const DesktopActionOutcome::Delivery kValueDelivery{DesktopActionOutcome::Delivery::Mechanism::accessibilityValue,
                                                           DesktopActionOutcome::Delivery::Mode::background};

// The error of type E that `body` throws; nothing when it returns.
template <typename E, typename F> std::optional<E> thrown(F&& body) {
    try {
        body();
    } catch (const E& error) {
        return error;
    }
    return std::nullopt;
}

// The action failure `body` throws; nothing when it returns.
template <typename F> std::optional<DesktopActionFailure> thrownFailure(F&& body) {
    return thrown<DesktopActionFailure>(std::forward<F>(body));
}

// Checks a refusal the host raised before dispatch: its code and message, no details or context,
// and the outcome that says nothing was sent, so the same request may be asked again.
inline void expectPlainRefusal(const std::optional<TovikBridgeErrorEnvelope>& envelope,
                               TovikBridgeErrorCode code, const std::string& message) {
    ASSERT_TRUE(envelope) << "answered";
    EXPECT_EQ(envelope->errorCode(), code);
    EXPECT_EQ(envelope->message(), message);
    EXPECT_FALSE(envelope->operationMayHaveCompleted());
    EXPECT_FALSE(envelope->details());
    EXPECT_FALSE(envelope->context());
    ASSERT_TRUE(envelope->actionOutcome());
    EXPECT_EQ(envelope->actionOutcome()->state(), DesktopActionOutcome::State::refused);
    EXPECT_EQ(envelope->actionOutcome()->route(), DesktopActionOutcome::Route::bridge);
    EXPECT_FALSE(envelope->actionOutcome()->mutationDispatched());
    EXPECT_TRUE(envelope->actionOutcome()->retrySafe());
}

#undef TOVIK_ACTION_FAKE_UNREACHED

} // namespace tovik::bridge::fakes
