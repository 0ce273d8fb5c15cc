#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Core/Bytes.hpp"
#include "Platform/Desktop/Pasteboard.hpp"
#include "TovikAutomationKit/Clipboard/ClipboardFilesContents.hpp"
#include "TovikAutomationKit/Clipboard/ClipboardImageContents.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ClipboardReadAccessProviding.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ClipboardReadAccessStatus.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ClipboardReadResult.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ClipboardRepresentation.hpp"
#include "TovikAutomationKit/Clipboard/ClipboardServiceActionResultProviding.hpp"
#include "TovikAutomationKit/Clipboard/ClipboardServiceError.hpp"
#include "TovikAutomationKit/Clipboard/ClipboardTemporaryWriteError.hpp"
#include "TovikAutomationKit/Clipboard/ClipboardTemporaryWriteProviding.hpp"
#include "TovikAutomationKit/Clipboard/ClipboardTextContents.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ClipboardWriteRequest.hpp"

namespace tovik::automation {

// The one object through which the system touches a pasteboard. Reads are gated by the
// pasteboard's privacy policy so that automation never makes the system prompt; reads refuse
// anything they cannot read completely, and results larger than 24,000 bytes of compact JSON.
// Writes put one item of several representations within a size limit. State is guarded by the
// change count, never by comparing contents.
//
// Bound to the main domain: every operation (and the read-access reader) runs there, so the
// fields and the pasteboard need no lock. Only the image preview is rendered off it.
class ClipboardService : public ClipboardReadAccessProviding,
                         public ClipboardServiceActionResultProviding,
                         public ClipboardTemporaryWriteProviding {
public:
    using ReadAccessStatusReader =
        std::function<ClipboardReadAccessStatus(const platform::pasteboard::Pasteboard&)>;

    // The text and file reads refuse records whose compact JSON is larger than this.
    static constexpr std::int64_t kResultLimit = 24'000;
    static constexpr std::int64_t kMaximumFileItems = 32;
    // How much of the clipboard a write keeps to put back: as a literal insert's snapshot.
    static constexpr std::int64_t kPriorClipboardMaximumBytes = 33'554'432;
    static constexpr std::int64_t kPriorClipboardMaximumItems = 128;
    static constexpr std::int64_t kPriorClipboardMaximumRepresentations = 512;

    ClipboardService(std::shared_ptr<platform::pasteboard::Pasteboard> pasteboard, std::int64_t sizeLimit,
                     ReadAccessStatusReader readAccessStatusReader);
    // With `nativeReadAccessStatus` as the reader.
    ClipboardService(std::shared_ptr<platform::pasteboard::Pasteboard> pasteboard, std::int64_t sizeLimit);

    const std::shared_ptr<platform::pasteboard::Pasteboard>& pasteboard() const { return pasteboard_; }
    std::int64_t sizeLimit() const { return sizeLimit_; }

    // ClipboardServiceProtocol
    std::optional<ClipboardReadResult> get(const std::optional<platform::UTType>& prefer) override;
    ClipboardReadResult set(const ClipboardWriteRequest& request) override;
    void clear() override;
    void save(const std::string& slot) override;
    ClipboardReadResult restore(const std::string& slot) override;

    // ClipboardReadAccessProviding
    ClipboardReadAccessStatus readAccessStatus() override;
    std::optional<ClipboardReadResult> get(const std::optional<platform::UTType>& prefer,
                                           bool allowPrompt) override;
    void save(const std::string& slot, bool allowPrompt) override;

    // ClipboardServiceActionResultProviding
    DesktopActionResult<ClipboardReadResult> setActionResult(const ClipboardWriteRequest& request) override;
    DesktopActionResult<> clearActionResult() override;
    DesktopActionResult<ClipboardReadResult> restoreActionResult(const std::string& slot) override;

    // ClipboardTemporaryWriteProviding: a snapshot without limits.
    std::shared_ptr<ClipboardTemporaryWriteTransaction> prepareTemporaryWrite() override;
    // Snapshots the clipboard within these limits (bytes of data, items, representations) and
    // hands back a transaction bound to this service that can put it back.
    std::shared_ptr<ClipboardTemporaryWriteTransaction>
    prepareTemporaryWrite(std::int64_t maximumBytes, std::int64_t maximumItems, std::int64_t maximumRepresentations);

    ClipboardTextContents readPlainText();
    // Suspends while the preview is rendered off the main domain; the caller's cancellation
    // cancels the rendering.
    ClipboardImageContents readImage();
    ClipboardFilesContents readFiles();

    // The status of a pasteboard named `pasteboardName` whose access behaviour has this raw
    // value, on a system that has the read policy.
    static ClipboardReadAccessStatus readAccessStatus(std::string_view pasteboardName,
                                                      std::int64_t accessBehavior);
    // The status of a live pasteboard, the operating system's version included.
    static ClipboardReadAccessStatus
    nativeReadAccessStatus(const platform::pasteboard::Pasteboard& pasteboard);

    // Internal: the read gate. Throws the permission refusal unless the reader admits a read
    // of `pasteboard` without a prompt.
    void requireReadAdmitted(const platform::pasteboard::Pasteboard& pasteboard) const;

    // Internal: the write. `didDispatch` is set once the types are declared; from then on the
    // pasteboard has changed. With `expectedChangeCount` (a claimed write) every step checks
    // that no other writer took the pasteboard, before and while writing, and `didClaim`
    // receives the count the declaration produced; without it the write is unclaimed and its
    // companion text is judged by the verification that follows.
    ClipboardReadResult set(const ClipboardWriteRequest& request, bool& didDispatch,
                            std::optional<std::int64_t> expectedChangeCount,
                            const std::function<void(std::int64_t)>& didClaim);
    // Internal: the write of `setActionResult`: one that the pasteboard refuses in part after
    // its declaration puts the clipboard back as it was (when it could be read silently and whole
    // beforehand, and nobody has written since) and throws the refusal.
    ClipboardReadResult setKeepingPriorOnRefusal(const ClipboardWriteRequest& request, bool& didDispatch);
    // Internal: whether the pasteboard reads back equal to these representations (plain text
    // compared with its line endings unified) and, when given, to this companion text. False
    // when the read gate does not admit a read.
    bool matches(const std::vector<ClipboardRepresentation>& representations,
                 const std::optional<std::string>& alsoText) const;

    // Internal: the slot restore. `didDispatch` is set once its write declared the types;
    // `restoredRepresentations` receives what it is about to write.
    ClipboardReadResult restore(const std::string& slot, bool& didDispatch,
                                std::vector<ClipboardRepresentation>& restoredRepresentations);
    // Internal: the private pasteboard name of a slot, under this service's pasteboard name.
    std::string slotPasteboardName(const std::string& slot) const;
    // Internal: every item's representations that have data, flattened in order (the
    // pasteboard's own types when the items give none); read-gated unless `allowPrompt`.
    std::vector<ClipboardRepresentation> snapshotRepresentations(const platform::pasteboard::Pasteboard& pasteboard,
                                                                 bool allowPrompt) const;
    // Internal: the complete clipboard item by item within the limits, or
    // `ClipboardTemporaryWriteError` snapshotUnavailable.
    std::vector<std::vector<ClipboardRepresentation>> temporarySnapshotItems(std::int64_t maximumBytes,
                                                                             std::int64_t maximumItems,
                                                                             std::int64_t maximumRepresentations) const;
    // Internal: puts a temporary snapshot back while the change count is the expected one;
    // describes the first item put back, nothing for an empty snapshot. Every representation the
    // pasteboard takes goes back; when it refuses some, the rest is written and `writeFailed`
    // names the refused ones.
    std::optional<ClipboardReadResult>
    restoreTemporaryItems(const std::vector<std::vector<ClipboardRepresentation>>& items,
                          std::int64_t expectedChangeCount);
    // Internal: the reason of a put-back that the pasteboard refused in part.
    static std::string priorClipboardRefusal(
        const std::vector<platform::pasteboard::Pasteboard::RefusedRepresentation>& refused);

    // Internal: the description of a write, made from the request (not a read-back).
    static ClipboardReadResult writeResult(const ClipboardWriteRequest& request);
    // Internal: plain text that is UTF-8 with CR LF and CR turned into LF; other data unchanged.
    static platform::Bytes normalizedData(const platform::Bytes& data, std::string_view identifier);
    // Internal: the text trimmed, cut to its first 80 characters followed by "…" when longer.
    static std::string makePreview(std::string_view text);

    // The longest type name (in UTF-8 bytes) whose text is searched for "promise". Real type
    // identifiers, dynamic ones included, stay far below it; anything longer is some other
    // program's junk, whose case folding and normalisation could hold the main domain for
    // seconds, so it is never searched.
    static constexpr std::int64_t maximumSearchedTypeNameBytes = 1024;
    // Internal: whether `type` may stand for data its owner has not provided yet (a promise),
    // which a read must not make it produce. A name longer than `maximumSearchedTypeNameBytes`
    // counts as one: unsearched, it cannot be shown not to be.
    static bool typeMayBePromise(std::string_view type);

private:
    std::shared_ptr<platform::pasteboard::Pasteboard> pasteboard_;
    std::int64_t sizeLimit_;
    ReadAccessStatusReader readAccessStatusReader_;
    // Trimmed slot name to the representations saved under it.
    std::map<std::string, std::vector<ClipboardRepresentation>> slots_;
};

} // namespace tovik::automation
