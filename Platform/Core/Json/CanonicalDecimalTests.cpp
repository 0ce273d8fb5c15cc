#include <gtest/gtest.h>

#include "Platform/Core/Json/CanonicalDecimal.hpp"

namespace platform::json {
namespace {

TEST(JsonCanonicalDecimal, AcceptsOnlyTheTextAValuePrintsAs) {
    struct Case {
        std::string_view text;
        std::optional<std::uint64_t> value;
    };
    const Case cases[] = {
        {"0", 0},
        {"7", 7},
        {"1700000000123456", 1700000000123456},
        {"18446744073709551615", UINT64_MAX},
        {"18446744073709551616", std::nullopt},
        {"99999999999999999999", std::nullopt},
        {"184467440737095516150", std::nullopt},
        {"", std::nullopt},
        {"00", std::nullopt},
        {"01", std::nullopt},
        {"018446744073709551615", std::nullopt},
        {"+1", std::nullopt},
        {"-0", std::nullopt},
        {" 1", std::nullopt},
        {"1 ", std::nullopt},
        {"1.0", std::nullopt},
        {"1e3", std::nullopt},
        {"0x10", std::nullopt},
        {"\xd9\xa1", std::nullopt}, // ARABIC-INDIC DIGIT ONE
        {std::string_view("1\0", 2), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text));
        EXPECT_EQ(parseCanonicalUInt64(c.text), c.value);
    }
}

} // namespace
} // namespace platform::json
