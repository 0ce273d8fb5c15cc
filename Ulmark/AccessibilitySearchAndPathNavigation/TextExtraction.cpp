#include "Ulmark/AccessibilitySearchAndPathNavigation/TextExtraction.hpp"

#include <unordered_set>

#include "Platform/Core/Text/Describe.hpp"
#include "Platform/Core/Text/Text.hpp"
#include "Ulmark/AccessibilitySearchAndPathNavigation/SearchLogging.hpp"

namespace ulmark {

namespace {

using platform::text::describe;

std::string extractionBrief(const Element& element) { return element.briefDescription(ValueFormatOption::smart); }

// The first of `names` whose text counts: present, text, not empty.
std::optional<std::string> firstCountingText(const Element& element, std::initializer_list<const char*> names) {
    for (const char* name : names) {
        if (auto text = element.attribute(Attribute<std::string>(name)); text && !text->empty())
            return text;
    }
    return std::nullopt;
}

// One element being read, with the children still to read and what they gave so far.
struct ExtractionFrame {
    Element element;
    std::int64_t depth;
    std::vector<Element> children;
    std::size_t next = 0;
    std::vector<std::string> collected;
    // Merged text: the element's own text, which its descendants' text follows.
    std::optional<std::string> directText = {};
};

} // namespace

namespace TextExtraction {

std::vector<std::string> collectDirectText(const Element& from) {
    std::vector<std::string> texts;
    for (const char* name : {"AXTitle", "AXValue", "AXDescription", "AXPlaceholderValue"}) {
        if (auto text = from.attribute(Attribute<std::string>(name)); text && !text->empty())
            texts.push_back(std::move(*text));
    }
    return texts;
}

std::optional<std::string> joinedText(const std::vector<std::string>& from) {
    std::string joined = platform::text::trimmingWhitespacesAndNewlines(joinedTexts(from, " "));
    if (joined.empty())
        return std::nullopt;
    return joined;
}

std::optional<std::string> mergeText(const std::optional<std::string>& directText,
                                     const std::optional<std::string>& childText) {
    if (!directText)
        return childText;
    if (!childText)
        return directText;
    if (directText->empty())
        return childText;
    if (childText->empty())
        return directText;
    return *directText + " " + *childText;
}

void logExtractionResult(const std::optional<std::string>& resolvedText, const Element& element, bool includeChildren,
                         std::int64_t depth) {
    const std::string details = "(children included: " + describe(includeChildren) + ", depth: " + describe(depth) + ")";
    if (resolvedText) {
        logDebug("TextExtraction/Content: Extracted '" + *resolvedText + "' for element\n" + extractionBrief(element) +
                 " " + details);
    } else {
        logDebug("TextExtraction/Content: No direct text found for " + extractionBrief(element) + "\n" + details);
    }
}

std::optional<std::string> childText(const Element& for_, bool includeChildren, std::int64_t maxDepth,
                                     std::int64_t currentDepth) {
    if (!includeChildren || currentDepth >= maxDepth)
        return std::nullopt;
    auto children = for_.children(false);
    if (!children)
        return std::nullopt;
    // An explicit stack: the depth comes from the caller, and the tree may be deeper than the
    // thread's stack allows. The path holds the elements being read, so a child that leads back
    // to one of them is left out.
    std::vector<ExtractionFrame> stack;
    stack.push_back({for_, currentDepth, std::move(*children), 0, {}, std::nullopt});
    std::unordered_set<Element> path = {for_};
    while (true) {
        ExtractionFrame& top = stack.back();
        if (top.next == top.children.size()) {
            ExtractionFrame finished = std::move(top);
            stack.pop_back();
            path.erase(finished.element);
            auto text = joinedText(finished.collected);
            if (stack.empty())
                return text;
            auto merged = mergeText(finished.directText, text);
            logExtractionResult(merged, finished.element, true, finished.depth);
            if (merged)
                stack.back().collected.push_back(std::move(*merged));
            continue;
        }
        const Element child = top.children[top.next++];
        if (path.contains(child))
            continue;
        const std::int64_t depth = top.depth + 1;
        auto direct = joinedText(collectDirectText(child));
        auto grandchildren = depth < maxDepth ? child.children(false) : std::nullopt;
        if (!grandchildren) {
            auto merged = mergeText(direct, std::nullopt);
            logExtractionResult(merged, child, true, depth);
            if (merged)
                top.collected.push_back(std::move(*merged));
            continue;
        }
        path.insert(child);
        stack.push_back({child, depth, std::move(*grandchildren), 0, {}, std::move(direct)});
    }
}

} // namespace TextExtraction

std::optional<std::string> extractMergedText(const Element& element, bool includeChildren, std::int64_t maxDepth) {
    // The element's own texts are read before its children's.
    auto direct = TextExtraction::joinedText(TextExtraction::collectDirectText(element));
    auto children = TextExtraction::childText(element, includeChildren, maxDepth, 0);
    auto resolved = TextExtraction::mergeText(direct, children);
    TextExtraction::logExtractionResult(resolved, element, includeChildren, 0);
    return resolved;
}

std::optional<std::string> extractTextFromElement(const Element& element, std::int64_t maxDepth,
                                                  std::int64_t currentDepth) {
    // Either the text an element gives at once, or the frame that reads its children.
    const auto begin = [&](const Element& candidate, std::int64_t depth,
                           std::optional<ExtractionFrame>& frame) -> std::optional<std::string> {
        if (depth > maxDepth) {
            logDebug("extractTextFromElement: Max depth reached for element: " + extractionBrief(candidate));
            return std::nullopt;
        }
        if (auto own = firstCountingText(candidate, {"AXTitle", "AXValue", "AXDescription", "AXHelp"}))
            return own;
        frame = ExtractionFrame{candidate, depth, candidate.children(false).value_or(std::vector<Element>{}), 0, {},
                                std::nullopt};
        return std::nullopt;
    };
    const auto finish = [](const ExtractionFrame& frame) -> std::optional<std::string> {
        if (frame.collected.empty()) {
            logDebug("extractTextFromElement: No text found for element: " + extractionBrief(frame.element));
            return std::nullopt;
        }
        return joinedTexts(frame.collected, " ");
    };

    std::optional<ExtractionFrame> root;
    if (auto text = begin(element, currentDepth, root); !root)
        return text;
    std::vector<ExtractionFrame> stack;
    stack.push_back(std::move(*root));
    std::unordered_set<Element> path = {element};
    while (true) {
        ExtractionFrame& top = stack.back();
        if (top.next == top.children.size()) {
            auto text = finish(top);
            path.erase(top.element);
            stack.pop_back();
            if (stack.empty())
                return text;
            if (text)
                stack.back().collected.push_back(std::move(*text));
            continue;
        }
        const Element child = top.children[top.next++];
        if (path.contains(child))
            continue;
        std::optional<ExtractionFrame> frame;
        auto text = begin(child, top.depth + 1, frame);
        if (!frame) {
            if (text)
                top.collected.push_back(std::move(*text));
            continue;
        }
        path.insert(child);
        stack.push_back(std::move(*frame));
    }
}

std::optional<std::string> extractTextFromElementNonRecursive(const Element& element) {
    if (auto text = firstCountingText(element, {"AXTitle", "AXValue", "AXDescription", "AXPlaceholderValue", "AXHelp"}))
        return text;
    logDebug("extractTextFromElementNonRecursive: No direct text found for element: " + extractionBrief(element));
    return std::nullopt;
}

} // namespace ulmark
