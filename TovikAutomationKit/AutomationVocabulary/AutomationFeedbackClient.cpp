/*
 * Supplies the do-nothing defaults of the feedback hooks and decides whether a service's client
 * should connect at all. The hooks that answer share one helper, which runs in the main domain and
 * returns false, so a subclass overrides just those it can draw. The connection decision rests on
 * the bundle identifier of the running process.
 */
#include "TovikAutomationKit/AutomationVocabulary/AutomationFeedbackClient.hpp"

#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Desktop/Bundle.hpp"

namespace tovik::automation {

namespace {

bool showNothing() {
    // The hop is made even though the answer is constant, so a default runs in the same domain as
    // the header promises for the hooks. The caller waits for the answer.
    return platform::MainActor::run([] { return false; });
}

} // namespace

// Empty rather than pure, so a client with nothing to connect can still be handed to the functions
// below.
void AutomationFeedbackClient::connect() {}

bool AutomationFeedbackClient::showClickFeedback(platform::Point /*at*/, ClickType /*type*/,
                                                 std::optional<VisualizerTargetWindow> /*target*/) {
    return showNothing();
}

bool AutomationFeedbackClient::showTypingFeedback(std::vector<std::string> /*keys*/, double /*duration*/,
                                                  TypingCadence /*cadence*/, bool /*masksTypedText*/,
                                                  std::optional<VisualizerTargetWindow> /*target*/) {
    return showNothing();
}

bool AutomationFeedbackClient::showScrollFeedback(platform::Point /*at*/, ScrollDirection /*direction*/,
                                                  std::int64_t /*amount*/,
                                                  std::optional<VisualizerTargetWindow> /*target*/) {
    return showNothing();
}

bool AutomationFeedbackClient::showHotkeyDisplay(std::vector<std::string> /*keys*/, double /*duration*/,
                                                 std::optional<VisualizerTargetWindow> /*target*/) {
    return showNothing();
}

bool AutomationFeedbackClient::showSwipeGesture(platform::Point /*from*/, platform::Point /*to*/,
                                                double /*duration*/,
                                                std::optional<VisualizerTargetWindow> /*target*/) {
    return showNothing();
}

bool AutomationFeedbackClient::showMouseMovement(platform::Point /*from*/, platform::Point /*to*/,
                                                 double /*duration*/,
                                                 std::optional<VisualizerTargetWindow> /*target*/) {
    return showNothing();
}

bool AutomationFeedbackClient::showScreenshotFlash(platform::Rect /*in*/) {
    return showNothing();
}

bool AutomationFeedbackClient::showWatchCapture(platform::Rect /*in*/) {
    return showNothing();
}

// The inner lambda keeps the bare pointer, which is sound because the messages are string literals
// and live as long as the program.
void connectFeedbackUnlessInsideHostApplication(AutomationFeedbackClient& client, const platform::log::Logger& logger) {
    // The texts are this file's own, so they are logged whole, not redacted as values are.
    connectFeedbackUnlessInsideHostApplication(client,
                                               [&](const char* message) { logger.debug([message] { return std::string(message); }); });
}

void connectFeedbackUnlessInsideHostApplication(AutomationFeedbackClient& client,
                                                const std::function<void(const char*)>& debug) {
    const auto identifier = platform::Bundle::main().bundleIdentifier();
    // A process without a bundle identifier, as a bare command-line tool may be, falls through and
    // connects. The match is by prefix, so a variant such as "app.tovik.mac.beta" counts as the
    // host application too.
    if (identifier && identifier->starts_with("app.tovik.mac")) {
        debug("Skipping visualizer connection (running inside Mac app)");
        return;
    }
    // Reported before the attempt, so the log shows the decision even if connect throws.
    debug("Connecting to visualizer service (running as CLI/external tool)");
    client.connect();
}

} // namespace tovik::automation
