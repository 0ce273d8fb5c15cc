#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tovik::automation {

// Recognised text is semantic evidence of what a screen shows; input aimed at it is refused.
class OCRSemanticEvidencePolicy {
public:
    OCRSemanticEvidencePolicy() = delete;

    static constexpr std::string_view interactionRefusalMessage =
        "OCR text is semantic evidence, not an actionable element. Use explicit coordinates with the exact "
        "snapshot/reference receipt when a pixel action is intentional.";

    // True for an "ocr" source in any case; otherwise only for an inactive static text whose
    // identifier starts with "ocr_" and whose description is "ocr", both in any case.
    static bool isSemanticEvidence(std::string_view id, bool isStaticText, bool isActionable,
                                   const std::optional<std::string>& description,
                                   const std::optional<std::string>& source);
};

} // namespace tovik::automation
