#include <chrono>
#include <exception>
#include <string>

#include "Platform/Core/Concurrency/Cancellation.hpp"
#include "Platform/Core/Error.hpp"
#include "Platform/Core/Text/Text.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "TovikAutomationKit/Dock/DockService.hpp"
#include "TovikAutomationKit/Dock/DockVisibilityCommandFailure.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ProcessExitWait.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {
namespace {

using VisibilityOutcome = DesktopActionOutcome;

VisibilityOutcome::Delivery dockPreferenceDelivery() {
    return {VisibilityOutcome::Delivery::Mechanism::nativeFramework,
            VisibilityOutcome::Delivery::Mode::background};
}

DesktopActionFailure dockVisibilityCancelled() {
    return DesktopActionFailure::preDispatchRefusal(
        VisibilityOutcome::Route::local, VisibilityOutcome::RefusalReason::requestCancelled,
        "Dock action was cancelled before event submission.",
        "Submit a new request only if the Dock action is still wanted.", std::nullopt, std::nullopt);
}

DesktopActionFailure dockRestartFailure(const std::exception_ptr& cause) {
    return DesktopActionFailure::partial(
        VisibilityOutcome::Route::local, dockPreferenceDelivery(),
        VisibilityOutcome::DispatchUnitCount::make(1),
        "The Dock autohide preference was written, but Dock could not be restarted.",
        "Observe Dock visibility and restart Dock before retrying.", platform::descriptionOf(cause));
}

std::string dockText(const platform::Bytes& bytes, std::string fallback) {
    std::string text(bytes.begin(), bytes.end());
    return platform::text::isValidUTF8(text) ? text : fallback;
}

} // namespace

DockService::DockVisibilityCommandRunner DockService::standardDockVisibilityCommandRunner(double timeoutSeconds) {
    return [timeoutSeconds](const DockVisibilityCommand& command) {
        return executeDockVisibilityCommand(command, timeoutSeconds);
    };
}

std::string DockService::executeDockVisibilityCommand(const DockVisibilityCommand& command, double timeoutSeconds) {
    platform::process::LaunchRequest request{command.executable, command.arguments};
    // One pipe for both streams; standard output reaches it only when captured.
    request.pipeStandardOutput = true;
    request.pipeStandardError = !command.captureOutput;
    request.standardErrorToStandardOutput = command.captureOutput;
    const auto child = platform::process::childRunner()->launch(request);
    waitForProcessExit(*child, timeoutSeconds);
    const auto termination = child->exit()->wait(platform::Deadline::after(std::chrono::nanoseconds(0)));
    const std::int32_t status = termination ? termination->status : -1;
    const bool succeeded =
        termination && status == 0 && termination->reason == platform::process::Termination::Reason::exit;
    const platform::Bytes captured = command.captureOutput ? child->standardOutput() : child->standardError();
    if (!succeeded)
        throw DockVisibilityCommandFailure(command, status, dockText(captured, "Unknown error"));
    return command.captureOutput ? dockText(captured, "") : std::string();
}

std::string DockService::runCommand(const DockVisibilityCommand& command) const {
    try {
        return dockVisibilityCommandRunner_(command);
    } catch (const DockVisibilityCommandFailure& failure) {
        throw failure.tovikError();
    }
}

bool DockService::readDockAutoHidden() const {
    std::string output;
    try {
        output = dockVisibilityCommandRunner_(DockVisibilityCommand::readAutohide());
    } catch (const DockVisibilityCommandFailure& failure) {
        if (failure.isMissingAutohidePreference())
            return false;
        throw failure.tovikError();
    }
    const std::string value =
        platform::text::lowercased(platform::text::trimmingWhitespacesAndNewlines(output));
    if (value == "0" || value == "false")
        return false;
    if (value == "1" || value == "true")
        return true;
    throw TovikError::operationError("Could not parse Dock autohide preference value '" + value +
                                     "'; expected 0, 1, false, or true.");
}

void DockService::setDockAutohide(bool hidden) const {
    if (platform::isCancelled())
        throw dockVisibilityCancelled();
    (void)runCommand(DockVisibilityCommand::writeAutohide(hidden));
    if (platform::isCancelled())
        throw dockRestartFailure(std::make_exception_ptr(platform::CancellationError()));
    try {
        (void)runCommand(DockVisibilityCommand::restartDock());
    } catch (...) {
        throw dockRestartFailure(std::current_exception());
    }
}

DesktopActionResult<> DockService::setDockVisibilityActionResult(bool hidden) const {
    if (readDockAutoHidden() == hidden)
        return DesktopActionResult<>(VisibilityOutcome::confirmedNoChange(VisibilityOutcome::Route::local));
    if (platform::isCancelled())
        throw dockVisibilityCancelled();
    setDockAutohide(hidden);
    bool readBack = false;
    try {
        readBack = readDockAutoHidden();
    } catch (...) {
        throw DesktopActionFailure::dispatchedUnverified(
            VisibilityOutcome::Route::local, dockPreferenceDelivery(),
            VisibilityOutcome::DispatchedUnverifiedEvidence::deliveryAccepted,
            VisibilityOutcome::DispatchUnitCount::make(2),
            "Dock visibility was updated, but the resulting preference could not be verified.",
            "Observe Dock visibility before retrying.", platform::descriptionOf(std::current_exception()));
    }
    const auto units = VisibilityOutcome::DispatchUnitCount::make(2);
    return DesktopActionResult<>(readBack == hidden
                                     ? VisibilityOutcome::confirmedChange(VisibilityOutcome::Route::local,
                                                                          dockPreferenceDelivery(), units)
                                     : VisibilityOutcome::suspectedNoop(VisibilityOutcome::Route::local,
                                                                        dockPreferenceDelivery(), units));
}

} // namespace tovik::automation
