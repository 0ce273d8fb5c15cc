/*
 * Builds type services from a bag of replaceable dependencies and provides the pieces for testing
 * reads of a focused control that answer at once or not at all. A test fills in the parts it cares
 * about and calls make(). For a hung application, one helper runs a request, moves a manual clock
 * past its deadline and returns the resulting exception, which another helper checks against the
 * expected timeout refusal.
 */
#pragma once

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Concurrency/Task.hpp"
#include "Platform/Core/Error.hpp"
#include "Platform/Sim/Desktop.hpp"
#include "TovikAutomationKit/AccessibilityReading/ManualDetectionClock.hpp"
#include "TovikAutomationKit/SnapshotStore/InMemorySnapshotManager.hpp"
#include "TovikAutomationKit/TypingService/TypeService.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"

namespace tovik::automation::testing {

// Every dependency of a type service, empty unless a test sets it (empty takes the default).
struct TypeServiceParts {
    // Created anew for each parts object, so two separately built sets do not share snapshots.
    // Copying a set copies the pointer, and the copies then use the same store.
    std::shared_ptr<SnapshotManagerProtocol> snapshotManager = std::make_shared<InMemorySnapshotManager>(
        InMemorySnapshotManager::Options{600, 25, false, false}, nullptr);
    std::shared_ptr<ClickService> clickService;
    UIInputPolicy inputPolicy = UIInputPolicy::currentBehavior();
    std::shared_ptr<const ActionInputDriving> actionInputDriver;
    std::shared_ptr<SyntheticInputDriving> syntheticInputDriver;
    std::shared_ptr<const AutomationElementResolving> automationElementResolver;
    std::shared_ptr<TypingCadenceRandomSource> randomSource;
    TypeService::FocusedElementSecurityProbe focusedElementSecurityProbe;
    TypeService::FocusedUIElementReader focusedUIElementReader;
    TypeService::LegacyTextInputRouteResolver legacyTextInputRouteResolver;
    TypeService::TargetedCharacterTyper targetedCharacterTyper;
    TypeService::TargetedSpecialKeyTyper targetedSpecialKeyTyper;
    TargetedTypeInputDriver::KeyTapper targetedKeyTapper;
    TargetedTypeInputDriver::TextEdit targetedTextReplacer;
    std::optional<TargetedTypeInputDriver> targetedInputDriver;
    TypeService::TargetBundleIdentifier targetBundleIdentifier;
    TypeService::ExactFocusedElementValueReader exactFocusedElementValueReader;
    TypeService::ExactFocusedValueRunner exactFocusedValueRunner;
    TypeService::ProcessStartIdentityProvider processStartIdentityProvider;
    std::shared_ptr<const DesktopOperationExecutor> desktopOperationExecutor;
    TypeService::OperationFinalizer operationFinalizer;
    TypeService::PixelFocusReceiptPlanner pixelFocusReceiptPlanner;
    TypeService::PixelFocusPlanEntryHook pixelFocusPlanEntryHook;
    std::optional<ExactLiteralTypingEffectConfirmationTiming> effectConfirmationTiming;
    RetrySleeper pause;

    // Arguments are matched by position, so a dependency added to the constructor needs a field
    // above and the same place in this list. Each call returns a new service, but services made
    // from one set share the objects behind its shared pointers.
    std::shared_ptr<TypeService> make() const {
        return std::make_shared<TypeService>(
            snapshotManager, clickService, inputPolicy, actionInputDriver, syntheticInputDriver,
            automationElementResolver, randomSource, focusedElementSecurityProbe, focusedUIElementReader,
            legacyTextInputRouteResolver, targetedCharacterTyper, targetedSpecialKeyTyper, targetedKeyTapper,
            targetedTextReplacer, targetedInputDriver, targetBundleIdentifier, exactFocusedElementValueReader,
            exactFocusedValueRunner, processStartIdentityProvider, desktopOperationExecutor,
            operationFinalizer, pixelFocusReceiptPlanner, pixelFocusPlanEntryHook, effectConfirmationTiming,
            pause);
    }
};

// A runner that reads in place, as if the worker answered at once.
inline TypeService::ExactFocusedValueRunner inlineExactFocusedValueRunner() {
    // Process, start identity and time limit are ignored, and the operation runs on the calling
    // thread. The result therefore always holds a value, never the empty optional, and an
    // exception from the operation goes straight to the caller.
    return [](std::int32_t, std::uint64_t, TypeService::Duration,
              std::function<TypeService::FocusRead()> operation) -> std::optional<TypeService::FocusRead> {
        return operation();
    };
}

// What `request`, made on the main actor into `pid` of `desktop`, which hangs, ends with once the
// read budgets on `clock` have passed; meanwhile the main actor stays free for other work.
inline std::exception_ptr failureOfARequestIntoAHungApplication(platform::sim::Desktop& desktop,
                                                                std::int32_t pid, ManualDetectionClock& clock,
                                                                std::function<void()> request) {
    // The request runs in a detached task so that this thread can go on to check the main actor
    // and move the clock. Its exception is carried out as a pointer, and null means the request
    // succeeded.
    auto run =
        platform::Task<std::exception_ptr>::detached([request = std::move(request)]() -> std::exception_ptr {
            try {
                platform::MainActor::run([&] { request(); });
            } catch (...) {
                return std::current_exception();
            }
            return nullptr;
        });
    // Waits until the request is really held up in the application. If the clock moved sooner, the
    // request could set its deadline after the jump and then wait for time that never passes.
    desktop.waitUntilBlocked(pid, 1);
    // Would not return if the request were holding the main actor while it waits.
    EXPECT_EQ(platform::MainActor::run([] { return 7; }), 7);
    // Shows that the request is still pending before the clock moves, so its end comes from the
    // deadline and not from an early failure.
    EXPECT_FALSE(run.isFinished());
    // An hour is far beyond the five seconds named in the expected refusal. The clock must be the
    // one that the request's reads measure against, since this step is what ends them.
    clock.advance(std::chrono::hours(1));
    // Waits for the task to end, so whatever the request captured by reference is no longer used
    // once this returns.
    return run.value();
}

// Typing's retry-safe refusal when the focused control of `pid` did not answer in time.
inline void expectTypingTimedOutBeforeAnyKey(const std::exception_ptr& error, std::int32_t pid) {
    const auto* refusal = platform::errorAs<DesktopActionFailure>(error);
    // Stops this function when the error is missing or of another type, which keeps the checks
    // below from dereferencing null. The calling test itself carries on.
    ASSERT_NE(refusal, nullptr) << (error ? platform::localizedDescriptionOf(error) : "no error");
    EXPECT_EQ(refusal->outcome().state(), DesktopActionOutcome::State::refused);
    EXPECT_EQ(refusal->outcome().refusalReason(), DesktopActionOutcome::RefusalReason::targetUnavailable);
    EXPECT_EQ(refusal->message(), "Typing timed out before any key was sent.");
    EXPECT_EQ(refusal->hint(), "Retry once the application answers again.");
    // The text names the read's budget, not the time that passed on the clock, so it says 5.00s
    // even after an hour's jump. For pid 501 it ends with "application PID 501 did not answer
    // within 5.00s".
    EXPECT_EQ(refusal->causeDescription(), "Operation timed out: The focused control of application PID " +
                                               std::to_string(pid) + " did not answer within 5.00s");
}

} // namespace tovik::automation::testing
