#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "Platform/Core/Concurrency/Actor.hpp"
#include "TovikFoundation/SharedVocabulary/RecoverableError.hpp"

namespace tovik {

// Counts recovery attempts per kind of error (its type name and code) and gives up after the
// error's own maximum. The counts are touched only inside the manager's domain; the recovery
// itself runs outside it, so other calls may interleave while it runs.
class ErrorRecoveryManager {
public:
    ErrorRecoveryManager() = default;

    // Runs `error->recover()` unless the error's attempts are used up, in which case it throws
    // ErrorRecoveryFailure "Maximum recovery attempts exceeded". A failing recovery throws its own
    // error and keeps the raised count; a successful one resets the count to 0.
    void attemptRecovery(const std::shared_ptr<const RecoverableError>& error);
    void resetAttempts(const TovikErrorProtocol& error);
    void resetAllAttempts();

    // The counts recorded so far.
    std::map<std::string, std::int64_t> recoveryAttempts();

    // The error's type name without namespaces, an underscore and its code ("DiskFull_FILE_IO_ERROR").
    static std::string recoveryKey(const TovikErrorProtocol& error);

private:
    platform::Actor domain_;
    std::map<std::string, std::int64_t> recoveryAttempts_;
};

} // namespace tovik
