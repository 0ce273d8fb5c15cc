/*
 * Checks the tagged-union coding through Reply, a small class whose encode and decode go through
 * encodeCase and CaseReader. The tests compare the exact text written, then the values read back,
 * then the kind, message and path of the errors. Failing input goes through errorOf, which turns
 * the thrown error into a value the test can inspect.
 */
#include <string>
#include <variant>

#include <gtest/gtest.h>

#include "Platform/Core/Json/TaggedUnion.hpp"
#include "Platform/Core/PayloadEnum.hpp"

namespace platform::json {
namespace {

// A small payload enumeration in the project's style: one case with a payload, one without,
// one with an optional payload.
class Reply {
public:
    struct Text {
        std::string value;
        bool operator==(const Text&) const = default;
    };
    struct Ok {
        bool operator==(const Ok&) const = default;
    };
    struct Frame {
        std::optional<Rect> value;
        bool operator==(const Frame&) const = default;
    };
    static Reply text(std::string value) { return Reply(Text{std::move(value)}); }
    static Reply ok() { return Reply(Ok{}); }
    static Reply frame(std::optional<Rect> value) { return Reply(Frame{value}); }
    PLATFORM_PAYLOAD_ACCESSORS(Reply, Text, Ok, Frame)

public:
    static constexpr std::string_view typeName = "Reply";

    void encode(Encoder& encoder) const {
        // The type of c.value picks the overload: a plain string is always written under "_0",
        // while the optional of Frame leaves "_0" out when it is empty.
        visit(Overloaded{[&](const Text& c) { encodeCase(encoder, "text", c.value); },
                         [&](const Ok&) { encodeCase(encoder, "ok"); },
                         [&](const Frame& c) { encodeCase(encoder, "frame", c.value); }});
    }
    static Reply decode(const Decoder& decoder) {
        const CaseReader reader(decoder, {"text", "ok", "frame"}, typeName);
        if (reader.caseName() == "text") return text(reader.payload<std::string>());
        if (reader.caseName() == "frame") return frame(reader.optionalPayload<Rect>());
        // CaseReader lets only the three listed names through, so what is left here is "ok". A
        // name added to the list without its own branch would be read as ok. The inner object is
        // not looked at.
        return ok();
    }
};

DecodingError errorOf(std::string_view text) {
    try {
        decode<Reply>(text, CoderOptions::bridge());
    } catch (const DecodingError& error) {
        return error;
    }
    ADD_FAILURE() << "decoded: " << text;
    return DecodingError::dataCorrupted({}, "no error");
}

TEST(JsonTaggedUnion, EncodedForms) {
    EXPECT_EQ(encode(Reply::ok(), CoderOptions::bridge()), R"({"ok":{}})");
    // The canonical preset leaves slashes alone; bridge would write this payload as "a\/b".
    EXPECT_EQ(encode(Reply::text("a/b"), CoderOptions::canonical()), R"({"text":{"_0":"a/b"}})");
    EXPECT_EQ(encode(Reply::frame(std::nullopt), CoderOptions::bridge()), R"({"frame":{}})");
    EXPECT_EQ(encode(Reply::frame(Rect(1, 2, 3, 4)), CoderOptions::bridge()), R"({"frame":{"_0":[[1,2],[3,4]]}})");
    EXPECT_EQ(encode(Reply::ok(), CoderOptions::shared()), "{\n  \"ok\" : {}\n}");
}

TEST(JsonTaggedUnion, DecodesOneCaseIgnoringOtherMembers) {
    const auto read = [](std::string_view text) { return decode<Reply>(text, CoderOptions::bridge()); };
    EXPECT_EQ(read(R"({"ok":{}})"), Reply::ok());
    EXPECT_EQ(read(R"({"ok":{"_0":1,"x":2}})"), Reply::ok());
    // The value 5 is not an object, yet it does no harm, because a member whose name is not a case
    // is skipped before its value is read.
    EXPECT_EQ(read(R"({"ok":{},"noSuchCase":5})"), Reply::ok());
    EXPECT_EQ(read(R"({"text":{"_0":""}})"), Reply::text(""));
    EXPECT_EQ(read(R"({"frame":{}})"), Reply::frame(std::nullopt));
    EXPECT_EQ(read(R"({"frame":{"_0":null}})"), Reply::frame(std::nullopt));
    EXPECT_EQ(read(R"({"frame":{"_0":[[1,2],[3,4]]}})"), Reply::frame(Rect(1, 2, 3, 4)));
}

TEST(JsonTaggedUnion, NotExactlyOneCaseKeyIsATypeMismatchOfTheUnion) {
    // In turn: no member, an unknown name, a name that differs only in case, and two valid names.
    // The counts are 0, 0, 0 and 2.
    for (const char* text : {R"({})", R"({"noSuchCase":{}})", R"({"Ok":{}})", R"({"ok":{},"text":{"_0":"a"}})"}) {
        SCOPED_TRACE(text);
        const DecodingError error = errorOf(text);
        EXPECT_EQ(error.kind(), DecodingError::Kind::typeMismatch);
        EXPECT_EQ(error.expectedType(), "Reply");
        EXPECT_EQ(error.debugDescription(), "Invalid number of keys found, expected one.");
        EXPECT_TRUE(error.codingPath().empty());
    }
    // Nested: the path is the outer object's.
    try {
        // Element 0 decodes and element 1 has no case key, so the path holds just the index 1 and
        // nothing for the missing key.
        decode<std::vector<Reply>>(R"([{"ok":{}},{}])", CoderOptions::bridge());
        ADD_FAILURE();
    } catch (const DecodingError& error) {
        EXPECT_EQ(error.debugDescription(), "Invalid number of keys found, expected one.");
        ASSERT_EQ(error.codingPath().size(), 1U);
        EXPECT_EQ(error.codingPath()[0].intValue, 1);
    }
}

TEST(JsonTaggedUnion, CaseValueMustBeAnObjectAndPayloadMustBePresent) {
    for (const char* text : {R"({"ok":null})", R"({"ok":true})", R"({"ok":[]})"}) {
        SCOPED_TRACE(text);
        const DecodingError error = errorOf(text);
        // Either kind is accepted, as null may be reported differently from a value of the wrong
        // type. The path must name the member in both.
        EXPECT_TRUE(error.kind() == DecodingError::Kind::typeMismatch || error.kind() == DecodingError::Kind::valueNotFound);
        ASSERT_EQ(error.codingPath().size(), 1U);
        EXPECT_EQ(error.codingPath()[0].stringValue, "ok");
    }
    const DecodingError missing = errorOf(R"({"text":{}})");
    EXPECT_EQ(missing.kind(), DecodingError::Kind::keyNotFound);
    EXPECT_EQ(missing.key()->stringValue, "_0");
    const DecodingError null = errorOf(R"({"text":{"_0":null}})");
    EXPECT_EQ(null.kind(), DecodingError::Kind::valueNotFound);
    // A null payload is reported at the payload itself, so the path is "text" and then "_0". A
    // missing one is identified through key() instead.
    ASSERT_EQ(null.codingPath().size(), 2U);
    EXPECT_EQ(null.codingPath()[1].stringValue, "_0");
    // An array fails when the reader asks for the object, before any key is counted, hence the
    // different message.
    EXPECT_EQ(errorOf(R"(["ok"])").debugDescription(), "Expected to decode Dictionary<String, Any> but found an array instead.");
}

} // namespace
} // namespace platform::json
