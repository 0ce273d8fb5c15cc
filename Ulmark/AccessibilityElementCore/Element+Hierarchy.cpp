#include <unordered_set>

#include "Platform/Core/Text/Describe.hpp"
#include "Platform/Desktop/AXBackend.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/WorkspaceBackend.hpp"
#include "Ulmark/AccessibilityElementCore/AXUIElement.hpp"
#include "Ulmark/AccessibilityElementCore/Element.hpp"
#include "Ulmark/AccessibilityVocabulary/AXLogFunctions.hpp"
#include "Ulmark/AccessibilityVocabulary/GlobalAXLogger.hpp"

namespace ulmark {

namespace {

using platform::text::describe;
using ElementRef = platform::ax::ElementRef;

constexpr const char* kAlternativeChildAttributes[] = {
    "AXVisibleChildren",  "AXWebAreaChildren",    "AXApplicationNavigation", "AXApplicationElements",
    "AXBodyArea",         "AXSplitGroupContents", "AXLayoutAreaChildren",    "AXGroupChildren",
    "AXContents",         "AXChildrenInNavigationOrder", "AXSelectedChildren", "AXRows",
    "AXColumns",          "AXTabs"};

// Messages that read the element for their text are made only when they would be kept.
bool verbose() {
    const auto& logger = GlobalAXLogger::shared();
    return logger.isLoggingEnabled() && logger.detailLevel() == AXLogDetailLevel::verbose;
}

std::string count(std::size_t n) { return describe(static_cast<std::uint64_t>(n)); }

// The children of one call, each element once, in order of first appearance.
class ChildCollector {
public:
    static constexpr std::size_t kLimit = 50000;

    void addChildren(const std::vector<ElementRef>& elements) {
        if (limitReached_)
            return;
        for (const auto& element : elements) {
            if (children_.size() >= kLimit) {
                axWarningLog("ChildCollector: Reached maximum children limit (50000). No more children will be "
                             "added for this element.");
                limitReached_ = true;
                return;
            }
            Element child(element);
            if (seen_.insert(child).second)
                children_.push_back(std::move(child));
        }
    }

    std::vector<Element>& children() { return children_; }

private:
    std::vector<Element> children_;
    std::unordered_set<Element> seen_;
    bool limitReached_ = false;
};

} // namespace

Element Element::systemWide() { return Element(platform::ax::backend()->createSystemWide()); }

std::optional<Element> Element::application(std::int32_t pid) {
    Element element(platform::ax::backend()->createApplication(pid));
    if (!element.role()) {
        axWarningLog("Failed to create a valid application Element for PID " + describe(pid) + ". Role check failed.");
        return std::nullopt;
    }
    return element;
}

std::optional<Element> Element::application(const platform::workspace::RunningApplication& running) {
    return application(running.processIdentifier());
}

std::optional<Element> Element::focusedApplication() {
    const auto front = platform::workspace::backend()->frontmostApplication();
    if (!front) {
        axWarningLog("No frontmost application could be determined.");
        return std::nullopt;
    }
    return application(front->processIdentifier());
}

std::optional<Element> Element::elementAtPoint(platform::Point point, std::int32_t pid) {
    const auto x = static_cast<float>(point.x);
    const auto y = static_cast<float>(point.y);
    if (pid != 0) {
        const auto app = application(pid);
        if (!app) {
            axDebugLog("Failed to get application element for PID " + describe(pid));
            return std::nullopt;
        }
        auto hit = AXUIElement::elementAtPosition(app->underlyingElement, x, y);
        if (!hit)
            return std::nullopt;
        requireElementDomain();
        return Element(std::move(*hit));
    }
    const auto backend = platform::ax::backend();
    auto hit = backend->copyElementAtPosition(backend->createSystemWide(), x, y);
    if (hit.error != platform::ax::error::success || !hit.value)
        return std::nullopt;
    return Element(std::move(*hit.value));
}

std::optional<std::vector<Element>> Element::children(bool strict) const {
    if (prefetchedChildren)
        return prefetchedChildren;
    const bool detailed = verbose();
    if (detailed) {
        axDebugLog("Getting children for element: " + briefDescription(ValueFormatOption::smart) +
                   ", strict: " + describe(strict));
    }
    ChildCollector collector;

    const auto direct = detail::copyAttribute(underlyingElement, "AXChildren");
    const auto logDirect = [&](const std::string& text) {
        if (detailed)
            axDebugLog("[" + briefDescription(ValueFormatOption::smart) + "]: " + text);
    };
    if (direct.error == platform::ax::error::noValue) {
        logDirect("kAXChildrenAttribute has no value.");
    } else if (direct.error != platform::ax::error::success) {
        logDirect("Error fetching kAXChildrenAttribute: " + describe(direct.error));
    } else if (!direct.value) {
        logDirect("kAXChildrenAttribute was nil despite .success error code.");
    } else if (const auto* items = direct.value->arrayValue()) {
        std::vector<ElementRef> elements;
        for (const auto& item : *items) {
            if (const auto* element = item.elementValue())
                elements.push_back(*element);
        }
        if (elements.size() == items->size()) {
            logDirect("Successfully fetched and cast " + count(elements.size()) + " direct children.");
            collector.addChildren(elements);
        } else {
            logDirect("kAXChildrenAttribute was a CFArray but failed to cast to [AXUIElement]. TypeID: " +
                      describe(direct.value->typeID()));
        }
    } else {
        logDirect("kAXChildrenAttribute was not a CFArray. TypeID: " + describe(direct.value->typeID()) +
                  ". Value: " + PlainValue::opaque(*direct.value).description());
    }

    const auto debug = [&](const std::string& text) {
        if (detailed)
            axDebugLog(text);
    };
    if (!strict) {
        debug("Using pruned attribute list (14 items) to avoid heavy payloads for alternative children.");
        for (const char* name : kAlternativeChildAttributes) {
            debug("Trying alternative child attribute: '" + std::string(name) + "'.");
            const auto elements = attribute(Attribute<std::vector<ElementRef>>(name));
            if (!elements) {
                debug("Attribute '" + std::string(name) + "' returned nil or was not [AXUIElement].");
            } else if (elements->empty()) {
                debug("Fetched EMPTY array from '" + std::string(name) + "'.");
            } else {
                debug("Successfully fetched " + count(elements->size()) + " children from '" + name + "'.");
                collector.addChildren(*elements);
            }
        }
    }

    if (role() == "AXApplication") {
        debug("Element is AXApplication. Trying kAXWindowsAttribute.");
        const auto windows = attribute(Attribute<std::vector<ElementRef>>::windows());
        if (!windows) {
            debug("Attribute kAXWindowsAttribute returned nil for Application element.");
        } else if (windows->empty()) {
            debug("Fetched EMPTY array from kAXWindowsAttribute.");
        } else {
            debug("Successfully fetched " + count(windows->size()) + " windows.");
            collector.addChildren(*windows);
        }
    }
    if (role() == "AXApplication") {
        if (auto focused = attribute(Attribute<ElementRef>::focusedUIElement())) {
            debug("Added AXFocusedUIElement to children list for application root.");
            collector.addChildren({*focused});
        }
    }

    std::optional<std::vector<Element>> result;
    if (!collector.children().empty()) {
        axDebugLog("ChildCollector: Found " + count(collector.children().size()) + " unique children.");
        result = std::move(collector.children());
    } else {
        axDebugLog("ChildCollector: No children found after all collection methods.");
    }
    debug("Final children count: " + count(result ? result->size() : 0));
    return result;
}

} // namespace ulmark
