/*
 * Pins the encoder to known texts, and checks that the decoder reverses it and refuses malformed
 * or non-canonical text.
 */
#include <gtest/gtest.h>

#include "Platform/Core/Base64.hpp"

namespace platform {
namespace {

TEST(Base64, StandardVectorsBothWays) {
    // The last case splits into the values 62, 63, 62, 63, which covers the two characters that
    // are neither letters nor digits.
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {"\xfb\xff\xbf", "+/+/"},
    };
    for (const auto& [raw, text] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(base64Encode(bytesOf(raw)), text);
        EXPECT_EQ(base64Decode(text), bytesOf(raw));
    }
}

TEST(Base64, EveryByteValueRoundTrips) {
    Bytes all;
    for (int i = 0; i < 256; ++i) all.push_back(static_cast<std::uint8_t>(i));
    // 37 leaves 1 modulo 3, so successive lengths cycle through the remainders 0, 1 and 2 and meet
    // both padded endings and the unpadded one.
    for (std::size_t length = 0; length <= all.size(); length += 37) {
        const Bytes part(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(length));
        EXPECT_EQ(base64Decode(base64Encode(part)), part);
    }
}

TEST(Base64, StrictDecodingRefusesEverythingElse) {
    // "Zh==" and "Zm9=" have a valid shape but nonzero unused bits; "Zh==" would otherwise decode
    // to the same byte as "Zg==".
    for (const char* text : {"Zg", "Zg=", "Zm9", "Zg===", "====", "Z===", "Zm9v\n", " Zm9v", "Zm 9v", "Zm9v=", "Z=g=",
                             "Zm-v", "Zm_v", "Zh==", "Zm9=", "Zm8=Zm8="}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(base64Decode(text), std::nullopt);
    }
}

} // namespace
} // namespace platform
