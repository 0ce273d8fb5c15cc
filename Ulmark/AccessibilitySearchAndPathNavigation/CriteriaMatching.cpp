/*
 * Decides whether an element meets one criterion or a list of them. The list functions walk their
 * criteria in order, settle each match type and pass the criterion to matchSingleCriterion, which
 * classifies the key and runs that family's rule. Key classification rests on one table, built on
 * first use and only read afterwards. The answer is a plain bool throughout, so the reason for a
 * mismatch can be found only in the log.
 */
#include "Ulmark/AccessibilitySearchAndPathNavigation/CriteriaMatching.hpp"

#include <array>
#include <utility>

#include "Platform/Core/Text/Describe.hpp"
#include "Platform/Core/Text/Text.hpp"
#include "Ulmark/AccessibilitySearchAndPathNavigation/AXTreeTraversal.hpp"
#include "Ulmark/AccessibilitySearchAndPathNavigation/SearchLogging.hpp"
#include "Ulmark/AccessibilitySearchAndPathNavigation/StringComparisonLogic.hpp"

namespace ulmark {

namespace {

using CriteriaMatchType = JSONPathHintComponent::MatchType;

// The cast hands describe one fixed-width type, whatever size_t is on the platform.
std::string criteriaCount(std::size_t count) { return platform::text::describe(static_cast<std::uint64_t>(count)); }

std::string rawDescription(const Element& element) { return element.briefDescription(ValueFormatOption::raw); }

// The reserved key families in the order they are tried; each key is compared lower-cased.
const std::vector<std::pair<std::vector<std::string>, CriterionKey>>& criterionKeyFamilies() {
    // Initialised once, even with concurrent first callers, and deliberately never deleted, so the
    // table stays usable while other statics are being destroyed.
    static const auto* families = [] {
        auto* table = new std::vector<std::pair<std::vector<std::string>, CriterionKey>>{
            {{"AXRole", "role"}, CriterionKey::role()},
            {{"AXSubrole", "subrole"}, CriterionKey::subrole()},
            {{"AXIdentifier", "identifier", "id"}, CriterionKey::identifier()},
            {{"pid"}, CriterionKey::pid()},
            {{"AXDOMClassList", "domclasslist", "classlist", "dom"}, CriterionKey::domClassList()},
            {{"IsIgnored", "ignored"}, CriterionKey::isIgnored()},
            {{"ComputedName", "name"}, CriterionKey::computedName()},
            {{"computednamewithvalue", "namewithvalue"}, CriterionKey::computedNameWithValue()},
        };
        // Lets the table keep readable spellings such as "AXRole". Lookup compares against a
        // lower-cased key, so an entry left in mixed case could never be found.
        for (auto& [keys, family] : *table) {
            for (auto& key : keys)
                key = platform::text::lowercased(key);
        }
        return table;
    }();
    return *families;
}

} // namespace

bool elementMatchesCriteria(const Element& element, const std::map<std::string, std::string>& criteria,
                            CriteriaMatchType matchType) {
    // The map yields its keys in sorted order, so that is the order of evaluation, not the order
    // in which the caller wrote the entries.
    std::vector<Criterion> list;
    for (const auto& [key, value] : criteria)
        list.emplace_back(key, value);
    return elementMatchesAllCriteria(element, list, matchType);
}

bool elementMatchesAllCriteria(const Element& element, const std::vector<Criterion>& criteria,
                               CriteriaMatchType matchType) {
    for (const auto& criterion : criteria) {
        // The criterion's own match type wins over the list's. With exact for the list, a title
        // criterion "ear" marked contains still accepts "Search". A failure returns without a
        // summary line; only the single match has logged it.
        if (!matchSingleCriterion(element, criterion.attribute(), criterion.value(),
                                  criterion.matchType().value_or(matchType), rawDescription(element)))
            return false;
    }
    logDebug("elementMatchesAllCriteria: Element '" + rawDescription(element) + "' MATCHED ALL " +
             criteriaCount(criteria.size()) + " criteria: " + describeCriteria(criteria) + ".");
    return true;
}

bool elementMatchesAnyCriterion(const Element& element, const std::vector<Criterion>& criteria,
                                CriteriaMatchType matchType) {
    // The loop below would also end in false; this branch gives the empty list its own log
    // message.
    if (criteria.empty()) {
        logDebug("elementMatchesAnyCriterion: No criteria provided. Returning false.");
        return false;
    }
    for (const auto& criterion : criteria) {
        const std::string description = rawDescription(element);
        if (matchSingleCriterion(element, criterion.attribute(), criterion.value(),
                                 criterion.matchType().value_or(matchType), description)) {
            logDebug("elementMatchesAnyCriterion: Element '" + description +
                     "' MATCHED criterion: " + describeCriteria({criterion}) + ".");
            return true;
        }
    }
    logDebug("elementMatchesAnyCriterion: Element '" + rawDescription(element) + "' DID NOT MATCH ANY of " +
             criteriaCount(criteria.size()) + " criteria: " + describeCriteria(criteria) + ".");
    return false;
}

CriterionKey criterionKey(std::string_view key) {
    // Only this copy is lower-cased. The fallback below keeps the caller's spelling, because
    // attribute names are case-sensitive: "AXTitle" and "title" name different attributes.
    const std::string lowered = platform::text::lowercased(key);
    // No key belongs to two families at present, so order does not affect the result. If a key
    // were added to a second family, the earlier one would win.
    for (const auto& [keys, family] : criterionKeyFamilies()) {
        for (const auto& accepted : keys) {
            // The whole key must be equal, so "roles" is not taken for "role" and falls through to
            // the attribute case.
            if (lowered == accepted)
                return family;
        }
    }
    return CriterionKey::attribute(std::string(key));
}

bool matchSingleCriterion(const Element& element, std::string_view key, std::string_view expectedValue,
                          CriteriaMatchType matchType, std::string_view elementDescriptionForLog) {
    const std::string type(platform::rawValue(matchType));
    const std::string description(elementDescriptionForLog);
    logDebug("SC/MSC: Matching key '" + std::string(key) + "', Expected='" + std::string(expectedValue) +
             "', MatchType='" + type + "' on " + description + ".");
    // Built for every key, though only the computed-name-with-value rule uses it. It holds its own
    // copy of the expected text.
    const CriterionContext context{element, std::string(expectedValue), matchType, description};
    // A new family needs a branch here as well as a table entry. The process id and hidden flag
    // rules receive no match type, so asking for contains or regex does not loosen them.
    const bool result = criterionKey(key).visit(platform::Overloaded{
        [&](const CriterionKey::Role&) {
            return matchRoleAttribute(element, expectedValue, matchType, description);
        },
        [&](const CriterionKey::Subrole&) {
            return matchSubroleAttribute(element, expectedValue, matchType, description);
        },
        [&](const CriterionKey::Identifier&) {
            return matchIdentifierAttribute(element, expectedValue, matchType, description);
        },
        [&](const CriterionKey::Pid&) { return matchPidCriterion(element, expectedValue, description); },
        [&](const CriterionKey::DomClassList&) {
            return matchDomClassListAttribute(element, expectedValue, matchType, description);
        },
        [&](const CriterionKey::IsIgnored&) { return matchIsIgnoredCriterion(element, expectedValue, description); },
        [&](const CriterionKey::ComputedName&) {
            // Computed names compare as written: under exact, "search" does not equal "Search".
            return compareStrings(element.computedName(), expectedValue, matchType, true,
                                  {"ComputedName", description});
        },
        [&](const CriterionKey::ComputedNameWithValue&) { return context.matchComputedNameWithValue(); },
        [&](const CriterionKey::Attribute& attribute) {
            // Passes the name stored in the key, which still has the caller's original spelling.
            return performGenericAttributeMatch(element, attribute.name, expectedValue, matchType, description);
        },
    });
    // Logged after the rule has run, so the rule's own messages appear between the opening line
    // and this one.
    logDebug("SC/MSC: Key '" + std::string(key) + "', Expected='" + std::string(expectedValue) + "', MatchType='" +
             type + "', Result=" + platform::text::describe(result) + " on " + description + ".");
    return result;
}

} // namespace ulmark
