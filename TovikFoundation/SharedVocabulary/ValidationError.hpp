#pragma once

#include "TovikFoundation/SharedVocabulary/TovikErrorProtocol.hpp"

namespace tovik {

// Invalid input: never repaired by trying again.
class ValidationError : public virtual TovikErrorProtocol {
public:
    ErrorCategory category() const override { return ErrorCategory::validation; }
    bool isRecoverable() const override { return false; }
};

} // namespace tovik
