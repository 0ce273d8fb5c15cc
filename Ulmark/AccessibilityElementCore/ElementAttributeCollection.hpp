#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Ulmark/AccessibilityElementCore/AttributeData.hpp"
#include "Ulmark/AccessibilityElementCore/Element.hpp"
#include "Ulmark/AccessibilityElementCore/ElementDetails.hpp"
#include "Ulmark/AccessibilityVocabulary/AXLogEntry.hpp"
#include "Ulmark/AccessibilityVocabulary/AttributeValue.hpp"
#include "Ulmark/AccessibilityVocabulary/OutputFormat.hpp"
#include "Ulmark/AccessibilityVocabulary/ValueFormatOption.hpp"

// An element's attributes collected into one map from attribute name (or computed key) to
// output value, for JSON or text output. Main domain; nothing here fails, and messages go to
// the accessibility logger, so the log lists handed back are always empty.

namespace ulmark {

using ElementAttributeMap = std::map<std::string, AttributeValue>;

struct ElementAttributes {
    ElementAttributeMap attributes;
    std::vector<AXLogEntry> logs;
};

struct ElementInspectorData {
    ElementAttributeMap attributes;
    ElementDetails details;
};

// Builders of the curated description, each adding one group of entries. "Set" replaces an
// entry; the standard texts, computed properties and captured values are only added where the
// key is still free.
void addBasicAttributes(ElementAttributeMap& to, const Element& element);
void addStateAttributes(ElementAttributeMap& to, const Element& element);
void addGeometryAttributes(ElementAttributeMap& to, const Element& element);
// Parent and children are always described with `raw`; the option is not consulted.
void addHierarchyAttributes(ElementAttributeMap& to, const Element& element, ValueFormatOption valueFormatOption);
void addActionAttributes(ElementAttributeMap& to, const Element& element);
void addStandardStringAttributes(ElementAttributeMap& to, const Element& element);
void addComputedProperties(ElementAttributeMap& to, const Element& element);
void addStoredAttributes(ElementAttributeMap& to, const Element& element);

// The curated set: identity texts, states, geometry, hierarchy, optionally actions, standard
// texts, optionally the captured values, then computed properties. The format option and the
// known attributes do not change the result.
ElementAttributes getElementFullDescription(const Element& element, ValueFormatOption valueFormatOption,
                                            bool includeActions, bool includeStoredAttributes,
                                            const std::optional<std::map<std::string, AttributeData>>& knownAttributes);

// Exactly the named attributes (every attribute the element reports when `attributes` is
// empty), each formatted for `outputFormat`; `verbose` adds the element's path.
ElementAttributes getElementAttributes(const Element& element, const std::vector<std::string>& attributes,
                                       OutputFormat outputFormat, ValueFormatOption valueFormatOption);

// Every attribute the element reports except parent, children and parameterized ones, as
// unwrapped values (null where there is none), with a summary for an inspector view.
ElementInspectorData getAllElementDataForQuillon(const Element& element, OutputFormat outputFormat,
                                                 ValueFormatOption valueFormatOption);

} // namespace ulmark
