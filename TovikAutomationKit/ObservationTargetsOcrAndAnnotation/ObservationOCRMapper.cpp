/*
 * Turns recognised text into detected elements and uses them to name buttons whose own data says
 * nothing useful. Text is first mapped into window coordinates, then either wrapped as a result of
 * its own or merged into an existing one, where buttons are renamed before the text elements are
 * appended. One test decides which buttons need a name, and it drives both the choice of regions
 * to recognise and the renaming. Results are built as copies, so the inputs stay unchanged.
 */
#include "TovikAutomationKit/ObservationTargetsOcrAndAnnotation/ObservationOCRMapper.hpp"

#include <cmath>
#include <set>
#include <utility>

#include "Platform/Core/Text/Describe.hpp"
#include "Platform/Core/Text/Text.hpp"
#include "Platform/Core/Text/Utf8Scalars.hpp"
#include "Platform/Core/UUID.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DetectionTruncationInfo.hpp"

namespace tovik::automation {

namespace {

// What cut a recognition short, as detection records it; nothing for a complete one.
std::optional<DetectionTruncationInfo> ocrTruncation(const OCRTextResult& result) {
    if (result.isComplete)
        return std::nullopt;
    // A result that is incomplete for a reason other than the deadline still gets a record, with
    // the flag false.
    DetectionTruncationInfo info;
    info.deadlineReached = result.deadlineReached;
    return info;
}

platform::Point centreOf(const platform::Rect& rect) {
    return platform::Point{rect.midX(), rect.midY()};
}

// A null rectangle counts as zero, so text that does not meet a button scores no overlap.
double areaOf(const platform::Rect& rect) {
    if (rect.isNull())
        return 0;
    return rect.width() * rect.height();
}

// Reading order: a clearly higher line first, else left to right. Closeness within 2 points is
// not transitive, so this is no strict weak ordering and must not drive a library sort.
bool readsBefore(const DetectedElement& a, const DetectedElement& b) {
    // The middles decide whether two texts share a line, the top edges which line is higher; y
    // grows downwards here. Middles at 10, 12 and 14 show the missing transitivity: each
    // neighbouring pair shares a line, but 10 and 14 do not.
    if (std::abs(a.bounds.midY() - b.bounds.midY()) > 2)
        return a.bounds.minY() < b.bounds.minY();
    return a.bounds.minX() < b.bounds.minX();
}

// Stable insertion: each element, taken in the given order, moves left only while it reads
// strictly before its left neighbour. Defined for any comparator, and for a consistent one the
// same as a stable sort.
void sortIntoReadingOrder(std::vector<DetectedElement>& elements) {
    for (std::size_t i = 1; i < elements.size(); ++i) {
        for (std::size_t at = i; at > 0 && readsBefore(elements[at], elements[at - 1]); --at)
            std::swap(elements[at], elements[at - 1]);
    }
}

// The pointer refers into the element's own map, so it is valid only while that element and its
// entry live.
const std::string* attribute(const DetectedElement& element, const std::string& key) {
    const auto found = element.attributes.find(key);
    return found == element.attributes.end() ? nullptr : &found->second;
}

std::optional<std::string> attributeText(const DetectedElement& element, const std::string& key) {
    const std::string* value = attribute(element, key);
    if (!value)
        return std::nullopt;
    return *value;
}

} // namespace

// Gives the trimmed text with its case kept, or nothing when it is missing, blank or just a word
// for a button: "Save " becomes "Save", while " Button" yields nothing.
std::optional<std::string>
ObservationOCRMapper::nonGenericButtonText(const std::optional<std::string>& text) {
    if (!text)
        return std::nullopt;
    std::string trimmed = platform::text::trimmingWhitespacesAndNewlines(*text);
    if (trimmed.empty())
        return std::nullopt;
    // Compared after folding, so an entry added here must itself be lowercase and without
    // diacritics.
    static const std::set<std::string> kGenericButtonTexts = {"button", "push button", "axbutton"};
    if (kGenericButtonTexts.contains(platform::text::caseAndDiacriticFolded(trimmed)))
        return std::nullopt;
    return trimmed;
}

// Brings identifiers and labels to one comparable form: "Save-File-button" is lowercased, loses
// its last 7 bytes and becomes "save file", the same as the label "Save File".
std::string ObservationOCRMapper::normalizedIdentifierLabel(const std::string& text) {
    // Lowercasing comes before the suffix test so that "-Button" is cut as well.
    std::string lowered = platform::text::lowercased(text);
    if (lowered.ends_with("-button"))
        lowered.resize(lowered.size() - 7);
    std::string joined;
    std::string piece;
    // Adds the collected piece with a single space before it. Empty pieces are ignored, so a run
    // of separators gives neither doubled nor outer spaces.
    const auto flush = [&] {
        if (piece.empty())
            return;
        if (!joined.empty())
            joined += ' ';
        joined += piece;
        piece.clear();
    };
    for (std::size_t at = 0; at < lowered.size();) {
        // Steps by whole scalars, not bytes, so a letter of several bytes is classified once and
        // copied intact.
        const auto decoded = platform::text::detail::decodeScalar(lowered, at);
        if (platform::text::isLetterOrNumber(decoded.scalar)) {
            piece.append(lowered, at, decoded.length);
        } else {
            flush();
        }
        at += decoded.length;
    }
    // The last piece has no separator after it; without this call "save" would come out empty.
    flush();
    return joined;
}

std::vector<DetectedElement> ObservationOCRMapper::elements(const OCRTextResult& from,
                                                            const platform::Rect& windowBounds,
                                                            float minConfidence,
                                                            const std::string& idPrefix) {
    const double width = windowBounds.width();
    const double height = windowBounds.height();
    std::vector<DetectedElement> made;
    std::int64_t number = 1;
    for (const OCRTextObservation& observation : from.observations) {
        // Written as a negated comparison so that a NaN confidence is dropped too; a value equal
        // to the minimum passes.
        if (!(observation.confidence >= minConfidence))
            continue;
        const platform::Rect& box = observation.boundingBox;
        // Boxes are fractions of the window with y measured from the bottom, so y is flipped. In a
        // window at (100, 50) sized 800 × 600, the box (0.25, 0.5, 0.5, 0.25) lands at x 300, y 50
        // + 0.25 * 600 = 200, sized 400 × 150.
        const platform::Rect bounds(windowBounds.origin.x + box.origin.x * width,
                                    windowBounds.origin.y + (1 - box.origin.y - box.size.height) * height,
                                    box.size.width * width, box.size.height * height);
        if (!(bounds.size.width > 2 && bounds.size.height > 2))
            continue;
        DetectedElement element;
        // The number advances only for kept observations, so ids run without gaps; they are unique
        // only within one call and prefix.
        element.id = idPrefix + "_" + platform::text::describe(number++);
        element.type = ElementType::staticText;
        element.label = observation.text;
        element.bounds = bounds;
        element.isEnabled = true;
        // The description value is what label recovery later looks for to recognise text elements,
        // so both places must agree on it.
        element.attributes = {
            {"source", "ocr"},
            {"description", "ocr"},
            {"confidence", platform::text::fixed(static_cast<double>(observation.confidence), 2)}};
        made.push_back(std::move(element));
    }
    return made;
}

ElementDetectionResult
ObservationOCRMapper::detectionResult(const OCRTextResult& from, const std::optional<std::string>& snapshotID,
                                      const std::string& screenshotPath,
                                      const std::optional<WindowContext>& windowContext, double detectionTime,
                                      float minConfidence) {
    // Without window bounds the image itself serves as the window, and the elements come out in
    // image coordinates starting at 0, 0.
    const platform::Rect window = windowContext && windowContext->windowBounds
                                      ? *windowContext->windowBounds
                                      : platform::Rect(0, 0, from.imageSize.width, from.imageSize.height);
    DetectedElements groups;
    groups.other = elements(from, window, minConfidence, "ocr");
    std::vector<std::string> warnings;
    // An incomplete recognition that found nothing gets no such warning; its truncation record
    // already tells why.
    if (groups.other.empty() && from.isComplete)
        warnings.emplace_back("OCR produced no elements");
    warnings.insert(warnings.end(), from.warnings.begin(), from.warnings.end());
    // Taken here because the groups are moved away in the return statement.
    const auto count = static_cast<std::int64_t>(groups.other.size());
    return ElementDetectionResult{snapshotID.value_or("ocr-" + platform::UUID::random().uuidString()),
                                  screenshotPath, std::move(groups),
                                  DetectionMetadata(detectionTime, count, "OCR", std::move(warnings),
                                                    windowContext, false, ocrTruncation(from), std::nullopt,
                                                    std::nullopt, std::nullopt, std::nullopt)};
}

ElementDetectionResult ObservationOCRMapper::merge(const OCRTextResult& ocrResult,
                                                   const std::vector<DetectedElement>& ocrElements,
                                                   const ElementDetectionResult& into,
                                                   const std::string& methodSuffix) {
    ElementDetectionResult merged = into;
    // Replaces all groups with the renamed copy, so it must run before the recognised text is
    // appended, or that text would be lost.
    merged.elements = recoverSemanticLabels(into.elements, ocrElements);
    merged.elements.other.insert(merged.elements.other.end(), ocrElements.begin(), ocrElements.end());
    DetectionMetadata& metadata = merged.metadata;
    // Counted after the append, so the recognised text is included.
    metadata.elementCount = static_cast<std::int64_t>(merged.elements.all().size());
    // A method that already mentions OCR in any casing keeps its name, so repeated merging does
    // not pile up suffixes.
    if (!platform::text::caseInsensitiveContains(metadata.method, "ocr"))
        metadata.method += methodSuffix;
    metadata.warnings.insert(metadata.warnings.end(), ocrResult.warnings.begin(), ocrResult.warnings.end());
    metadata.truncationInfo =
        DetectionTruncationInfo::merge(into.metadata.truncationInfo, ocrTruncation(ocrResult));
    metadata.applicationScopedAccessibilityFallbackOrigin = std::nullopt;
    return merged;
}

// True only for an actionable button that nothing names: a useful title, description, help text or
// value each rules it out, and so does a label that says more than the identifier.
bool ObservationOCRMapper::needsSemanticLabelRecovery(const DetectedElement& element) {
    if (element.type != ElementType::button || !element.isActionable())
        return false;
    for (const char* key : {"title", "description", "help"})
        if (nonGenericButtonText(attributeText(element, key)))
            return false;
    if (nonGenericButtonText(element.value))
        return false;
    if (!nonGenericButtonText(element.label))
        return true;
    // A label that merely repeats the identifier names nothing either.
    const std::string* identifier = attribute(element, "identifier");
    // Identifier "save-button" and label "Save" both reduce to "save", so such a button still
    // needs a name. The label is set at this point, since the test above returned for a missing
    // one.
    return identifier && normalizedIdentifierLabel(*identifier) == normalizedIdentifierLabel(*element.label);
}

// Looks only at the buttons group and stops at the first hit; no detection means nothing to
// recover.
bool ObservationOCRMapper::needsSemanticLabelRecovery(const std::optional<ElementDetectionResult>& in) {
    if (!in)
        return false;
    for (const DetectedElement& button : in->elements.buttons)
        if (needsSemanticLabelRecovery(button))
            return true;
    return false;
}

// Gives one region per button in need, in button order; overlapping regions are not joined.
std::vector<OCRRecognitionRegion>
ObservationOCRMapper::semanticLabelRecognitionRegions(const std::optional<ElementDetectionResult>& in,
                                                      const platform::Rect& windowBounds, double padding) {
    std::vector<OCRRecognitionRegion> regions;
    // The sizes are divisors below, so an empty window yields no regions.
    if (!in || !(windowBounds.width() > 0) || !(windowBounds.height() > 0))
        return regions;
    for (const DetectedElement& button : in->elements.buttons) {
        if (!needsSemanticLabelRecovery(button))
            continue;
        // A negative inset grows the button by the padding, and the intersection keeps the region
        // inside the window.
        const platform::Rect cut = button.bounds.insetBy(-padding, -padding).intersection(windowBounds);
        if (cut.isNull() || !(cut.width() > 0) || !(cut.height() > 0))
            continue;
        // Fractions of the window with y measured from the top, unlike the recognised boxes. In a
        // 200 × 100 window at the origin, a button at (50, 40) sized 20 × 10 with padding 10 is
        // cut to (40, 30, 40, 30) and gives (0.2, 0.3, 0.2, 0.3).
        regions.push_back(OCRRecognitionRegion{
            platform::Rect((cut.minX() - windowBounds.minX()) / windowBounds.width(),
                           (cut.minY() - windowBounds.minY()) / windowBounds.height(),
                           cut.width() / windowBounds.width(), cut.height() / windowBounds.height())});
    }
    return regions;
}

// Returns the button unchanged unless it needs a name and usable text lies on it; otherwise only
// the label and its source attribute change.
DetectedElement ObservationOCRMapper::recoverSemanticLabel(const DetectedElement& for_,
                                                           const std::vector<DetectedElement>& from) {
    if (!needsSemanticLabelRecovery(for_) || for_.bounds.isEmpty())
        return for_;
    const platform::Rect grown = for_.bounds.insetBy(-2, -2);
    std::vector<DetectedElement> candidates;
    for (const DetectedElement& text : from) {
        // The list may hold other elements too; only those marked as recognised text can supply a
        // name.
        const std::string* description = attribute(text, "description");
        if (!description || *description != "ocr" || !nonGenericButtonText(text.label) ||
            text.bounds.isEmpty())
            continue;
        // Text belongs to the button if its centre is within 2 points of it or at least half of
        // the text's own area lies on it. Measuring against the text lets a small caption on a
        // large button count: a 100 × 10 text needs 500 square points of overlap.
        if (grown.contains(centreOf(text.bounds)) ||
            areaOf(text.bounds.intersection(for_.bounds)) >= 0.5 * areaOf(text.bounds))
            candidates.push_back(text);
    }
    // Joining follows this order, so a caption split into several texts reads from top to bottom
    // and left to right.
    sortIntoReadingOrder(candidates);
    std::string joined;
    for (const DetectedElement& candidate : candidates) {
        const std::string word = platform::text::trimmingWhitespacesAndNewlines(candidate.label.value_or(""));
        if (word.empty())
            continue;
        if (!joined.empty())
            joined += ' ';
        joined += word;
    }
    // With no text found, the old label is better than an empty one.
    if (joined.empty())
        return for_;
    DetectedElement named = for_;
    named.label = std::move(joined);
    named.attributes.insert_or_assign("labelSource", "ocr");
    return named;
}

// Each button is matched against the full text list, so one text can name several buttons; the
// other groups are copied as they are.
DetectedElements ObservationOCRMapper::recoverSemanticLabels(const DetectedElements& in,
                                                             const std::vector<DetectedElement>& from) {
    DetectedElements recovered = in;
    for (DetectedElement& button : recovered.buttons)
        button = recoverSemanticLabel(button, from);
    return recovered;
}

// An incomplete recognition never matches, even if a hint already appears in it. With no hints one
// observation is enough, whereas a list of only blank hints matches nothing.
bool ObservationOCRMapper::matches(const OCRTextResult& result, const std::vector<std::string>& hints) {
    if (!result.isComplete)
        return false;
    if (hints.empty())
        return !result.observations.empty();
    std::string joined;
    for (const OCRTextObservation& observation : result.observations) {
        // A space between observations lets a hint span two of them: "Battery" and "Settings"
        // together satisfy "battery settings".
        if (!joined.empty())
            joined += ' ';
        joined += observation.text;
    }
    const std::string text = platform::text::lowercased(joined);
    for (const std::string& hint : hints) {
        // Every text holds the empty hint and most a space: a blank hint names nothing.
        if (platform::text::trimmingWhitespacesAndNewlines(hint).empty())
            continue;
        if (text.find(platform::text::lowercased(hint)) != std::string::npos)
            return true;
    }
    return false;
}

} // namespace tovik::automation
