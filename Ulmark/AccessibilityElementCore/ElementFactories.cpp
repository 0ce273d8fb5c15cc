#include "Ulmark/AccessibilityElementCore/ElementFactories.hpp"

#include <exception>
#include <string>

#include "Platform/Core/Error.hpp"
#include "Platform/Desktop/AXBackend.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/WorkspaceBackend.hpp"
#include "Ulmark/AccessibilityElementCore/AXUIElement.hpp"
#include "Ulmark/AccessibilityVocabulary/AXLogFunctions.hpp"
#include "Ulmark/AccessibilityVocabulary/ProcessUtils.hpp"

namespace ulmark {

std::optional<Element> applicationElement(std::string_view identifier) {
    constexpr const char* function = "applicationElement(for:)";
    const std::string shown(identifier);
    const auto processID = pid(identifier);
    if (!processID) {
        axWarningLog("applicationElement: Failed to obtain PID for '" + shown + "'.", std::nullopt, __FILE__, function);
        return std::nullopt;
    }
    Element element(platform::ax::backend()->createApplication(*processID));
    axDebugLog("applicationElement: Created application element for PID " + std::to_string(*processID) + " ('" +
                   shown + "').",
               std::nullopt, __FILE__, function);
    return element;
}

std::optional<Element> applicationElement(std::int32_t processID) {
    constexpr const char* function = "applicationElement(forProcessID:)";
    if (processID < 1) {
        axWarningLog("applicationElement: Invalid PID " + std::to_string(processID) + " provided.", std::nullopt,
                     __FILE__, function);
        return std::nullopt;
    }
    Element element(platform::ax::backend()->createApplication(processID));
    axDebugLog("applicationElement: Created application element for PID " + std::to_string(processID) + ".",
               std::nullopt, __FILE__, function);
    return element;
}

Element systemWideElement() {
    axDebugLog("Creating system-wide element.", std::nullopt, __FILE__, "systemWideElement()");
    return Element(platform::ax::backend()->createSystemWide());
}

std::optional<Element> focusedApplicationElement() {
    try {
        return Element(AXUIElement::focusedApplication());
    } catch (...) {
        axDebugLog("Could not get focused application element: " +
                       platform::localizedDescriptionOf(std::current_exception()),
                   std::nullopt, __FILE__, "focusedApplicationElement()");
        return std::nullopt;
    }
}

std::optional<Element> frontmostApplicationElement() {
    const auto application = platform::workspace::backend()->frontmostApplication();
    if (!application) {
        axDebugLog("No frontmost application found.", std::nullopt, __FILE__, "frontmostApplicationElement()");
        return std::nullopt;
    }
    return Element(platform::ax::backend()->createApplication(application->processIdentifier()));
}

} // namespace ulmark
