#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "TovikFoundation/SharedVocabulary/RecoverableError.hpp"

namespace tovik {

// Recovery of an error was given up: it keeps the error, the attempts made and why.
class ErrorRecoveryFailure final : public TovikErrorProtocol {
public:
    ErrorRecoveryFailure(std::shared_ptr<const RecoverableError> originalError, std::int64_t attempts,
                         std::string reason);

    const std::shared_ptr<const RecoverableError>& originalError() const { return originalError_; }
    std::int64_t attempts() const { return attempts_; }
    const std::string& reason() const { return reason_; }

    // "Failed to recover from <description> after <attempts> attempts: <reason>".
    std::optional<std::string> errorDescription() const override;

    // The underlying error's category, suggestion and context (plus the attempt count and
    // reason); never recoverable itself.
    ErrorCategory category() const override { return originalError_->category(); }
    bool isRecoverable() const override { return false; }
    std::optional<std::string> suggestedAction() const override { return originalError_->suggestedAction(); }
    std::map<std::string, std::string> context() const override;
    // "recovery_failed_" and the underlying error's code.
    std::string errorCode() const override { return "recovery_failed_" + originalError_->errorCode(); }

private:
    std::shared_ptr<const RecoverableError> originalError_;
    std::int64_t attempts_;
    std::string reason_;
};

} // namespace tovik
