/*
 * Pins down the exact text that write() and formatReal() produce, and the values and errors that
 * parse() gives back. The first tests write hand-built trees under the different presets; later
 * ones go from text to tree and often back to text, since canonical output must not change over
 * such a trip. The rest feed in malformed, deeply nested or ambiguous text. Many tests run a table
 * of cases in a loop, with SCOPED_TRACE naming the case that failed.
 */
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "Platform/Core/Json/DecodingError.hpp"
#include "Platform/Core/Json/EncodingError.hpp"
#include "Platform/Core/Json/Text.hpp"

namespace platform::json {
namespace {

// One document with nesting, empty containers, a slash, and members added out of order.
Value sampleDocument() {
    Value inner = Value::object();
    // "z" goes in before "list", so sorting has something to change at the inner level as well as
    // at the top.
    inner.set("z", Value(std::int64_t{-3}));
    inner.set("list", Value(Value::Array{Value(true), Value(), Value(2.5)}));
    Value document = Value::object();
    document.set("path", Value("/tmp/a"));
    document.set("empty_object", Value::object());
    document.set("empty_array", Value::array());
    document.set("inner", std::move(inner));
    document.set("count", Value(std::uint64_t{7}));
    return document;
}

TEST(JsonText, SharedPresetIsPrettySortedWithEscapedSlashes) {
    // Each level indents by two spaces and a key is followed by " : ". The empty containers stay
    // on one line even in this layout.
    EXPECT_EQ(write(sampleDocument(), CoderOptions::shared()), "{\n"
                                                               "  \"count\" : 7,\n"
                                                               "  \"empty_array\" : [],\n"
                                                               "  \"empty_object\" : {},\n"
                                                               "  \"inner\" : {\n"
                                                               "    \"list\" : [\n"
                                                               "      true,\n"
                                                               "      null,\n"
                                                               "      2.5\n"
                                                               "    ],\n"
                                                               "    \"z\" : -3\n"
                                                               "  },\n"
                                                               "  \"path\" : \"\\/tmp\\/a\"\n"
                                                               "}");
}

TEST(JsonText, CompactPresetsDifferOnlyInOrderAndSlashes) {
    const Value document = sampleDocument();
    EXPECT_EQ(
        write(document, CoderOptions::bridge()),
        R"({"count":7,"empty_array":[],"empty_object":{},"inner":{"list":[true,null,2.5],"z":-3},"path":"\/tmp\/a"})");
    EXPECT_EQ(
        write(document, CoderOptions::canonical()),
        R"({"count":7,"empty_array":[],"empty_object":{},"inner":{"list":[true,null,2.5],"z":-3},"path":"/tmp/a"})");
    // Plain keeps the order in which members were set, in the inner object too, and still escapes
    // slashes.
    EXPECT_EQ(
        write(document, CoderOptions::plain()),
        R"({"path":"\/tmp\/a","empty_object":{},"empty_array":[],"inner":{"z":-3,"list":[true,null,2.5]},"count":7})");
}

TEST(JsonText, TopLevelScalarsAndEmptyContainers) {
    EXPECT_EQ(write(Value(), CoderOptions::shared()), "null");
    EXPECT_EQ(write(Value("x"), CoderOptions::shared()), "\"x\"");
    EXPECT_EQ(write(Value::object(), CoderOptions::shared()), "{}");
    EXPECT_EQ(write(Value::array(), CoderOptions::shared()), "[]");
}

TEST(JsonText, StringEscaping) {
    // The two expected texts differ only where the input holds a slash: escapedSlashes is what
    // bridge writes and plainSlashes what canonical writes.
    struct Case {
        std::string input;
        std::string escapedSlashes;
        std::string plainSlashes;
    };
    const Case cases[] = {
        {"say \"hi\"", R"("say \"hi\"")", R"("say \"hi\"")"},
        {"back\\slash", R"("back\\slash")", R"("back\\slash")"},
        {"a/b", R"("a\/b")", R"("a/b")"},
        {"\b\f\n\r\t", R"("\b\f\n\r\t")", R"("\b\f\n\r\t")"},
        {std::string("\x00\x01\x1f", 3), R"("\u0000\u0001\u001f")", R"("\u0000\u0001\u001f")"},
        {"\x1b[0m", R"("\u001b[0m")", R"("\u001b[0m")"},
        {"\x7f", "\"\x7f\"", "\"\x7f\""},
        {"ab\"\\cd/e\nfg", R"("ab\"\\cd\/e\nfg")", R"("ab\"\\cd/e\nfg")"},
        {"caf\xc3\xa9 \xe2\x80\xa8 \xf0\x9f\x98\x80", "\"caf\xc3\xa9 \xe2\x80\xa8 \xf0\x9f\x98\x80\"",
         "\"caf\xc3\xa9 \xe2\x80\xa8 \xf0\x9f\x98\x80\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(write(Value(c.input), CoderOptions::bridge()), c.escapedSlashes);
        EXPECT_EQ(write(Value(c.input), CoderOptions::canonical()), c.plainSlashes);
        // Reading must undo the escapes, including "\/", which is the same character as a bare
        // slash.
        EXPECT_EQ(*parse(c.escapedSlashes).asString(), c.input);
    }
}

TEST(JsonText, TextThatIsNotUtf8IsRefused) {
    const std::string cases[] = {
        "\xff",             // never valid
        "\xc0\xaf",         // overlong "/"
        "\xed\xa0\x80",     // surrogate
        "\xe2\x82",         // truncated
        "\xf4\x90\x80\x80", // above U+10FFFF
        "ok\x80",           // stray continuation byte
    };
    for (const std::string& text : cases) {
        SCOPED_TRACE(text);
        EXPECT_THROW(write(Value(text), CoderOptions::canonical()), EncodingError);
        // Keys are written by the same routine as string values, so the same bytes must be refused
        // there too.
        Value keyed = Value::object();
        keyed.set(text, Value(1));
        EXPECT_THROW(write(keyed, CoderOptions::canonical()), EncodingError);
    }
}

TEST(JsonText, RealNumberForms) {
    struct Case {
        double value;
        const char* text;
    };
    // Exponents from -4 to 20 use plain notation. 1e20 has the single digit 1 and gets 20 zeros
    // appended, while 1e21 falls outside and becomes "1e+21". 0.0001 has exponent -4 and is
    // written as "0.", three zeros and the digit. 9007199254740993 is 2^53 + 1, which a double
    // cannot hold, so the literal itself already rounds to the even neighbour ending in 2.
    const Case cases[] = {
        {800.0, "800"},
        {0.1, "0.1"},
        {-2.5, "-2.5"},
        {0.1 + 0.2, "0.30000000000000004"},
        {123456.789, "123456.789"},
        {1e20, "100000000000000000000"},
        {1.5e20, "150000000000000000000"},
        {1e21, "1e+21"},
        {0.0001, "0.0001"},
        {0.00012, "0.00012"},
        {0.00001, "1e-05"},
        {1e-7, "1e-07"},
        {-1.25e-7, "-1.25e-07"},
        {1.5e300, "1.5e+300"},
        {0.0, "0"},
        {-0.0, "-0"},
        {5e-324, "5e-324"},
        {DBL_MAX, "1.7976931348623157e+308"},
        {9007199254740993.0, "9007199254740992"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(formatReal(c.value), c.text);
        EXPECT_EQ(write(Value(c.value), CoderOptions::canonical()), c.text);
    }
    // Only formatReal is asked here, because write() throws for values that are not finite.
    EXPECT_EQ(formatReal(std::nan("")), "nan");
    EXPECT_EQ(formatReal(-HUGE_VAL), "-inf");
}

TEST(JsonText, RealsReadBackExactly) {
    std::mt19937_64 random(20240301);
    // Without arguments the distribution covers the full 64-bit range, so negative, subnormal and
    // extreme values can all turn up.
    std::uniform_int_distribution<std::uint64_t> bits;
    int checked = 0;
    while (checked < 2000) {
        const std::uint64_t pattern = bits(random);
        double value = 0;
        static_assert(sizeof value == sizeof pattern);
        std::memcpy(&value, &pattern, sizeof value);
        // Patterns for infinities and NaN have no JSON form. They are skipped before the count
        // goes up, so 2000 finite values are really checked.
        if (!std::isfinite(value))
            continue;
        ++checked;
        const std::string text = formatReal(value);
        double back = 0;
        // A whole number is written without ".0" and may come back as an integer kind, so the
        // value is read with numberAsReal, which also takes integers.
        ASSERT_TRUE(parse(text).numberAsReal(back)) << text;
        // Comparing bytes is stricter than ==, which would let 0 pass for -0.
        ASSERT_EQ(std::memcmp(&back, &value, sizeof value), 0) << text;
    }
}

TEST(JsonText, NonFiniteRealsRefuseToBeWritten) {
    const std::pair<double, const char*> cases[] = {
        {std::numeric_limits<double>::quiet_NaN(), "Unable to encode Double.nan directly in JSON."},
        {std::numeric_limits<double>::infinity(), "Unable to encode Double.inf directly in JSON."},
        {-std::numeric_limits<double>::infinity(), "Unable to encode -Double.inf directly in JSON."},
    };
    for (const auto& [value, text] : cases) {
        try {
            // The value sits inside an array, so the error has to come up through the nested
            // writing as well.
            write(Value(Value::Array{Value(value)}), CoderOptions::plain());
            ADD_FAILURE() << "no error for " << text;
        } catch (const EncodingError& error) {
            EXPECT_EQ(error.debugDescription(), text);
            EXPECT_EQ(error.code(), 4866);
        }
    }
}

TEST(JsonText, IntegersKeepTheirKindAndEveryDigit) {
    struct Case {
        const char* text;
        Value::Kind kind;
    };
    // Numbers without a minus sign are read as unsigned, negative ones as signed. The long values
    // are the smallest int64, the largest uint64 and one more than that, which fits no integer
    // type and becomes a real.
    const Case cases[] = {
        {"0", Value::Kind::unsignedInteger},
        {"-1", Value::Kind::integer},
        {"-9223372036854775808", Value::Kind::integer},
        {"18446744073709551615", Value::Kind::unsignedInteger},
        {"1.0", Value::Kind::real},
        {"1e2", Value::Kind::real},
        {"18446744073709551616", Value::Kind::real},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const Value value = parse(c.text);
        EXPECT_EQ(value.kind(), c.kind);
        // Reals are left out because their text may change: "1.0" is written as "1" and "1e2" as
        // "100".
        if (c.kind != Value::Kind::real) {
            EXPECT_EQ(write(value, CoderOptions::canonical()), c.text);
        }
    }
    EXPECT_EQ(write(Value(std::numeric_limits<std::int64_t>::min()), CoderOptions::plain()),
              "-9223372036854775808");
    EXPECT_EQ(write(Value(std::numeric_limits<std::uint64_t>::max()), CoderOptions::plain()),
              "18446744073709551615");
}

TEST(JsonText, SortedKeysFollowUtf8BytesNotUtf16OrCaseOrDigits) {
    Value object = Value::object();
    // U+FF61 sorts before U+1F600 in UTF-8 (EF.. < F0..) but after it in UTF-16 (FF61 > D83D).
    for (const char* key :
         {"\xf0\x9f\x98\x80", "\xef\xbd\xa1", "\xc3\xa9", "b", "a9", "a10", "a1", "a", "_", "B"}) {
        // All values are equal, so only the order of the keys can change the output. "a10" comes
        // before "a9" because '1' is less than '9', and "B" before "_" and "a" by byte value.
        object.set(key, Value(1));
    }
    EXPECT_EQ(
        write(object, CoderOptions::canonical()),
        "{\"B\":1,\"_\":1,\"a\":1,\"a1\":1,\"a10\":1,\"a9\":1,\"b\":1,\"\xc3\xa9\":1,\"\xef\xbd\xa1\":1,"
        "\"\xf0\x9f\x98\x80\":1}");
    Value nested = Value::object();
    nested.set("outer", object);
    // The same object is placed in an array and directly under a key, to show that sorting reaches
    // through both kinds of container.
    nested.set("a", Value(Value::Array{object}));
    const std::string text = write(nested, CoderOptions::canonical());
    EXPECT_EQ(text.find("{\"a\":[{\"B\":1,\"_\":1,"), 0U) << text;
    EXPECT_NE(text.find("\"outer\":{\"B\":1,\"_\":1,"), std::string::npos) << text;
}

TEST(JsonText, CanonicalBytesAreStableThroughDecodeAndEncode) {
    const std::string received =
        R"({ "z" : [1, -2, 2.50, 1e2, 18446744073709551615], "a" : {"y": "x\/y", "b": null, "c" : false}, "m": 0.1 })";
    // The white space goes, 2.50 becomes 2.5, 1e2 becomes 100 and "\/" becomes a bare slash.
    const std::string first = write(parse(received), CoderOptions::canonical());
    EXPECT_EQ(first,
              R"({"a":{"b":null,"c":false,"y":"x/y"},"m":0.1,"z":[1,-2,2.5,100,18446744073709551615]})");
    // On the second trip 100 is read as an integer instead of a real, yet the bytes must stay the
    // same.
    EXPECT_EQ(write(parse(first), CoderOptions::canonical()), first);
}

void expectNotValidJson(const std::string& text) {
    // The texts may hold NULs or invalid UTF-8; PrintToString shows such bytes in escaped form.
    SCOPED_TRACE(::testing::PrintToString(text));
    try {
        parse(text);
        ADD_FAILURE() << "parsed";
    } catch (const DecodingError& error) {
        EXPECT_EQ(error.kind(), DecodingError::Kind::dataCorrupted);
        EXPECT_EQ(error.debugDescription(), "The given data was not valid JSON.");
        EXPECT_TRUE(error.codingPath().empty());
        // This must be an ASSERT, since the next check dereferences the optional. It leaves only
        // this helper, so the caller's loop goes on to its next text.
        ASSERT_TRUE(error.underlyingError().has_value());
        // Whoever wrote the text is told where it broke, not the parser's own filing of it.
        EXPECT_EQ(error.underlyingError()->find("json.exception"), std::string::npos)
            << *error.underlyingError();
    }
}

TEST(JsonText, TheAccountOfABrokenTextSaysWhereAndAnEmptyOneSaysSo) {
    const std::pair<std::string, std::string> cases[] = {
        {"", "The text is empty."},
        {" \n\t\r", "The text is empty."},
        {"nope",
         "parse error at line 1, column 2: syntax error while parsing value - invalid literal; last read: "
         "'no'"},
        {"{\"a\":1,\n}",
         "parse error at line 2, column 1: syntax error while parsing object key - unexpected '}'; "
         "expected string literal"},
    };
    for (const auto& [text, account] : cases) {
        try {
            parse(text);
            ADD_FAILURE() << "parsed " << text;
        } catch (const DecodingError& error) {
            EXPECT_EQ(error.underlyingError(), account) << text;
        }
    }
}

TEST(JsonText, MalformedTextIsDataCorrupted) {
    const std::string cases[] = {
        "",
        " ",
        "{",
        "[1,]",
        R"({"a":1,})",
        "01",
        "nul",
        "1 2",
        "NaN",
        "'a'",
        R"({"a" 1})",
        "\"\xff\"",
        R"("\ud800")",
        "\"tab\there\"",
        "1e400",
        "[1]]",
        "\xef\xbb\xbf",
    };
    for (const std::string& text : cases)
        expectNotValidJson(text);
}

// A NUL byte ends the input for the underlying parser; here it is a stray byte like any other.
TEST(JsonText, NulByteOutsideOneValueIsRefused) {
    using namespace std::string_literals;
    // The s suffix keeps the full length of the literal. Without it "123\0" would stop at the NUL
    // and turn into the valid text "123".
    const std::string cases[] = {
        "{\"a\":1}\0"s, "{\"a\":1}\0garbage"s, "123\0"s,    "123\0 456"s, "\0"s,          "\0{}"s,
        " \0 [1]"s,     "[1,\0 2]"s,           "\"a\0b\""s, "true\0"s,    "{\"a\0\":1}"s,
    };
    for (const std::string& text : cases)
        expectNotValidJson(text);
    // The escaped form is an ordinary character of a string.
    EXPECT_EQ(*parse(R"("a\u0000b")").asString(), "a\0b"s);
    // White space around the value is still accepted. The parser yields an unsigned 123, which
    // must equal a Value made from a signed one.
    EXPECT_EQ(parse(" 123 \n"), Value(std::int64_t{123}));
}

// A negative zero is written "-0"; reading it back must keep the sign, or canonical bytes and
// digests over the value change across one trip.
TEST(JsonText, NegativeZeroKeepsItsSignThroughWriteAndRead) {
    struct Row {
        const char* text;
        bool negativeZero;
    };
    // Only "-0" reaches the builder as the integer 0 and needs its sign restored by position. The
    // forms with a fraction or an exponent arrive as doubles that already carry the sign.
    const Row rows[] = {
        {"-0", true}, {"-0.0", true}, {"-0e0", true}, {"-0E+3", true}, {"-0.000e-2", true},
        {"0", false}, {"0.0", false}, {"-1", false},  {"10", false},   {"-10", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        // Starts at 1 so that a value left unset could not pass for a zero.
        double real = 1;
        ASSERT_TRUE(parse(row.text).numberAsReal(real));
        // Both conditions are needed: -1 and -10 have the sign bit set but are not zero.
        EXPECT_EQ(real == 0 && std::signbit(real), row.negativeZero);
    }
    // Positions are counted among numbers only: strings holding "-0" and other numbers around
    // do not shift which one is the negative zero.
    const Value mixed = parse(R"({"s":"-0 \" -0","a":[0,-0,1,-0.5,-0,{"k-0":0}],"b":-0})");
    // The document's numbers are counted from 0 as 0, -0, 1, -0.5, -0, 0, -0, so the negative
    // zeros are at 1, 4 and 6. The -0.5 only begins with "-0", but it still takes up position 3.
    const Value::Array& list = *mixed.find("a")->asArray();
    const auto sign = [](const Value& v) {
        double r = 1;
        v.numberAsReal(r);
        return std::signbit(r);
    };
    EXPECT_FALSE(sign(list[0]));
    EXPECT_TRUE(sign(list[1]));
    EXPECT_TRUE(sign(list[4]));
    EXPECT_FALSE(sign(*list[5].find("k-0")));
    EXPECT_TRUE(sign(*mixed.find("b")));
    EXPECT_EQ(*mixed.find("s")->asString(), "-0 \" -0");
    // The written bytes are unchanged and stable.
    const std::string written = write(mixed, CoderOptions::canonical());
    // Canonical sorts the top-level keys into a, b, s, while the array elements keep their order
    // and each "-0" its sign.
    EXPECT_EQ(written, R"({"a":[0,-0,1,-0.5,-0,{"k-0":0}],"b":-0,"s":"-0 \" -0"})");
    EXPECT_EQ(write(parse(written), CoderOptions::canonical()), written);
}

TEST(JsonText, NestingIsBoundedSoDeepInputCannotExhaustTheStack) {
    const auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    // The limit is checked before a container is added: the 512th bracket finds 511 open and
    // passes, the 513th finds 512 and is refused.
    EXPECT_NO_THROW(parse(nested(512)));
    try {
        parse(nested(513));
        ADD_FAILURE() << "parsed";
    } catch (const DecodingError& error) {
        EXPECT_EQ(error.debugDescription(), "The given data was not valid JSON.");
        EXPECT_EQ(error.underlyingError(), "Too many nested arrays or dictionaries");
    }
    // Nothing is closed here, but parsing already stops at the 513th bracket, long before the end
    // of the text.
    EXPECT_THROW(parse(std::string(100000, '[')), DecodingError);
}

TEST(JsonText, RepeatedKeyKeepsItsFirstPlaceAndLastValue) {
    // The filler selects how repeats are found. Without it the object has 3 members, which are
    // compared pair by pair; with it there are 11, more than the limit of 8, so the keys are
    // sorted by index and neighbours compared.
    for (const std::string& filler :
         {std::string(), std::string(R"("k1":1,"k2":2,"k3":3,"k4":4,"k5":5,"k6":6,"k7":7,"k8":8,)")}) {
        const Value value = parse("{\"a\":1," + filler + R"("b":2,"a":3})");
        EXPECT_EQ(*value.find("a"), Value(3));
        EXPECT_EQ(value.asObject()->front().key, "a");
        // One of the two "a" members is dropped, so 3 members become 2 and 11 become 10.
        EXPECT_EQ(value.asObject()->size(), filler.empty() ? 2U : 10U);
    }
}

TEST(JsonText, DocumentOrderIsKeptForUnsortedWriting) {
    // "z" stands before "a" in the text, so any sorting on reading or writing would show.
    const Value value = parse(R"({"z":1,"a":{"y":2,"b":3}})");
    EXPECT_EQ(write(value, CoderOptions::plain()), R"({"z":1,"a":{"y":2,"b":3}})");
}

} // namespace
} // namespace platform::json
