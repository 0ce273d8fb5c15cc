#pragma once

#include <exception>
#include <string_view>
#include <type_traits>
#include <utility>

#include "Platform/Core/Error.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik {

// Any error as a TovikError for reporting: a TovikError passes through unchanged; an error of
// the platform's URL-loading domain becomes `networkError` with its localized description;
// anything else becomes `operationError` "<context>: <localized description>".
TovikError asTovikError(const platform::Error& error, std::string_view context);
// The same for a captured error (exceptions from outside the project count as foreign errors).
TovikError asTovikError(const std::exception_ptr& error, std::string_view context);

// Runs `operation` on the caller's thread and returns its result; whatever it throws is
// rethrown converted by `asTovikError(errorContext)`, never swallowed.
template <typename Operation>
std::invoke_result_t<Operation> performOperation(Operation&& operation, std::string_view errorContext) {
    try {
        return std::forward<Operation>(operation)();
    } catch (...) {
        throw asTovikError(std::current_exception(), errorContext);
    }
}

} // namespace tovik
