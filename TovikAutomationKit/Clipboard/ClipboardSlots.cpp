// The clipboard service's named slots: a copy of the clipboard kept in the service's memory and
// on a private pasteboard, so another service instance of the user can put it back too.

#include "Platform/Core/Text/Text.hpp"
#include "Platform/Core/Text/Utf8Scalars.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/PasteboardServer.hpp"
#include "TovikAutomationKit/Clipboard/ClipboardService.hpp"

namespace tovik::automation {

namespace {

// Joins the service's own pasteboard name to the cleaned slot name, so services on two different
// pasteboards keep separate slots. Another instance finds a saved slot by building the same name
// again, so a new text here makes slots saved under the old one unreachable.
constexpr std::string_view kClipboardSlotPasteboardInfix = ".app.tovik.clipboard.slot.";

std::shared_ptr<platform::pasteboard::Pasteboard> clipboardSlotPasteboard(const std::string& name) {
    return platform::pasteboard::server()->withName(name);
}

} // namespace

// Walks the trimmed name scalar by scalar: "my slot/α1" gives "my_slot_α1", where the space and
// the slash turn into underscores and both bytes of α are copied together.
std::string ClipboardService::slotPasteboardName(const std::string& slot) const {
    const std::string trimmed = platform::text::trimmingWhitespacesAndNewlines(slot);
    std::string cleaned;
    cleaned.reserve(trimmed.size());
    for (std::size_t index = 0; index < trimmed.size();) {
        const auto decoded = platform::text::detail::decodeScalar(trimmed, index);
        const bool kept = decoded.valid && (platform::text::isAlphanumeric(decoded.scalar) ||
                                            decoded.scalar == U'-' || decoded.scalar == U'_');
        if (kept)
            cleaned.append(trimmed, index, decoded.length);
        else
            cleaned.push_back('_');
        // Steps over the whole scalar, so a rejected one of three bytes leaves one underscore, not
        // three.
        index += decoded.length;
    }
    return pasteboard_->name() + std::string(kClipboardSlotPasteboardInfix) + cleaned;
}

// Flattens the items into one list in item and type order; a type without data is left out. An
// empty result is no error here: callers decide what it means.
std::vector<ClipboardRepresentation>
ClipboardService::snapshotRepresentations(const platform::pasteboard::Pasteboard& pasteboard,
                                          bool allowPrompt) const {
    // Must come before the first read, since it throws when the gate does not admit reading.
    if (!allowPrompt)
        requireReadAdmitted(pasteboard);
    std::vector<ClipboardRepresentation> representations;
    if (const auto items = pasteboard.items()) {
        for (const auto& item : *items) {
            for (const std::string& type : item.types()) {
                if (auto data = item.data(type))
                    representations.push_back({type, std::move(*data)});
            }
        }
    }
    // Reached when the item list is absent or empty, or when no item had data; the pasteboard's
    // own type list is then tried.
    if (representations.empty()) {
        for (const std::string& type : pasteboard.types().value_or(std::vector<std::string>{})) {
            if (auto data = pasteboard.data(type))
                representations.push_back({type, std::move(*data)});
        }
    }
    return representations;
}

void ClipboardService::save(const std::string& slot) {
    save(slot, false);
}

void ClipboardService::save(const std::string& slot, bool allowPrompt) {
    const std::string name = platform::text::trimmingWhitespacesAndNewlines(slot);
    if (name.empty())
        throw ClipboardServiceError::writeFailed("Slot name must not be empty.");
    // Read before the slot is touched, so a refused read leaves an earlier save under this name
    // intact in both places.
    std::vector<ClipboardRepresentation> representations = snapshotRepresentations(*pasteboard_, allowPrompt);
    // The memory copy is kept even when the private pasteboard refuses a type below.
    slots_[name] = representations;

    const auto slotPasteboard = clipboardSlotPasteboard(slotPasteboardName(slot));
    slotPasteboard->clearContents();
    std::vector<std::string> types;
    types.reserve(representations.size());
    for (const auto& representation : representations)
        types.push_back(representation.utiIdentifier);
    slotPasteboard->declareTypes(types);
    // A refusal stops the loop, and the types set before it stay on the private pasteboard.
    for (const auto& representation : representations) {
        if (!slotPasteboard->setData(representation.data, representation.utiIdentifier))
            throw ClipboardServiceError::writeFailed("Unable to save type " + representation.utiIdentifier +
                                                     " to slot " + name);
    }
}

ClipboardReadResult ClipboardService::restore(const std::string& slot) {
    bool didDispatch = false;
    std::vector<ClipboardRepresentation> restored;
    return restore(slot, didDispatch, restored);
}

// Puts the slot back through `set`, from memory if possible and otherwise from the private
// pasteboard.
ClipboardReadResult ClipboardService::restore(const std::string& slot, bool& didDispatch,
                                              std::vector<ClipboardRepresentation>& restoredRepresentations) {
    const std::string name = platform::text::trimmingWhitespacesAndNewlines(slot);
    if (name.empty())
        throw ClipboardServiceError::slotNotFound(slot);

    const auto slotPasteboard = clipboardSlotPasteboard(slotPasteboardName(slot));
    std::vector<ClipboardRepresentation> representations;
    // An empty memory copy counts as none, so the private pasteboard is still tried before the
    // slot is reported missing.
    if (const auto saved = slots_.find(name); saved != slots_.end() && !saved->second.empty())
        representations = saved->second;
    else
        representations = snapshotRepresentations(*slotPasteboard, false);
    if (representations.empty())
        throw ClipboardServiceError::slotNotFound(name);

    // Filled before `set`, which is handed the list by move and may throw; the caller then still
    // learns what was to be restored.
    restoredRepresentations = representations;
    // If this throws, the two removals below are not reached and the slot can be restored again.
    ClipboardReadResult result = set(ClipboardWriteRequest{std::move(representations), std::nullopt, false},
                                     didDispatch, std::nullopt, [](std::int64_t) {});
    // A slot restores once.
    slots_.erase(name);
    slotPasteboard->clearContents();
    return result;
}

} // namespace tovik::automation
