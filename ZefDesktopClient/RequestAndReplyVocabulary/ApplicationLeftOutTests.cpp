#include "ZefDesktopClient/RequestAndReplyVocabulary/ApplicationLeftOut.hpp"

#include <gtest/gtest.h>

namespace zef::client {
namespace {

// The listing's warnings that say an application was left out for not answering, and the ones that
// say it was left out for another reason, which the generation message tells instead.
TEST(ApplicationLeftOut, OnlyAWarningThatTheApplicationDidNotAnswerNamesItAsNotAnswering) {
    const std::string unavailable = "Application PID 812 metadata was unavailable and was omitted.";
    struct Row {
        const char* name;
        std::vector<std::string> warnings;
        std::optional<std::string> leftOut;
    };
    const Row rows[] = {
        {"its metadata never came", {unavailable}, unavailable},
        {"after a warning about another process", {"Application PID 8120 was slow.", unavailable}, unavailable},
        {"a process whose number only begins alike", {"Application PID 8120 metadata was unavailable and was omitted."},
         std::nullopt},
        {"restarted while the listing was read",
         {"Application PID 812 changed process generation during inventory and was omitted."}, std::nullopt},
        {"no warning", {}, std::nullopt},
    };
    for (const Row& row : rows)
        EXPECT_EQ(applicationLeftOut(row.warnings, 812), row.leftOut) << row.name;
    EXPECT_EQ(applicationNotAnsweringMessage(812, unavailable, "so it was not activated"),
              "Application PID 812 is not answering the host, which left it out of the application listing (" +
                  unavailable + "), so it was not activated. Nothing was sent: try again once it answers.");
}

} // namespace
} // namespace zef::client
