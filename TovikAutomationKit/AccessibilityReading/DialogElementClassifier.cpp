/*
 * Decides from accessibility texts whether an element is a dialog. evidence reads a live element
 * once into a plain record, and isObservationDialog, isDialog and isFileDialog then judge that
 * record without going back to the element. containsDialog instead takes the attribute maps of
 * detected elements and applies the same role and subrole test that isDialog uses. All three
 * record rules share the file panel test, but isObservationDialog has its own title and subrole
 * sets, so editing the sets in hasIntrinsicDialogRole leaves it unchanged.
 */
#include "TovikAutomationKit/AccessibilityReading/DialogElementClassifier.hpp"

#include <algorithm>
#include <set>

#include "Platform/Core/Text/Text.hpp"

namespace tovik::automation::DialogElementClassifier {

namespace {

bool isFilePanelIdentifier(const std::string& identifier) {
    return identifier.find("NSOpenPanel") != std::string::npos || identifier.find("NSSavePanel") != std::string::npos;
}

// One matching hint is enough, and an empty hint list matches nothing. The title is the text
// searched, so the title "open file" matches the hint "OPEN".
bool titleMatchesHint(const std::string& title, const std::vector<std::string>& titleHints) {
    return std::any_of(titleHints.begin(), titleHints.end(), [&](const std::string& hint) {
        return platform::text::localizedCaseInsensitiveContains(title, hint);
    });
}

// A missing key reads as an empty string, which is in neither set of hasIntrinsicDialogRole, so an
// element without role entries does not count as a dialog.
std::string attributeOrEmpty(const DetectedElement& element, const std::string& name) {
    const auto found = element.attributes.find(name);
    return found == element.attributes.end() ? std::string() : found->second;
}

} // namespace

DialogElementEvidence evidence(const ulmark::Element& element) {
    DialogElementEvidence read;
    read.role = element.role().value_or("");
    read.subrole = element.subrole().value_or("");
    read.roleDescription = element.roleDescription().value_or("");
    read.identifier = element.identifier().value_or("");
    read.title = element.title().value_or("");
    read.isModal = element.isModal();
    return read;
}

// Names compare exactly, case included: "axsheet" fails. AXAlert counts as a subrole but not as a
// role.
bool hasIntrinsicDialogRole(const std::string& role, const std::string& subrole) {
    static const std::set<std::string> roles = {"AXSheet", "AXDialog"};
    static const std::set<std::string> subroles = {"AXSheet", "AXDialog", "AXSystemDialog", "AXAlert"};
    return roles.contains(role) || subroles.contains(subrole);
}

bool containsDialog(const std::vector<DetectedElement>& elements) {
    return std::any_of(elements.begin(), elements.end(), [](const DetectedElement& element) {
        return hasIntrinsicDialogRole(attributeOrEmpty(element, "role"), attributeOrEmpty(element, "subrole"));
    });
}

bool isObservationDialog(const DialogElementEvidence& evidence) {
    static const std::set<std::string> titles = {"Open", "Save", "Export", "Import"};
    static const std::set<std::string> subroles = {"AXDialog", "AXSystemDialog", "AXSheet"};
    if (isFilePanelIdentifier(evidence.identifier))
        return true;
    // Whole titles must match, so "Open" passes while "open" does not; only "Save As" works as a
    // prefix. This runs before the SwiftUI exception and therefore wins over it.
    if (titles.contains(evidence.title) || evidence.title.starts_with("Save As"))
        return true;
    // A SwiftUI app window that says it is not modal is an ordinary window despite its subrole.
    if (evidence.role == "AXWindow" && evidence.subrole == "AXDialog" && evidence.isModal == false &&
        evidence.identifier.starts_with("SwiftUI.WindowGroup-AppWindow-"))
        return false;
    // An absent modal flag does not equal false, so such an app window gets this far and counts as
    // a dialog. The role is not consulted here.
    return subroles.contains(evidence.subrole);
}

bool isDialog(const DialogElementEvidence& evidence, const std::optional<std::string>& matching,
              const std::vector<std::string>& titleHints) {
    // The title asked for is the element's own, as the platform's strings compare.
    if (matching && !platform::text::canonicallyEquals(*matching, evidence.title))
        return false;
    if (hasIntrinsicDialogRole(evidence.role, evidence.subrole))
        return true;
    if (platform::text::localizedCaseInsensitiveContains(evidence.roleDescription, "dialog"))
        return true;
    if (isFilePanelIdentifier(evidence.identifier))
        return true;
    return titleMatchesHint(evidence.title, titleHints);
}

bool isFileDialog(const DialogElementEvidence& evidence, const std::vector<std::string>& titleHints) {
    return isFilePanelIdentifier(evidence.identifier) || titleMatchesHint(evidence.title, titleHints);
}

} // namespace tovik::automation::DialogElementClassifier
