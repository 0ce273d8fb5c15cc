#include "TovikFoundation/SharedVocabulary/ErrorStandardizer.hpp"

#include <stdexcept>

#include <gtest/gtest.h>

#include "Platform/Core/Json/DecodingError.hpp"
#include "TovikFoundation/SharedVocabulary/ScreenCaptureKitOwnershipDiagnostic.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik {
namespace {

template <typename E>
std::exception_ptr thrown(E error) {
    return std::make_exception_ptr(std::move(error));
}

const TovikError& asTovikError(const std::shared_ptr<const StandardizedError>& standardized) {
    const auto* error = dynamic_cast<const TovikError*>(standardized.get());
    EXPECT_NE(error, nullptr);
    static const TovikError none = TovikError::operationError("<not a TovikError>");
    return error ? *error : none;
}

TEST(ErrorStandardizer, StandardizedErrorsComeBackAsTheSameObject) {
    const std::exception_ptr tovik = thrown(TovikError::rateLimited(2.5, "slow down"));
    const auto standardized = ErrorStandardizer::standardize(tovik);
    EXPECT_EQ(standardized.get(), platform::errorAs<StandardizedError>(tovik));
    EXPECT_EQ(asTovikError(standardized), TovikError::rateLimited(2.5, "slow down"));

    const ScreenCaptureKitOwnershipDiagnostic diagnostic(ScreenCaptureKitOwnershipDiagnostic::Kind::timedOut,
                                                         ScreenCaptureKitOwnershipDiagnostic::Stage::entry, "late");
    const std::exception_ptr sck = thrown(diagnostic);
    const auto fromDiagnostic = ErrorStandardizer::standardize(sck);
    EXPECT_EQ(fromDiagnostic.get(), platform::errorAs<StandardizedError>(sck));
    EXPECT_EQ(fromDiagnostic->standardCode(), StandardErrorCode::captureFailed);
    EXPECT_EQ(fromDiagnostic->userMessage(), diagnostic.userMessage());
}

TEST(ErrorStandardizer, StandardizedErrorOutlivesTheCallersExceptionPointer) {
    std::shared_ptr<const StandardizedError> kept;
    {
        const std::exception_ptr error = thrown(TovikError::elementNotFound("B1"));
        kept = ErrorStandardizer::standardize(error);
    }
    EXPECT_EQ(kept->userMessage(), "Element not found: B1");
}

TEST(ErrorStandardizer, ErrorObjectsByDomainAndCode) {
    using platform::ErrorObject;
    using platform::UserInfo;
    const std::string cocoa(platform::NSCocoaErrorDomain);
    const std::string pathKey(platform::NSFilePathErrorKey);
    const std::string descriptionKey(platform::NSLocalizedDescriptionKey);
    struct Row {
        const char* name;
        std::exception_ptr error;
        TovikError expected;
    };
    const Row rows[] = {
        {"cocoa 4 with path", thrown(ErrorObject(cocoa, 4, UserInfo{{pathKey, std::string("/tmp/x.png")}})),
         TovikError::fileIOError("File not found: /tmp/x.png")},
        {"cocoa 4 without path", thrown(ErrorObject(cocoa, 4)), TovikError::fileIOError("File not found: unknown")},
        {"cocoa 4 with a number as path", thrown(ErrorObject(cocoa, 4, UserInfo{{pathKey, std::int64_t{7}}})),
         TovikError::fileIOError("File not found: unknown")},
        {"platform file error", thrown(platform::FileError(platform::FileError::Kind::noSuchFile, "/tmp/y")),
         TovikError::fileIOError("File not found: /tmp/y")},
        {"cocoa 260", thrown(ErrorObject(cocoa, 260, UserInfo{{descriptionKey, std::string("It is gone.")}})),
         TovikError::operationError("It is gone.")},
        {"other domain with code 4",
         thrown(ErrorObject("NSOSStatusErrorDomain", 4, UserInfo{{pathKey, std::string("/tmp/x")}})),
         TovikError::operationError("The operation couldn\u2019t be completed.")},
        {"posix", thrown(platform::PosixError(ENOENT, "open", "/tmp/z")),
         TovikError::operationError(platform::PosixError(ENOENT, "open", "/tmp/z").localizedDescription())},
        {"cancellation", thrown(platform::CancellationError()),
         TovikError::operationError(platform::CancellationError().localizedDescription())},
        {"decoding error (cocoa domain, not code 4)",
         thrown(platform::json::DecodingError::dataCorrupted({}, "bad")),
         TovikError::operationError(
             platform::json::DecodingError::dataCorrupted({}, "bad").localizedDescription())},
        {"foreign exception", thrown(std::runtime_error("boom")), TovikError::operationError("boom")},
        {"no error", std::exception_ptr(), TovikError::operationError("")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto standardized = ErrorStandardizer::standardize(row.error);
        EXPECT_EQ(asTovikError(standardized), row.expected);
        EXPECT_EQ(standardized->standardCode(), row.expected.standardCode());
    }
    const auto file = ErrorStandardizer::standardize(rows[0].error);
    EXPECT_EQ(file->standardCode(), StandardErrorCode::fileIOError);
    EXPECT_EQ(file->userMessage(), "File I/O error: File not found: /tmp/x.png");
    EXPECT_EQ(ErrorStandardizer::standardize(rows[4].error)->standardCode(), StandardErrorCode::unknownError);
}

} // namespace
} // namespace tovik
