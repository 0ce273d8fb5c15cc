/*
 * Flattens a detection result into two parallel lists, the elements and the texts each can be
 * named by, and hands the texts to `ElementQueryChooser`. The chooser answers with positions,
 * which are turned back into copies of the elements. The two unscored searches share a fixed set
 * of attributes and keep disabled elements, while the scored one takes its attributes from the
 * caller and drops them.
 */
#include "TovikAutomationKit/AccessibilityReading/DetectedElementQuery.hpp"

#include <array>
#include <string_view>

#include "Platform/Core/Text/Text.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ElementQueryChooser.hpp"

namespace tovik::automation {

namespace {

constexpr std::array<std::string_view, 4> kDetectedQueryAttributes = {"title", "description", "identifier",
                                                                      "placeholder"};

// `texts[i]` belongs to `elements[i]`. Both lists must grow together, because the chooser sees the
// texts alone and its positions are used to index the elements.
struct DetectedQueryCandidates {
    std::vector<DetectedElement> elements;
    std::vector<std::vector<std::string>> texts;
};

// Every element that may be acted on, with its label, its value and the named attributes, in
// that order. Recognised text is evidence, never a candidate.
DetectedQueryCandidates detectedQueryCandidates(const ElementDetectionResult& in,
                                                const std::vector<std::string_view>& attributes, bool enabledOnly) {
    DetectedQueryCandidates candidates;
    for (auto& element : in.elements.all()) {
        if (element.isOCRSemanticEvidence() || (enabledOnly && !element.isEnabled))
            continue;
        // An element without any text still gets an empty entry here, which keeps the two lists
        // aligned.
        std::vector<std::string> own;
        for (const auto& text : {element.label, element.value})
            if (text)
                own.push_back(*text);
        for (const auto name : attributes)
            if (const auto found = element.attributes.find(std::string(name)); found != element.attributes.end())
                own.push_back(found->second);
        // Comes after the texts are gathered, since `element` may be left empty by the move.
        candidates.elements.push_back(std::move(element));
        candidates.texts.push_back(std::move(own));
    }
    return candidates;
}

DetectedQueryCandidates detectedQueryCandidates(const ElementDetectionResult& in) {
    return detectedQueryCandidates(in, {kDetectedQueryAttributes.begin(), kDetectedQueryAttributes.end()}, false);
}

} // namespace

DetectedElementQueryMatches findDetectedElements(const std::string& matching, const ElementDetectionResult& in) {
    const DetectedQueryCandidates candidates = detectedQueryCandidates(in);
    const auto choice = ElementQueryChooser::chooser().choose(matching, candidates.texts);
    DetectedElementQueryMatches found;
    if (!choice)
        return found;
    found.equal = choice->kind == ControlWordsChooser::Kind::equal;
    for (const std::size_t position : choice->matches)
        found.elements.push_back(candidates.elements[position]);
    return found;
}

std::optional<DetectedElement> chooseDetectedElement(const std::string& matching, const ElementDetectionResult& in) {
    const DetectedQueryCandidates candidates = detectedQueryCandidates(in);
    const auto chosen = ElementQueryChooser::choose(matching, candidates.texts);
    if (!chosen)
        return std::nullopt;
    return candidates.elements[*chosen];
}

std::optional<DetectedElement> chooseScoredDetectedElement(const std::string& matching, const ElementDetectionResult& in,
                                                           const std::vector<std::string_view>& attributes,
                                                           const DetectedElementQueryScore& score) {
    // Disabled elements go before the choice is made, so one can neither win nor make the query
    // ambiguous.
    const DetectedQueryCandidates candidates = detectedQueryCandidates(in, attributes, true);
    // This form is for `score` alone; the chooser receives `matching` as it was passed.
    const auto normalized = platform::text::lowercased(platform::text::trimmingWhitespacesAndNewlines(matching));
    std::vector<std::int64_t> scores;
    // Scores every candidate once, matching or not, so the comparison below is a plain lookup by
    // position.
    for (const auto& element : candidates.elements)
        scores.push_back(score(element, normalized));
    const auto& elements = candidates.elements;
    // True when `a` ranks before `b`. With scores 5, 9, 9 and y of 10, 80, 40, the third comes
    // first, then the second, then the first. Equal score and equal y give false both ways.
    const auto chosen = ElementQueryChooser::choose(matching, candidates.texts, [&](std::size_t a, std::size_t b) {
        return scores[a] > scores[b] ||
               (scores[a] == scores[b] && elements[a].bounds.origin.y < elements[b].bounds.origin.y);
    });
    if (!chosen)
        return std::nullopt;
    return elements[*chosen];
}

} // namespace tovik::automation
