/*
 * Checks the request reader in three stages: the size limit on the input, the decoding of JSON,
 * and the fit between operation and geometry. The first two go through a real pipe, so that
 * readManagement reads from a file descriptor as it does in use. The geometry cases mostly build
 * the request directly, because infinity and NaN cannot be written as JSON numbers.
 */
#include "ZefDesktopClient/Management/ManagementRequest.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "Platform/Core/Error.hpp"
#include "Platform/Core/Files/UniqueFd.hpp"
#include "ZefDesktopClient/RequestAndReplyVocabulary/ManagementError.hpp"

namespace zef::client {
namespace {

using Operation = ManagementRequest::Operation;

// The smallest target used here: a process and its start identity, with no window members.
constexpr const char* kTarget = R"({"pid":42,"process_start_identity_decimal":"7"})";

// A pipe holding `input` whose writing end is closed, as standard input looks to the client.
platform::fs::UniqueFd inputOf(const std::string& input) {
    int ends[2];
    if (::pipe(ends) != 0) throw platform::PosixError::fromErrno("pipe");
    // Each end gets its owner at once, so a throw further down still closes both.
    platform::fs::UniqueFd reading(ends[0]);
    // Closes when the function returns, which gives the reader its end of input. Were it left
    // open, the reader would wait for more bytes.
    platform::fs::UniqueFd writing(ends[1]);
    std::size_t written = 0;
    // write() may take fewer bytes than asked, so the loop goes on from where it stopped. Nothing
    // reads until all is written, so `input` has to fit the pipe's buffer or the call would block.
    while (written < input.size()) {
        const auto n = ::write(writing.get(), input.data() + written, input.size() - written);
        if (n < 0) throw platform::PosixError::fromErrno("write");
        written += static_cast<std::size_t>(n);
    }
    return reading;
}

// The temporary descriptor lives until the end of the full expression, so it stays open for the
// whole read.
ManagementRequest read(const std::string& input) { return readManagement(inputOf(input).get()); }

// `{"op":"quit","target":…}` padded with spaces to exactly `length` bytes.
std::string paddedQuit(std::size_t length) {
    std::string text = std::string(R"({"op":"quit","target":)") + kTarget + "}";
    // The spaces go before the closing brace, where JSON allows them. The unpadded text is 70
    // bytes, so a length of 16384 adds 16314 spaces; `length` must not be below 70, or the
    // unsigned subtraction wraps.
    text.insert(text.size() - 1, length - text.size(), ' ');
    return text;
}

TEST(ManagementRequest, InputUpTo16KiBIsDecodedAndOneByteMoreIsRefusedUndecoded) {
    // Exactly at the limit, so the bound is inclusive.
    const ManagementRequest request = read(paddedQuit(16384));
    EXPECT_EQ(request.op, Operation::quit);
    EXPECT_EQ(request.target.pid, 42);
    EXPECT_EQ(request.target.processStartIdentityDecimal, "7");

    // The first input would be valid JSON, so only its length can refuse it. The second is not
    // JSON at all, so getting the size message shows that nothing was decoded.
    for (const std::string& oversized : {paddedQuit(16385), std::string(60000, 'x')}) {
        try {
            (void)read(oversized);
            // Without this, an input that was accepted would pass the test unnoticed.
            ADD_FAILURE() << "accepted";
        } catch (const ManagementError& error) {
            EXPECT_EQ(error.message(), "The desktop management request exceeds 16 KiB.");
        }
    }
}

TEST(ManagementRequest, MalformedRequestsAndUnknownKeysAreDecodingErrors) {
    const std::string target = kTarget;
    // Covers empty and non-JSON text, an operation in the wrong case or unlisted, missing members,
    // and unknown members at the top level, in the position and in the target.
    for (const std::string& text :
         {std::string(), std::string("not json"), R"({"op":"Move","target":)" + target + "}",
          R"({"op":"maximize","target":)" + target + "}", std::string(R"({"op":"quit"})"),
          R"({"target":)" + target + "}", R"({"op":"move","target":)" + target + R"(,"position":{"x":1}})",
          R"({"op":"move","extra":1,"target":)" + target + R"(,"position":{"x":1,"y":2}})",
          R"({"op":"move","target":)" + target + R"(,"position":{"x":1,"y":2,"z":3}})",
          std::string(R"({"op":"quit","target":{"pid":42,"process_start_identity_decimal":"7",)"
                      R"("more":true}})")}) {
        EXPECT_THROW((void)read(text), platform::json::DecodingError) << text;
    }
    // The counterpart that must succeed: a negative and a fractional coordinate arrive unchanged.
    const ManagementRequest request =
        read(R"({"op":"move","target":{"pid":42,"process_start_identity_decimal":"7"},)"
             R"("position":{"x":-1200,"y":0.25}})");
    EXPECT_EQ(request.op, Operation::move);
    ASSERT_TRUE(request.position.has_value());
    EXPECT_EQ(request.position->x, -1200);
    EXPECT_EQ(request.position->y, 0.25);
    EXPECT_FALSE(request.size.has_value());
}

TEST(ManagementRequest, GeometryMustFitTheOperation) {
    constexpr const char* kOnlyMoveOrResize = "Only move or resize accepts requested window geometry.";
    constexpr const char* kPosition = "Window position must contain finite x and y in desktop logical points.";
    constexpr const char* kSize = "Window size must contain positive finite width and height in desktop logical points.";
    using Position = ManagementRequest::Position;
    using Size = ManagementRequest::Size;
    struct Case {
        Operation op;
        std::optional<Position> position;
        std::optional<Size> size;
        // Null means that the request must be accepted.
        const char* refusal;
    };
    // Each operation with geometry gets its own refusal text even when the fault is a surplus
    // member: a move with both position and size reports the position message.
    const Case cases[] = {
        {Operation::quit, std::nullopt, std::nullopt, nullptr},
        {Operation::quit, Position{1, 2}, std::nullopt, kOnlyMoveOrResize},
        {Operation::focus, std::nullopt, Size{1, 2}, kOnlyMoveOrResize},
        {Operation::activate, Position{0, 0}, Size{1, 1}, kOnlyMoveOrResize},
        {Operation::move, Position{-1200, 0}, std::nullopt, nullptr},
        {Operation::move, std::nullopt, std::nullopt, kPosition},
        {Operation::move, Position{1, 2}, Size{3, 4}, kPosition},
        {Operation::move, Position{HUGE_VAL, 0}, std::nullopt, kPosition},
        {Operation::move, Position{0, std::nan("")}, std::nullopt, kPosition},
        {Operation::resize, std::nullopt, Size{0.5, 0.5}, nullptr},
        {Operation::resize, std::nullopt, Size{0, 10}, kSize},
        {Operation::resize, std::nullopt, Size{10, -1}, kSize},
        {Operation::resize, std::nullopt, Size{HUGE_VAL, 10}, kSize},
        {Operation::resize, std::nullopt, Size{10, std::nan("")}, kSize},
        {Operation::resize, Position{0, 0}, Size{10, 10}, kSize},
        {Operation::resize, std::nullopt, std::nullopt, kSize},
    };
    for (const Case& c : cases) {
        const ManagementRequest request{c.op, ManagementTarget{42, "7", std::nullopt, std::nullopt, std::nullopt}, c.position, c.size};
        // Stays "accepted" unless validate() throws, so one comparison covers both kinds of case.
        std::string outcome = "accepted";
        try {
            request.validate();
        } catch (const ManagementError& error) {
            outcome = error.message();
        }
        EXPECT_EQ(outcome, c.refusal ? c.refusal : "accepted") << platform::rawValue(c.op);
    }

    // Explicit nulls must count as no geometry, which only a decoded request can show.
    const ManagementRequest nullGeometry =
        read(R"({"op":"quit","target":)" + std::string(kTarget) + R"(,"position":null,"size":null})");
    EXPECT_NO_THROW(nullGeometry.validate());
}

} // namespace
} // namespace zef::client
