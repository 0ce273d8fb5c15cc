// What a writer of the watermark files killed mid-write leaves: the hidden temporary of an
// atomic write (".<file>.<16 hex digits>") beside the watermark, the ledger or a pending record.
// Every write happens under the store's exclusive lock, so a store that holds it knows that no
// live writer, of any process, is filling such a temporary, and removes the ones of the user.

#include <unistd.h>

#include <optional>
#include <string>
#include <string_view>

#include "Platform/Core/Files/DirectoryListing.hpp"
#include "Platform/Core/Files/FileStatus.hpp"
#include "TovikAutomationKit/DesktopOperationLanes/DesktopMutationWatermarkStore.hpp"

namespace tovik::automation {

namespace {

namespace fs = platform::fs;
using Files = DesktopMutationWatermarkFiles;

// The random part of an atomic write's temporary: sixteen lower-case hexadecimal digits.
constexpr std::size_t kTemporarySuffixLength = 16;

bool isTemporarySuffix(std::string_view text) {
    return text.size() == kTemporarySuffixLength &&
           text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

// The file whose hidden temporary `name` is, or nothing for any other name.
std::optional<std::string_view> temporaryTarget(std::string_view name) {
    if (name.size() < kTemporarySuffixLength + 3 || name.front() != '.') return std::nullopt;
    const std::size_t dot = name.size() - kTemporarySuffixLength - 1;
    if (name[dot] != '.' || !isTemporarySuffix(name.substr(dot + 1))) return std::nullopt;
    return name.substr(1, dot - 1);
}

bool isPendingRecordName(std::string_view name) {
    return name.ends_with(".json") && Files::pendingRecordID(std::string(name)).has_value();
}

// Removes `name` in `directory` when it is a regular file of the user, never following a link.
void removeUsersFile(std::int32_t directory, const std::string& name) {
    try {
        const fs::FileStatus status = fs::statusAt(directory, name);
        if (status.type == fs::FileType::regular && status.owner == ::geteuid())
            (void)::unlinkat(directory, name.c_str(), 0);
    } catch (const platform::Error&) {
        // Gone meanwhile, or not to be looked at: it stays.
    }
}

} // namespace

void DesktopMutationWatermarkStore::removeLeftTemporariesUnlocked(std::int32_t directory) const noexcept {
    try {
        for (const std::string& name : fs::listDirectory(directory, directoryURL_)) {
            const auto target = temporaryTarget(name);
            if (target && (*target == Files::watermarkFileName || *target == Files::scopedLedgerFileName))
                removeUsersFile(directory, name);
        }
        if (const std::optional<fs::UniqueFd> pending = Files::openPendingDirectory(directory, directoryURL_)) {
            for (const std::string& name : fs::listDirectory(pending->get(), pendingDirectoryURL_)) {
                const auto target = temporaryTarget(name);
                if (target && isPendingRecordName(*target)) removeUsersFile(pending->get(), name);
            }
        }
    } catch (...) {
        // What cannot be listed now is looked for again by the next change.
    }
}

} // namespace tovik::automation
