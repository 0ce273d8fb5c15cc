#pragma once

#include <memory>
#include <optional>
#include <utility>

#include "TovikAutomationKit/SnapshotStore/InMemorySnapshotManager.hpp"
#include "TovikAutomationKit/TypingAndInputDrivers/TypeService.hpp"

namespace tovik::automation::testing {

// Every dependency of a type service, empty unless a test sets it (empty takes the default).
struct TypeServiceParts {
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
    return [](std::int32_t, std::uint64_t, TypeService::Duration,
              std::function<TypeService::FocusRead()> operation) -> std::optional<TypeService::FocusRead> {
        return operation();
    };
}

} // namespace tovik::automation::testing
