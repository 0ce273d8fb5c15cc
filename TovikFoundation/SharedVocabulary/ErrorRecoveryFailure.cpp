/*
 * Describes an abandoned recovery in terms of the error that started it. The message and the
 * context are assembled on each call from the held error plus the stored attempt count and reason.
 */
#include "TovikFoundation/SharedVocabulary/ErrorRecoveryFailure.hpp"

#include <utility>

#include "Platform/Core/Precondition.hpp"
#include "Platform/Core/Text/Describe.hpp"

namespace tovik {

ErrorRecoveryFailure::ErrorRecoveryFailure(std::shared_ptr<const RecoverableError> originalError,
                                           std::int64_t attempts, std::string reason)
    : originalError_(std::move(originalError)), attempts_(attempts), reason_(std::move(reason)) {
    // Tests the member, since the parameter has already been moved from. The other methods
    // dereference it without checking.
    PLATFORM_PRECONDITION(originalError_ != nullptr, "a recovery failure needs the error whose recovery failed");
}

std::optional<std::string> ErrorRecoveryFailure::errorDescription() const {
    return "Failed to recover from " + originalError_->localizedDescription() + " after " +
           platform::text::describe(attempts_) + " attempts: " + reason_;
}

std::map<std::string, std::string> ErrorRecoveryFailure::context() const {
    std::map<std::string, std::string> result = originalError_->context();
    // Replaces an entry of the same name from the original error, so the count stored here wins.
    result.insert_or_assign("recovery_attempts", platform::text::describe(attempts_));
    result.insert_or_assign("recovery_failure_reason", reason_);
    return result;
}

} // namespace tovik
