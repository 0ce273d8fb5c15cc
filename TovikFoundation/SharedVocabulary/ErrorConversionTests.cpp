/*
 * Checks the three outcomes of asTovikError, through both the reference and the captured-exception
 * overloads, and then the same outcomes through performOperation. Expected values are built with
 * TovikError's own factories and compared as whole errors.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "Platform/Core/Error.hpp"
#include "TovikFoundation/SharedVocabulary/ErrorConversion.hpp"

namespace tovik {
namespace {

// The description entry supplies the text the tests expect back. The domain alone selects the
// network conversion; the code plays no part in it.
platform::ErrorObject urlError() {
    return platform::ErrorObject("NSURLErrorDomain", -1004,
                                 platform::UserInfo{{std::string(platform::NSLocalizedDescriptionKey),
                                                     std::string("Could not connect to the server.")}});
}

TEST(ErrorConversion, TovikErrorsPassThroughUnchanged) {
    const TovikError original = TovikError::windowNotFound("Inbox");
    EXPECT_EQ(asTovikError(original, "ignored"), original);
    // The captured form must keep the dynamic type through the visit, or the cast to TovikError
    // would miss and the error would be wrapped.
    EXPECT_EQ(asTovikError(std::make_exception_ptr(original), "ignored"), original);
}

TEST(ErrorConversion, URLLoadingErrorsBecomeNetworkErrorsWithoutTheContext) {
    const TovikError converted = asTovikError(urlError(), "Fetching the endpoint");
    EXPECT_EQ(converted, TovikError::networkError("Could not connect to the server."));
    EXPECT_EQ(converted.localizedDescription(), "Network error: Could not connect to the server.");
}

TEST(ErrorConversion, OtherErrorsBecomeOperationErrorsPrefixedWithTheContext) {
    const platform::FileError fileError(platform::FileError::Kind::readNoSuchFile, "/tmp/x.png");
    // The expected text reuses the file error's own description, so this test fixes the prefix and
    // not the platform's wording.
    EXPECT_EQ(asTovikError(fileError, "Loading snapshot"),
              TovikError::operationError("Loading snapshot: " + fileError.localizedDescription()));

    // With no user info there is no description to use, so the generic sentence follows the "Step:
    // " prefix.
    const platform::ErrorObject bare("SomeDomain", 7);
    EXPECT_EQ(asTovikError(bare, "Step"),
              TovikError::operationError("Step: The operation couldn’t be completed."));

    // Exceptions from outside the project arrive as foreign errors with their message.
    EXPECT_EQ(asTovikError(std::make_exception_ptr(std::runtime_error("boom")), "Parsing"),
              TovikError::operationError("Parsing: boom"));
}

TEST(ErrorConversion, PerformOperationReturnsOrRethrowsConverted) {
    EXPECT_EQ(performOperation([] { return 42; }, "unused"), 42);

    int calls = 0;
    // An operation returning void must compile and run exactly once.
    performOperation([&] { ++calls; }, "unused");
    EXPECT_EQ(calls, 1);

    try {
        // The explicit return type matters: a lambda that just throws would otherwise deduce void,
        // and this case would not cover a value-returning operation.
        performOperation([]() -> int { throw urlError(); }, "Connect");
        ADD_FAILURE() << "no error";
    } catch (const TovikError& error) {
        EXPECT_EQ(error, TovikError::networkError("Could not connect to the server."));
    }
    try {
        performOperation([]() -> std::string { throw platform::ErrorObject("D", 2); }, "Read config");
        ADD_FAILURE() << "no error";
    } catch (const TovikError& error) {
        EXPECT_EQ(error, TovikError::operationError("Read config: The operation couldn’t be completed."));
    }
    try {
        performOperation([] { throw TovikError::captureTimeout(); }, "ignored");
        ADD_FAILURE() << "no error";
    } catch (const TovikError& error) {
        EXPECT_EQ(error, TovikError::captureTimeout());
    }
}

} // namespace
} // namespace tovik
