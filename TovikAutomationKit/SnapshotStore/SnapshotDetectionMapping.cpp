/*
 * Copies a detection result into a stored snapshot record and rebuilds a result from such a
 * record. On the way in, elements become a map keyed by id, and window facts come from the window
 * context or, if there is none, from prefixed warning strings. On the way out both forms are
 * written again, and facts such as role, title and confidence go into each element's string
 * attributes, where the way in looks for them. The attribute keys and warning prefixes are
 * therefore a contract between the two directions: a change on one side needs the same change on
 * the other.
 */
#include "TovikAutomationKit/SnapshotStore/SnapshotDetectionMapping.hpp"
#include "Platform/Core/Json/Coding.hpp"
#include "Platform/Core/Text/Describe.hpp"
#include "TovikAutomationKit/AccessibilityReading/ElementDetectionResultBuilder.hpp"
#include "Ulmark/AccessibilityVocabulary/NumberText.hpp"

namespace tovik::automation {

namespace {

struct RoleName {
    ElementType type;
    std::string_view role;
};

// Serves both lookups, type to role and role to type, so each type and each role should appear
// once: the first match ends the search. AXTextArea is a second role for `textField` and is
// handled apart, in `convertRoleToElementType`.
constexpr RoleName kRoles[] = {
    {ElementType::button, "AXButton"},
    {ElementType::textField, "AXTextField"},
    {ElementType::link, "AXLink"},
    {ElementType::image, "AXImage"},
    {ElementType::group, "AXGroup"},
    {ElementType::slider, "AXSlider"},
    {ElementType::checkbox, "AXCheckBox"},
    {ElementType::menu, "AXMenu"},
    {ElementType::menuItem, "AXMenuItem"},
    {ElementType::staticText, "AXStaticText"},
    {ElementType::radioButton, "AXRadioButton"},
    {ElementType::window, "AXWindow"},
    {ElementType::dialog, "AXDialog"},
};

// Supplies a role only for elements detected without a "role" attribute. A type outside the table
// becomes AXUnknown, which `convertRoleToElementType` reads back as `other`, so the exact type is
// not kept in that case.
std::string roleFor(ElementType type) {
    for (const auto& entry : kRoles)
        if (entry.type == type)
            return std::string(entry.role);
    return "AXUnknown";
}

// A missing key gives nullopt while a key with empty text gives an empty string, so callers can
// tell the two apart.
std::optional<std::string> attribute(const DetectedElement& element, const char* key) {
    const auto found = element.attributes.find(key);
    if (found == element.attributes.end())
        return std::nullopt;
    return found->second;
}

// A decimal unsigned 32-bit number with an optional leading sign, as the platform's integer
// parsing reads it.
std::optional<std::uint32_t> parseWindowID(std::string_view text) {
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        const bool negative = text.front() == '-';
        text.remove_prefix(1);
        // A minus sign is accepted only before zeros: "-0" goes on to give 0, while "-1" and a
        // lone "-" give nullopt.
        if (negative) {
            if (text.empty() || text.find_first_not_of('0') != std::string_view::npos)
                return std::nullopt;
        }
    }
    if (text.empty())
        return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        // Checking after each digit keeps `value` at or below 4294967295 before the next
        // multiplication, so the 64-bit arithmetic cannot wrap however long the text is.
        // "4294967295" passes; "4294967296" is refused at its last digit.
        if (value > 4294967295ULL)
            return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

} // namespace

// Updates the record in place. The image path, coordinate context and most window facts merge into
// what the record already holds; the elements are replaced as a whole.
void SnapshotDetectionMapping::applyDetectionResult(const ElementDetectionResult& result,
                                                    UIAutomationSnapshot& snapshot, platform::Date now) {
    // The first non-empty image path stays: a later detection does not replace it.
    if ((!snapshot.screenshotPath || snapshot.screenshotPath->empty()) && !result.screenshotPath.empty())
        snapshot.screenshotPath = result.screenshotPath;
    // `detectionResult` later subtracts this time from its own `now` to report the detection time.
    snapshot.lastUpdateTime = now;
    if (result.metadata.captureCoordinateContext)
        snapshot.captureCoordinateContext = result.metadata.captureCoordinateContext;
    // A context, when present, is the sole source of window facts and the warnings are not read.
    // Without one the focus is cleared, because no warning carries it and the record would keep
    // the focus of an earlier detection.
    if (result.metadata.windowContext) {
        applyWindowContext(*result.metadata.windowContext, snapshot);
    } else {
        snapshot.focusedElement.reset();
        applyLegacyWarnings(result.metadata.warnings, snapshot);
    }
    std::map<std::string, UIElement> map;
    for (const auto& detected : result.elements.all()) {
        UIElement element;
        element.id = detected.id;
        // The number is the map's size before this insertion, not the position in the list. For
        // the ids x, x, y the second x replaces the first, the size stays 1, and both x and y end
        // up with "element_1". Look elements up by id, not by this number.
        element.elementId = "element_" + std::to_string(map.size());
        // The detected role wins over the one derived from the type, which keeps an AXTextArea
        // from turning into AXTextField.
        element.role = attribute(detected, "role").value_or(roleFor(detected.type));
        element.title = attribute(detected, "title");
        element.label = detected.label;
        element.value = detected.value;
        element.description = attribute(detected, "description");
        element.help = attribute(detected, "help");
        element.roleDescription = attribute(detected, "roleDescription");
        element.identifier = attribute(detected, "identifier");
        if (const auto confidence = attribute(detected, "confidence"))
            element.confidence = ulmark::parseWholeDouble(*confidence);
        element.frame = detected.bounds;
        element.isActionable = detected.isActionable();
        // `isEnabled` stays unset when the detection says the state was not known. A missing
        // attribute counts as known, so results without the key still pass their flag on.
        const auto enabledKnown = attribute(detected, "axEnabledKnown");
        if (!enabledKnown || *enabledKnown == "true")
            element.isEnabled = detected.isEnabled;
        element.isSelected = detected.isSelected;
        element.isValueSettable = detected.isValueSettable();
        element.keyboardShortcut = attribute(detected, "keyboardShortcut");
        map.insert_or_assign(detected.id, std::move(element));
    }
    // Elements of the earlier detection that are not in this result disappear here.
    snapshot.uiMap = std::move(map);
}

// An absent field means "nothing new" and leaves the record's value alone, except for the focused
// element.
void SnapshotDetectionMapping::applyWindowContext(const WindowContext& context,
                                                  UIAutomationSnapshot& snapshot) {
    if (context.applicationName)
        snapshot.applicationName = context.applicationName;
    if (context.applicationBundleId)
        snapshot.applicationBundleId = context.applicationBundleId;
    if (context.applicationProcessId)
        snapshot.applicationProcessId = context.applicationProcessId;
    if (context.windowTitle)
        snapshot.windowTitle = context.windowTitle;
    if (context.windowBounds)
        snapshot.windowBounds = context.windowBounds;
    if (context.windowMutationIdentity)
        snapshot.windowMutationIdentity = context.windowMutationIdentity;
    // An id that does not fit 32 bits clears the record's id instead of keeping it. Casting
    // without the range check would wrap, turning 4294967296 into 0.
    if (context.windowID) {
        if (*context.windowID >= 0 && *context.windowID <= 4294967295LL)
            snapshot.windowID = static_cast<std::uint32_t>(*context.windowID);
        else
            snapshot.windowID.reset();
    }
    // Assigned even when absent, so a context without a focus removes the stored one.
    snapshot.focusedElement = context.focusedElement;
}

// Reads the strings that `buildWarnings` writes. Each `substr` offset is the length of its prefix,
// so the two must change together. The application and window prefixes are matched in all upper or
// all lower case, the others in upper case only; unknown warnings are skipped. If a prefix occurs
// twice, the later readable value wins.
void SnapshotDetectionMapping::applyLegacyWarnings(const std::vector<std::string>& warnings,
                                                   UIAutomationSnapshot& snapshot) {
    for (const auto& warning : warnings) {
        const std::string_view text = warning;
        if (text.starts_with("APP:") || text.starts_with("app:")) {
            snapshot.applicationName = std::string(text.substr(4));
        } else if (text.starts_with("WINDOW:") || text.starts_with("window:")) {
            snapshot.windowTitle = std::string(text.substr(7));
        } else if (text.starts_with("BOUNDS:")) {
            try {
                snapshot.windowBounds =
                    platform::json::decode<platform::Rect>(text.substr(7), platform::json::CoderOptions{});
            } catch (const platform::Error&) {
                // An unreadable value changes nothing.
            }
        } else if (text.starts_with("WINDOW_ID:")) {
            // Unlike an out-of-range id in a context, an unreadable one here leaves the stored id
            // as it was.
            if (const auto id = parseWindowID(text.substr(10)))
                snapshot.windowID = *id;
        } else if (text.starts_with("AX_IDENTIFIER:")) {
            snapshot.windowAXIdentifier = std::string(text.substr(14));
        }
    }
}

// Writes only the facts that have a prefix. The bundle id, process id, mutation identity and focus
// have none and travel in the window context alone.
std::vector<std::string> SnapshotDetectionMapping::buildWarnings(const UIAutomationSnapshot& snapshot) {
    std::vector<std::string> warnings;
    if (snapshot.applicationName)
        warnings.push_back("APP:" + *snapshot.applicationName);
    if (snapshot.windowTitle)
        warnings.push_back("WINDOW:" + *snapshot.windowTitle);
    if (snapshot.windowBounds) {
        try {
            warnings.push_back(
                "BOUNDS:" + platform::json::encode(*snapshot.windowBounds, platform::json::CoderOptions{}));
        } catch (const platform::Error&) {
            // Left out when it cannot be written.
        }
    }
    if (snapshot.windowID)
        warnings.push_back("WINDOW_ID:" + std::to_string(*snapshot.windowID));
    if (snapshot.windowAXIdentifier)
        warnings.push_back("AX_IDENTIFIER:" + *snapshot.windowAXIdentifier);
    return warnings;
}

// Returning nullopt for a record without these facts matters: `applyDetectionResult` then falls
// back to the warnings. The accessibility identifier is neither tested nor passed on here, so only
// its warning carries it.
std::optional<WindowContext> SnapshotDetectionMapping::windowContext(const UIAutomationSnapshot& snapshot) {
    if (!snapshot.applicationName && !snapshot.applicationBundleId && !snapshot.applicationProcessId &&
        !snapshot.windowTitle && !snapshot.windowID && !snapshot.windowBounds &&
        !snapshot.windowMutationIdentity && !snapshot.focusedElement)
        return std::nullopt;
    std::optional<std::int64_t> windowID;
    if (snapshot.windowID)
        windowID = static_cast<std::int64_t>(*snapshot.windowID);
    // The arguments are positional and several neighbours are optionals, so a swapped pair may
    // still compile. The nullopt entries are facts the record does not supply.
    return WindowContext(snapshot.applicationName, snapshot.applicationBundleId, std::nullopt, std::nullopt,
                         snapshot.applicationProcessId, std::nullopt, snapshot.windowTitle, windowID,
                         snapshot.windowBounds, snapshot.windowMutationIdentity, snapshot.focusedElement,
                         std::nullopt, std::nullopt, false, std::nullopt, std::nullopt);
}

// Matches exactly and with regard to case; any role not known here becomes `other`.
ElementType SnapshotDetectionMapping::convertRoleToElementType(const std::string& role) {
    if (role == "AXTextArea")
        return ElementType::textField;
    for (const auto& entry : kRoles)
        if (entry.role == role)
            return entry.type;
    return ElementType::other;
}

DetectedElements
SnapshotDetectionMapping::organizeElementsByType(const std::vector<DetectedElement>& elements) {
    // The groups of a rebuilt result are those of a detected one: a menu bar's items, detected
    // among the other elements, come back among them, though their role now types them as menu
    // items.
    return ElementDetectionResultBuilder::group(elements);
}

// Builds the result from the record alone and leaves the record unchanged. The type is derived
// again from the stored role, so it can be more specific than the one first detected.
ElementDetectionResult SnapshotDetectionMapping::detectionResult(const UIAutomationSnapshot& snapshot,
                                                                 const std::string& snapshotId,
                                                                 std::string screenshotPath,
                                                                 const std::string& method,
                                                                 platform::Date now) {
    std::vector<DetectedElement> detected;
    for (const auto& [key, e] : snapshot.uiMap) {
        DetectedElement element;
        element.id = e.id;
        element.type = convertRoleToElementType(e.role);
        // The title stands in for a missing label. Applying the rebuilt result to a record then
        // stores that title as the label too.
        element.label = e.label ? e.label : e.title;
        element.value = e.value;
        element.bounds = e.frame;
        // An unknown state is reported as the actionable flag. The "axEnabledKnown" attribute
        // below marks it as a substitute, so that applying the result back leaves the state
        // unknown.
        element.isEnabled = e.isEnabled.value_or(e.isActionable);
        element.isSelected = e.isSelected;
        auto& a = element.attributes;
        if (e.identifier)
            a["identifier"] = *e.identifier;
        if (e.keyboardShortcut)
            a["keyboardShortcut"] = *e.keyboardShortcut;
        a["role"] = e.role;
        if (e.title)
            a["title"] = *e.title;
        if (e.description)
            a["description"] = *e.description;
        if (e.help)
            a["help"] = *e.help;
        if (e.roleDescription)
            a["roleDescription"] = *e.roleDescription;
        // Two decimals are kept, so 0.876 becomes "0.88" and reads back as 0.88.
        if (e.confidence)
            a["confidence"] = platform::text::fixed(*e.confidence, 2);
        a["isActionable"] = e.isActionable ? "true" : "false";
        a["axEnabledKnown"] = e.isEnabled ? "true" : "false";
        if (e.isValueSettable)
            a["isValueSettable"] = *e.isValueSettable ? "true" : "false";
        detected.push_back(std::move(element));
    }
    DetectionMetadata metadata(now.timeIntervalSince(snapshot.lastUpdateTime),
                               static_cast<std::int64_t>(snapshot.uiMap.size()), method,
                               buildWarnings(snapshot), windowContext(snapshot), false, std::nullopt,
                               std::nullopt, std::nullopt, std::nullopt, snapshot.captureCoordinateContext);
    return ElementDetectionResult{snapshotId, std::move(screenshotPath), organizeElementsByType(detected),
                                  std::move(metadata)};
}

} // namespace tovik::automation
