#include "Platform/Core/Text/Describe.hpp"
#include "Platform/Core/Text/Text.hpp"
#include "Ulmark/AccessibilitySearchAndPathNavigation/CriteriaMatching.hpp"
#include "Ulmark/AccessibilitySearchAndPathNavigation/SearchLogging.hpp"
#include "Ulmark/AccessibilitySearchAndPathNavigation/StringComparisonLogic.hpp"
#include "Ulmark/AccessibilityVocabulary/ValueUnwrapper.hpp"

namespace ulmark {

namespace {

using MatcherMatchType = JSONPathHintComponent::MatchType;

std::string shownOrNil(const std::optional<std::string>& text) { return text ? *text : "nil"; }

std::optional<std::string> textAttribute(const Element& element, const char* name) {
    return element.attribute(Attribute<std::string>(name));
}

// An attribute read as it comes; a stored null counts as no value.
std::optional<PlainValue> anyAttribute(const Element& element, const std::string& name) {
    auto value = element.attribute(Attribute<PlainValue>(name));
    if (value && value->isNone())
        return std::nullopt;
    return value;
}

} // namespace

bool matchRoleAttribute(const Element& element, std::string_view expectedValue, MatcherMatchType matchType,
                        std::string_view elementDescriptionForLog) {
    const auto role = textAttribute(element, "AXRole");
    logDebug("SC/MSC/Role: Actual='" + shownOrNil(role) + "'");
    if (role == "AXTextArea") {
        const auto classes = anyAttribute(element, "AXDOMClassList");
        logInfo("SC/MSC/Role: ELEMENT IS AXTextArea. Its AXDOMClassList is: " +
                (classes ? classes->description() : std::string("nil")));
    }
    return compareStrings(role, expectedValue, matchType, false, {"AXRole", std::string(elementDescriptionForLog)});
}

bool matchSubroleAttribute(const Element& element, std::string_view expectedValue, MatcherMatchType matchType,
                           std::string_view elementDescriptionForLog) {
    const auto subrole = textAttribute(element, "AXSubrole");
    logDebug("SC/MSC/Subrole: Actual='" + shownOrNil(subrole) + "'");
    return compareStrings(subrole, expectedValue, matchType, false,
                          {"AXSubrole", std::string(elementDescriptionForLog)});
}

bool matchIdentifierAttribute(const Element& element, std::string_view expectedValue, MatcherMatchType matchType,
                              std::string_view elementDescriptionForLog) {
    const auto identifier = textAttribute(element, "AXIdentifier");
    logDebug("SC/MSC/ID: Actual='" + shownOrNil(identifier) + "'");
    return compareStrings(identifier, expectedValue, matchType, true,
                          {"AXIdentifier", std::string(elementDescriptionForLog)});
}

bool matchPidCriterion(const Element& element, std::string_view expectedValue,
                       std::string_view elementDescriptionForLog) {
    const std::string subject =
        std::string(elementDescriptionForLog) + (textAttribute(element, "AXRole") == "AXApplication" ? " (app role)" : "");
    const auto pid = element.pid();
    if (!pid) {
        logDebug("SC/PID: " + subject + " failed to provide PID. No match.");
        return false;
    }
    // Decimal text against the expected text as written: no trimming, no sign, no parsing.
    const std::string actual = platform::text::describe(*pid);
    const bool matched = actual == expectedValue;
    logDebug("SC/PID: " + subject + " PID " + actual + (matched ? " MATCHES" : " MISMATCHES") + " expected " +
             std::string(expectedValue) + ".");
    return matched;
}

bool matchIsIgnoredCriterion(const Element& element, std::string_view expectedValue,
                             std::string_view elementDescriptionForLog) {
    const bool actual = element.attribute(Attribute<bool>::hidden()).value_or(false);
    const bool expected = platform::text::lowercased(expectedValue) == "true";
    const bool matched = actual == expected;
    logDebug("SC/IsIgnored: " + std::string(elementDescriptionForLog) + " actual ('" +
             platform::text::describe(actual) + "') " + (matched ? "MATCHES" : "MISMATCHES") + " expected ('" +
             platform::text::describe(expected) + "').");
    return matched;
}

bool CriterionContext::matchComputedNameWithValue() const {
    const auto name = element.computedName();
    std::optional<std::string> actual = name;
    if (const auto value = anyAttribute(element, "AXValue")) {
        if (const auto* text = value->as<PlainValue::Text>())
            actual = name.value_or("") + " " + text->value;
    }
    return compareStrings(actual, expectedValue, matchType, true, {"computedNameWithValue", elementDescriptionForLog});
}

bool matchDomClassListAttribute(const Element& element, std::string_view expectedValue, MatcherMatchType matchType,
                                std::string_view elementDescriptionForLog) {
    const auto classes = anyAttribute(element, "AXDOMClassList");
    logDebug("SC/MSC/DOMClassList: ActualRaw='" + (classes ? classes->description() : std::string("nil")) + "'");
    if (matchDomClassListCriterion(element, expectedValue, matchType, elementDescriptionForLog))
        return true;
    if (matchSingleCriterion(element, "AXDOMIdentifier", expectedValue, matchType, elementDescriptionForLog)) {
        logDebug("SC/DOMClass: Fallback DOMIdentifier MATCH for token '" + std::string(expectedValue) + "'.");
        return true;
    }
    if (matchIdentifierAttribute(element, expectedValue, matchType, elementDescriptionForLog)) {
        logDebug("SC/DOMClass: Fallback AXIdentifier MATCH for token '" + std::string(expectedValue) + "'.");
        return true;
    }
    return false;
}

bool performGenericAttributeMatch(const Element& element, std::string_view key, std::string_view expectedValue,
                                  MatcherMatchType matchType, std::string_view elementDescriptionForLog) {
    const std::string name(key);
    std::optional<PlainValue> value;
    if (const auto raw = element.rawAttributeValue(name)) {
        auto unwrapped = ValueUnwrapper::unwrapByTypeID(*raw, raw->typeID());
        if (!unwrapped.isNone())
            value = std::move(unwrapped);
    }
    if (!value)
        value = anyAttribute(element, name);
    if (!value) {
        logDebug("SC/MSC/Default: Attribute '" + name + "' not found or nil on " +
                 std::string(elementDescriptionForLog) + ". No match.");
        return false;
    }
    std::string actual;
    if (const auto* text = value->as<PlainValue::Text>()) {
        actual = text->value;
    } else {
        actual = value->description();
        logDebug("SC/MSC/Default: Attribute '" + name + "' holds a " + value->typeName() +
                 "; comparing its description '" + actual + "'.");
    }
    logDebug("SC/MSC/Default: Attribute '" + name + "', Actual='" + actual + "'");
    return compareStrings(actual, expectedValue, matchType, true, {name, std::string(elementDescriptionForLog)});
}

} // namespace ulmark
