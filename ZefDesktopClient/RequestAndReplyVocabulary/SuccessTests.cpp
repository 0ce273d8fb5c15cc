#include "ZefDesktopClient/RequestAndReplyVocabulary/Success.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "Platform/Core/Json/DecodingError.hpp"
#include "Platform/Core/Json/EncodingError.hpp"
#include "ZefDesktopClient/RequestAndReplyVocabulary/Bounds.hpp"
#include "ZefDesktopClient/RequestAndReplyVocabulary/ReplyCoding.hpp"

namespace zef::client {
namespace {

struct Path {
    std::string path;
};

} // namespace
} // namespace zef::client

template <>
struct platform::json::Coding<zef::client::Path> {
    static void encode(Encoder& encoder, const zef::client::Path& value) {
        auto object = encoder.object();
        object.encode("path", value.path);
    }
};

namespace zef::client {
namespace {

TEST(Success, OnlySuccessAndDataWithoutAReceiptAndCompactEscapedOutput) {
    EXPECT_EQ(encodeReply(Success<Path>{{"/tmp/shot.png"}, std::nullopt}),
              R"({"success":true,"data":{"path":"\/tmp\/shot.png"}})");
}

TEST(Success, AProcessReceiptHasNoWindowKeyAndAWindowReceiptHasOne) {
    Success<Path> reply{{"a"}, Receipt{42, std::nullopt, "18446744073709551615"}};
    EXPECT_EQ(encodeReply(reply),
              R"({"success":true,"data":{"path":"a"},"target_receipt":{"pid":42,)"
              R"("process_start_identity_decimal":"18446744073709551615"}})");
    reply.targetReceipt->windowID = 4294967295;
    EXPECT_EQ(encodeReply(reply),
              R"({"success":true,"data":{"path":"a"},"target_receipt":{"pid":42,"window_id":4294967295,)"
              R"("process_start_identity_decimal":"18446744073709551615"}})");
}

TEST(Bounds, BuiltFromARectangleWithAbsoluteExtentsAndWrittenInShortestForm) {
    EXPECT_EQ(encodeReply(Bounds(platform::Rect(100, -20.5, -300, 0.1))),
              R"({"x":100,"y":-20.5,"width":300,"height":0.1})");
    EXPECT_EQ(encodeReply(Bounds(platform::Rect(1e21, 0, 1440, 900))), R"({"x":1e+21,"y":0,"width":1440,"height":900})");
    EXPECT_THROW((void)encodeReply(Bounds(0, 0, std::numeric_limits<double>::infinity(), 1)),
                 platform::json::EncodingError);
}

TEST(Bounds, DecodingRequiresFourNumbersAndNothingMore) {
    const auto options = platform::json::CoderOptions::plain();
    EXPECT_EQ(platform::json::decode<Bounds>(R"({"x":-5,"y":0.5,"width":0,"height":-3})", options),
              Bounds(-5, 0.5, 0, -3));
    for (const char* text : {R"({"x":-5,"y":0.5,"width":0,"height":-3,"extra":1})",
                             R"({"x":1,"y":2,"width":3})", R"({"x":1,"y":2,"width":3,"height":"4"})",
                             R"({"x":1,"y":2,"width":3,"height":null})", "[1,2,3,4]"}) {
        EXPECT_THROW((void)platform::json::decode<Bounds>(text, options), platform::json::DecodingError) << text;
    }
}

} // namespace
} // namespace zef::client
