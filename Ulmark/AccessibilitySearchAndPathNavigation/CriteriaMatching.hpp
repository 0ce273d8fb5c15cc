#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Core/PayloadEnum.hpp"
#include "Ulmark/AccessibilityElementCore/Element.hpp"
#include "Ulmark/AccessibilitySearchAndPathNavigation/Criterion.hpp"

// Whether one element meets criteria. A key names an accessibility attribute, read and compared
// as text, or one of eight reserved families (role, subrole, identifier, process id, DOM class
// list, hidden flag, computed name, computed name with value) with a reading rule of its own.
// Nothing here fails: an unreadable or mistyped value is a mismatch. Every step is narrated in
// the accessibility log. Main domain only.

namespace ulmark {

// The meaning of a criterion key.
class CriterionKey {
public:
    struct Role {
        friend bool operator==(const Role&, const Role&) = default;
    };
    struct Subrole {
        friend bool operator==(const Subrole&, const Subrole&) = default;
    };
    struct Identifier {
        friend bool operator==(const Identifier&, const Identifier&) = default;
    };
    struct Pid {
        friend bool operator==(const Pid&, const Pid&) = default;
    };
    struct DomClassList {
        friend bool operator==(const DomClassList&, const DomClassList&) = default;
    };
    struct IsIgnored {
        friend bool operator==(const IsIgnored&, const IsIgnored&) = default;
    };
    struct ComputedName {
        friend bool operator==(const ComputedName&, const ComputedName&) = default;
    };
    struct ComputedNameWithValue {
        friend bool operator==(const ComputedNameWithValue&, const ComputedNameWithValue&) = default;
    };
    // Any other key: the attribute of exactly that name.
    struct Attribute {
        std::string name;
        friend bool operator==(const Attribute&, const Attribute&) = default;
    };

    static CriterionKey role() { return CriterionKey(Role{}); }
    static CriterionKey subrole() { return CriterionKey(Subrole{}); }
    static CriterionKey identifier() { return CriterionKey(Identifier{}); }
    static CriterionKey pid() { return CriterionKey(Pid{}); }
    static CriterionKey domClassList() { return CriterionKey(DomClassList{}); }
    static CriterionKey isIgnored() { return CriterionKey(IsIgnored{}); }
    static CriterionKey computedName() { return CriterionKey(ComputedName{}); }
    static CriterionKey computedNameWithValue() { return CriterionKey(ComputedNameWithValue{}); }
    static CriterionKey attribute(std::string name) { return CriterionKey(Attribute{std::move(name)}); }

    PLATFORM_PAYLOAD_ACCESSORS(CriterionKey, Role, Subrole, Identifier, Pid, DomClassList, IsIgnored, ComputedName,
                               ComputedNameWithValue, Attribute)
};

// What one single-criterion match hands its rules.
struct CriterionContext {
    Element element;
    std::string expectedValue;
    JSONPathHintComponent::MatchType matchType;
    std::string elementDescriptionForLog;

    // The computed name, a blank and "AXValue" when that is text; the computed name alone
    // otherwise.
    bool matchComputedNameWithValue() const;
};

// Every entry as a criterion without a match type of its own, all of which must hold.
bool elementMatchesCriteria(const Element& element, const std::map<std::string, std::string>& criteria,
                            JSONPathHintComponent::MatchType matchType);
// Every criterion holds (true for none), in order, stopping at the first that does not.
bool elementMatchesAllCriteria(const Element& element, const std::vector<Criterion>& criteria, JSONPathHintComponent::MatchType matchType);
// Some criterion holds (false for none), in order, stopping at the first that does.
bool elementMatchesAnyCriterion(const Element& element, const std::vector<Criterion>& criteria, JSONPathHintComponent::MatchType matchType);
// The rule the key selects, with `matchType` already resolved.
bool matchSingleCriterion(const Element& element, std::string_view key, std::string_view expectedValue,
                          JSONPathHintComponent::MatchType matchType, std::string_view elementDescriptionForLog);
// Compared lower-cased with each family's keys in turn; anything else is an attribute name.
CriterionKey criterionKey(std::string_view key);

bool matchRoleAttribute(const Element& element, std::string_view expectedValue, JSONPathHintComponent::MatchType matchType,
                        std::string_view elementDescriptionForLog);
bool matchSubroleAttribute(const Element& element, std::string_view expectedValue, JSONPathHintComponent::MatchType matchType,
                           std::string_view elementDescriptionForLog);
bool matchIdentifierAttribute(const Element& element, std::string_view expectedValue, JSONPathHintComponent::MatchType matchType,
                              std::string_view elementDescriptionForLog);
bool matchDomClassListAttribute(const Element& element, std::string_view expectedValue, JSONPathHintComponent::MatchType matchType,
                                std::string_view elementDescriptionForLog);
// The process id in decimal equals the expected text exactly.
bool matchPidCriterion(const Element& element, std::string_view expectedValue,
                       std::string_view elementDescriptionForLog);
// "AXHidden" (false when unreadable) equals whether the expected text is "true" in any case.
bool matchIsIgnoredCriterion(const Element& element, std::string_view expectedValue,
                             std::string_view elementDescriptionForLog);
// The attribute named `key`, read raw and unwrapped (the typed read as fallback); a value that
// is not text is compared by its description. An absent attribute never matches.
bool performGenericAttributeMatch(const Element& element, std::string_view key, std::string_view expectedValue,
                                  JSONPathHintComponent::MatchType matchType, std::string_view elementDescriptionForLog);

} // namespace ulmark
