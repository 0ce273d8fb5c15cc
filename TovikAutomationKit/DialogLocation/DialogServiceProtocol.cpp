#include "TovikAutomationKit/DialogLocation/DialogServiceProtocol.hpp"

#include "Platform/Core/Concurrency/MainActor.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {

using platform::MainActor;

namespace {

constexpr const char* kUpdateHostHint = "Update the selected runtime host before retrying.";

// What a service that cannot honour a request answers before touching the desktop.
DesktopActionFailure runtimeIncompatible(std::string message, std::string hint = kUpdateHostHint) {
    return DesktopActionFailure::preDispatchRefusal(
        DesktopActionOutcome::Route::local, DesktopActionOutcome::RefusalReason::runtimeIncompatible,
        std::move(message), std::move(hint), std::nullopt, std::nullopt);
}

// The policy the legacy text entry uses when its caller gives none.
bool isDefaultFocusPolicy(const DialogForegroundFocusPolicy& focus) {
    return focus == DialogForegroundFocusPolicy{true, 5.0, 3, false, false};
}

} // namespace

bool DialogServiceProtocol::supportsSystemAlertDiscovery() const {
    return false;
}

bool DialogServiceProtocol::supportsExactProcessIdentifierAppHint() const {
    return false;
}

DesktopActionOutcome::Route DialogServiceProtocol::foregroundOutcomeRoute() const {
    return DesktopActionOutcome::Route::local;
}

bool DialogServiceProtocol::supportsBackgroundExactDialogInput() const {
    return false;
}

DialogActionResult DialogServiceProtocol::clickButton(const std::string& buttonText,
                                                      const OptionalText& windowTitle,
                                                      const OptionalText& appName, bool allowGlobalFallback) {
    return MainActor::run([&] {
        if (!allowGlobalFallback)
            throw TovikError::operationError(
                "This dialog service does not implement AX-only background button clicks");
        return clickButton(buttonText, windowTitle, appName);
    });
}

DialogActionResult DialogServiceProtocol::enterText(const DialogLegacyInputExecutionRequest& request) {
    return MainActor::run([&] {
        if (!isDefaultFocusPolicy(request.focus()))
            throw runtimeIncompatible(
                "This dialog service cannot preserve a custom foreground focus policy.");
        return enterText(request.text(), request.fieldIdentifier(), request.clearExisting(),
                         request.windowTitle(), request.appName());
    });
}

DialogActionResult DialogServiceProtocol::enterText(const DialogInputExecutionRequest&) {
    return MainActor::run([]() -> DialogActionResult {
        throw runtimeIncompatible("This dialog service does not support exact host-executed dialog input.");
    });
}

DialogActionResult DialogServiceProtocol::enterTextForegroundCompatible(const DialogInputExecutionRequest&) {
    return MainActor::run([]() -> DialogActionResult {
        throw runtimeIncompatible(
            "This dialog service does not support foreground-compatible exact dialog input.",
            "Use background exact input or select a provider that explicitly supports foreground input.");
    });
}

DialogActionResult DialogServiceProtocol::forceDismissDialog(const DialogForcedDismissExecutionRequest&) {
    return MainActor::run([]() -> DialogActionResult {
        throw runtimeIncompatible(
            "This dialog service does not support exact host-executed forced dismissal.");
    });
}

PreparedDialogActionReceipt
DialogServiceProtocol::prepareDialogAction(const DialogActionPreparationRequest&) {
    return MainActor::run([]() -> PreparedDialogActionReceipt {
        throw runtimeIncompatible("This dialog service does not support receipt-pinned background actions.");
    });
}

DialogActionResult DialogServiceProtocol::performPreparedDialogAction(const PreparedDialogActionReceipt&) {
    return MainActor::run([]() -> DialogActionResult {
        throw runtimeIncompatible("This dialog service does not support receipt-pinned background actions.");
    });
}

DialogElements DialogServiceProtocol::listDialogElements(const DialogTargetSelector&) {
    return MainActor::run([]() -> DialogElements {
        throw TovikError::serviceUnavailable(
            "This dialog service does not support uniquely targeted dialog reads");
    });
}

DialogInfo DialogServiceProtocol::findActiveDialog(const OptionalText& windowTitle) {
    return MainActor::run([&] { return findActiveDialog(windowTitle, std::nullopt); });
}

DialogActionResult DialogServiceProtocol::clickButton(const std::string& buttonText,
                                                      const OptionalText& windowTitle) {
    return MainActor::run([&] { return clickButton(buttonText, windowTitle, std::nullopt); });
}

DialogActionResult DialogServiceProtocol::enterText(const std::string& text,
                                                    const OptionalText& fieldIdentifier, bool clearExisting,
                                                    const OptionalText& windowTitle) {
    return MainActor::run(
        [&] { return enterText(text, fieldIdentifier, clearExisting, windowTitle, std::nullopt); });
}

DialogActionResult DialogServiceProtocol::handleFileDialog(const OptionalText& path,
                                                           const OptionalText& filename,
                                                           const OptionalText& actionButton,
                                                           bool ensureExpanded) {
    return MainActor::run(
        [&] { return handleFileDialog(path, filename, actionButton, ensureExpanded, std::nullopt); });
}

DialogActionResult DialogServiceProtocol::dismissDialog(bool force, const OptionalText& windowTitle) {
    return MainActor::run([&] { return dismissDialog(force, windowTitle, std::nullopt); });
}

DialogElements DialogServiceProtocol::listDialogElements(const OptionalText& windowTitle) {
    return MainActor::run([&] { return listDialogElements(windowTitle, std::nullopt); });
}

} // namespace tovik::automation
