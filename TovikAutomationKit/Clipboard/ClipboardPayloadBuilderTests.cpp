#include "TovikAutomationKit/Clipboard/ClipboardPayloadBuilder.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

#include "Platform/Core/Files/UserDirectories.hpp"
#include "Platform/Testing/TempDir.hpp"
#include "TovikAutomationKit/Clipboard/ClipboardServiceError.hpp"

namespace tovik::automation {
namespace {

using Builder = ClipboardPayloadBuilder;

class ClipboardPayloadBuilderTests : public ::testing::Test {
protected:
    std::string write(const std::string& name, const std::string& contents) {
        const std::string path = temp.path(name);
        std::ofstream(path, std::ios::binary) << contents;
        return path;
    }
    static void append(const std::string& path, const std::string& contents) {
        std::ofstream(path, std::ios::binary | std::ios::app) << contents;
    }
    // The description of the clipboard error `call` throws.
    static std::string failure(const std::function<void()>& call) {
        try {
            call();
        } catch (const ClipboardServiceError& error) {
            return error.localizedDescription();
        }
        return "no error";
    }
    static std::string exceeded(std::int64_t current, std::int64_t limit) {
        return ClipboardServiceError::sizeExceeded(current, limit).localizedDescription();
    }
    static std::string writeFailed(const std::string& reason) {
        return ClipboardServiceError::writeFailed(reason).localizedDescription();
    }
    static platform::Url url(const std::string& path) { return platform::Url::fileURL(path); }

    platform::testing::TempDir temp;
};

TEST_F(ClipboardPayloadBuilderTests, TheLimitCountsTheCompanionTextAndRefusesBeforeReading) {
    const std::string seven = write("seven.bin", "1234567");
    const std::string eight = write("eight.bin", "12345678");
    const auto accepted = Builder::dataRequest(url(seven), std::nullopt, "abc", false, 10);
    ASSERT_EQ(accepted.representations.size(), 1u);
    EXPECT_EQ(accepted.representations[0].data, platform::bytesOf("1234567"));
    EXPECT_EQ(accepted.representations[0].utiIdentifier, "public.data");
    EXPECT_EQ(accepted.alsoText, "abc");
    EXPECT_EQ(failure([&] { (void)Builder::dataRequest(url(eight), std::nullopt, "abc", false, 10); }),
              exceeded(11, 10));
    // Refused before the file is opened: a missing one is never noticed.
    EXPECT_EQ(failure([&] {
                  (void)Builder::dataRequest(url(temp.path("absent")), std::nullopt, "abcdefghijk", false,
                                             10);
              }),
              exceeded(11, 10));
    EXPECT_EQ(failure([&] {
                  (void)Builder::dataRequest(url(temp.path("absent")), std::nullopt, std::nullopt, false, -1);
              }),
              exceeded(0, -1));
    const auto large = Builder::dataRequest(url(eight), std::nullopt, std::nullopt, true, 2);
    EXPECT_EQ(large.representations[0].data.size(), 8u);
    EXPECT_TRUE(large.allowLarge);
}

TEST_F(ClipboardPayloadBuilderTests, AFileThatChangesWhileItIsReadIsJudgedByWhatWasRead) {
    const std::string path = write("growing.bin", "12345");
    const auto readWith = [&](std::optional<std::int64_t> budget, std::function<void()> beforeRead) {
        return Builder::readFile(url(path), budget, {[] {}, std::move(beforeRead)});
    };
    // Grows within the budget: every byte, and the size after reading.
    const auto within = readWith(10, [&] { append(path, "67"); });
    EXPECT_EQ(within.data, platform::bytesOf("1234567"));
    EXPECT_EQ(within.size, 7);
    // Grows past it: at most budget + 1 bytes read, refused.
    EXPECT_EQ(failure([&] { (void)readWith(10, [&] { append(path, std::string(100'000, 'x')); }); }),
              exceeded(100'007, 10));
    // Without a budget, whatever the file holds at its end, once the status after agrees.
    std::filesystem::resize_file(path, 3);
    const auto growingUnbounded = readWith(std::nullopt, [&] { append(path, "!"); });
    EXPECT_EQ(growingUnbounded.data, platform::bytesOf("123!"));

    // Another file put at the path after the open: the opened one is still read.
    const std::string replaced = write("replaced.txt", "original");
    const auto contents = Builder::readFile(url(replaced), std::nullopt,
                                            {[&] {
                                                 std::filesystem::remove(replaced);
                                                 write("replaced.txt", "replacement");
                                             },
                                             [] {}});
    EXPECT_EQ(contents.data, platform::bytesOf("original"));
}

// Files whose status says other than their bytes: the read reserves no more than its cap for
// what the status claims, and refuses bytes that disagree with the size after reading.
TEST_F(ClipboardPayloadBuilderTests, TheReadReservesNoMoreThanItsCapAndProvesTheSizeItRead) {
    // A sparse file whose status claims 8 TiB, holding five bytes by the time it is read.
    const std::string sparse = write("sparse.bin", "");
    std::filesystem::resize_file(sparse, std::uintmax_t{8} << 40);
    const auto shrunk = Builder::readFile(url(sparse), std::nullopt, {[] {}, [&] {
                                                                          std::filesystem::resize_file(sparse, 0);
                                                                          append(sparse, "hello");
                                                                      }});
    EXPECT_EQ(shrunk.data, platform::bytesOf("hello"));
    EXPECT_EQ(shrunk.size, 5);
    EXPECT_LE(shrunk.data.capacity(), std::size_t{64} << 20) << "the first reservation is capped";

    // A regular file the kernel gives no size, though it reads as text.
    const std::string unsized = "/proc/self/stat";
    struct stat status {};
    ASSERT_EQ(::stat(unsized.c_str(), &status), 0);
    ASSERT_TRUE(S_ISREG(status.st_mode));
    ASSERT_EQ(status.st_size, 0);
    EXPECT_EQ(failure([&] { (void)Builder::readFile(url(unsized), std::nullopt, ClipboardFileReadHooks::none()); }),
              writeFailed("Opened file changed size while being read."));
}

TEST_F(ClipboardPayloadBuilderTests, OnlyARegularFileThatOpensIsRead) {
    const std::string fifo = temp.path("pipe");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::filesystem::create_directory(temp.path("folder"));
    const std::string empty = write("empty.bin", "");
    const std::string text = write("notes.txt", "hi");
    std::filesystem::create_symlink(text, temp.path("link"));
    EXPECT_EQ(failure([&] { (void)Builder::dataRequest(url(fifo), std::nullopt, std::nullopt, false, 10); }),
              writeFailed("Path is not a regular file."));
    EXPECT_EQ(failure([&] {
                  (void)Builder::dataRequest(url(temp.path("folder")), std::nullopt, std::nullopt, false, 10);
              }),
              writeFailed("Path is not a regular file."));
    EXPECT_EQ(failure([&] {
                  (void)Builder::dataRequest(url(temp.path("absent")), std::nullopt, std::nullopt, false, 10);
              }),
              writeFailed(std::string("Unable to open file: ") + std::strerror(ENOENT) + "."));
    const auto none = Builder::dataRequest(url(empty), std::nullopt, std::nullopt, false, 10);
    ASSERT_EQ(none.representations.size(), 1u);
    EXPECT_TRUE(none.representations[0].data.empty());
    EXPECT_EQ(Builder::dataRequest(url(text), std::nullopt, std::nullopt, false, 10)
                  .representations[0]
                  .utiIdentifier,
              "public.plain-text");
    const auto linked = Builder::dataRequest(url(temp.path("link")), platform::UTType::make("public.png"),
                                             std::nullopt, false, 10);
    EXPECT_EQ(linked.representations[0].utiIdentifier, "public.png");
    EXPECT_EQ(linked.representations[0].data, platform::bytesOf("hi"));
}

TEST_F(ClipboardPayloadBuilderTests, TextAndBase64AreEncodedStrictly) {
    const auto text = Builder::textRequest("héllo", std::nullopt, false);
    ASSERT_EQ(text.representations.size(), 2u);
    EXPECT_EQ(text.representations[0].utiIdentifier, "public.plain-text");
    EXPECT_EQ(text.representations[1].utiIdentifier, "public.utf8-plain-text");
    EXPECT_EQ(text.representations[1].data, platform::bytesOf("héllo"));
    EXPECT_EQ(failure([] { (void)Builder::textRequest("\xff\xfe", std::nullopt, false); }),
              writeFailed("Unable to encode text as UTF-8."));
    struct Case {
        const char* text;
        std::optional<std::string> decoded;
    };
    for (const Case& c : {Case{"aGVsbG8=", "hello"}, Case{"aGVsbG8", std::nullopt},
                          Case{"aGVs\nbG8=", std::nullopt}, Case{"", ""}}) {
        SCOPED_TRACE(c.text);
        if (c.decoded)
            EXPECT_EQ(
                Builder::base64Request(c.text, "public.data", std::nullopt, false).representations[0].data,
                platform::bytesOf(*c.decoded));
        else
            EXPECT_EQ(
                failure([&] { (void)Builder::base64Request(c.text, "public.data", std::nullopt, false); }),
                writeFailed("Invalid base64 payload."));
    }
}

TEST_F(ClipboardPayloadBuilderTests, ATildeNamesAHomeFromTheUserDatabase) {
    const std::string home = platform::fs::physicalHomeDirectory();
    EXPECT_EQ(ClipboardPathResolver::fileURL("~/Desktop/a.txt").path(), home + "/Desktop/a.txt");
    EXPECT_EQ(ClipboardPathResolver::filePath(std::string("~root/x")),
              *platform::fs::physicalHomeDirectory("root") + "/x");
    EXPECT_EQ(ClipboardPathResolver::filePath(std::string("/plain")), "/plain");
    EXPECT_EQ(ClipboardPathResolver::filePath(std::nullopt), std::nullopt);
}

} // namespace
} // namespace tovik::automation
