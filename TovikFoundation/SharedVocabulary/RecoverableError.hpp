#pragma once

#include <cstdint>

#include "TovikFoundation/SharedVocabulary/TovikErrorProtocol.hpp"

namespace tovik {

// An error that knows how to try to repair its condition.
class RecoverableError : public virtual TovikErrorProtocol {
public:
    // Tries to repair the condition; throws when it cannot. May block (a suspension point), so
    // callers holding a domain must not hold it across the call.
    virtual void recover() const = 0;
    virtual std::int64_t maxRecoveryAttempts() const { return 3; }
};

} // namespace tovik
