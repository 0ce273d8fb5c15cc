#pragma once

#include <optional>
#include <string>
#include <vector>

#include "TovikAutomationKit/AccessibilityReading/DialogElementEvidence.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DetectedElement.hpp"
#include "Ulmark/AccessibilityElementCore/Element.hpp"

// Whether an element is a dialog, each question answered from the same evidence by a rule of
// its own: an observation calls a window a dialog only on its intrinsic signs, a search with
// title hints also accepts a matching title or role description.
namespace tovik::automation::DialogElementClassifier {

// Six reads of the element (main domain, as every element read).
DialogElementEvidence evidence(const ulmark::Element& element);

bool hasIntrinsicDialogRole(const std::string& role, const std::string& subrole);
bool containsDialog(const std::vector<DetectedElement>& elements);
bool isObservationDialog(const DialogElementEvidence& evidence);
// Hints and the role description are matched under the user's locale.
bool isDialog(const DialogElementEvidence& evidence, const std::optional<std::string>& matching,
              const std::vector<std::string>& titleHints);
bool isFileDialog(const DialogElementEvidence& evidence, const std::vector<std::string>& titleHints);

} // namespace tovik::automation::DialogElementClassifier
