#include "Ulmark/AccessibilityElementCore/AXUIElement.hpp"

#include <fmt/format.h>

#include <string>

#include "Platform/Core/Text/Describe.hpp"
#include "Platform/Desktop/AXBackend.hpp"
#include "Platform/Desktop/AXError.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/WorkspaceBackend.hpp"
#include "Ulmark/AccessibilityVocabulary/AXError.hpp"
#include "Ulmark/AccessibilityVocabulary/AXLogFunctions.hpp"
#include "Ulmark/AccessibilityVocabulary/AccessibilityError.hpp"

namespace ulmark::AXUIElement {

using platform::ax::ElementRef;

namespace {

std::optional<ElementRef> elementAttribute(const ElementRef& element, std::string_view attribute) {
    const auto read = platform::ax::backend()->copyAttributeValue(element, attribute);
    if (read.error != platform::ax::error::success || !read.value)
        return std::nullopt;
    if (const auto* found = read.value->elementValue())
        return *found;
    return std::nullopt;
}

// The platform's text of a single-precision number: the shortest that reads back, with ".0"
// on whole numbers ("12.0", "0.1", "1e+10").
std::string describeFloat(float value) {
    std::string text = fmt::format("{}", value);
    if (text.find_first_of(".eni") == std::string::npos)
        text += ".0";
    return text;
}

} // namespace

ElementRef application(std::int32_t pid) {
    return platform::ax::backend()->createApplication(pid);
}

ElementRef systemWide() {
    return platform::ax::backend()->createSystemWide();
}

ElementRef focusedApplication() {
    const auto read = platform::ax::backend()->copyAttributeValue(systemWide(), "AXFocusedApplication");
    if (read.error == platform::ax::error::success && read.value) {
        if (const auto* element = read.value->elementValue())
            return *element;
    }
    // A read that succeeded with an unusable value is reported with code 0.
    const auto code = static_cast<AXError>(read.error);
    axErrorLog("Failed to get focused application: AXError: " + platform::text::describe(read.error) + " - " +
               localizedDescription(code));
    throw AccessibilityError::attributeNotReadable("AXFocusedApplication", "SystemWideElement");
}

std::optional<ElementRef> frontmostApplication() {
    const auto front = platform::workspace::backend()->frontmostApplication();
    if (!front)
        return std::nullopt;
    return application(front->processIdentifier());
}

std::optional<ElementRef> elementAtPosition(const ElementRef& element, float x, float y) {
    const auto hit = platform::ax::backend()->copyElementAtPosition(element, x, y);
    if (hit.error != platform::ax::error::success) {
        axDebugLog("Failed to get element at position (" + describeFloat(x) + ", " + describeFloat(y) +
                   "): " + platform::text::describe(hit.error));
        return std::nullopt;
    }
    return hit.value;
}

std::optional<ElementRef> focusedWindow(const ElementRef& element) {
    return elementAttribute(element, "AXFocusedWindow");
}

std::optional<ElementRef> mainWindow(const ElementRef& element) {
    return elementAttribute(element, "AXMainWindow");
}

std::optional<ElementRef> focusedWindowInFocusedApplication() {
    try {
        return focusedWindow(focusedApplication());
    } catch (const AccessibilityError&) {
        return std::nullopt; // already logged by focusedApplication()
    }
}

std::optional<ElementRef> focusedWindowInFrontmostApplication() {
    const auto front = frontmostApplication();
    if (!front)
        return std::nullopt;
    return focusedWindow(*front);
}

std::optional<ElementRef> mainWindowInFrontmostApplication() {
    const auto front = frontmostApplication();
    if (!front)
        return std::nullopt;
    return mainWindow(*front);
}

std::optional<std::vector<ElementRef>> windows(const ElementRef& application) {
    const auto read = platform::ax::backend()->copyAttributeValue(application, "AXWindows");
    if (read.error != platform::ax::error::success || !read.value)
        return std::nullopt;
    const auto* items = read.value->arrayValue();
    if (items == nullptr)
        return std::nullopt;
    std::vector<ElementRef> result;
    result.reserve(items->size());
    for (const auto& item : *items) {
        const auto* element = item.elementValue();
        if (element == nullptr)
            return std::nullopt;
        result.push_back(*element);
    }
    return result;
}

std::optional<std::vector<ElementRef>> windows(std::int32_t pid) {
    return windows(application(pid));
}

} // namespace ulmark::AXUIElement
