#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TovikAutomationKit/AgentExecution/AgentDisplayTokens.hpp"

namespace tovik::automation {
namespace {

TEST(AgentDisplayTokens, StatusTokensAndTheAgentGlyph) {
    namespace Status = AgentDisplayTokens::Status;
    EXPECT_EQ((std::vector<std::string_view>{Status::running, Status::success, Status::failure,
                                             Status::warning, Status::info, Status::done, Status::time,
                                             Status::planning, Status::dialog}),
              (std::vector<std::string_view>{"[run]", "[ok]", "[err]", "[warn]", "[info]", "[done]", "[time]",
                                             "[plan]", "[dialog]"}));
    EXPECT_EQ(AgentDisplayTokens::Glyph::agent, "👻");
    EXPECT_EQ(AgentDisplayTokens::Glyph::agent.size(), 4U);
}

TEST(AgentDisplayTokens, IconsByNameThenLongestPrefix) {
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"see", "[see]"},
        {"screenshot", "[see]"},
        {"seesaw", "[see]"},
        {"FOCUS-WINDOW", "[focus]"},
        {"  focus_window\n", "[focus]"},
        {"clipboard_history", "[clip]"},
        {"scrolling", "[scrl]"},
        {"paste_from_clipboard", "[clip]"},
        {"need_more_information", "[info]"},
        {"dialog", "[dialog]"},
        {"dialog_click", "[tap]"},
        // Both "dialog" and "dialog_click" begin the name: the longer decides.
        {"dialog_click_x", "[tap]"},
        {"dialog_x", "[dialog]"},
        {"move_window_to_space_x", "[space]"},
        {"move_x", "[move]"},
        {"", "[tool]"},
        {"unknown_tool", "[tool]"},
        {"xsee", "[tool]"},
    };
    for (const auto& [name, expected] : rows)
        EXPECT_EQ(AgentDisplayTokens::icon(name), expected) << '"' << name << '"';
}

} // namespace
} // namespace tovik::automation
