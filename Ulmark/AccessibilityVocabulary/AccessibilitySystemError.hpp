#pragma once

#include <optional>
#include <string>

#include "Platform/Core/Error.hpp"
#include "Ulmark/AccessibilityVocabulary/AXError.hpp"

namespace ulmark {

// A failed platform accessibility call, known by the code the platform returned.
class AccessibilitySystemError : public platform::Error {
public:
    explicit AccessibilitySystemError(AXError error) : axError_(error) {}

    AXError axError() const { return axError_; }

    // The code's description; present for every code.
    std::optional<std::string> errorDescription() const override;

private:
    AXError axError_;
};

} // namespace ulmark
