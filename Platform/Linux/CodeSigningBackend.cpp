#include "Platform/Linux/CodeSigningBackend.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdlib>
#include <exception>
#include <memory>

#include "Platform/Core/Error.hpp"
#include "Platform/Core/Concurrency/DetachedThread.hpp"
#include "Platform/Core/Url.hpp"
#include "Platform/Core/Files/FileStatus.hpp"
#include "Platform/Core/Files/Path.hpp"
#include "Platform/Core/Files/SafeOpen.hpp"
#include "Platform/Core/Files/UniqueFd.hpp"
#include "Platform/Core/Files/UserDirectories.hpp"
#include "Platform/Core/Text/Text.hpp"
#include "Platform/Linux/CodeManifest.hpp"
#include "Platform/Linux/ProcessGeneration.hpp"
#include "Platform/Linux/PeerToken.hpp"
#include "Platform/Linux/ProcessInformation.hpp"

namespace platform::linux_ {

namespace {

constexpr std::size_t kHashCacheLimit = 256;
constexpr std::string_view kDeletedSuffix = " (deleted)";

codesign::Code codeOf(const ProcessGeneration& generation) {
    return {generation.pid, generation.startTicks, generation.bootID};
}

ProcessGeneration generationOf(const codesign::Code& code) {
    return {code.processIdentifier, code.startTicks, code.bootID};
}

struct OwnProcessGeneration {
    std::int32_t pid;
    ProcessGeneration generation;
};

// The generation of this process. It runs for as long as anyone can ask and never starts again,
// so it is read once; the process id is compared, so that a forked child reads its own. Read
// without a lock (a child forked while another thread held one could never take it) and never
// freed (a reader may still hold the one a forked child replaces). Threads that read it at the
// same time publish only the first of their answers (they are equal) and free the others, which
// nobody else ever saw.
std::optional<ProcessGeneration> ownProcessGeneration(std::int32_t pid) {
    static std::atomic<const OwnProcessGeneration*> known{nullptr};
    const OwnProcessGeneration* seen = known.load(std::memory_order_acquire);
    if (seen != nullptr && seen->pid == pid)
        return seen->generation;
    const auto generation = ProcessGeneration::read(pid);
    if (!generation)
        return generation;
    auto read = std::make_unique<const OwnProcessGeneration>(OwnProcessGeneration{pid, *generation});
    if (known.compare_exchange_strong(seen, read.get(), std::memory_order_acq_rel, std::memory_order_acquire))
        (void)read.release();
    return generation;
}

bool isOwnProcess(std::int32_t pid) { return pid == static_cast<std::int32_t>(::getpid()); }

// The generation that runs now under `pid`. This process's own is known without asking the
// kernel: a client run checks its own code some twenty times, each time reading /proc twice.
std::optional<ProcessGeneration> currentGeneration(std::int32_t pid) {
    return isOwnProcess(pid) ? ownProcessGeneration(pid) : ProcessGeneration::read(pid);
}

// This process runs as the caller's user by definition.
bool isCallersProcess(std::int32_t pid) {
    return isOwnProcess(pid) || effectiveUserID(pid) == fs::effectiveUserID();
}

// The generation still runs, as the caller's user. The user is read first: when the generation
// is still the same afterwards, it already ran when the user was read, so the user is its own
// and not that of a later process with the same id.
bool isCurrent(const codesign::Code& code) {
    return isCallersProcess(code.processIdentifier) &&
           currentGeneration(code.processIdentifier) == generationOf(code);
}

// The path the process's executable has on disk now: nothing when it was removed or replaced
// since the process started, or when the path is not UTF-8 text.
std::optional<std::string> executableOnDisk(std::int32_t pid) {
    auto path = executablePath(pid);
    if (!path || path->empty() || path->front() != '/' || !text::isValidUTF8(*path)) return std::nullopt;
    if (path->ends_with(kDeletedSuffix)) return std::nullopt;
    return path;
}

// The generation a peer token names, when the token is consistent, still current and of the
// caller's user. The token already names its generation, so the user is read first and the
// generation once, after it, as isCurrent does: found still the token's, that generation already
// ran when the user was read, and the one read both resolves the token and shows it current.
std::optional<codesign::Code> codeOfToken(std::span<const std::uint8_t> bytes) {
    const auto token = PeerToken::decode(bytes);
    if (!token || token->pid < 1 || token->euid != fs::effectiveUserID()) return std::nullopt;
    if (token->pidVersion != static_cast<std::int32_t>(static_cast<std::uint32_t>(token->startTicks))) {
        return std::nullopt;
    }
    if (!isCallersProcess(token->pid)) return std::nullopt;
    const auto generation = currentGeneration(token->pid);
    if (!generation || generation->startTicks != token->startTicks ||
        !std::equal(token->bootIDPrefix.begin(), token->bootIDPrefix.end(), generation->bootID.begin())) {
        return std::nullopt;
    }
    return codeOf(*generation);
}

Value valueOf(const json::Value& value) {
    switch (value.kind()) {
    case json::Value::Kind::null:
        return Value::null();
    case json::Value::Kind::boolean:
        return Value::boolean(*value.asBool());
    case json::Value::Kind::integer:
        return Value::integer(*value.asInteger());
    case json::Value::Kind::unsignedInteger:
        return Value::unsignedInteger(*value.asUnsignedInteger());
    case json::Value::Kind::real:
        return Value::real(*value.asReal());
    case json::Value::Kind::string:
        return Value::string(*value.asString());
    case json::Value::Kind::array: {
        Value::Array items;
        for (const auto& item : *value.asArray()) items.push_back(valueOf(item));
        return Value::array(std::move(items));
    }
    case json::Value::Kind::object: {
        Value::Dictionary entries;
        for (const auto& member : *value.asObject()) entries.emplace_back(Value::string(member.key), valueOf(member.value));
        return Value::dictionary(std::move(entries));
    }
    }
    return Value::null();
}

Value::Dictionary::value_type entry(std::string_view key, Value value) {
    return {Value::string(std::string(key)), std::move(value)};
}

// The file a process runs, opened through its link in /proc: the file itself, even when its
// path was since removed or replaced.
std::string runningExecutable(std::int32_t pid) { return "/proc/" + std::to_string(pid) + "/exe"; }

} // namespace

std::size_t CodeSigningBackend::FileKeyHash::operator()(const FileKey& key) const noexcept {
    std::size_t hash = std::hash<std::uint64_t>{}(key.device);
    for (const std::uint64_t part : {key.inode, static_cast<std::uint64_t>(key.size),
             static_cast<std::uint64_t>(key.modificationNanoseconds), static_cast<std::uint64_t>(key.changeNanoseconds)}) {
        hash = hash * 1099511628211ULL ^ std::hash<std::uint64_t>{}(part);
    }
    return hash;
}

CodeSigningBackend::CodeSigningBackend(
    std::vector<Bytes> anchors, std::shared_ptr<const WallClock> clock, FileHasher hashFile)
    : anchors_(std::move(anchors)), clock_(std::move(clock)),
      hashFile_(hashFile ? std::move(hashFile) : FileHasher(codeHashOfFile)) {}

std::optional<codesign::Code> CodeSigningBackend::copySelf() { return copyGuest(static_cast<std::int32_t>(::getpid())); }

std::optional<codesign::Code> CodeSigningBackend::copyGuest(std::int32_t pid) {
    if (pid < 1) return std::nullopt;
    const auto generation = currentGeneration(pid);
    if (!generation || !isCallersProcess(pid) || !executableOnDisk(pid)) return std::nullopt;
    const codesign::Code code = codeOf(*generation);
    if (!isCurrent(code)) return std::nullopt;
    return code;
}

std::optional<codesign::Code> CodeSigningBackend::copyGuestWithToken(std::span<const std::uint8_t> token) {
    const auto code = codeOfToken(token);
    if (!code || !executableOnDisk(code->processIdentifier) || !isCurrent(*code)) return std::nullopt;
    return code;
}

std::optional<codesign::StaticCode> CodeSigningBackend::copyStaticCode(const codesign::Code& code) {
    if (!isCurrent(code)) return std::nullopt;
    auto path = executableOnDisk(code.processIdentifier);
    if (!path || !isCurrent(code)) return std::nullopt;
    return codesign::StaticCode{std::move(*path)};
}

std::optional<codesign::StaticCode> CodeSigningBackend::createStaticCode(const std::string& path) {
    if (path.empty() || path.front() != '/') return std::nullopt;
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved) == nullptr) return std::nullopt;
    struct stat status {};
    if (::stat(resolved, &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
    std::string result(resolved);
    if (!text::isValidUTF8(result)) return std::nullopt;
    return codesign::StaticCode{std::move(result)};
}

std::optional<Value> CodeSigningBackend::copySigningInformation(const codesign::StaticCode& code) {
    const auto manifest = CodeManifest::read(code.executablePath);
    if (!manifest) return std::nullopt;
    Value::Dictionary entries{
        entry(codesign::kSecCodeInfoIdentifier, Value::string(manifest->identifier)),
        entry(codesign::kSecCodeInfoTeamIdentifier, Value::string(manifest->teamIdentifier)),
        entry(codesign::kSecCodeInfoUnique, Value::data(manifest->codeHash)),
        entry(codesign::kSecCodeInfoMainExecutable, Value::url(Url::fileURL(code.executablePath).absoluteString())),
        entry(codesign::kSecCodeInfoPList, valueOf(manifest->info)),
    };
    if (manifest->entitlements) {
        entries.push_back(entry(codesign::kSecCodeInfoEntitlementsDict, valueOf(*manifest->entitlements)));
    }
    return Value::dictionary(std::move(entries));
}

bool CodeSigningBackend::satisfies(
    const std::optional<codesign::Requirement>& requirement, const CodeManifest& manifest) const {
    // The chain to a configured anchor is checked for every validity check, so the anchor
    // clause adds nothing here.
    if (!requirement) return true;
    if (requirement->identifier() && *requirement->identifier() != manifest.identifier) return false;
    if (requirement->teamIdentifier() && *requirement->teamIdentifier() != manifest.certificate.teamIdentifier) {
        return false;
    }
    return true;
}

bool CodeSigningBackend::checkValidity(const codesign::StaticCode& code, std::uint32_t flags,
    const std::optional<codesign::Requirement>& requirement) {
    constexpr std::uint32_t known = codesign::kSecCSDoNotValidateExecutable | codesign::kSecCSDoNotValidateResources;
    if ((flags & ~known) != 0) return false;
    if (anchors_.empty()) return false;
    const auto manifest = CodeManifest::read(code.executablePath);
    if (!manifest || !manifest->verifies(anchors_) || !satisfies(requirement, *manifest)) return false;
    try {
        const fs::UniqueFd executable =
            fs::openAt(fs::atCurrentDirectory, code.executablePath, O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
        if (!hasSignedSize(executable.get(), code.executablePath, *manifest)) return false;
        if ((flags & codesign::kSecCSDoNotValidateExecutable) != 0) return true;
        if (hashOfFile(executable.get(), code.executablePath) != manifest->codeHash) return false;
        keepAsVerified(manifest->codeHash);
        return true;
    } catch (const Error&) {
        return false;
    }
}

bool CodeSigningBackend::hasSignedSize(std::int32_t fd, const std::string& path, const CodeManifest& manifest) {
    try {
        return fs::statusOf(fd, path).size == manifest.executableByteCount;
    } catch (const Error&) {
        return false;
    }
}

bool CodeSigningBackend::runsSignedSize(const codesign::Code& code, const CodeManifest& manifest) {
    try {
        const std::string path = runningExecutable(code.processIdentifier);
        const fs::UniqueFd executable = fs::openAt(fs::atCurrentDirectory, path, O_RDONLY | O_NONBLOCK);
        return hasSignedSize(executable.get(), path, manifest) && isCurrent(code);
    } catch (const Error&) {
        return false;
    }
}

bool CodeSigningBackend::checkValidity(
    const codesign::Code& code, const std::optional<codesign::Requirement>& requirement) {
    if (anchors_.empty()) return false;
    const auto staticCode = copyStaticCode(code);
    if (!staticCode) return false;
    // A running file of another size than the signed one is refused before a byte of it is read.
    const auto manifest = CodeManifest::read(staticCode->executablePath);
    if (!manifest || !runsSignedSize(code, *manifest)) return false;
    // Hashing a file not hashed before is the larger part of the check (a program checks its own
    // code at every start), and the manifest's signatures the other, with the crypto library's
    // set-up: the two run side by side. Nothing leaves this process before both are done.
    // Joined on every way out: the hashing thread reads `code` and this backend. It hashes as
    // part of this call, under the caller's own hashing deadline.
    struct Hashing {
        std::optional<Bytes> hash;
        std::exception_ptr failure;
        Thread thread;
        Hashing() = default;
        Hashing(const Hashing&) = delete;
        Hashing& operator=(const Hashing&) = delete;
        ~Hashing() { thread.join(); }
        std::optional<Bytes> take() {
            thread.join();
            if (failure) std::rethrow_exception(failure);
            return std::move(hash);
        }
    } hashing;
    if (!knowsAnyHash()) {
        try {
            hashing.thread = Thread::inCallersTask([this, &code, &hashing] {
                try {
                    hashing.hash = liveHashOf(code);
                } catch (...) {
                    hashing.failure = std::current_exception();
                }
            });
        } catch (...) {
            // No thread to be had (or no memory for one), and none started: the hash is taken
            // here, after the manifest.
        }
    }
    const bool signedAsRequired = manifest->verifies(anchors_) && satisfies(requirement, *manifest);
    const auto live = hashing.thread.joinable() ? hashing.take() : signedAsRequired ? liveHashOf(code) : std::nullopt;
    if (!signedAsRequired || !live || *live != manifest->codeHash || !isCurrent(code)) return false;
    keepAsVerified(manifest->codeHash);
    return true;
}

bool CodeSigningBackend::knowsAnyHash() {
    std::lock_guard lock(cacheMutex_);
    return !hashCache_.empty();
}

std::optional<Bytes> CodeSigningBackend::liveHash(std::int32_t pid) {
    if (pid < 1) return std::nullopt;
    const auto generation = currentGeneration(pid);
    if (!generation) return std::nullopt;
    return liveHashOf(codeOf(*generation));
}

std::optional<Bytes> CodeSigningBackend::liveHash(std::span<const std::uint8_t> token) {
    // The token's generation was found current just now, with nothing done since.
    const auto code = codeOfToken(token);
    if (!code) return std::nullopt;
    return hashOfCurrent(*code);
}

std::optional<Bytes> CodeSigningBackend::liveHashOf(const codesign::Code& code) {
    if (!isCurrent(code)) return std::nullopt;
    return hashOfCurrent(code);
}

std::optional<Bytes> CodeSigningBackend::hashOfCurrent(const codesign::Code& code) {
    // The generation was checked before the file is opened and is checked again after it was
    // hashed, so the hash belongs to that generation even if the id was reused in between.
    std::optional<Bytes> hash;
    try {
        const std::string path = runningExecutable(code.processIdentifier);
        const fs::UniqueFd executable = fs::openAt(fs::atCurrentDirectory, path, O_RDONLY | O_NONBLOCK);
        hash = hashOfFile(executable.get(), path);
    } catch (const Error&) {
        return std::nullopt;
    }
    if (!hash || !isCurrent(code)) return std::nullopt;
    if (std::all_of(hash->begin(), hash->end(), [](std::uint8_t byte) { return byte == 0; })) return std::nullopt;
    return hash;
}

std::optional<Bytes> CodeSigningBackend::hashOfFile(std::int32_t fd, const std::string& path) {
    // Read before the file is looked at: a change after this moment stamps the file later than
    // a change that was already settled then.
    const double lookedAt = clock_->now().timeIntervalSince1970();
    fs::FileStatus status;
    try {
        status = fs::statusOf(fd, path);
    } catch (const Error&) {
        return std::nullopt;
    }
    const auto key = keyOf(status);
    if (!key) return std::nullopt;
    {
        std::lock_guard lock(cacheMutex_);
        if (const auto found = hashCache_.find(*key); found != hashCache_.end()) {
            found->second.lastUse = ++uses_;
            return found->second.hash;
        }
    }
    Bytes hash = hashFile_(fd, path);
    if (status.isSettledBy(lookedAt)) {
        std::lock_guard lock(cacheMutex_);
        // A file has one identity at a time: what was kept of an earlier version of it can never
        // be asked for again, and a file changed over and over must not fill the cache.
        std::erase_if(hashCache_, [&](const auto& kept) {
            return kept.first.device == key->device && kept.first.inode == key->inode;
        });
        if (hashCache_.size() >= kHashCacheLimit) {
            std::erase_if(hashCache_, [](const auto& kept) { return !kept.second.verified; });
            // Copies of a signed program verify too, and anyone can make them: of the verified
            // hashes the one used longest ago goes, never the program checked a moment ago.
            if (hashCache_.size() >= kHashCacheLimit)
                hashCache_.erase(std::min_element(hashCache_.begin(), hashCache_.end(), [](const auto& a, const auto& b) {
                    return a.second.lastUse < b.second.lastUse;
                }));
        }
        hashCache_.emplace(*key, KeptHash{hash, false, ++uses_});
    }
    return hash;
}

std::optional<CodeSigningBackend::FileKey> CodeSigningBackend::keyOf(const fs::FileStatus& status) {
    if (status.type != fs::FileType::regular || status.size > largestHashedFileBytes) return std::nullopt;
    const auto nanoseconds = [](const fs::FileTimestamp& time) { return time.seconds * 1'000'000'000LL + time.nanoseconds; };
    return FileKey{status.device, status.inode, status.size, nanoseconds(status.modificationTime),
        nanoseconds(status.statusChangeTime)};
}

void CodeSigningBackend::keepAsVerified(const Bytes& signedHash) {
    // Every kept file of these bytes is the signed program, whichever of them was checked.
    std::lock_guard lock(cacheMutex_);
    for (auto& [key, kept] : hashCache_)
        if (kept.hash == signedHash) kept.verified = true;
}

bool CodeSigningBackend::knowsLiveHash(std::span<const std::uint8_t> token) {
    const auto code = codeOfToken(token);
    if (!code) return false;
    try {
        const std::string path = runningExecutable(code->processIdentifier);
        const fs::UniqueFd executable = fs::openAt(fs::atCurrentDirectory, path, O_RDONLY | O_NONBLOCK);
        const auto key = keyOf(fs::statusOf(executable.get(), path));
        if (!key) return false;
        std::lock_guard lock(cacheMutex_);
        return hashCache_.contains(*key);
    } catch (const Error&) {
        return false;
    }
}

std::optional<Value> unvalidatedInformationDictionary(const std::string& executablePath) {
    const auto manifest = CodeManifest::read(executablePath);
    if (!manifest) return std::nullopt;
    return valueOf(manifest->info);
}

} // namespace platform::linux_
