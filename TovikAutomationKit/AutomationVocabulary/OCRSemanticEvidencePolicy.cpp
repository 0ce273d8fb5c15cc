#include "TovikAutomationKit/AutomationVocabulary/OCRSemanticEvidencePolicy.hpp"

#include "Platform/Core/Text/Text.hpp"

namespace tovik::automation {

bool OCRSemanticEvidencePolicy::isSemanticEvidence(std::string_view id, bool isStaticText, bool isActionable,
                                                   const std::optional<std::string>& description,
                                                   const std::optional<std::string>& source) {
    if (source && platform::text::caseInsensitiveEquals(*source, "ocr"))
        return true;
    return platform::text::lowercased(id).starts_with("ocr_") && isStaticText && !isActionable &&
           description && platform::text::caseInsensitiveEquals(*description, "ocr");
}

} // namespace tovik::automation
