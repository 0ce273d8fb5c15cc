#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Ulmark/AccessibilityElementCore/Element.hpp"

// Readable text for an element, from its text attributes ("AXTitle", "AXValue", "AXDescription",
// "AXPlaceholderValue", "AXHelp"; only non-empty texts count) and, where asked, from its
// descendants'. Children are followed as the element reports them, also through alternative child
// attributes that may lead back to an ancestor: an element already on the path being read is left
// out, so a cycle ends where a tree without it would. Main domain only; nothing fails, absence of
// text is an absent result.

namespace ulmark {

// The first text of title, value, description and help; without one, the texts of the children
// (each read the same way, one level deeper) joined with one blank, untrimmed. Nothing, with a
// log line, deeper than `maxDepth` or when nothing was found.
std::optional<std::string> extractTextFromElement(const Element& element, std::int64_t maxDepth,
                                                  std::int64_t currentDepth);
// The first text of title, value, description, placeholder and help of this element alone.
std::optional<std::string> extractTextFromElementNonRecursive(const Element& element);

// The merged text of the extract-text command: the element's own texts, then (with
// `includeChildren`) its descendants' down to `maxDepth` levels, joined with blanks and trimmed.
std::optional<std::string> extractMergedText(const Element& element, bool includeChildren, std::int64_t maxDepth);

// The steps the merged text is made of.
namespace TextExtraction {

// Title, value, description and placeholder, in this order, each that counts; equal texts twice.
std::vector<std::string> collectDirectText(const Element& from);
// Joined with one blank and trimmed; nothing when that leaves nothing.
std::optional<std::string> joinedText(const std::vector<std::string>& from);
// The merged texts of the children and their descendants, depth first, below `currentDepth` down
// to `maxDepth`; nothing without `includeChildren`, at the depth limit or when no child has text.
std::optional<std::string> childText(const Element& for_, bool includeChildren, std::int64_t maxDepth,
                                     std::int64_t currentDepth);
// The direct text, a blank, the child text; either alone when the other is absent or empty.
std::optional<std::string> mergeText(const std::optional<std::string>& directText,
                                     const std::optional<std::string>& childText);
void logExtractionResult(const std::optional<std::string>& resolvedText, const Element& element, bool includeChildren,
                         std::int64_t depth);

} // namespace TextExtraction

} // namespace ulmark
