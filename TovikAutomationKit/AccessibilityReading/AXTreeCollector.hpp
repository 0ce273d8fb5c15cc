#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Core/Log/Logger.hpp"
#include "Platform/Core/Time.hpp"
#include "TovikAutomationKit/AccessibilityReading/AXDescriptorReader.hpp"
#include "TovikAutomationKit/AutomationVocabulary/AXTraversalBudget.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DetectionTruncationInfo.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DetectedElement.hpp"
#include "Ulmark/AccessibilityElementCore/Element.hpp"

namespace tovik::automation {

// Turns one window's accessibility tree into detected elements, depth first, one batched read
// per element, within a traversal budget and a wall-clock deadline. Never fails: what it did not
// reach comes back as truncation flags. Main domain; blocks it for the reads.
struct AXTreeCollector {
    struct Result {
        std::vector<DetectedElement> elements;
        std::map<std::string, DetectedElement> elementIdMap;
        std::optional<DetectionTruncationInfo> truncationInfo;
    };

    // "app.tovik.core" / "AXTreeCollector".
    std::shared_ptr<const platform::log::Logger> logger = defaultLogger();
    std::function<AXDescriptorReader::ReadResult(const ulmark::Element&)> descriptorReader =
        [](const ulmark::Element& element) { return AXDescriptorReader::describe(element.underlyingElement); };
    std::function<std::vector<ulmark::Element>(const ulmark::Element&)> childrenReader =
        [](const ulmark::Element& element) { return element.children(false).value_or(std::vector<ulmark::Element>{}); };
    std::shared_ptr<const platform::WallClock> wallClock = platform::WallClock::system();

    Result collect(const ulmark::Element& window, platform::Date deadline,
                   const std::optional<AXTraversalBudget>& budget) const;

    // save-button gives "Save", OPEN-file gives "Open File".
    static std::string cleanedIdentifier(const std::string& identifier);
    // The texts a button without words of its own is labelled by: those of the textual elements
    // below it, two levels deep, at most four.
    static std::vector<std::string> textualDescendants(const ulmark::Element& of);

    static std::shared_ptr<const platform::log::Logger> defaultLogger();

private:
    struct Traversal;
    void visit(Traversal& traversal, const ulmark::Element& element, std::int64_t depth) const;
    DetectedElement detectedElement(const Traversal& traversal, const ulmark::Element& element,
                                    const AXDescriptorReader::Descriptor& descriptor) const;
    void logButtonDebugInfoIfNeeded(const AXDescriptorReader::Descriptor& descriptor) const;
};

} // namespace tovik::automation
