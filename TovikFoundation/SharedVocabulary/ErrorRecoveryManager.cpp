/*
 * Limits how often recovery runs for one kind of error. An attempt first claims a slot in the
 * count inside the domain, then recovers outside it, and finally returns to the domain to zero the
 * count on success. Separate error objects with the same type name and code share one count.
 */
#include "TovikFoundation/SharedVocabulary/ErrorRecoveryManager.hpp"

#include <optional>

#include "Platform/Core/Precondition.hpp"
#include "TovikFoundation/SharedVocabulary/ErrorRecoveryFailure.hpp"

namespace tovik {

std::string ErrorRecoveryManager::recoveryKey(const TovikErrorProtocol& error) {
    // The base's domain is the dynamic type's qualified name, whatever domain the error reports.
    const std::string typeName = error.platform::Error::domain();
    // A name without a dot is kept whole; otherwise the text after the last dot remains, so
    // "a.b.DiskFull" gives "DiskFull".
    const std::size_t dot = typeName.rfind('.');
    const std::string unqualified = dot == std::string::npos ? typeName : typeName.substr(dot + 1);
    return unqualified + "_" + error.errorCode();
}

void ErrorRecoveryManager::attemptRecovery(const std::shared_ptr<const RecoverableError>& error) {
    PLATFORM_PRECONDITION(error != nullptr, "attemptRecovery needs an error");
    const std::string key = recoveryKey(*error);
    // Counted before the recovery runs, so an interleaved attempt for the same key already sees
    // the raised count.
    const std::optional<std::int64_t> exhaustedAt = domain_.run([&]() -> std::optional<std::int64_t> {
        const auto found = recoveryAttempts_.find(key);
        const std::int64_t count = found == recoveryAttempts_.end() ? 0 : found->second;
        // With a maximum of 3, counts 0, 1 and 2 pass and are stored as 1, 2 and 3; the next call
        // finds 3 and is refused without raising it.
        if (count >= error->maxRecoveryAttempts()) return count;
        recoveryAttempts_.insert_or_assign(key, count + 1);
        return std::nullopt;
    });
    if (exhaustedAt) throw ErrorRecoveryFailure(error, *exhaustedAt, "Maximum recovery attempts exceeded");

    error->recover();
    // Skipped when recover() throws, which is how a failed attempt stays counted.
    domain_.run([&] { recoveryAttempts_.insert_or_assign(key, 0); });
}

void ErrorRecoveryManager::resetAttempts(const TovikErrorProtocol& error) {
    const std::string key = recoveryKey(error);
    domain_.run([&] { recoveryAttempts_.erase(key); });
}

void ErrorRecoveryManager::resetAllAttempts() {
    domain_.run([&] { recoveryAttempts_.clear(); });
}

std::map<std::string, std::int64_t> ErrorRecoveryManager::recoveryAttempts() {
    return domain_.run([&] { return recoveryAttempts_; });
}

} // namespace tovik
