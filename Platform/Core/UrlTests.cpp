#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <string_view>

#include "Platform/Core/Url.hpp"

namespace platform {
namespace {

TEST(Url, KeepsItsTextExactlyAndRefusesWhatWouldNeedRepair) {
    // Any scheme that parses is kept as written, with its components.
    for (std::string_view text : {"https://example.com/a/b%20c?q=1#top", "file:///tmp/x", "mailto:someone@example.com",
                                  "tovik:thing", "HTTP://[::1]:8080/", "urn:isbn:0451450523", "/relative/path",
                                  "http://example.com"}) {
        const auto url = Url::make(text);
        ASSERT_TRUE(url.has_value()) << text;
        EXPECT_EQ(url->absoluteString(), text);
        EXPECT_EQ(url->components(), Url::Components::parse(text));
    }
    const auto mail = Url::make("mailto:someone@example.com");
    EXPECT_EQ(mail->scheme(), "mailto");
    EXPECT_EQ(mail->host(), std::nullopt);
    EXPECT_EQ(mail->path(), "someone@example.com");
    EXPECT_EQ(Url::make("/relative/path")->scheme(), std::nullopt);

    // Text that a lenient reader would percent-encode or trim is refused, never repaired.
    const std::string_view refused[] = {"https://example.com/a b", "https://example.com/\t", "https://example.com/\n",
                                  " https://example.com/", "https://example.com/\xC3\xA9", "https://example.com/%G1",
                                  "https://example.com/%4", "https://exa mple.com/", "https://example.com/#a#b",
                                  "1http://example.com/", "https://example.com/<x>", "https://example.com/\"",
                                  std::string_view("https://example.com/\0", 21)};
    for (const std::string_view text : refused) {
        EXPECT_FALSE(Url::make(text).has_value()) << text;
    }
}

TEST(Url, FileURLOfAnyPathGivesThePathBack) {
    struct Row {
        std::string path;
        bool isDirectory;
        std::string text;
        std::string decoded;
    };
    const Row rows[] = {
        {"/tmp/plain", false, "file:///tmp/plain", "/tmp/plain"},
        {"/tmp/a b/100%/x?y#z", false, "file:///tmp/a%20b/100%25/x%3Fy%23z", "/tmp/a b/100%/x?y#z"},
        {"/tmp/\xC3\xBC\x01\xFF", false, "file:///tmp/%C3%BC%01%FF", "/tmp/\xC3\xBC\x01\xFF"},
        {"/tmp/keep:@!$&'()*+,;=-._~", false, "file:///tmp/keep:@!$&'()*+,;=-._~", "/tmp/keep:@!$&'()*+,;=-._~"},
        {"/tmp/dir", true, "file:///tmp/dir/", "/tmp/dir"},
        {"/tmp/dir/", true, "file:///tmp/dir/", "/tmp/dir"},
        {"/", true, "file:///", "/"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.path);
        const Url url = Url::fileURL(row.path, row.isDirectory);
        EXPECT_EQ(url.absoluteString(), row.text);
        EXPECT_TRUE(url.isFileURL());
        EXPECT_EQ(url.host(), "");
        EXPECT_EQ(url.path(), row.decoded);
        // The text reads back as the same URL.
        EXPECT_EQ(Url::make(url.absoluteString()), url);
    }

    // A relative path is taken from the working directory.
    char cwd[4096];
    ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
    const std::string base = std::string(cwd) == "/" ? "" : cwd;
    EXPECT_EQ(Url::fileURL("some file").path(), base + "/some file");
}

TEST(Url, FileSchemeInAnyCaseIsAFileURL) {
    EXPECT_TRUE(Url::make("FILE:///x")->isFileURL());
    EXPECT_TRUE(Url::make("File:/x")->isFileURL());
    EXPECT_FALSE(Url::make("files:///x")->isFileURL());
    EXPECT_FALSE(Url::make("/x")->isFileURL());
    EXPECT_EQ(Url::make("FILE:///a%2Fb/")->path(), "/a/b");
}

} // namespace
} // namespace platform
