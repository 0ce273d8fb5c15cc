#include "Platform/Linux/BootInstant.hpp"

#include <atomic>
#include <cerrno>
#include <exception>
#include <mutex>

#include "Platform/Core/Crypto/Hex.hpp"
#include "Platform/Core/Error.hpp"
#include "Platform/Core/Files/AtomicWrite.hpp"
#include "Platform/Core/Files/Path.hpp"
#include "Platform/Core/Files/SafeOpen.hpp"
#include "Platform/Core/Files/SafeRead.hpp"
#include "Platform/Core/Files/UserDirectories.hpp"
#include "Platform/Core/Json/CanonicalDecimal.hpp"
#include "Platform/Linux/ProcessInformation.hpp"

namespace platform::linux_ {

namespace {

constexpr std::uint32_t kBootInstantDirectoryMode = 0700;
constexpr std::uint32_t kBootInstantRecordMode = 0600;
// Nobody but the user may add or replace a record.
constexpr std::uint32_t kBootInstantGroupOrOtherWrite = 022;
// Twenty digits and the line break.
constexpr std::int64_t kBootInstantRecordLimit = 21;

std::optional<std::uint64_t> bootInstantReadRecord(std::int32_t directory, const std::string& name) {
    fs::FileRequirements requirements = fs::FileRequirements::userFile();
    requirements.exactPermissions = kBootInstantRecordMode;
    std::string text = stringOf(fs::readFileCapped(directory, name, kBootInstantRecordLimit, requirements));
    if (!text.ends_with('\n'))
        return std::nullopt;
    text.pop_back();
    return json::parseCanonicalUInt64(text);
}

} // namespace

BootInstantSources BootInstantSources::system() {
    return BootInstantSources{
        .bootIdentifier = [] { return bootID(); },
        .reportedBootSeconds = [] { return linux_::reportedBootSeconds(); },
        .directory = fs::join(fs::join(fs::applicationSupportDirectory(), "Tovik"), "Boots"),
    };
}

std::optional<std::uint64_t> recordedBootSeconds(const BootInstantSources& sources) {
    const auto boot = sources.bootIdentifier ? sources.bootIdentifier() : std::nullopt;
    if (!boot || !sources.reportedBootSeconds)
        return std::nullopt;
    const std::string name = crypto::hexEncode(*boot);
    try {
        const fs::UniqueFd directory = fs::openCheckedDirectory(sources.directory, kBootInstantDirectoryMode,
                                                                kBootInstantGroupOrOtherWrite, false);
        try {
            return bootInstantReadRecord(directory.get(), name);
        } catch (const PosixError& error) {
            // A record that fails its checks (EACCES) is not replaced: only the user could
            // have made it so, and a second figure could disagree with what others took.
            if (error.errorNumber() != ENOENT)
                return std::nullopt;
        }
        const auto reported = sources.reportedBootSeconds();
        if (!reported)
            return std::nullopt;
        if (fs::createFileAtomicallyAt(directory.get(), name, bytesOf(std::to_string(*reported) + "\n"),
                                       kBootInstantRecordMode))
            return reported;
        // Another process recorded its figure first; that one holds for everybody.
        return bootInstantReadRecord(directory.get(), name);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<std::uint64_t> establishedBootSeconds(const BootInstantSources& sources) {
    if (const auto recorded = recordedBootSeconds(sources))
        return recorded;
    return sources.reportedBootSeconds ? sources.reportedBootSeconds() : std::nullopt;
}

std::optional<std::uint64_t> bootSeconds() {
    // Kept once known, so this process never names a process differently later, whatever
    // happens to the record; a failed reading is tried again next time. Known, it is read
    // without the lock: a child forked while another thread held it can still read it.
    static std::atomic<std::uint64_t> known{0};
    static std::mutex lock;
    if (const std::uint64_t seconds = known.load(std::memory_order_acquire); seconds != 0)
        return seconds;
    const std::lock_guard guard(lock);
    if (const std::uint64_t seconds = known.load(std::memory_order_acquire); seconds != 0)
        return seconds;
    const auto established = establishedBootSeconds(BootInstantSources::system());
    if (established && *established != 0)
        known.store(*established, std::memory_order_release);
    return established;
}

} // namespace platform::linux_
