#include <algorithm>

#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Json/Coding.hpp"
#include "Ulmark/AccessibilityCommandLayer/AttributesPayload.hpp"
#include "Ulmark/AccessibilityCommandLayer/CommandLogText.hpp"
#include "Ulmark/AccessibilityCommandLayer/Ulmark.hpp"
#include "Ulmark/AccessibilityElementCore/AXMiscConstants.hpp"
#include "Ulmark/AccessibilitySearchAndPathNavigation/SearchLogging.hpp"
#include "Ulmark/AccessibilitySearchAndPathNavigation/TextExtraction.hpp"
#include "Ulmark/AccessibilityVocabulary/GlobalAXLogger.hpp"
#include "Ulmark/AccessibilityVocabulary/ValueUnwrapper.hpp"

namespace ulmark {

namespace {

// The fetched values as the attribute handler's debug lines show them.
std::string describeFetchedAttributes(const std::map<std::string, AXValueWrapper>& attributes) {
    std::vector<std::string> entries;
    for (const auto& [name, wrapper] : attributes) {
        std::string value = "nil";
        if (wrapper.anyValue) {
            try {
                value = platform::json::encode(*wrapper.anyValue, platform::json::CoderOptions::plain());
            } catch (...) {
                value = "<unwritable>";
            }
        }
        entries.push_back(name + ": " + value);
    }
    return "[" + joinedTexts(entries, ", ") + "]";
}

} // namespace

AXResponse Ulmark::handleQuery(const QueryCommand& command, std::optional<std::int64_t> maxDepth,
                               const AXTraversalOptions& traversalOptions) {
    return platform::MainActor::run([&] {
        logQuery(AXLogLevel::info, {"HandleQuery: App '" + commandAppText(command.appIdentifier()) + "'",
                                    "Locator: " + commandLocatorText(command.locator())});
        const std::int64_t depth = maxDepth.value_or(AXMiscConstants::defaultMaxDepthSearch);
        logQuery(AXLogLevel::debug, {"HandleQuery: externalMaxDepth = " + optionalCommandText(maxDepth),
                                     "resolved maxDepth = " + std::to_string(depth)});
        auto located = locateCommandTarget(command.appIdentifier(), command.pid(), command.locator(), depth,
                                           traversalOptions);
        if (const auto* error = std::get_if<AXCommandTargetError>(&located)) return targetFailureResponse(*error);
        const Element& element = std::get<LocatedCommandTarget>(located).element;
        logDebug("HandleQuery: Found element: " + element.briefDescription(ValueFormatOption::smart));
        AXElementData data = buildQueryResponse(
            element, command.attributesToReturn().value_or(AXMiscConstants::defaultAttributesToFetch()),
            command.includeChildrenBrief().value_or(false));
        return AXResponse::successResponse(AnyCodable(data));
    });
}

AXResponse Ulmark::handleQuery(const QueryCommand& command, std::optional<std::int64_t> maxDepth) {
    return handleQuery(command, maxDepth, ulmkTraversalDefaults());
}

AXResponse Ulmark::handleGetAttributes(const GetAttributesCommand& command,
                                       const AXTraversalOptions& traversalOptions) {
    return platform::MainActor::run([&] {
        logInfo("HandleGetAttrs: App '" + commandAppText(command.appIdentifier()) +
                "', Locator: " + commandLocatorText(command.locator()) +
                ", Attributes: " + commandNamesText(command.attributes()));
        auto located = locateCommandTarget(command.appIdentifier(), command.pid(), command.locator(),
                                           command.maxDepthForSearch(), traversalOptions);
        if (const auto* error = std::get_if<AXCommandTargetError>(&located)) return targetFailureResponse(*error);
        const Element& element = std::get<LocatedCommandTarget>(located).element;
        logDebug("HandleGetAttrs: Found element: " + element.briefDescription(ValueFormatOption::smart));
        auto attributes = fetchInstanceElementAttributes(element, command.attributes());
        const std::string brief = element.briefDescription(ValueFormatOption::smart);
        const std::string values = describeFetchedAttributes(attributes);
        logDebug("HandleGetAttrs: Attributes for '" + brief + "', " + values);
        logDebug("GetAttributes: Fetched attributes for " + brief + ", " + values);
        return AXResponse::successResponse(AnyCodable(AttributesPayload{std::move(attributes), brief}));
    });
}

AXResponse Ulmark::handleGetAttributes(const GetAttributesCommand& command) {
    return handleGetAttributes(command, ulmkTraversalDefaults());
}

AXResponse Ulmark::handleDescribeElement(const DescribeElementCommand& command,
                                         const AXTraversalOptions& traversalOptions) {
    return platform::MainActor::run([&] {
        logInfo("HandleDescribe: App '" + commandAppText(command.appIdentifier()) +
                "', Locator: " + commandLocatorText(command.locator()) + ", Depth: " + std::to_string(command.depth()) +
                ", IncludeIgnored: " + (command.includeIgnored() ? "true" : "false"));
        auto located = locateCommandTarget(command.appIdentifier(), command.pid(), command.locator(),
                                           command.maxSearchDepth(), traversalOptions);
        if (const auto* error = std::get_if<AXCommandTargetError>(&located)) return targetFailureResponse(*error);
        const Element& element = std::get<LocatedCommandTarget>(located).element;
        logDebug("HandleDescribe: Found element: " + element.briefDescription(ValueFormatOption::smart) +
                 ", Describing tree...");
        return AXResponse::successResponse(
            AnyCodable(describeElementTree(element, command.depth(), command.includeIgnored(), 0)));
    });
}

AXResponse Ulmark::handleDescribeElement(const DescribeElementCommand& command) {
    return handleDescribeElement(command, ulmkTraversalDefaults());
}

AXElementData Ulmark::buildQueryResponse(const Element& element, const std::vector<std::string>& attributesToFetch,
                                         bool includeChildrenBrief) {
    return platform::MainActor::run([&] {
        AXElementData data;
        data.attributes = fetchInstanceElementAttributes(element, attributesToFetch);
        data.allPossibleAttributes = element.attributeNames();
        data.textualContent = extractTextFromElement(element, 3, 0);
        if (includeChildrenBrief) {
            std::vector<std::string> briefs;
            for (const Element& child : element.children(false).value_or(std::vector<Element>{}))
                briefs.push_back(child.briefDescription(ValueFormatOption::smart));
            data.childrenBriefDescriptions = std::move(briefs);
        }
        data.fullAXDescription = element.briefDescription(ValueFormatOption::stringified);
        data.path = pathSegments(element);
        data.briefDescription = element.briefDescription(ValueFormatOption::smart);
        data.role = element.role();
        return data;
    });
}

std::map<std::string, AXValueWrapper> Ulmark::fetchInstanceElementAttributes(
    const Element& element, const std::vector<std::string>& attributeNames) {
    std::map<std::string, AXValueWrapper> attributes;
    for (const std::string& name : attributeNames) {
        std::optional<PlainValue> value;
        if (const auto raw = element.rawAttributeValue(name)) value = ValueUnwrapper::unwrapByTypeID(*raw, raw->typeID());
        attributes.insert_or_assign(name, AXValueWrapper(value));
    }
    return attributes;
}

AXElementDescription Ulmark::describeElementTree(const Element& element, std::int64_t depth, bool includeIgnored,
                                                 std::int64_t currentDepth) {
    if (!includeIgnored && element.isIgnored()) {
        return AXElementDescription{element.briefDescription(ValueFormatOption::smart) + " (Ignored)", element.role(),
                                    std::map<std::string, AXValueWrapper>{}, std::nullopt};
    }
    // An explicit stack in place of recursion: children reached through alternative child
    // attributes can lead back to an element being described, and such a cycle must not
    // exhaust the thread's stack. An element already on the path from the located element is
    // described without children, as at the depth limit; a tree without cycles is described as
    // the recursion would.
    struct DescribedNode {
        Element element;
        std::int64_t level;
        AXElementDescription description;
        std::vector<Element> children = {};
        std::size_t next = 0;
        std::vector<AXElementDescription> described = {};
    };
    std::vector<DescribedNode> path;
    const auto open = [&](const Element& node, std::int64_t level) {
        const bool repeated = std::any_of(path.begin(), path.end(),
                                          [&](const DescribedNode& onPath) { return onPath.element == node; });
        DescribedNode described{
            .element = node,
            .level = level,
            .description = AXElementDescription{node.briefDescription(ValueFormatOption::smart), node.role(),
                                                fetchInstanceElementAttributes(
                                                    node, AXMiscConstants::defaultAttributesToFetch()),
                                                std::nullopt},
        };
        if (level < depth && !repeated) {
            if (auto children = node.children(false)) described.children = std::move(*children);
        }
        path.push_back(std::move(described));
    };
    open(element, currentDepth);
    while (true) {
        DescribedNode& top = path.back();
        if (top.next < top.children.size()) {
            const Element child = top.children[top.next++];
            const std::int64_t level = top.level + 1;
            if (!includeIgnored && child.isIgnored()) continue;
            open(child, level);
            continue;
        }
        DescribedNode finished = std::move(path.back());
        path.pop_back();
        if (!finished.described.empty()) finished.description.children = std::move(finished.described);
        if (path.empty()) return std::move(finished.description);
        path.back().described.push_back(std::move(finished.description));
    }
}

std::vector<std::string> Ulmark::pathSegments(const Element& element) {
    const std::string path = element.generatePathString(std::nullopt);
    static constexpr std::string_view separator = " -> ";
    std::vector<std::string> segments;
    std::size_t start = 0;
    for (std::size_t at = path.find(separator); at != std::string::npos; at = path.find(separator, start)) {
        segments.push_back(path.substr(start, at - start));
        start = at + separator.size();
    }
    segments.push_back(path.substr(start));
    return segments;
}

void Ulmark::logQuery(AXLogLevel level, const std::vector<std::string>& messages) {
    logAtLevel(level, joinedTexts(messages, ", "));
}

} // namespace ulmark
