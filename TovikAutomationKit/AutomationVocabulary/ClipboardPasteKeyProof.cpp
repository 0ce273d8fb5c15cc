#include "TovikAutomationKit/AutomationVocabulary/ClipboardPasteKeyProof.hpp"

#include "Platform/Core/Text/GraphemeBoundaries.hpp"
#include "Platform/Core/Text/Text.hpp"

namespace tovik::automation {

namespace {

// A text as the changed edit reads it: its letters and digits in order, case and diacritics folded
// alike for every process, whatever else it holds left out.
std::u32string pasteKeyProofFolded(std::string_view text) {
    std::u32string folded;
    for (const char32_t scalar : platform::text::unicodeScalars(platform::text::caseAndDiacriticFolded(text))) {
        if (platform::text::isLetterOrNumber(scalar))
            folded.push_back(scalar);
    }
    return folded;
}

} // namespace

std::optional<ClipboardPasteKeyProof> ClipboardPasteKeyProof::make(const ClipboardPasteField& before,
                                                                   const std::string& payload) {
    if (before.location < 0 || before.length < 0 || !platform::text::isGraphemeBoundary(before.text, before.location) ||
        !platform::text::isGraphemeBoundary(before.text, before.location + before.length))
        return std::nullopt;
    const auto prefixEnd = platform::text::utf8Offset(before.text, before.location);
    const auto suffixStart = platform::text::utf8Offset(before.text, before.location + before.length);
    if (!prefixEnd || !suffixStart)
        return std::nullopt;
    const std::string prefix = before.text.substr(0, static_cast<std::size_t>(*prefixEnd));
    const std::string suffix = before.text.substr(static_cast<std::size_t>(*suffixStart));
    const std::string selection =
        before.text.substr(static_cast<std::size_t>(*prefixEnd), static_cast<std::size_t>(*suffixStart - *prefixEnd));
    ClipboardPasteKeyProof proof;
    proof.expectedText_ = prefix + payload + suffix;
    proof.expectedCaret_ = before.location + platform::text::utf16Length(payload);
    // The selection begins with the payload: the text before the selection, the payload, and after
    // it (whatever else the selection held) the text that followed the selection.
    proof.shownBeforeThePaste_ = selection.starts_with(payload);
    proof.prefix_ = prefix;
    proof.suffix_ = suffix;
    proof.prefixUnits_ = before.location;
    proof.payload_ = payload;
    proof.foldedPayload_ = pasteKeyProofFolded(payload);
    proof.changedEditCounts_ =
        !proof.foldedPayload_.empty() && !pasteKeyProofFolded(selection).starts_with(proof.foldedPayload_);
    return proof;
}

ClipboardPasteKeyProof::Shown ClipboardPasteKeyProof::shown(const std::optional<ClipboardPasteField>& now) const {
    if (shownBeforeThePaste_ || !now || now->length != 0)
        return Shown::nothing;
    if (now->text == expectedText_ && now->location == expectedCaret_)
        return Shown::theEdit;
    if (!changedEditCounts_ || now->text.size() < prefix_.size() + suffix_.size() || !now->text.starts_with(prefix_) ||
        !now->text.ends_with(suffix_))
        return Shown::nothing;
    const std::string_view pasted =
        std::string_view(now->text).substr(prefix_.size(), now->text.size() - prefix_.size() - suffix_.size());
    // What holds the payload itself and more is the payload with something typed beside it, no
    // receiver's change of it: it proves nothing.
    if (now->location != prefixUnits_ + platform::text::utf16Length(pasted) ||
        pasted.find(payload_) != std::string_view::npos || pasteKeyProofFolded(pasted) != foldedPayload_)
        return Shown::nothing;
    return Shown::theChangedEdit;
}

} // namespace tovik::automation
