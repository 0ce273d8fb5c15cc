#include "TovikAutomationKit/Clipboard/ClipboardService.hpp"

#include <algorithm>
#include <limits>
#include <utility>

#include "Platform/Core/Checked.hpp"
#include "Platform/Core/Concurrency/Cancellation.hpp"
#include "Platform/Core/Concurrency/Deadline.hpp"
#include "Platform/Core/Concurrency/Task.hpp"
#include "Platform/Core/Json/Coding.hpp"
#include "Platform/Core/Precondition.hpp"
#include "Platform/Core/Text/Text.hpp"
#include "Platform/Core/Url.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/SystemBackend.hpp"
#include "TovikAutomationKit/Clipboard/ClipboardImageRenderer.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {

namespace {

using ClipboardServicePolicy = ClipboardReadAccessStatus::Policy;

constexpr std::string_view kClipboardFileURLType = "public.file-url";
constexpr std::string_view kClipboardLegacyFilenamesType = "NSFilenamesPboardType";
constexpr const char* kClipboardChangedDuringRead =
    "The clipboard changed during the read; request a fresh read.";
constexpr const char* kClipboardInventoryUnavailable =
    "The clipboard did not list the items it holds (another program may be writing it), so nothing was read; "
    "read the clipboard again.";
constexpr const char* kClipboardTextTooLarge = "Clipboard text exceeds the complete 24 KB result limit.";

bool isClipboardPlainTextType(std::string_view identifier) {
    return identifier == kClipboardPlainTextType || identifier == kClipboardStringType;
}

bool clipboardTypesAdvertise(const std::vector<std::string>& types, std::string_view type) {
    return std::find(types.begin(), types.end(), type) != types.end();
}

// Types that stand for data the owner has not provided yet; reading them would make it.
bool clipboardTypesAdvertisePromise(const std::vector<std::string>& types) {
    return std::any_of(types.begin(), types.end(),
                       [](const std::string& type) { return ClipboardService::typeMayBePromise(type); });
}

std::string clipboardUnifiedLineEndings(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            out.push_back('\n');
            if (i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

std::string_view clipboardBytesAsText(const platform::Bytes& data) {
    return {reinterpret_cast<const char*>(data.data()), data.size()};
}

platform::Bytes clipboardTextBytes(std::string_view text) {
    return platform::Bytes(text.begin(), text.end());
}

// The compact JSON of a read record, as the result limits measure it.
template <typename Record> std::int64_t encodedClipboardRecordSize(const Record& record) {
    return static_cast<std::int64_t>(
        platform::json::encode(record, platform::json::CoderOptions::plain()).size());
}

// A pasteboard that gives no item list, or no items while it names types, is in another
// program's hands or cannot list them now: nothing the request could mend, and a later read may
// see it whole.
[[noreturn]] void throwClipboardInventoryUnavailable() {
    throw TovikError::notFound(kClipboardInventoryUnavailable);
}

// A read with no items is only an empty clipboard when the pasteboard also advertises nothing.
void requireEmptyClipboardInventory(const platform::pasteboard::Pasteboard& pasteboard) {
    const auto types = pasteboard.types();
    if (!types || !types->empty())
        throwClipboardInventoryUnavailable();
}

void requireClipboardUnchanged(const platform::pasteboard::Pasteboard& pasteboard, std::int64_t changeCount) {
    if (pasteboard.changeCount() != changeCount)
        throw TovikError::notFound(kClipboardChangedDuringRead);
}

// An ordinary absolute local file URL: no other host, no user, password, port, query or
// fragment, not a file reference, and a decoded path from the root without NUL. An escape that
// decodes to bytes no text can hold ("%FF") names no path the result can carry.
std::optional<std::string> ordinaryLocalClipboardFilePath(std::string_view text) {
    const auto url = platform::Url::make(text);
    if (!url || !url->isFileURL())
        return std::nullopt;
    const auto& components = url->components();
    if (components.host && !components.host->empty() &&
        platform::text::lowercased(*components.host) != "localhost")
        return std::nullopt;
    if (components.user || components.password || components.port || components.query || components.fragment)
        return std::nullopt;
    if (components.path.starts_with("/.file/id="))
        return std::nullopt;
    std::string path = url->path();
    if (!path.starts_with("/") || path.find('\0') != std::string::npos || !platform::text::isValidUTF8(path))
        return std::nullopt;
    return path;
}

} // namespace

ClipboardService::ClipboardService(std::shared_ptr<platform::pasteboard::Pasteboard> pasteboard,
                                   std::int64_t sizeLimit, ReadAccessStatusReader readAccessStatusReader)
    : pasteboard_(std::move(pasteboard)), sizeLimit_(sizeLimit),
      readAccessStatusReader_(std::move(readAccessStatusReader)) {
    PLATFORM_PRECONDITION(pasteboard_ != nullptr, "a clipboard service works on a pasteboard");
}

ClipboardService::ClipboardService(std::shared_ptr<platform::pasteboard::Pasteboard> pasteboard,
                                   std::int64_t sizeLimit)
    : ClipboardService(std::move(pasteboard), sizeLimit, nativeReadAccessStatus) {}

ClipboardReadAccessStatus ClipboardService::readAccessStatus(std::string_view pasteboardName,
                                                             std::int64_t accessBehavior) {
    if (pasteboardName != platform::pasteboard::generalPasteboardName)
        return ClipboardReadAccessStatus(ClipboardServicePolicy::notRequired);
    switch (accessBehavior) {
    case platform::pasteboard::kAccessBehaviorDefault:
        return ClipboardReadAccessStatus(ClipboardServicePolicy::systemDefault);
    case platform::pasteboard::kAccessBehaviorAsk:
        return ClipboardReadAccessStatus(ClipboardServicePolicy::ask);
    case platform::pasteboard::kAccessBehaviorAlwaysAllow:
        return ClipboardReadAccessStatus(ClipboardServicePolicy::alwaysAllow);
    case platform::pasteboard::kAccessBehaviorAlwaysDeny:
        return ClipboardReadAccessStatus(ClipboardServicePolicy::alwaysDeny);
    default:
        return ClipboardReadAccessStatus(ClipboardServicePolicy::unknown);
    }
}

ClipboardReadAccessStatus
ClipboardService::nativeReadAccessStatus(const platform::pasteboard::Pasteboard& pasteboard) {
    const std::string name = pasteboard.name();
    if (name != platform::pasteboard::generalPasteboardName)
        return ClipboardReadAccessStatus(ClipboardServicePolicy::notRequired);
    if (!platform::system::backend()->isOperatingSystemAtLeast({15, 4, 0}))
        return ClipboardReadAccessStatus(ClipboardServicePolicy::unavailableOnOS);
    return readAccessStatus(name, pasteboard.accessBehavior());
}

ClipboardReadAccessStatus ClipboardService::readAccessStatus() {
    return readAccessStatusReader_(*pasteboard_);
}

void ClipboardService::requireReadAdmitted(const platform::pasteboard::Pasteboard& pasteboard) const {
    if (readAccessStatusReader_(pasteboard).readAdmitted())
        return;
    throw DesktopActionFailure::preDispatchRefusal(
        DesktopActionOutcome::Route::local, DesktopActionOutcome::RefusalReason::permissionDenied,
        "Programmatic clipboard reads require silently allowed access.",
        "No clipboard contents were read. Let the host read the clipboard without asking in the system's "
        "privacy settings, then read it again; a read that would ask the user is never made.",
        std::nullopt, std::nullopt);
}

ClipboardTextContents ClipboardService::readPlainText() {
    requireReadAdmitted(*pasteboard_);
    const std::int64_t changeCount = pasteboard_->changeCount();
    const auto items = pasteboard_->items();
    if (!items)
        throwClipboardInventoryUnavailable();
    if (items->size() > 1)
        throw TovikError::invalidInput(
            "Plain-text reads require a complete clipboard with at most one item.");

    std::optional<std::string> text;
    if (items->size() == 1) {
        const auto& item = items->front();
        const auto types = item.types();
        if (types.empty() || clipboardTypesAdvertisePromise(types))
            throw TovikError::invalidInput(
                "Clipboard file promises or unavailable representations cannot be read as plain text.");
        if (clipboardTypesAdvertise(types, kClipboardStringType)) {
            text = item.string(kClipboardStringType);
            if (!text)
                throw TovikError::invalidInput(
                    "The advertised plain-text representation could not be read completely.");
            if (platform::text::utf16Length(*text) > kResultLimit)
                throw TovikError::invalidInput(kClipboardTextTooLarge);
        }
    } else {
        requireEmptyClipboardInventory(*pasteboard_);
    }
    requireClipboardUnchanged(*pasteboard_, changeCount);

    ClipboardTextContents contents{text.has_value(), std::move(text), changeCount};
    if (encodedClipboardRecordSize(contents) > kResultLimit)
        throw TovikError::invalidInput(kClipboardTextTooLarge);
    return contents;
}

ClipboardImageContents ClipboardService::readImage() {
    requireReadAdmitted(*pasteboard_);
    const std::int64_t changeCount = pasteboard_->changeCount();
    const auto items = pasteboard_->items();
    if (!items)
        throwClipboardInventoryUnavailable();
    if (items->size() > 1)
        throw TovikError::invalidInput("Image reads require a complete clipboard with at most one item.");

    std::optional<std::pair<std::string, platform::Bytes>> image;
    if (items->size() == 1) {
        const auto& item = items->front();
        const auto types = item.types();
        if (types.empty() || clipboardTypesAdvertisePromise(types))
            throw TovikError::invalidInput(
                "Clipboard file promises or unavailable representations cannot be read as an image.");
        for (const std::string_view type : {"public.png", "public.jpeg", "public.tiff"}) {
            if (!clipboardTypesAdvertise(types, type))
                continue;
            auto data = item.data(type);
            if (!data)
                throw TovikError::invalidInput(
                    "The advertised image representation could not be read completely.");
            image.emplace(std::string(type), std::move(*data));
            break;
        }
        if (!image) {
            const auto imageType = platform::UTType::make("public.image");
            for (const auto& type : types) {
                const auto registered = platform::UTType::make(type);
                if (registered && imageType && registered->conforms(*imageType))
                    throw TovikError::invalidInput("Clipboard image reads support PNG, JPEG, or TIFF.");
            }
        }
    } else {
        requireEmptyClipboardInventory(*pasteboard_);
    }
    requireClipboardUnchanged(*pasteboard_, changeCount);
    if (!image)
        return ClipboardImageContents{false, changeCount, std::nullopt, std::nullopt};

    // Rendering decodes and encodes; it runs off the main domain, which this wait releases.
    auto rendering = platform::Task<ClipboardImageContents>::detached(
        [uti = image->first, data = std::move(image->second), changeCount] {
            return ClipboardImageRenderer::render(data, uti, changeCount);
        });
    try {
        rendering.waitUntil(platform::Deadline::never());
    } catch (const platform::CancellationError&) {
        rendering.cancel();
        throw;
    }
    ClipboardImageContents contents = rendering.value();
    platform::checkCancellation();
    requireClipboardUnchanged(*pasteboard_, changeCount);
    return contents;
}

ClipboardFilesContents ClipboardService::readFiles() {
    requireReadAdmitted(*pasteboard_);
    const std::int64_t changeCount = pasteboard_->changeCount();
    const auto items = pasteboard_->items();
    if (!items)
        throwClipboardInventoryUnavailable();
    if (static_cast<std::int64_t>(items->size()) > kMaximumFileItems)
        throw TovikError::invalidInput("File reads require a complete clipboard with at most 32 items.");

    std::vector<ClipboardFilesContents::File> files;
    for (const auto& item : *items) {
        const auto types = item.types();
        if (types.empty() || clipboardTypesAdvertisePromise(types))
            throw TovikError::invalidInput(
                "Clipboard file promises or unavailable representations cannot be read as file references.");
        if (!clipboardTypesAdvertise(types, kClipboardFileURLType)) {
            if (clipboardTypesAdvertise(types, kClipboardLegacyFilenamesType))
                throw TovikError::invalidInput(
                    "Legacy filename lists are unsupported; copy advertised file URL items.");
            continue;
        }
        const auto data = item.data(kClipboardFileURLType);
        if (!data || static_cast<std::int64_t>(data->size()) > kResultLimit ||
            !platform::text::isValidUTF8(clipboardBytesAsText(*data)))
            throw TovikError::invalidInput(
                "The advertised file URL could not be read completely within 24 KB.");
        const std::string url(clipboardBytesAsText(*data));
        auto path = ordinaryLocalClipboardFilePath(url);
        if (!path)
            throw TovikError::invalidInput("Clipboard files require ordinary absolute local file URLs.");
        files.push_back(ClipboardFilesContents::File{url, std::move(*path)});
    }
    if (!files.empty() && files.size() < items->size())
        throw TovikError::invalidInput("Clipboard file reads do not omit mixed non-file items.");
    if (items->empty())
        requireEmptyClipboardInventory(*pasteboard_);
    requireClipboardUnchanged(*pasteboard_, changeCount);

    ClipboardFilesContents contents;
    contents.present = !files.empty();
    if (!files.empty())
        contents.files = std::move(files);
    contents.change_count = changeCount;
    if (encodedClipboardRecordSize(contents) > kResultLimit)
        throw TovikError::invalidInput("Clipboard file references exceed the complete 24 KB result limit.");
    return contents;
}

std::optional<ClipboardReadResult> ClipboardService::get(const std::optional<platform::UTType>& prefer) {
    return get(prefer, false);
}

std::optional<ClipboardReadResult> ClipboardService::get(const std::optional<platform::UTType>& prefer,
                                                         bool allowPrompt) {
    if (!allowPrompt)
        requireReadAdmitted(*pasteboard_);
    const auto types = pasteboard_->types();
    if (!types || types->empty())
        return std::nullopt;

    auto chosen = types->end();
    if (prefer)
        chosen = std::find(types->begin(), types->end(), prefer->identifier());
    if (chosen == types->end())
        chosen = std::find(types->begin(), types->end(), kClipboardStringType);
    if (chosen == types->end())
        chosen = types->begin();
    const std::string type = *chosen;

    if (type == kClipboardStringType) {
        if (const auto text = pasteboard_->string(type)) {
            const std::string normalized = clipboardUnifiedLineEndings(*text);
            return ClipboardReadResult{type, clipboardTextBytes(normalized), makePreview(normalized)};
        }
    }
    auto data = pasteboard_->data(type);
    if (!data)
        return std::nullopt;
    std::optional<std::string> preview;
    if (platform::text::isValidUTF8(clipboardBytesAsText(*data)))
        preview = makePreview(clipboardBytesAsText(*data));
    return ClipboardReadResult{type, std::move(*data), std::move(preview)};
}

ClipboardReadResult ClipboardService::set(const ClipboardWriteRequest& request) {
    bool didDispatch = false;
    return set(request, didDispatch, std::nullopt, [](std::int64_t) {});
}

ClipboardReadResult ClipboardService::set(const ClipboardWriteRequest& request, bool& didDispatch,
                                          std::optional<std::int64_t> expectedChangeCount,
                                          const std::function<void(std::int64_t)>& didClaim) {
    if (request.representations.empty())
        throw ClipboardServiceError::writeFailed("No representations provided.");

    // Saturates: a total beyond the integers is beyond every limit.
    std::int64_t size = 0;
    const auto add = [&size](std::size_t bytes) {
        const auto sum = platform::checkedAdd(size, static_cast<std::int64_t>(bytes));
        size = sum.value_or(std::numeric_limits<std::int64_t>::max());
    };
    for (const auto& representation : request.representations)
        add(representation.data.size());
    if (request.alsoText)
        add(request.alsoText->size());
    if (!request.allowLarge && size > sizeLimit_)
        throw ClipboardServiceError::sizeExceeded(size, sizeLimit_);

    std::vector<std::string> declared;
    bool hasText = request.alsoText.has_value();
    for (const auto& representation : request.representations) {
        declared.push_back(representation.utiIdentifier);
        hasText = hasText || isClipboardPlainTextType(representation.utiIdentifier);
    }
    if (hasText && !clipboardTypesAdvertise(declared, kClipboardStringType))
        declared.emplace_back(kClipboardStringType);

    const bool claimed = expectedChangeCount.has_value();
    if (claimed && pasteboard_->changeCount() != *expectedChangeCount)
        throw ClipboardTemporaryWriteError::ownershipChanged();

    const std::int64_t declaredCount = pasteboard_->declareTypes(declared);
    didDispatch = true;
    didClaim(declaredCount);
    // From here on the pasteboard has changed; a claimed write stops as soon as another writer
    // has taken it, so nothing of this write lands on top of newer contents.
    const auto stillOwned = [&] { return pasteboard_->changeCount() == declaredCount; };

    for (const auto& representation : request.representations) {
        if (claimed && !stillOwned())
            throw ClipboardTemporaryWriteError::ownershipChanged();
        if (!pasteboard_->setData(representation.data, representation.utiIdentifier)) {
            if (!claimed || stillOwned())
                throw ClipboardServiceError::writeFailed("Unable to set type " +
                                                         representation.utiIdentifier);
            throw ClipboardTemporaryWriteError::ownershipChanged();
        }
    }
    if (claimed && !stillOwned())
        throw ClipboardTemporaryWriteError::ownershipChanged();

    const auto companionRefused = [&](const char* reason) {
        if (!claimed)
            return; // an unclaimed write is judged by its read-back
        if (!stillOwned())
            throw ClipboardTemporaryWriteError::ownershipChanged();
        throw ClipboardServiceError::writeFailed(reason);
    };
    if (request.alsoText) {
        if (!pasteboard_->setString(*request.alsoText, kClipboardStringType))
            companionRefused("Unable to set the text companion");
    } else {
        const auto plain =
            std::find_if(request.representations.begin(), request.representations.end(),
                         [](const auto& r) { return isClipboardPlainTextType(r.utiIdentifier); });
        if (plain != request.representations.end() &&
            platform::text::isValidUTF8(clipboardBytesAsText(plain->data))) {
            if (!pasteboard_->setString(clipboardBytesAsText(plain->data), kClipboardStringType))
                companionRefused("Unable to set the plain-text companion");
        }
    }
    if (claimed && !stillOwned())
        throw ClipboardTemporaryWriteError::ownershipChanged();
    return writeResult(request);
}

bool ClipboardService::matches(const std::vector<ClipboardRepresentation>& representations,
                               const std::optional<std::string>& alsoText) const {
    if (!readAccessStatusReader_(*pasteboard_).readAdmitted())
        return false;
    for (const auto& representation : representations) {
        const auto data = pasteboard_->data(representation.utiIdentifier);
        if (!data || normalizedData(*data, representation.utiIdentifier) !=
                         normalizedData(representation.data, representation.utiIdentifier))
            return false;
    }
    if (alsoText) {
        const auto text = pasteboard_->string(kClipboardStringType);
        if (!text || clipboardUnifiedLineEndings(*text) != clipboardUnifiedLineEndings(*alsoText))
            return false;
    }
    return true;
}

void ClipboardService::clear() {
    pasteboard_->clearContents();
}

ClipboardReadResult ClipboardService::writeResult(const ClipboardWriteRequest& request) {
    PLATFORM_PRECONDITION(!request.representations.empty(),
                          "a write result describes a written representation");
    const auto& primary = request.representations.front();
    std::optional<std::string> preview;
    if (request.alsoText)
        preview = makePreview(*request.alsoText);
    else if (isClipboardPlainTextType(primary.utiIdentifier) &&
             platform::text::isValidUTF8(clipboardBytesAsText(primary.data)))
        preview = makePreview(clipboardBytesAsText(primary.data));
    return ClipboardReadResult{primary.utiIdentifier, primary.data, std::move(preview)};
}

platform::Bytes ClipboardService::normalizedData(const platform::Bytes& data, std::string_view identifier) {
    if (!isClipboardPlainTextType(identifier) || !platform::text::isValidUTF8(clipboardBytesAsText(data)))
        return data;
    return clipboardTextBytes(clipboardUnifiedLineEndings(clipboardBytesAsText(data)));
}

bool ClipboardService::typeMayBePromise(std::string_view type) {
    if (static_cast<std::int64_t>(type.size()) > maximumSearchedTypeNameBytes)
        return true;
    return platform::text::localizedCaseInsensitiveContains(type, "promise");
}

std::string ClipboardService::makePreview(std::string_view text) {
    constexpr std::int64_t kPreviewCharacters = 80;
    std::string trimmed = platform::text::trimmingWhitespacesAndNewlines(text);
    if (platform::text::graphemeCount(trimmed) <= kPreviewCharacters)
        return trimmed;
    return platform::text::graphemePrefix(trimmed, kPreviewCharacters) + "…";
}

} // namespace tovik::automation
