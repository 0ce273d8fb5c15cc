/*
 * Maps the error's kind to its fixed message; the nullopt after the switch covers a value outside
 * the enumeration.
 */
#include "TovikFoundation/SharedVocabulary/DesktopSelectedLeafEvidenceError.hpp"

namespace tovik {

std::optional<std::string> DesktopSelectedLeafEvidenceError::errorDescription() const {
    switch (kind_) {
    case Kind::invalidEvidence:
        return "Selected desktop leaf evidence is incomplete or internally inconsistent.";
    }
    return std::nullopt;
}

} // namespace tovik
