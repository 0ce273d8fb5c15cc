/*
 * Checks the two texts of an error side by side: the localized description a user reads and the
 * form a log keeps. They differ only for errors without words, where the log adds domain and code.
 * Each case is thrown and caught first, because both functions take an exception pointer.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <exception>
#include <stdexcept>
#include <string>

#include "Platform/Core/Error.hpp"
#include "Platform/Core/LoggedError.hpp"

namespace platform::logged_form_tests {

// An error of this library's own with no words: its domain is its type's name.
class LoggedFormWordlessError final : public Error {
public:
    // Gives no description, so the generic sentence is used. The expected domain spells out the
    // namespaces and class name, so renaming or moving this class changes the expected text.
    std::int64_t code() const override { return 6; }
};

namespace {

// Throws a copy with the argument's static type, so the pointer holds the concrete error and not a
// sliced base.
std::exception_ptr thrownLoggedFormError(const auto& error) {
    try {
        throw error;
    } catch (...) {
        return std::current_exception();
    }
}

// A user reads only the generic sentence, never a type name; the log keeps which error it was.
TEST(ErrorLoggedForm, AnErrorWithoutWordsKeepsItsDomainAndCodeInTheLogOnly) {
    struct Case {
        const char* name;
        std::exception_ptr error;
        std::string shown;
        std::string logged;
    };
    const std::string generic = "The operation couldn\u2019t be completed.";
    const Case cases[] = {
        {"a foreign error object", thrownLoggedFormError(ErrorObject("ulmark.AccessibilityError", 6)), generic,
         generic + " (ulmark.AccessibilityError, code 6)"},
        {"an error of this library's own", thrownLoggedFormError(LoggedFormWordlessError()), generic,
         generic + " (platform.logged_form_tests.LoggedFormWordlessError, code 6)"},
        {"a cancellation", thrownLoggedFormError(CancellationError()), generic,
         generic + " (Swift.CancellationError, code 1)"},
        {"an error with words", thrownLoggedFormError(PosixError(ENOSPC, "write", "/x/records")),
         localizedDescriptionOf(thrownLoggedFormError(PosixError(ENOSPC, "write", "/x/records"))),
         localizedDescriptionOf(thrownLoggedFormError(PosixError(ENOSPC, "write", "/x/records")))},
        {"an error object with a description",
         thrownLoggedFormError(ErrorObject("test.described", 3, {{std::string(NSLocalizedDescriptionKey), std::string("Words.")}})),
         "Words.", "Words."},
        {"a foreign exception", std::make_exception_ptr(std::runtime_error("parser gave up")), "parser gave up",
         "parser gave up"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(localizedDescriptionOf(c.error), c.shown);
        EXPECT_EQ(loggedDescriptionOf(c.error), c.logged);
    }
    // A null pointer is accepted and gives empty text.
    EXPECT_EQ(loggedDescriptionOf(nullptr), "");
    // Index 3 is the ENOSPC case, whose expected texts come from the function under test; this
    // pins real wording. Keep the index in step when adding cases.
    EXPECT_NE(localizedDescriptionOf(cases[3].error).find("No space left on device"), std::string::npos);
}

} // namespace
} // namespace platform::logged_form_tests
