#pragma once

#include <cstdint>
#include <optional>

#include "TovikFoundation/SharedVocabulary/TovikErrorProtocol.hpp"

namespace tovik {

// A network failure; recoverable exactly when it is temporary.
class NetworkError : public virtual TovikErrorProtocol {
public:
    virtual std::optional<std::int64_t> statusCode() const = 0;

    // No status, request time-out (408), too many requests (429) and server errors (500 and up)
    // are worth another try.
    virtual bool isTemporary() const {
        const std::optional<std::int64_t> status = statusCode();
        return !status || *status == 408 || *status == 429 || *status > 499;
    }

    ErrorCategory category() const override { return ErrorCategory::network; }
    bool isRecoverable() const override { return isTemporary(); }
};

} // namespace tovik
