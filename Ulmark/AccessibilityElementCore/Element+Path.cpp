#include <algorithm>
#include <unordered_set>

#include "Platform/Core/Text/Text.hpp"
#include "Ulmark/AccessibilityElementCore/Element.hpp"
#include "Ulmark/AccessibilityVocabulary/AXLogFunctions.hpp"
#include "Ulmark/AccessibilityVocabulary/GlobalAXLogger.hpp"

namespace ulmark {

namespace {

constexpr std::int64_t kMaxPathElements = 25;

std::string joined(const std::vector<std::string>& components, const char* separator) {
    std::string text;
    for (std::size_t i = 0; i < components.size(); ++i) {
        if (i > 0)
            text += separator;
        text += components[i];
    }
    return text;
}

// The components of the walk up from `start`, bottom first. `withDump` adds each element's
// property dump after its description.
std::vector<std::string> pathComponents(const Element& start, const std::optional<Element>& ancestor, bool withDump,
                                        const char* operation) {
    if (GlobalAXLogger::shared().isLoggingEnabled()) {
        axDebugLog(platform::text::trimmingWhitespacesAndNewlines(
            std::string(operation) + " started for element: " + start.briefDescription(ValueFormatOption::smart) +
            "\nupTo: " + (ancestor ? ancestor->briefDescription(ValueFormatOption::smart) : "nil")));
    }
    std::vector<std::string> components;
    // The first element answers from its own cache; every parent is read fresh.
    std::optional<Element> current = start;
    std::unordered_set<Element> visited;
    std::int64_t depth = 0;
    bool cycle = false;
    while (current && depth < kMaxPathElements) {
        const std::string description = current->briefDescription(ValueFormatOption::smart);
        components.push_back(description);
        if (withDump)
            components.push_back(current->dump());
        if (ancestor && *current == *ancestor) {
            axDebugLog("Reached specified ancestor: " + description);
            return components;
        }
        visited.insert(*current);

        const auto role = current->role();
        const auto parent = current->parent();
        const auto parentRole = parent ? parent->role() : std::nullopt;
        if (role == "AXApplication") {
            axDebugLog("Stopping at Application: " + description);
            return components;
        }
        if (role == "AXWindow" && parentRole == "AXApplication" && !ancestor) {
            axDebugLog("Stopping at Window under App: " + description);
            return components;
        }
        if (!parent) {
            std::string orphan = "< Orphaned element path component: " + description +
                                 " (role: " + role.value_or("nil") + ") >";
            axWarningLog("Unexpected orphan in path generation: " + orphan);
            components.push_back(std::move(orphan));
            ++depth;
            break;
        }
        // A parent already on the path would only repeat the same elements up to the limit.
        if (visited.contains(*parent)) {
            axWarningLog("Parent cycle in path generation at: " + description);
            cycle = true;
            break;
        }
        current = parent;
        ++depth;
    }
    if (cycle) {
        components.push_back("<...parent_cycle...>");
    } else if (depth >= kMaxPathElements) {
        axWarningLog("Reached max depth (25) for path generation. Path might be truncated.");
        components.push_back("<...max_depth_reached...>");
    }
    return components;
}

} // namespace

std::string Element::generatePathString(const std::optional<Element>& ancestor) const {
    auto components = pathComponents(*this, ancestor, false, "generatePathString");
    std::reverse(components.begin(), components.end());
    std::string path = joined(components, " -> ");
    axDebugLog("generatePathString finished. Path: " + path);
    return path;
}

std::vector<std::string> Element::generatePathArray(const std::optional<Element>& ancestor) const {
    auto components = pathComponents(*this, ancestor, true, "generatePathArray");
    std::reverse(components.begin(), components.end());
    axDebugLog("generatePathArray finished. Path components: " + joined(components, "/"));
    return components;
}

} // namespace ulmark
