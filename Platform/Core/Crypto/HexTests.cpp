/*
 * Checks the hex conversion over all 256 byte values and against texts that must be refused.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Platform/Core/Crypto/Hex.hpp"

namespace platform::crypto {
namespace {

TEST(Hex, EveryByteRoundTripsThroughLowerCaseDigits) {
    Bytes all;
    for (int value = 0; value < 256; ++value)
        all.push_back(static_cast<std::uint8_t>(value));
    const std::string text = hexEncode(all);
    EXPECT_EQ(text.substr(0, 8), "00010203");
    EXPECT_EQ(text.substr(text.size() - 6), "fdfeff");
    EXPECT_EQ(text.find_first_not_of("0123456789abcdef"), std::string::npos);
    // Equality with an optional also requires that decoding succeeded.
    EXPECT_EQ(hexDecode(text), all);
    EXPECT_EQ(hexEncode(Bytes{}), "");
}

TEST(Hex, DecodingAcceptsEitherCaseAndNothingElse) {
    // Empty text is a success with no bytes, distinct from nullopt.
    EXPECT_EQ(hexDecode(""), Bytes{});
    EXPECT_EQ(hexDecode("AbCd09"), (Bytes{0xAB, 0xCD, 0x09}));
    // Several entries have even length, so they reach the digit check; the explicit length 2 keeps
    // the NUL character.
    for (const std::string& bad :
         std::vector<std::string>{"0", "abc", "0g", "g0", " 00", "00 ", "0x00", "+1", "-1", "0\n", "00:11",
                                  "\xC3\xA9\xC3\xA9", std::string("0\0", 2)}) {
        EXPECT_EQ(hexDecode(bad), std::nullopt) << testing::PrintToString(bad);
    }
}

} // namespace
} // namespace platform::crypto
