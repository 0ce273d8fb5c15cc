#include "ZefDesktopClient/Menus/MenuRequest.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "Platform/Core/Error.hpp"
#include "Platform/Core/Files/UniqueFd.hpp"
#include "ZefDesktopClient/Menus/MenuError.hpp"

namespace zef::client {
namespace menu_request_tests {

constexpr const char* kPathMessage =
    "Menu path requires 1 to 8 nonblank literal titles of at most 512 UTF-16 code units each.";
constexpr const char* kApplicationTarget = "Menu inventory takes an application target from desktop_apps.";

// A pipe holding `input` whose writing end is closed, as standard input looks to the client.
platform::fs::UniqueFd menuInputOf(const std::string& input) {
    int ends[2];
    if (::pipe(ends) != 0)
        throw platform::PosixError::fromErrno("pipe");
    platform::fs::UniqueFd reading(ends[0]);
    platform::fs::UniqueFd writing(ends[1]);
    std::size_t written = 0;
    while (written < input.size()) {
        const auto n = ::write(writing.get(), input.data() + written, input.size() - written);
        if (n < 0)
            throw platform::PosixError::fromErrno("write");
        written += static_cast<std::size_t>(n);
    }
    return reading;
}

MenuRequest readMenuText(const std::string& input) {
    return readMenuRequest(menuInputOf(input).get());
}

std::string menuErrorOf(const MenuRequest& request) {
    try {
        request.validate();
    } catch (const MenuError& error) {
        return error.message();
    }
    return "valid";
}

MenuRequest menuRequestWithPath(std::optional<std::vector<std::string>> path) {
    MenuRequest request;
    request.target = ManagementTarget{42, "7", std::nullopt, std::nullopt, std::nullopt};
    request.path = std::move(path);
    return request;
}

TEST(MenuRequest, InputUpTo4096BytesIsDecodedAndOneByteMoreIsRefusedUndecoded) {
    const auto padded = [](std::size_t length) {
        std::string text = R"({"target":{"pid":42,"process_start_identity_decimal":"7"},"path":["File"]})";
        text.insert(text.size() - 1, length - text.size(), ' ');
        return text;
    };
    const MenuRequest request = readMenuText(padded(4096));
    EXPECT_EQ(request.target.pid, 42);
    EXPECT_EQ(request.target.processStartIdentityDecimal, "7");
    EXPECT_EQ(request.path, std::vector<std::string>{"File"});

    // Not even valid JSON: the size alone refuses it.
    for (const std::string& oversized : {padded(4097), std::string(9000, '{')}) {
        try {
            (void)readMenuText(oversized);
            ADD_FAILURE() << "accepted " << oversized.size() << " bytes";
        } catch (const MenuError& error) {
            EXPECT_EQ(error.message(),
                      "The menus request exceeds 4 KiB (4096 bytes): it holds one application "
                      "target from desktop_apps and at most a title path.");
        }
    }
}

TEST(MenuRequest, DecodingFollowsTheDefaultDecoderWithNullAsAbsentAndUnknownKeysRefused) {
    for (const std::string& text :
         {std::string(), std::string("[]"), std::string(R"({"path":["File"]})"),
          std::string(R"({"target":{"pid":42,"process_start_identity_decimal":"7","x":1}})"),
          std::string(R"({"target":{"pid":42,"process_start_identity_decimal":"7"},"extra":true})"),
          std::string(R"({"target":{"pid":42}})"),
          std::string(R"({"target":{"pid":42,"process_start_identity_decimal":"7"},"path":"File"})"),
          std::string(R"({"target":{"pid":42,"process_start_identity_decimal":"7"},"path":[1]})")})
        EXPECT_THROW((void)readMenuText(text), platform::json::DecodingError) << text;

    const MenuRequest request =
        readMenuText(R"({"target":{"pid":42,"process_start_identity_decimal":"7"},"path":null})");
    EXPECT_FALSE(request.path.has_value());
    EXPECT_FALSE(request.target.windowID.has_value());
}

TEST(MenuRequest, PathsNeedOneToEightNonblankTitlesOfAtMost512UnitsMeasuredUntrimmed) {
    // "é" is one UTF-16 unit in two UTF-8 bytes, "😀" two units in four bytes.
    const std::string ascii512(512, 'a');
    struct Case {
        const char* name;
        std::optional<std::vector<std::string>> path;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"no path", std::nullopt, "valid"},
        {"one title", std::vector<std::string>{"File"}, "valid"},
        {"eight titles", std::vector<std::string>(8, "A"), "valid"},
        {"empty", std::vector<std::string>{}, kPathMessage},
        {"nine titles", std::vector<std::string>(9, "A"), kPathMessage},
        {"empty title", std::vector<std::string>{"File", ""}, kPathMessage},
        {"spaces only", std::vector<std::string>{"   "}, kPathMessage},
        {"line breaks and tabs only", std::vector<std::string>{"\n\t\r\n"}, kPathMessage},
        {"leading space kept", std::vector<std::string>{" File"}, "valid"},
        {"512 units", std::vector<std::string>{ascii512}, "valid"},
        {"513 units", std::vector<std::string>{ascii512 + "b"}, kPathMessage},
        {"512 two-byte scalars", std::vector<std::string>{[] {
             std::string text;
             for (int i = 0; i < 512; ++i)
                 text += "\xC3\xA9";
             return text;
         }()},
         "valid"},
        {"257 surrogate pairs", std::vector<std::string>{[] {
             std::string text;
             for (int i = 0; i < 257; ++i)
                 text += "\xF0\x9F\x98\x80";
             return text;
         }()},
         kPathMessage},
        {"512 units after trimming, 514 untrimmed", std::vector<std::string>{" " + ascii512 + " "},
         kPathMessage},
    };
    for (const Case& c : cases)
        EXPECT_EQ(menuErrorOf(menuRequestWithPath(c.path)), c.expected) << c.name;
}

TEST(MenuRequest, AWindowTargetIsRefusedAfterThePathCheck) {
    const auto window = [](auto change) {
        MenuRequest request = menuRequestWithPath(std::vector<std::string>{"File"});
        change(request.target);
        return request;
    };
    EXPECT_EQ(menuErrorOf(window([](ManagementTarget& t) { t.windowID = 202; })), kApplicationTarget);
    EXPECT_EQ(
        menuErrorOf(window([](ManagementTarget& t) { t.bounds = Bounds(platform::Rect(0, 0, 10, 10)); })),
        kApplicationTarget);
    EXPECT_EQ(menuErrorOf(window([](ManagementTarget& t) { t.isMinimized = false; })), kApplicationTarget);

    MenuRequest both = window([](ManagementTarget& t) { t.windowID = 202; });
    both.path = std::vector<std::string>{};
    EXPECT_EQ(menuErrorOf(both), kPathMessage);
}

} // namespace menu_request_tests
} // namespace zef::client
