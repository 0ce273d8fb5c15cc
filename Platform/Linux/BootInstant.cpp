/*
 * Settles on one boot time, in seconds, for each boot and shares it between processes through a
 * small file named after the boot's id in hex. A try reads the existing record and creates one
 * from the kernel's figure only if there is none; whichever process creates it first decides the
 * figure for the rest. Passing failures are tried again after short pauses. The keeper sits on
 * top, caching a non-zero result for the process and falling back to the kernel's figure when the
 * record gives none.
 */
#include "Platform/Linux/BootInstant.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <exception>
#include <utility>

#include "Platform/Core/Concurrency/BlockingPause.hpp"
#include "Platform/Core/Crypto/Hex.hpp"
#include "Platform/Core/Env/Environment.hpp"
#include "Platform/Core/Error.hpp"
#include "Platform/Core/Files/AtomicWrite.hpp"
#include "Platform/Core/Files/Path.hpp"
#include "Platform/Core/Files/SafeOpen.hpp"
#include "Platform/Core/Files/SafeRead.hpp"
#include "Platform/Core/Files/UserDirectories.hpp"
#include "Platform/Core/Json/CanonicalDecimal.hpp"
#include "Platform/Core/Log/Logger.hpp"
#include "Platform/Linux/ProcessInformation.hpp"

namespace platform::linux_ {

namespace {

constexpr std::uint32_t kBootInstantDirectoryMode = 0700;
constexpr std::uint32_t kBootInstantRecordMode = 0600;
// Nobody but the user may add or replace a record.
constexpr std::uint32_t kBootInstantGroupOrOtherWrite = 022;
// Twenty digits and the line break.
constexpr std::int64_t kBootInstantRecordLimit = 21;

// Four tries in all for a reading that fails for a passing reason.
constexpr std::int64_t kBootInstantTries = 4;

// One try at the record: its instant, or why not and whether trying again may help.
struct BootInstantTry {
    std::optional<std::uint64_t> seconds;
    std::string refusal;
    bool passing = false;
};

// An interrupted call or a full descriptor table can clear within milliseconds; other errors, a
// failed permission check among them, end the reading at once.
bool bootInstantPassingError(std::int32_t error) {
    return error == EINTR || error == EMFILE || error == ENFILE;
}

BootInstantTry bootInstantReadRecord(std::int32_t directory, const std::string& name) {
    fs::FileRequirements requirements = fs::FileRequirements::userFile();
    requirements.exactPermissions = kBootInstantRecordMode;
    std::string text = stringOf(fs::readFileCapped(directory, name, kBootInstantRecordLimit, requirements));
    // An empty file counts as unfinished too, since all_of holds for no characters. "17000"
    // without its line break is tried again, while "17x" is refused at once.
    if (!text.ends_with('\n')) {
        // Digits without their line break may be a record another writer has not finished.
        const bool partial = std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
        return {std::nullopt,
                partial ? "the record holds no line break yet" : "the record does not end with a line break",
                partial};
    }
    text.pop_back();
    if (const auto seconds = json::parseCanonicalUInt64(text))
        return {seconds, {}, false};
    return {std::nullopt, "the record holds no canonical decimal number", false};
}

// Turns every standard exception into a refusal, so the retry loop only looks at the result. The
// inner try covers the record alone: ENOENT there leads to creating it, while an error from
// opening the directory goes straight to the outer handler.
BootInstantTry bootInstantTryRecord(const BootInstantSources& sources, const std::string& name) {
    try {
        const fs::UniqueFd directory = fs::openCheckedDirectory(sources.directory, kBootInstantDirectoryMode,
                                                                kBootInstantGroupOrOtherWrite, false);
        try {
            return bootInstantReadRecord(directory.get(), name);
        } catch (const PosixError& error) {
            // A record that fails its checks (EACCES) is not replaced: only the user could
            // have made it so, and a second figure could disagree with what others took.
            if (error.errorNumber() != ENOENT)
                throw;
        }
        // Asked only once the record is known to be absent, so an existing record wins even if the
        // kernel's figure has moved since.
        const auto reported = sources.reportedBootSeconds();
        if (!reported)
            return {std::nullopt, "the kernel's boot time cannot be read", false};
        if (fs::createFileAtomicallyAt(directory.get(), name, bytesOf(std::to_string(*reported) + "\n"),
                                       kBootInstantRecordMode))
            return {reported, {}, false};
        // Another process recorded its figure first; that one holds for everybody.
        return bootInstantReadRecord(directory.get(), name);
    } catch (const PosixError& error) {
        return {std::nullopt, error.localizedDescription(), bootInstantPassingError(error.errorNumber())};
    } catch (const std::exception& error) {
        return {std::nullopt, error.what(), false};
    }
}

const log::Logger& bootInstantLogger() {
    // Never deleted, so code that runs while the process exits can still log.
    static const auto* const logger = new log::Logger("app.tovik.platform", "BootInstant");
    return *logger;
}

} // namespace

BootInstantSources BootInstantSources::system() {
    std::string directory = env::get(bootRecordDirectoryVariable).value_or("");
    // A variable set to nothing counts as unset.
    if (directory.empty())
        directory = fs::join(fs::join(fs::applicationSupportDirectory(), "Tovik"), "Boots");
    // The pause grows with the attempt: 10, 20 and 30 ms, so at most 60 ms over the four tries.
    return BootInstantSources{
        .bootIdentifier = [] { return bootID(); },
        .reportedBootSeconds = [] { return linux_::reportedBootSeconds(); },
        .directory = std::move(directory),
        .pauseBeforeRetry = [](std::int64_t attempt) { blockingPause(std::chrono::milliseconds(10) * attempt); },
    };
}

// Reports the path and the reason along with the figure, so a caller can log them. Until the
// boot's id is known, the path is just the directory.
BootInstantRecordReading readBootInstantRecord(const BootInstantSources& sources) {
    // A relative name would mean another directory in every working directory.
    if (!sources.directory.starts_with('/'))
        return {std::nullopt, sources.directory, "the records' directory is not an absolute path"};
    const auto boot = sources.bootIdentifier ? sources.bootIdentifier() : std::nullopt;
    if (!boot)
        return {std::nullopt, sources.directory, "this boot's id cannot be read"};
    const std::string name = crypto::hexEncode(*boot);
    const std::string path = fs::join(sources.directory, name);
    if (!sources.reportedBootSeconds)
        return {std::nullopt, path, "the kernel's boot time cannot be read"};
    for (std::int64_t attempt = 1;; ++attempt) {
        BootInstantTry tried = bootInstantTryRecord(sources, name);
        // The last try returns before the pause, so no time is spent waiting for a try that will
        // not come.
        if (tried.seconds || !tried.passing || attempt == kBootInstantTries)
            return {tried.seconds, path, std::move(tried.refusal)};
        if (sources.pauseBeforeRetry)
            sources.pauseBeforeRetry(attempt);
    }
}

std::optional<std::uint64_t> recordedBootSeconds(const BootInstantSources& sources) {
    return readBootInstantRecord(sources).seconds;
}

// Without a record the result is the kernel's figure at this moment, so two calls may then
// disagree.
std::optional<std::uint64_t> establishedBootSeconds(const BootInstantSources& sources) {
    if (const auto recorded = recordedBootSeconds(sources))
        return recorded;
    return sources.reportedBootSeconds ? sources.reportedBootSeconds() : std::nullopt;
}

// In known_, 0 means nothing is cached yet. The acquire load pairs with the release store below,
// and once a figure is stored, calls return here without locking or building the sources.
std::optional<std::uint64_t> BootInstantKeeper::seconds(const std::function<BootInstantSources()>& sources) {
    if (const std::uint64_t seconds = known_.load(std::memory_order_acquire); seconds != 0)
        return seconds;
    const std::lock_guard guard(lock_);
    // Another thread may have stored the figure while this one waited for the lock. The lock is
    // held through the reading and its pauses, so one thread does the file work and the others
    // take its result.
    if (const std::uint64_t seconds = known_.load(std::memory_order_acquire); seconds != 0)
        return seconds;
    const BootInstantSources made = sources();
    const BootInstantRecordReading reading = readBootInstantRecord(made);
    std::optional<std::uint64_t> established = reading.seconds;
    if (!established) {
        // The fallback is cached like a recorded figure, so the process keeps to one value even if
        // the record becomes usable later.
        established = made.reportedBootSeconds ? made.reportedBootSeconds() : std::nullopt;
        if (!std::exchange(warned_, true)) {
            bootInstantLogger().warning(
                "The boot record {} cannot be used ({}); this process counts process start identities from "
                "the kernel's boot time as read now, which a step of the wall clock moves, so other processes "
                "may name its processes differently",
                log::Public{reading.path}, log::Public{reading.refusal});
        }
    }
    // A figure of 0 is returned but cannot be cached, so the next call reads again; warned_ keeps
    // such repeats from logging twice.
    if (established && *established != 0)
        known_.store(*established, std::memory_order_release);
    return established;
}

std::optional<std::uint64_t> bootSeconds() {
    // Constant initialisation lets other static initialisers call this at any point during
    // start-up.
    static constinit BootInstantKeeper keeper;
    return keeper.seconds([] { return BootInstantSources::system(); });
}

} // namespace platform::linux_
