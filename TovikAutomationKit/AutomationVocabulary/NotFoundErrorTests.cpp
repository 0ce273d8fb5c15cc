#include "TovikAutomationKit/AutomationVocabulary/NotFoundError.hpp"

#include <gtest/gtest.h>

#include "TovikAutomationKit/AutomationVocabulary/PermissionError.hpp"

namespace tovik::automation {
namespace {

using Code = StandardErrorCode;
using Context = std::map<std::string, std::string>;

TEST(NotFoundError, ConvertsToTheGeneralErrorByCodeAndContext) {
    struct Row {
        const char* name;
        Code code;
        Context context;
        TovikError expected;
    };
    const Row rows[] = {
        {"app key", Code::applicationNotFound, {{"app", "Safari"}}, TovikError::appNotFound("Safari")},
        {"identifier key", Code::applicationNotFound, {{"identifier", "com.apple.Safari"}},
         TovikError::appNotFound("com.apple.Safari")},
        {"identifier wins over app", Code::applicationNotFound, {{"app", "Safari"}, {"identifier", "com.apple.Safari"}},
         TovikError::appNotFound("com.apple.Safari")},
        {"app without context", Code::applicationNotFound, {}, TovikError::operationError("M")},
        {"window always", Code::windowNotFound, {{"criteria", "x"}, {"app", "Mail"}}, TovikError::windowNotFound()},
        {"window without context", Code::windowNotFound, {}, TovikError::windowNotFound()},
        {"element", Code::elementNotFound, {{"element", "B1"}}, TovikError::elementNotFound("B1")},
        {"element without key", Code::elementNotFound, {{"id", "B1"}}, TovikError::operationError("M")},
        {"session", Code::sessionNotFound, {{"session_id", "s"}}, TovikError::sessionNotFound("s")},
        {"snapshot", Code::snapshotNotFound, {{"snapshot_id", "p"}}, TovikError::snapshotNotFound("p")},
        {"snapshot without key", Code::snapshotNotFound, {{"snapshot", "p"}}, TovikError::operationError("M")},
        {"menu", Code::menuNotFound, {{"application", "Finder"}}, TovikError::menuNotFound("Finder")},
        {"menu with only app", Code::menuNotFound, {{"app", "Finder"}}, TovikError::operationError("M")},
        {"other code", Code::fileNotFound, {{"path", "/x"}}, TovikError::operationError("M")},
        {"stale snapshot has no conversion", Code::snapshotStale, {{"snapshot_id", "p"}},
         TovikError::operationError("M")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const NotFoundError error(row.code, "M", row.context);
        EXPECT_EQ(error.asTovikError(), row.expected);
        EXPECT_EQ(error.standardCode(), row.code);
        EXPECT_EQ(error.userMessage(), "M");
        EXPECT_EQ(error.context(), row.context);
    }
}

TEST(NotFoundError, FactoriesMakeGeneralErrors) {
    EXPECT_EQ(NotFoundError::application("Mail"), TovikError::appNotFound("Mail"));
    EXPECT_EQ(NotFoundError::window("Mail", 2), TovikError::windowNotFound());
    EXPECT_EQ(NotFoundError::window("Mail"), TovikError::windowNotFound());
    EXPECT_EQ(NotFoundError::element("Send button"), TovikError::elementNotFound("Send button"));
    EXPECT_EQ(NotFoundError::snapshot("abc"), TovikError::snapshotNotFound("abc"));
    EXPECT_EQ(PermissionError::screenRecording(), TovikError::permissionDeniedScreenRecording());
    EXPECT_EQ(PermissionError::accessibility(), TovikError::permissionDeniedAccessibility());
}

} // namespace
} // namespace tovik::automation
