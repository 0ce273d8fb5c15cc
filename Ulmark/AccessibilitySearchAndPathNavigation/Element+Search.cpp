#include <algorithm>
#include <functional>
#include <limits>
#include <unordered_set>

#include "Platform/Core/Text/Text.hpp"
#include "Platform/Desktop/AXBackend.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Ulmark/AccessibilityElementCore/Element.hpp"
#include "Ulmark/AccessibilitySearchAndPathNavigation/AXTraversalWalk.hpp"
#include "Ulmark/AccessibilityVocabulary/AXLogFunctions.hpp"

namespace ulmark {

namespace {

using Disposition = AXTraversalVisitDisposition;
using Visit = std::function<Disposition(const Element&)>;

// The shared depth-first walk. `limit` is the deepest level tested; without one the whole
// subtree is. Each element is tested once, however many parents expose it, and its children
// are queued again only when it is reached at a strictly smaller depth than before.
void walk(const Element& start, std::optional<std::int64_t> limit, const Visit& visit) {
    const AXTraversalWalk traversal{
        .maxDepth = limit.value_or(std::numeric_limits<std::int64_t>::max()),
        .visit = [&](const Element& element, std::int64_t) { return visit(element); },
    };
    traversal.run(start, 0);
}

std::optional<std::int64_t> optionalLimit(std::int64_t maxDepth) {
    return maxDepth > 0 ? std::optional(maxDepth) : std::nullopt;
}

bool equalWhenGiven(const std::optional<std::string>& expected, const std::optional<std::string>& actual) {
    return !expected || (actual && *actual == *expected);
}

} // namespace

bool Element::matches(std::string_view query, const ElementSearchOptions& options) const {
    // Many a text holds a space, so a blank query would match nearly everything; it reads nothing.
    if (platform::text::trimmingWhitespacesAndNewlines(query).empty())
        return false;
    if (options.visibleOnly && isHidden() == true)
        return false;
    if (options.enabledOnly && isEnabled() == false)
        return false;
    if (const auto role = this->role()) {
        if (!options.includeRoles.empty() && !options.includeRoles.contains(*role))
            return false;
        if (options.excludeRoles.contains(*role))
            return false;
    }
    const std::string needle = options.caseInsensitive ? platform::text::lowercased(query) : std::string(query);
    // All read before any is compared, so every match costs the same platform calls.
    const std::optional<std::string> texts[] = {
        title(),         label(),           stringValue(), placeholderValue(),
        descriptionText(), roleDescription(), help(),        identifier(),
    };
    for (const auto& text : texts) {
        if (!text)
            continue;
        const std::string haystack = options.caseInsensitive ? platform::text::lowercased(*text) : *text;
        if (platform::text::canonicallyContains(haystack, needle))
            return true;
    }
    return false;
}

std::vector<Element> Element::searchElements(std::string_view query, const ElementSearchOptions& options) const {
    std::vector<Element> found;
    walk(*this, optionalLimit(options.maxDepth), [&](const Element& element) {
        // A hidden or disabled element is left out, but its children are still searched.
        if (element.matches(query, options))
            found.push_back(element);
        return Disposition::continueTraversal;
    });
    return found;
}

std::optional<Element> Element::findElement(std::string_view query, const ElementSearchOptions& options) const {
    std::optional<Element> found;
    walk(*this, optionalLimit(options.maxDepth), [&](const Element& element) {
        if (!element.matches(query, options))
            return Disposition::continueTraversal;
        found = element;
        return Disposition::stop;
    });
    return found;
}

std::vector<Element> Element::searchElementsByRole(std::string_view role, const ElementSearchOptions& options) const {
    std::vector<Element> found;
    walk(*this, optionalLimit(options.maxDepth), [&](const Element& element) {
        if ((options.visibleOnly && element.isHidden() == true) || (options.enabledOnly && element.isEnabled() == false))
            return Disposition::skipChildren;
        if (element.role() == role)
            found.push_back(element);
        return Disposition::continueTraversal;
    });
    return found;
}

std::vector<Element> Element::findAllButtons() const { return searchElementsByRole("AXButton", {}); }
std::vector<Element> Element::findAllTextFields() const { return searchElementsByRole("AXTextField", {}); }
std::vector<Element> Element::findAllLinks() const { return searchElementsByRole("AXLink", {}); }

std::optional<Element> Element::findElementByIdentifier(std::string_view identifier) const {
    std::optional<Element> found;
    walk(*this, std::nullopt, [&](const Element& element) {
        if (element.identifier() != identifier)
            return Disposition::continueTraversal;
        found = element;
        return Disposition::stop;
    });
    return found;
}

std::vector<Element> Element::findElements(const std::optional<std::string>& role,
                                           const std::optional<std::string>& title,
                                           const std::optional<std::string>& label,
                                           const std::optional<std::string>& value,
                                           const std::optional<std::string>& identifier, std::int64_t maxDepth) const {
    std::vector<Element> found;
    walk(*this, std::max<std::int64_t>(maxDepth, 0), [&](const Element& element) {
        // Checked in this order, each read only when the ones before it held.
        const bool matching = equalWhenGiven(role, element.role()) && equalWhenGiven(title, element.title()) &&
                              equalWhenGiven(label, element.descriptionText()) &&
                              equalWhenGiven(value, element.stringValue()) &&
                              equalWhenGiven(identifier, element.identifier());
        if (matching)
            found.push_back(element);
        return Disposition::continueTraversal;
    });
    return found;
}

std::optional<Element> Element::elementAt(platform::Point point, const std::optional<std::string>& role) {
    const auto backend = platform::ax::backend();
    auto hit = backend->copyElementAtPosition(backend->createSystemWide(), static_cast<float>(point.x),
                                              static_cast<float>(point.y));
    if (hit.error != platform::ax::error::success || !hit.value)
        return std::nullopt;
    Element element(std::move(*hit.value));
    if (!role)
        return element;
    // A parent chain that comes back on itself has no ancestor of the role beyond what the
    // first pass saw.
    std::unordered_set<Element> climbed;
    std::optional<Element> current = std::move(element);
    while (current) {
        if (current->role() == *role)
            return current;
        if (!climbed.insert(*current).second) {
            axWarningLog("elementAt: parent chain loops back to " + current->briefDescription(ValueFormatOption::smart) +
                         "; no ancestor with role " + *role + ".");
            return std::nullopt;
        }
        current = current->parent();
    }
    return std::nullopt;
}

} // namespace ulmark
