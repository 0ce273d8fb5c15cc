/*
 * Builds the two text representations from one byte buffer, generic type first, since the write
 * result describes the first one.
 */
#include "TovikAutomationKit/AutomationVocabulary/ClipboardWriteRequest.hpp"

namespace tovik::automation {

std::vector<ClipboardRepresentation> ClipboardWriteRequest::textRepresentations(const platform::Bytes& data) {
    return {ClipboardRepresentation{std::string(kClipboardPlainTextType), data},
            ClipboardRepresentation{std::string(kClipboardStringType), data}};
}

} // namespace tovik::automation
