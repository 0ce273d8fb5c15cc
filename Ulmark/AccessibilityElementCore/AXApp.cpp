#include "Ulmark/AccessibilityElementCore/AXApp.hpp"

#include "Platform/Desktop/AXBackend.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/WorkspaceBackend.hpp"

namespace ulmark {

AXApp::AXApp(std::shared_ptr<platform::workspace::RunningApplication> runningApplication)
    : application(std::move(runningApplication)),
      element(platform::ax::backend()->createApplication(application->processIdentifier())) {}

std::optional<AXApp> AXApp::make(std::int32_t pid) {
    auto running = platform::workspace::backend()->runningApplication(pid);
    if (!running)
        return std::nullopt;
    return AXApp(std::move(running));
}

} // namespace ulmark
