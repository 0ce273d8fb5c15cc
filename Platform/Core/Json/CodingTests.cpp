/*
 * Checks the JSON coding from both ends: values are encoded and compared with exact text or an
 * expected tree, and text is decoded and compared with values or with the error it raises. Two
 * sample records, one nested in the other, carry the built-in codings through their own `encode`
 * and `decode` members. Failing input goes through a shared helper that hands back the caught
 * DecodingError, so a test can compare its kind, path and wording. The last tests drive Encoder,
 * Decoder and their readers and writers directly, without a record. Apart from the sample value
 * each test builds its own input, so they can run in any order.
 */
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/Core/Json/Coding.hpp"
#include "Platform/Testing/JsonTesting.hpp"

namespace platform::json {
namespace {

// Each X pairs a case with its raw value: text here, integers for Level below. Level's raw values
// jump from 1 to 5, so `critical`, third in order, is still written and read as 5.
#define ROUTE_CASES(X) X(local, "local") X(bridge, "bridge")
PLATFORM_ENUM(Route, ROUTE_CASES)
#undef ROUTE_CASES

#define LEVEL_CASES(X) X(trace, 0) X(debug, 1) X(critical, 5)
PLATFORM_ENUM(Level, LEVEL_CASES)
#undef LEVEL_CASES

struct Window {
    // Signed, so 0 and negative numbers pass the integer coding; the rule at the end of `decode`
    // is what refuses them.
    std::int32_t processIdentifier = 0;
    std::uint32_t windowID = 0;
    Rect frame;
    std::optional<std::string> title;
    friend bool operator==(const Window&, const Window&) = default;

    void encode(Encoder& encoder) const {
        ObjectWriter object = encoder.object();
        // The members are written in this order, which the shared preset does not keep: its text
        // starts with `frame`. The path tests depend on the key names, so renaming one changes
        // their expected errors.
        object.encode("processIdentifier", processIdentifier);
        object.encode("windowID", windowID);
        object.encode("frame", frame);
        object.encodeIfPresent("title", title);
    }
    static Window decode(const Decoder& decoder) {
        const ObjectReader object = decoder.object();
        // Braced initialisers are evaluated left to right, so the first bad member in this order
        // is the one reported: `{}` fails on `processIdentifier`, although `windowID` and `frame`
        // are missing too. The order must also match the fields, as this is aggregate
        // initialisation.
        Window window{object.decode<std::int32_t>("processIdentifier"), object.decode<std::uint32_t>("windowID"),
                      object.decode<Rect>("frame"), object.decodeIfPresent<std::string>("title")};
        // Runs after every member has been read, so a missing or mistyped member is reported
        // before this rule. `corrupted` throws with the key added to the path, as in
        // `[0].processIdentifier`.
        if (window.processIdentifier < 1) object.corrupted("processIdentifier", "Process identifier must be positive");
        return window;
    }
};

// Everything the built-in codings cover, in one record.
struct Everything {
    bool flag = false;
    // `std::int8_t` is a signed char on the usual platforms, a type distinct from `char`, so the
    // integer coding accepts it and writes a number, not a character.
    std::int8_t tiny = 0;
    std::int64_t big = 0;
    // Unsigned at full width, so it can hold numbers above the largest `std::int64_t`, which take
    // the unsigned branch of the integer coding.
    std::uint64_t huge = 0;
    double real = 0;
    std::string text;
    std::optional<std::int64_t> maybe;
    std::vector<Window> windows;
    // Ordered by key, so the sample's `b`, given before `a`, is still encoded after it.
    std::map<std::string, std::int32_t> counts;
    Bytes data;
    Date when;
    UUID id;
    Point point;
    Size size;
    Route route = Route::local;
    Level level = Level::trace;
    friend bool operator==(const Everything&, const Everything&) = default;

    void encode(Encoder& encoder) const {
        ObjectWriter object = encoder.object();
        object.encode("flag", flag);
        object.encode("tiny", tiny);
        object.encode("big", big);
        object.encode("huge", huge);
        object.encode("real", real);
        object.encode("text", text);
        // The one member that may be left out; `decode` has to pair it with `decodeIfPresent`,
        // because a plain decode of a missing key throws.
        object.encodeIfPresent("maybe", maybe);
        object.encode("windows", windows);
        object.encode("counts", counts);
        object.encode("data", data);
        object.encode("when", when);
        object.encode("id", id);
        object.encode("point", point);
        object.encode("size", size);
        object.encode("route", route);
        object.encode("level", level);
    }
    static Everything decode(const Decoder& decoder) {
        const ObjectReader object = decoder.object();
        // The sixteen values must stay in the order of the fields. Many neighbouring types convert
        // to one another, so a swap might be caught by nothing but a narrowing error or a failed
        // round trip.
        return Everything{object.decode<bool>("flag"),
                          object.decode<std::int8_t>("tiny"),
                          object.decode<std::int64_t>("big"),
                          object.decode<std::uint64_t>("huge"),
                          object.decode<double>("real"),
                          object.decode<std::string>("text"),
                          object.decodeIfPresent<std::int64_t>("maybe"),
                          object.decode<std::vector<Window>>("windows"),
                          object.decode<std::map<std::string, std::int32_t>>("counts"),
                          object.decode<Bytes>("data"),
                          object.decode<Date>("when"),
                          object.decode<UUID>("id"),
                          object.decode<Point>("point"),
                          object.decode<Size>("size"),
                          object.decode<Route>("route"),
                          object.decode<Level>("level")};
    }
};

Everything sampleEverything() {
    // The integers sit at the limits of their types: -128, the lowest 64-bit integer and the
    // highest unsigned one. The text holds a slash, quotes and a two-byte UTF-8 letter, which
    // exercise escaping. The date is a whole second, because the ISO-8601 presets write no
    // fraction and an instant with one would not come back equal.
    return Everything{true,
                      -128,
                      std::numeric_limits<std::int64_t>::min(),
                      std::numeric_limits<std::uint64_t>::max(),
                      0.1,
                      "a/b \"q\" \xc3\xa9",
                      std::nullopt,
                      {Window{812, 4, Rect(10, 20.5, 800, 600), "Inbox"}, Window{9, 1, Rect(-1, -2, 0, 0), std::nullopt}},
                      {{"b", 2}, {"a", -1}},
                      bytesOf("hello\xff"),
                      Date::fromSecondsSince1970(1709294400),
                      *UUID::make("E621E1F8-C36C-495A-93FC-0C247A3E6E5F"),
                      Point{1.5, -2},
                      Size{3, 4.25},
                      Route::bridge,
                      Level::critical};
}

TEST(JsonCoding, SharedEncodingIsByteExact) {
    // Pins the whole layout: keys sorted, two-space indents, a space on both sides of the colon, a
    // slash written as `\/`, and no newline at the end. Whole reals lose their fraction, so the
    // width 800.0 is written as `800`.
    EXPECT_EQ(encode(Window{812, 4, Rect(10, 20.5, 800, 600), "a/b"}, CoderOptions::shared()),
              "{\n"
              "  \"frame\" : [\n"
              "    [\n"
              "      10,\n"
              "      20.5\n"
              "    ],\n"
              "    [\n"
              "      800,\n"
              "      600\n"
              "    ]\n"
              "  ],\n"
              "  \"processIdentifier\" : 812,\n"
              "  \"title\" : \"a\\/b\",\n"
              "  \"windowID\" : 4\n"
              "}");
}

TEST(JsonCoding, EveryPresetRoundTripsEveryBuiltIn) {
    const Everything value = sampleEverything();
    // Dates differ between these presets: plain writes the sample as the number 730987200, counted
    // from 2001, while the others write ISO-8601 text. Text must therefore be read with the preset
    // that wrote it.
    for (const CoderOptions options :
         {CoderOptions::shared(), CoderOptions::bridge(), CoderOptions::canonical(), CoderOptions::plain()}) {
        const std::string text = encode(value, options);
        SCOPED_TRACE(text);
        EXPECT_EQ(decode<Everything>(text, options), value);
        // Encoding the decoded value again catches losses that `==` lets through, such as -0.0
        // becoming 0.0, which compare equal but are written differently.
        EXPECT_EQ(encode(decode<Everything>(text, options), options), text);
    }
}

TEST(JsonCoding, BuiltInFormsOnTheWire) {
    const std::string text = encode(sampleEverything(), CoderOptions::bridge());
    // The data is six bytes, `hello` and 0xFF, which fill two Base64 groups exactly; hence no `=`
    // padding, and the last two characters are both slashes.
    platform::testing::expectJsonEquals(text, R"({
        "flag": true, "tiny": -128, "big": -9223372036854775808, "huge": 18446744073709551615,
        "real": 0.1, "text": "a/b \"q\" é",
        "windows": [{"processIdentifier": 812, "windowID": 4, "frame": [[10, 20.5], [800, 600]], "title": "Inbox"},
                    {"processIdentifier": 9, "windowID": 1, "frame": [[-1, -2], [0, 0]]}],
        "counts": {"a": -1, "b": 2}, "data": "aGVsbG//", "when": "2024-03-01T12:00:00Z",
        "id": "E621E1F8-C36C-495A-93FC-0C247A3E6E5F", "point": [1.5, -2], "size": [3, 4.25],
        "route": "bridge", "level": 5})");
    // The quotes are part of the search, so the key itself is looked for and not the letters
    // inside some other text.
    EXPECT_EQ(text.find("\"maybe\""), std::string::npos) << "an absent optional is left out, never null";
}

TEST(JsonCoding, OptionalsAbsentNullAndPresent) {
    // Decodes a whole Window and keeps its title, so the required members must be valid in every
    // text below or the decode throws before the title is reached.
    const auto title = [](std::string_view text) { return decode<Window>(text, CoderOptions::bridge()).title; };
    EXPECT_EQ(title(R"({"processIdentifier":1,"windowID":2,"frame":[[0,0],[1,1]]})"), std::nullopt);
    EXPECT_EQ(title(R"({"processIdentifier":1,"windowID":2,"frame":[[0,0],[1,1]],"title":null})"), std::nullopt);
    // The unknown `extra` member does no harm, since `decode` asks for the keys it knows and looks
    // at no others.
    EXPECT_EQ(title(R"({"processIdentifier":1,"windowID":2,"frame":[[0,0],[1,1]],"title":"t","extra":{"x":[1]}})"), "t");
    // Absent and null both give no title, but a value of the wrong type is an error and is not
    // turned into an empty optional.
    EXPECT_THROW(title(R"({"processIdentifier":1,"windowID":2,"frame":[[0,0],[1,1]],"title":5})"), DecodingError);

    // Outside a record's key set, an absent optional is JSON null.
    const std::vector<std::optional<std::int64_t>> list{1, std::nullopt};
    // An array has no key to leave out, so the empty element must be written to keep the positions
    // of the others.
    EXPECT_EQ(encode(list, CoderOptions::plain()), "[1,null]");
    // The doubled parentheses keep the commas inside the template arguments and braces from
    // splitting the macro's arguments.
    EXPECT_EQ(decode<std::vector<std::optional<std::int64_t>>>("[null,2]", CoderOptions::plain()),
              (std::vector<std::optional<std::int64_t>>{std::nullopt, 2}));
    Encoder encoder(CoderOptions::plain());
    // `encode` on an optional goes through the optional's own coding and writes null;
    // `encodeIfPresent` would have left `path` out.
    encoder.object().encode("path", std::optional<std::string>());
    EXPECT_EQ(write(std::move(encoder).take(), CoderOptions::plain()), R"({"path":null})");
}

// Decodes `text` as T and returns the error.
template <typename T>
DecodingError decodingErrorOf(std::string_view text, CoderOptions options = CoderOptions::bridge()) {
    // Catches DecodingError alone; any other exception leaves the helper and fails the calling
    // test by itself.
    try {
        decode<T>(text, options);
    } catch (const DecodingError& error) {
        return error;
    }
    // Records the failure and carries on. The fatal GoogleTest macros return without a value, so
    // they cannot be used in a function that returns an error.
    ADD_FAILURE() << "decoded without error: " << text;
    // A stand-by result for the caller's comparisons; the test has already failed at this point.
    return DecodingError::dataCorrupted({}, "no error");
}

// Keeps the text of each key and drops `intValue`, so tests that care about the difference between
// an index and a member name must check that field separately.
std::vector<std::string> keysOf(const CodingPath& path) {
    std::vector<std::string> keys;
    for (const CodingKey& key : path) keys.push_back(key.stringValue);
    return keys;
}

TEST(JsonCoding, IntegerRangeChecks) {
    struct Case {
        std::string text;
        std::string expected; // the value decoded, or "error: " and the description
        // Type-erased, so that one table can hold runs for different integer types.
        std::function<std::optional<std::string>(std::string_view)> run;
    };
    // The argument serves to name T and its value is ignored: `as(std::uint8_t{})` gives a
    // function that decodes UInt8.
    const auto as = [](auto sample) {
        using T = decltype(sample);
        return [](std::string_view text) -> std::optional<std::string> {
            try {
                // `std::to_string` promotes the 8-bit types to int, so -128 is printed as digits
                // and not as a character.
                return std::to_string(decode<T>(text, CoderOptions::plain()));
            } catch (const DecodingError& error) {
                EXPECT_EQ(error.kind(), DecodingError::Kind::dataCorrupted);
                return "error: " + error.debugDescription();
            }
        };
    };
    // Most rows sit on a limit or just past it: -128 fits Int8 and -129 does not. Notation does
    // not decide the result: `1e2` and `2.0` are whole and give 100 and 2, while `1.5` is refused.
    // The error for `1e20` spells the number out in full, so the message need not repeat the
    // digits as they were typed.
    const Case cases[] = {
        {"255", "255", as(std::uint8_t{})},
        {"300", "error: Parsed JSON number <300> does not fit in UInt8.", as(std::uint8_t{})},
        {"-1", "error: Parsed JSON number <-1> does not fit in UInt64.", as(std::uint64_t{})},
        {"18446744073709551615", "18446744073709551615", as(std::uint64_t{})},
        {"-128", "-128", as(std::int8_t{})},
        {"-129", "error: Parsed JSON number <-129> does not fit in Int8.", as(std::int8_t{})},
        {"2147483648", "error: Parsed JSON number <2147483648> does not fit in Int32.", as(std::int32_t{})},
        {"4294967295", "4294967295", as(std::uint32_t{})},
        {"-32769", "error: Parsed JSON number <-32769> does not fit in Int16.", as(std::int16_t{})},
        {"9223372036854775808", "error: Parsed JSON number <9223372036854775808> does not fit in Int.", as(std::int64_t{})},
        {"-9223372036854775808", "-9223372036854775808", as(std::int64_t{})},
        {"1.5", "error: Parsed JSON number <1.5> does not fit in Int.", as(std::int64_t{})},
        {"1e2", "100", as(std::int64_t{})},
        {"2.0", "2", as(std::uint16_t{})},
        {"1e20", "error: Parsed JSON number <100000000000000000000> does not fit in UInt64.", as(std::uint64_t{})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.run(c.text), c.expected);
    }
}

TEST(JsonCoding, TypeMismatchAndNullTexts) {
    struct Case {
        DecodingError error;
        DecodingError::Kind kind;
        std::string text;
    };
    // Nothing is converted between kinds: 1 is no Bool and `"1"` is no Int32. Null has its own
    // kind, valueNotFound, in place of typeMismatch. Records and points fail when they ask for
    // their object or array, before any member is read, so those messages name the container and
    // not Window or Point.
    const Case cases[] = {
        {decodingErrorOf<std::string>("1"), DecodingError::Kind::typeMismatch,
         "Expected to decode String but found a number instead."},
        {decodingErrorOf<std::string>("[]"), DecodingError::Kind::typeMismatch,
         "Expected to decode String but found an array instead."},
        {decodingErrorOf<std::string>("{}"), DecodingError::Kind::typeMismatch,
         "Expected to decode String but found a dictionary instead."},
        {decodingErrorOf<std::string>("true"), DecodingError::Kind::typeMismatch,
         "Expected to decode String but found bool instead."},
        {decodingErrorOf<bool>("\"true\""), DecodingError::Kind::typeMismatch,
         "Expected to decode Bool but found a string instead."},
        {decodingErrorOf<bool>("1"), DecodingError::Kind::typeMismatch, "Expected to decode Bool but found a number instead."},
        {decodingErrorOf<std::int32_t>("\"1\""), DecodingError::Kind::typeMismatch,
         "Expected to decode Int32 but found a string instead."},
        {decodingErrorOf<double>("\"1\""), DecodingError::Kind::typeMismatch,
         "Expected to decode Double but found a string instead."},
        {decodingErrorOf<std::string>("null"), DecodingError::Kind::valueNotFound,
         "Expected String value but found null instead."},
        {decodingErrorOf<std::uint64_t>("null"), DecodingError::Kind::valueNotFound,
         "Expected UInt64 value but found null instead."},
        {decodingErrorOf<Window>("\"w\""), DecodingError::Kind::typeMismatch,
         "Expected to decode Dictionary<String, Any> but found a string instead."},
        {decodingErrorOf<Window>("null"), DecodingError::Kind::valueNotFound,
         "Cannot get keyed decoding container -- found null value instead."},
        {decodingErrorOf<std::vector<std::int64_t>>("{}"), DecodingError::Kind::typeMismatch,
         "Expected to decode Array<Any> but found a dictionary instead."},
        {decodingErrorOf<Point>("null"), DecodingError::Kind::valueNotFound,
         "Cannot get unkeyed decoding container -- found null value instead."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.error.kind(), c.kind);
        EXPECT_EQ(c.error.debugDescription(), c.text);
        // In every case the bad value is the whole document, so there is no step to put in the
        // path.
        EXPECT_TRUE(c.error.codingPath().empty());
    }
}

TEST(JsonCoding, ErrorsCarryTheCodingPath) {
    // The first window is valid and the second has text as its height. The path reads: second
    // window, `frame`, second pair (the size), second number in it.
    const DecodingError wrongType = decodingErrorOf<std::vector<Window>>(
        R"([{"processIdentifier":1,"windowID":2,"frame":[[0,0],[1,1]]},{"processIdentifier":1,"windowID":2,"frame":[[0,0],[1,"x"]]}])");
    EXPECT_EQ(keysOf(wrongType.codingPath()), (std::vector<std::string>{"Index 1", "frame", "Index 1", "Index 1"}));
    // An index carries its number beside its text, and a member name carries none;
    // `memberPathText` uses this to choose between brackets and a dot.
    EXPECT_EQ(wrongType.codingPath()[0].intValue, 1);
    EXPECT_EQ(wrongType.codingPath()[1].intValue, std::nullopt);
    EXPECT_EQ(wrongType.debugDescription(), "Expected to decode Double but found a string instead.");
    EXPECT_EQ(codingPathText(wrongType.codingPath()), "Index 1.frame.Index 1.Index 1");
    // As whoever wrote the document reads it: positions in brackets, beside the member before them.
    EXPECT_EQ(memberPathText(wrongType.codingPath()), "[1].frame[1][1]");

    // For a missing key the path stops at the object that lacks it, here `w`, and the key itself
    // is reported by `key()`.
    const DecodingError missing = decodingErrorOf<std::map<std::string, Window>>(R"({"w":{"windowID":2}})");
    EXPECT_EQ(missing.kind(), DecodingError::Kind::keyNotFound);
    EXPECT_EQ(keysOf(missing.codingPath()), std::vector<std::string>{"w"});
    EXPECT_EQ(missing.key()->stringValue, "processIdentifier");
    EXPECT_EQ(missing.debugDescription(),
              "No value associated with key CodingKeys(stringValue: \"processIdentifier\", intValue: nil) "
              "(\"processIdentifier\").");

    // The origin is complete but the size has one number. Reading the height fails at position 1
    // of the second pair, and the path names that position though no element is there.
    const DecodingError atEnd = decodingErrorOf<Rect>("[[1,2],[3]]");
    EXPECT_EQ(atEnd.kind(), DecodingError::Kind::valueNotFound);
    EXPECT_EQ(atEnd.debugDescription(), "Unkeyed container is at end.");
    EXPECT_EQ(keysOf(atEnd.codingPath()), (std::vector<std::string>{"Index 1", "Index 1"}));
    EXPECT_EQ(atEnd.expectedType(), "Double");

    // The value 0 is a valid Int32, so this error comes from the record's own rule, and it still
    // carries the array index and the key.
    const DecodingError rule = decodingErrorOf<std::vector<Window>>(R"([{"processIdentifier":0,"windowID":2,"frame":[[0,0],[1,1]]}])");
    EXPECT_EQ(rule.kind(), DecodingError::Kind::dataCorrupted);
    EXPECT_EQ(keysOf(rule.codingPath()), (std::vector<std::string>{"Index 0", "processIdentifier"}));
    EXPECT_EQ(memberPathText(rule.codingPath()), "[0].processIdentifier");
    EXPECT_EQ(rule.debugDescription(), "Process identifier must be positive");

    // -2 parses as a signed integer and fails when narrowed to UInt32, so the failure is about
    // range and not about type.
    const DecodingError narrow = decodingErrorOf<Window>(R"({"processIdentifier":1,"windowID":-2,"frame":[[0,0],[1,1]]})");
    EXPECT_EQ(keysOf(narrow.codingPath()), std::vector<std::string>{"windowID"});
    EXPECT_EQ(narrow.debugDescription(), "Parsed JSON number <-2> does not fit in UInt32.");
}

TEST(JsonCoding, ErrorViews) {
    const DecodingError missing = decodingErrorOf<Window>("{}");
    // A missing key has a code and a localized text of its own; the type mismatch below gets 4864
    // and the wording about the format.
    EXPECT_EQ(missing.code(), 4865);
    EXPECT_EQ(missing.domain(), "NSCocoaErrorDomain");
    EXPECT_EQ(missing.localizedDescription(), "The data couldn’t be read because it is missing.");
    // The debug description is quoted inside the full description, so its own quotes appear
    // escaped there. The path is empty because the key is missing from the top object.
    EXPECT_EQ(missing.description(),
              "keyNotFound(CodingKeys(stringValue: \"processIdentifier\", intValue: nil), Context(codingPath: [], "
              "debugDescription: \"No value associated with key CodingKeys(stringValue: \\\"processIdentifier\\\", "
              "intValue: nil) (\\\"processIdentifier\\\").\", underlyingError: nil))");

    const DecodingError wrong = decodingErrorOf<std::vector<std::string>>("[1]");
    EXPECT_EQ(wrong.code(), 4864);
    EXPECT_EQ(wrong.localizedDescription(), "The data couldn’t be read because it isn’t in the correct format.");
    EXPECT_EQ(wrong.description(),
              "typeMismatch(String, Context(codingPath: [\"Index 0\"], debugDescription: \"Expected to decode String "
              "but found a number instead.\", underlyingError: nil))");
    // `at` and `std::get` both throw if the entry is absent or is not a string, which also fails
    // the test.
    EXPECT_EQ(std::get<std::string>(wrong.userInfo().at("NSDebugDescription")),
              "Expected to decode String but found a number instead.");
}

// Puts a real under a key, so that an encoding error has both an array index and a member name in
// its path.
struct Reading {
    double value = 0;
    void encode(Encoder& encoder) const { encoder.object().encode("value", value); }
    static Reading decode(const Decoder& decoder) { return Reading{decoder.object().decode<double>("value")}; }
};

TEST(JsonCoding, NonFiniteRealsRefuseToEncodeAtTheirPath) {
    // The sign of infinity goes in front of the type name, giving `-Double.inf`.
    const std::pair<double, std::string> cases[] = {
        {std::nan(""), "Double.nan"},
        {std::numeric_limits<double>::infinity(), "Double.inf"},
        {-std::numeric_limits<double>::infinity(), "-Double.inf"},
    };
    for (const auto& [value, name] : cases) {
        try {
            // The first element is valid, so the expected `Index 1` shows that the path follows
            // the element being written and does not just name the array.
            encode(std::vector<Reading>{Reading{1}, Reading{value}}, CoderOptions::canonical());
            ADD_FAILURE() << name;
        } catch (const EncodingError& error) {
            EXPECT_EQ(error.valueDescription(), name);
            EXPECT_EQ(error.debugDescription(), "Unable to encode " + name + " directly in JSON.");
            EXPECT_EQ(keysOf(error.codingPath()), (std::vector<std::string>{"Index 1", "value"}));
            EXPECT_EQ(error.localizedDescription(), "The data couldn’t be written because it isn’t in the correct format.");
        }
    }
    // A rectangle reaches the same refusal through its coordinates, without any record around it.
    EXPECT_THROW(encode(Rect::null(), CoderOptions::bridge()), EncodingError);
}

TEST(JsonCoding, DatesFollowThePreset) {
    const Date withFraction = Date::fromSecondsSince1970(1709294400.75);
    // The fraction is cut off and not rounded: 0.75 of a second past noon is still written as
    // 12:00:00, not 12:00:01.
    EXPECT_EQ(encode(withFraction, CoderOptions::shared()), "\"2024-03-01T12:00:00Z\"");
    EXPECT_EQ(encode(withFraction, CoderOptions::bridge()), "\"2024-03-01T12:00:00Z\"");
    EXPECT_EQ(encode(withFraction, CoderOptions::canonical()), "\"2024-03-01T12:00:00Z\"");
    // Plain counts seconds from the start of 2001 in UTC. That instant is 978307200 in Unix time,
    // which is why the next check expects 0.
    EXPECT_EQ(encode(Date::fromReferenceDateSeconds(86400.5), CoderOptions::plain()), "86400.5");
    EXPECT_EQ(encode(Date::fromSecondsSince1970(978307200), CoderOptions::plain()), "0");

    EXPECT_EQ(decode<Date>("\"2024-03-01T12:00:00Z\"", CoderOptions::shared()), Date::fromSecondsSince1970(1709294400));
    // The bridge preset reads a fraction although it writes none. A quarter second is exact in
    // binary, so plain equality is enough here.
    EXPECT_EQ(decode<Date>("\"2024-03-01T12:00:00.250Z\"", CoderOptions::bridge()),
              Date::fromSecondsSince1970(1709294400.25));
    EXPECT_EQ(decode<Date>("-1.5", CoderOptions::plain()), Date::fromReferenceDateSeconds(-1.5));
    // The strict reader refuses a fraction, a space in place of the `T`, and a day that is not in
    // the calendar, all with the same message.
    for (const char* text : {"\"2024-03-01T12:00:00.250Z\"", "\"2024-03-01 12:00:00Z\"", "\"2024-02-30T12:00:00Z\"", "\"\""}) {
        SCOPED_TRACE(text);
        const DecodingError error = decodingErrorOf<Date>(text, CoderOptions::shared());
        EXPECT_EQ(error.kind(), DecodingError::Kind::dataCorrupted);
        EXPECT_EQ(error.debugDescription(), "Expected date string to be ISO8601-formatted.");
    }
    // The form is checked before the date: a number where text is due, or text where a number is
    // due, is an ordinary type mismatch.
    EXPECT_EQ(decodingErrorOf<Date>("0", CoderOptions::shared()).debugDescription(),
              "Expected to decode String but found a number instead.");
    EXPECT_EQ(decodingErrorOf<Date>("\"0\"", CoderOptions::plain()).debugDescription(),
              "Expected to decode Double but found a string instead.");
    // An instant without a four-digit year has no ISO-8601 text; it is refused, not mangled.
    EXPECT_THROW(encode(Date::fromSecondsSince1970(std::nan("")), CoderOptions::shared()), EncodingError);
    // 1e15 seconds is over 31 million years, far past the year 9999.
    EXPECT_THROW(encode(Date::fromSecondsSince1970(1e15), CoderOptions::shared()), EncodingError);
}

TEST(JsonCoding, NegativeZeroDoubleRoundTripsAndIntegersStillReadZero) {
    for (const CoderOptions options : {CoderOptions::bridge(), CoderOptions::canonical()}) {
        const std::string text = encode(-0.0, options);
        EXPECT_EQ(text, "-0");
        // -0.0 and 0.0 compare equal, so `signbit` is needed to see that the sign survived.
        EXPECT_TRUE(std::signbit(decode<double>(text, options)));
        EXPECT_EQ(encode(decode<double>(text, options), options), "-0");
        EXPECT_TRUE(std::signbit(decode<double>("-0e5", options)));
        EXPECT_EQ(decode<std::int64_t>("-0", options), 0);
        // The sign alone does not put zero out of range for an unsigned type, whereas `-1` is
        // refused for the same type.
        EXPECT_EQ(decode<std::uint64_t>("-0", options), 0U);
        EXPECT_EQ(decode<std::int32_t>("-0.0", options), 0);
    }
}

// Only the fraction-reading (bridge) form words its failure after the bridge and quotes the text
// as it was received; the other ISO-8601 reader keeps the platform's text.
TEST(JsonCoding, BridgeDateFailuresQuoteTheTextAsReceived) {
    // In turn: a dot with no digits after it, a date without a time, a time without a zone, and
    // text that is no date at all, with a leading space and a slash.
    for (const std::string received : {"2024-03-01T12:00:00.Z", "2024-03-01", "2024-03-01T12:00:00.25", " x/y"}) {
        SCOPED_TRACE(received);
        // Encoding the text first turns it into a valid JSON string. The message must then hold
        // the decoded text, with no quotes or escapes from the JSON around it.
        const DecodingError error = decodingErrorOf<Date>(encode(received, CoderOptions::bridge()));
        EXPECT_EQ(error.kind(), DecodingError::Kind::dataCorrupted);
        EXPECT_EQ(error.debugDescription(), "Invalid Tovik Bridge ISO-8601 date: " + received);
    }
    EXPECT_EQ(decodingErrorOf<Date>("\"2024-03-01\"", CoderOptions::canonical()).debugDescription(),
              "Expected date string to be ISO8601-formatted.");
    // Noon at +02:00 is 10:00 UTC, so the expected instant is 7200 seconds before 1709294400.
    EXPECT_EQ(decode<Date>("\"2024-03-01T12:00:00+02:00\"", CoderOptions::bridge()),
              Date::fromSecondsSince1970(1709287200));
    const Date nine = decode<Date>("\"2024-03-01T12:00:00.123456789Z\"", CoderOptions::bridge());
    // Doubles of this size are about 2.4e-7 apart, so nine digits cannot survive exactly; the
    // tolerance of 1e-6 allows for that.
    EXPECT_NEAR(nine.timeIntervalSince1970() - 1709294400, 0.123456789, 1e-6);
    // Writing drops the fraction that was read, so bridge dates with a fraction do not round-trip.
    EXPECT_EQ(encode(nine, CoderOptions::bridge()), "\"2024-03-01T12:00:00Z\"");
}

TEST(JsonCoding, DataUuidAndEnumerationTexts) {
    // Seven characters with the final `=` missing: the reader insists on the padding, and the next
    // line shows the same data accepted with it.
    EXPECT_EQ(decodingErrorOf<Bytes>("\"aGVsbG8\"").debugDescription(), "Encountered Data is not valid Base64.");
    EXPECT_EQ(decode<Bytes>("\"aGVsbG8=\"", CoderOptions::bridge()), bytesOf("hello"));

    // Either case is read, but the text given back is upper case, so a lower-case identifier does
    // not return as it came.
    EXPECT_EQ(decode<UUID>("\"e621e1f8-c36c-495a-93fc-0c247a3e6e5f\"", CoderOptions::bridge()).uuidString(),
              "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    // The right 32 digits without their hyphens are still refused.
    EXPECT_EQ(decodingErrorOf<UUID>("\"E621E1F8C36C495A93FC0C247A3E6E5F\"").debugDescription(),
              "Attempted to decode UUID from invalid UUID string.");

    // Raw values are matched with regard to case, so `Bridge` is not `bridge`.
    EXPECT_EQ(decodingErrorOf<Route>("\"Bridge\"").debugDescription(), "Cannot initialize Route from invalid String value Bridge");
    // Reading the raw value as a String fails before any case is looked up, so this is a type
    // mismatch and not an unknown case.
    EXPECT_EQ(decodingErrorOf<Route>("1").debugDescription(), "Expected to decode String but found a number instead.");
    EXPECT_EQ(decodingErrorOf<Level>("6").debugDescription(), "Cannot initialize Level from invalid Int value 6");
    // A raw value that names no case carries every case's, so that its reader can say what it may be;
    // no other broken rule carries any.
    EXPECT_EQ(decodingErrorOf<Route>("\"Bridge\"").acceptedValues(),
              (std::vector<std::string>{"local", "bridge"}));
    // Integer raw values are listed as text, in the order the cases are declared.
    EXPECT_EQ(decodingErrorOf<Level>("6").acceptedValues(), (std::vector<std::string>{"0", "1", "5"}));
    // An error of another sort has no list at all, which is different from having an empty one.
    EXPECT_EQ(decodingErrorOf<Route>("1").acceptedValues(), std::nullopt);
    EXPECT_EQ(decodingErrorOf<Bytes>("\"aGVsbG8\"").acceptedValues(), std::nullopt);
    EXPECT_EQ(decode<Level>("5", CoderOptions::plain()), Level::critical);
    EXPECT_EQ(encode(Level::debug, CoderOptions::plain()), "1");
}

TEST(JsonCoding, TypeNames) {
    // The integer names come from width and sign, so the signed 64-bit type is plain `Int`.
    EXPECT_EQ(typeName<std::int64_t>(), "Int");
    EXPECT_EQ(typeName<std::uint8_t>(), "UInt8");
    EXPECT_EQ(typeName<Bytes>(), "Data");
    // Window declares no `typeName`, so its name is cut from the compiler's text for the type,
    // without the namespaces. Renaming the struct changes the result.
    EXPECT_EQ(typeName<Window>(), "Window");
    EXPECT_EQ(typeName<Route>(), "Route");
    // Each container puts its element's name inside its own, down to the fixed name of the
    // rectangle coding.
    EXPECT_EQ((typeName<std::map<std::string, std::vector<std::optional<Rect>>>>()),
              "Dictionary<String, Array<Optional<CGRect>>>");
}

TEST(JsonCoding, LargeObjectsFindEveryKeyAndMissOnlyAbsentOnes) {
    std::map<std::string, std::int64_t> many;
    // 7 and 200 share no factor, so `i * 7 % 200` takes each number from 0 to 199 once: 200
    // distinct keys, with values that do not follow the key numbers.
    for (int i = 0; i < 200; ++i) many["key" + std::to_string(i * 7 % 200)] = i;
    const std::string text = encode(many, CoderOptions::plain());
    const Value tree = parse(text);
    // The Decoder is a temporary and is gone after this statement, while the reader is used to the
    // end of the test; the tree is kept in a local.
    const ObjectReader object = Decoder(tree, CoderOptions::plain()).object();
    for (const auto& [key, value] : many) EXPECT_EQ(object.decode<std::int64_t>(key), value) << key;
    // Near misses: one number past the last key, and the prefix that all keys share. A lookup that
    // compared less than the whole key would find the second.
    EXPECT_FALSE(object.contains("key200"));
    EXPECT_FALSE(object.contains("key"));
    EXPECT_THROW(object.decode<std::int64_t>("zzz"), DecodingError);
    EXPECT_EQ(object.allKeys().size(), 200U);
    EXPECT_EQ((decode<std::map<std::string, std::int64_t>>(text, CoderOptions::plain())), many);
}

TEST(JsonCoding, WritersReplaceRepeatedKeysAndReadersReportKeys) {
    Encoder encoder(CoderOptions::bridge());
    ObjectWriter object = encoder.object();
    object.encode("b", 1);
    object.encode("a", "first");
    // Replaces the value in place: the output has a single `a`, still between `b` and `list`. The
    // literal and the view go through different codings, and both give a JSON string.
    object.encode("a", std::string_view("second"));
    // The nested writers are passed to callbacks, and the outer object is written to again once
    // the callback has returned.
    object.nestedArray("list", [](ArrayWriter& array) {
        array.encode(1.5);
        array.encodeNull();
        array.nestedObject([](ObjectWriter& inner) { inner.encode("k", true); });
    });
    object.nestedObject("empty", [](ObjectWriter&) {});
    // `take` is called on an rvalue, so the encoder is finished here and must not be written to
    // again.
    const Value tree = std::move(encoder).take();
    EXPECT_EQ(write(tree, CoderOptions::plain()), R"({"b":1,"a":"second","list":[1.5,null,{"k":true}],"empty":{}})");

    // Past the size where members are found through an index, replacing still keeps one member.
    Encoder large(CoderOptions::plain());
    ObjectWriter many = large.object();
    for (int i = 0; i < 40; ++i) many.encode("k" + std::to_string(i), i);
    // Replaces one early member and then the last one, so the count must stay at 40 and `k39` must
    // stay at the end.
    many.encode("k3", "again");
    many.encode("k39", "last");
    const Value largeTree = std::move(large).take();
    // Stops the test on a wrong count, since the checks below read particular members through
    // pointers.
    ASSERT_EQ(largeTree.asObject()->size(), 40U);
    EXPECT_EQ(*largeTree.find("k3"), Value("again"));
    EXPECT_EQ(largeTree.asObject()->back().key, "k39");
    EXPECT_EQ(*largeTree.find("k39"), Value("last"));

    const ObjectReader reader = Decoder(tree, CoderOptions::bridge()).object();
    EXPECT_EQ(reader.allKeys(), (std::vector<std::string>{"b", "a", "list", "empty"}));
    EXPECT_TRUE(reader.contains("empty"));
    EXPECT_FALSE(reader.isNull("b"));
    // The reader is a cursor: each successful read below moves it on by one, so these checks must
    // stay in the order of the elements.
    ArrayReader list = reader.nestedArray("list");
    EXPECT_EQ(list.count(), 3);
    EXPECT_EQ(list.decode<double>(), 1.5);
    // Finding a null also consumes it, which is why the next read gets the object.
    EXPECT_TRUE(list.decodeNil());
    EXPECT_TRUE(list.nestedObject().decode<bool>("k"));
    EXPECT_TRUE(list.isAtEnd());
    // At the end an optional read gives nothing and does not throw, while the plain read below
    // throws.
    EXPECT_EQ(list.decodeIfPresent<std::int64_t>(), std::nullopt);
    try {
        list.decode<std::int64_t>();
        ADD_FAILURE();
    } catch (const DecodingError& error) {
        // The list holds positions 0 to 2, so the failed read is reported at 3, the place the
        // missing element would have had.
        EXPECT_EQ(keysOf(error.codingPath()), (std::vector<std::string>{"list", "Index 3"}));
    }
    try {
        // Without a key the error belongs to the object itself, and as that is the top of the
        // document the path is empty.
        reader.corrupted("Bridge payload keys are not closed");
        ADD_FAILURE();
    } catch (const DecodingError& error) {
        EXPECT_EQ(error.kind(), DecodingError::Kind::dataCorrupted);
        EXPECT_TRUE(error.codingPath().empty());
    }
}

TEST(JsonCoding, DecodersOutliveTheReadersThatMadeThemAndKeepTheirPath) {
    const Value tree = parse(R"({"a":{"b":[1,"x"]}})");
    // The path given here stands in front of every step below it, so a value cut from a larger
    // document can report its full place. The first Decoder and its reader are temporaries;
    // `inner` must work without them.
    const Decoder inner = Decoder(tree, CoderOptions::plain(), {CodingKey::key("request")}).object().decoderFor("a");
    EXPECT_EQ(keysOf(inner.codingPath()), (std::vector<std::string>{"request", "a"}));
    ArrayReader array = inner.object().nestedArray("b");
    EXPECT_EQ(array.decode<std::int64_t>(), 1);
    try {
        // The first read moved the cursor to position 1, where the text `x` is no integer.
        array.decode<std::int64_t>();
        ADD_FAILURE();
    } catch (const DecodingError& error) {
        EXPECT_EQ(keysOf(error.codingPath()), (std::vector<std::string>{"request", "a", "b", "Index 1"}));
        EXPECT_EQ(error.codingPath()[3].intValue, 1);
    }

    // An encoder takes a starting path in the same way, and it leads the path in the error below.
    Encoder encoder(CoderOptions::plain(), {CodingKey::key("payload")});
    try {
        // The 1.0 takes position 0, so the nested object is at 1. The error is thrown inside two
        // callbacks and must pass through both with its path whole.
        encoder.object().nestedArray("list", [](ArrayWriter& list) {
            list.encode(1.0);
            list.nestedObject([](ObjectWriter& object) { object.encode("x", std::nan("")); });
        });
        ADD_FAILURE();
    } catch (const EncodingError& error) {
        EXPECT_EQ(keysOf(error.codingPath()), (std::vector<std::string>{"payload", "list", "Index 1", "x"}));
    }
}

} // namespace
} // namespace platform::json
