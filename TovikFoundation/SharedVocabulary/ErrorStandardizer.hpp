#pragma once

#include <exception>
#include <memory>

#include "TovikFoundation/SharedVocabulary/StandardizedError.hpp"

namespace tovik {

// Reduces any error to a standardized one.
struct ErrorStandardizer {
    // A standardized error (a TovikError included) comes back as the very same object, kept alive
    // by the returned pointer. Any other error is viewed as an error object: the Cocoa "no such
    // file" error (code 4) becomes `TovikError::fileIOError` "File not found: <path>", everything
    // else `TovikError::operationError` with the error's localized description. Never fails.
    static std::shared_ptr<const StandardizedError> standardize(const std::exception_ptr& error);
};

} // namespace tovik
