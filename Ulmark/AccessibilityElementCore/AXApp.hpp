#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Desktop/WorkspaceRunningApplication.hpp"
#include "Ulmark/AccessibilityElementCore/Element.hpp"

namespace ulmark {

// A running application together with its accessibility element (which carries no caches, so
// every read goes to the platform).
struct AXApp {
    explicit AXApp(std::shared_ptr<platform::workspace::RunningApplication> runningApplication);
    // Nothing when no running application has the process id.
    [[nodiscard]] static std::optional<AXApp> make(std::int32_t pid);

    std::shared_ptr<platform::workspace::RunningApplication> application;
    Element element;

    std::int32_t pid() const { return application->processIdentifier(); }
    std::optional<std::string> bundleIdentifier() const { return application->bundleIdentifier(); }
    std::optional<std::string> localizedName() const { return application->localizedName(); }
    std::optional<std::vector<Element>> windows() const { return element.windows(); }
    std::optional<Element> focusedWindow() const { return element.focusedWindow(); }
};

} // namespace ulmark
