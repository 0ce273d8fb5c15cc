/*
 * Pins down how attribute values are read from JSON, written back, compared, described and
 * converted to and from platform values, with short checks of the source, data and details types
 * that go with them. The tests share no state and can run in any order. One rule runs through
 * them: the case of a value counts as much as its number, so the integer 1 and the real 1.0 are
 * different values. Canonical options are used where encoded text is compared exactly, and plain
 * options where text is read.
 */
#include "Ulmark/AccessibilityVocabulary/AttributeValue.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "Platform/Core/Json/DecodingError.hpp"
#include "Platform/Core/Json/EncodingError.hpp"
#include "Platform/Desktop/AXElementRef.hpp"
#include "Ulmark/AccessibilityElementCore/AttributeData.hpp"
#include "Ulmark/AccessibilityElementCore/ElementDetails.hpp"
#include "Ulmark/AccessibilityVocabulary/AnyCodable.hpp"

namespace ulmark {
namespace {

using platform::Value;
namespace json = platform::json;

// A failed decode throws out of this helper, which fails the calling test instead of giving a
// default value to compare.
AttributeValue decoded(std::string_view text) {
    return json::decode<AttributeValue>(text, json::CoderOptions::plain());
}

// The written form picks the case: 1 is an integer, 1.5 a real, and "1" in quotation marks stays
// text. Empty brackets and braces give empty containers, not null.
TEST(AttributeValueTest, JsonDecodesEachKindToItsCase) {
    EXPECT_EQ(decoded("1"), AttributeValue::int_(1));
    EXPECT_EQ(decoded("-7"), AttributeValue::int_(-7));
    EXPECT_EQ(decoded("1.5"), AttributeValue::double_(1.5));
    EXPECT_EQ(decoded("true"), AttributeValue::bool_(true));
    EXPECT_EQ(decoded("\"1\""), AttributeValue::string("1"));
    EXPECT_EQ(decoded("null"), AttributeValue::null());
    EXPECT_EQ(decoded("[]"), AttributeValue::array({}));
    EXPECT_EQ(decoded("{}"), AttributeValue::dictionary({}));
    // An integer beyond the signed range is only readable as a real.
    EXPECT_EQ(decoded("18446744073709551615"), AttributeValue::double_(18446744073709551615.0));
    // Nesting goes through the same rules at depth: a dictionary holds an array, which holds a
    // dictionary, and the null in the middle stays an item of its own.
    EXPECT_EQ(decoded("{\"a\":[1,\"x\",null,{\"b\":false}]}"),
              AttributeValue::dictionary(
                  {{"a", AttributeValue::array(
                             {AttributeValue::int_(1), AttributeValue::string("x"), AttributeValue::null(),
                              AttributeValue::dictionary({{"b", AttributeValue::bool_(false)}})})}}));
}

// The keys go in as s, b, i, d, n, l and are expected out as b, d, i, l, n, s, so canonical text
// does not depend on the order of building. The slash in "a/b" must also stay unescaped.
TEST(AttributeValueTest, JsonEncodesAsPlainValuesAndRoundTrips) {
    const auto value = AttributeValue::dictionary({
        {"s", AttributeValue::string("a/b")},
        {"b", AttributeValue::bool_(false)},
        {"i", AttributeValue::int_(42)},
        {"d", AttributeValue::double_(0.25)},
        {"n", AttributeValue::null()},
        {"l", AttributeValue::array({AttributeValue::int_(1), AttributeValue::null()})},
    });
    const std::string text = json::encode(value, json::CoderOptions::canonical());
    EXPECT_EQ(text, R"({"b":false,"d":0.25,"i":42,"l":[1,null],"n":null,"s":"a/b"})");
    // Reading the text back must restore the cases too: 42 returns as an integer and 0.25 as a
    // real, or equality would fail.
    EXPECT_EQ(decoded(text), value);
    // A non-finite real has no JSON form.
    EXPECT_THROW(json::encode(AttributeValue::double_(std::numeric_limits<double>::infinity()),
                              json::CoderOptions::plain()),
                 json::EncodingError);
}

// A typed view answers only for its own case and gives nothing otherwise, even where a conversion
// would lose nothing, as with the integer 1 read as a real. Callers that accept both number cases
// have to ask both views.
TEST(AttributeValueTest, TypedViewsNeverConvert) {
    EXPECT_EQ(AttributeValue::int_(1).doubleValue(), std::nullopt);
    EXPECT_EQ(AttributeValue::double_(1).intValue(), std::nullopt);
    EXPECT_EQ(AttributeValue::string("true").boolValue(), std::nullopt);
    EXPECT_EQ(AttributeValue::bool_(true).intValue(), std::nullopt);
    EXPECT_EQ(AttributeValue::string("x").stringValue(), "x");
    EXPECT_EQ(AttributeValue::int_(3).intValue(), 3);
    EXPECT_EQ(AttributeValue::double_(2.5).doubleValue(), 2.5);
    EXPECT_EQ(AttributeValue::array({AttributeValue::null()}).arrayValue()->size(), 1U);
    EXPECT_EQ(AttributeValue::null().dictionaryValue(), std::nullopt);
    EXPECT_TRUE(AttributeValue::null().isNull());
    // Empty text is still a text value, so an attribute that is present but blank can be told from
    // one that is null.
    EXPECT_FALSE(AttributeValue::string("").isNull());
}

// Cases are compared before numbers, so integer 1 differs from both real 1.0 and true.
TEST(AttributeValueTest, EqualityIsByCaseAndPayload) {
    EXPECT_NE(AttributeValue::int_(1), AttributeValue::double_(1.0));
    EXPECT_NE(AttributeValue::bool_(true), AttributeValue::int_(1));
    // Payloads of reals compare as numbers, not as bits: the two zeros have different sign bits
    // but count as equal.
    EXPECT_EQ(AttributeValue::double_(0.0), AttributeValue::double_(-0.0));
    // Arrays with the same items in another order are different.
    EXPECT_NE(AttributeValue::array({AttributeValue::int_(1), AttributeValue::int_(2)}),
              AttributeValue::array({AttributeValue::int_(2), AttributeValue::int_(1)}));
}

TEST(AttributeValueTest, Description) {
    // The inner quotation marks are not escaped, so a description is for reading and cannot be
    // parsed back as JSON.
    EXPECT_EQ(AttributeValue::string("say \"hi\"").description(), "\"say \"hi\"\"");
    EXPECT_EQ(AttributeValue::bool_(false).description(), "false");
    EXPECT_EQ(AttributeValue::int_(-3).description(), "-3");
    // A whole real keeps its ".0", which lets a reader tell it from the integer 3.
    EXPECT_EQ(AttributeValue::double_(3).description(), "3.0");
    EXPECT_EQ(AttributeValue::double_(0.1).description(), "0.1");
    EXPECT_EQ(AttributeValue::null().description(), "null");
    EXPECT_EQ(
        AttributeValue::array({AttributeValue::int_(1), AttributeValue::string("a"), AttributeValue::null()})
            .description(),
        "[1, \"a\", null]");
    EXPECT_EQ(AttributeValue::dictionary({{"k", AttributeValue::bool_(true)}}).description(),
              "{\"k\": true}");
    EXPECT_EQ(AttributeValue::array({}).description(), "[]");
}

// Conversion looks at whether a number fits a signed integer exactly, not at how the platform
// stored it. A real 3.0 becomes the integer 3, while 3.5 stays a real. The largest unsigned 64-bit
// number is beyond the signed range and becomes a real.
TEST(AttributeValueTest, FromPlainValueClassifiesNumbersByKind) {
    struct Case {
        PlainValue input;
        AttributeValue expected;
    };
    // Kinds without a case of their own, here points, ranges and dates, fall back to their text,
    // so the exact spelling of those strings is part of what is tested. Opaque objects are looked
    // into first: a wrapped null or boolean gets its proper case.
    const Case cases[] = {
        {PlainValue::none(), AttributeValue::null()},
        {PlainValue::number(Value::real(3.0)), AttributeValue::int_(3)},
        {PlainValue::number(Value::real(3.5)), AttributeValue::double_(3.5)},
        {PlainValue::number(Value::integer(-4)), AttributeValue::int_(-4)},
        {PlainValue::number(Value::unsignedInteger(std::numeric_limits<std::uint64_t>::max())),
         AttributeValue::double_(18446744073709551615.0)},
        {PlainValue::boolean(true), AttributeValue::bool_(true)},
        {PlainValue::text("t"), AttributeValue::string("t")},
        {PlainValue::opaque(Value::null()), AttributeValue::null()},
        {PlainValue::opaque(Value::boolean(false)), AttributeValue::bool_(false)},
        {PlainValue::point({1, 2}), AttributeValue::string("(1.0, 2.0)")},
        {PlainValue::range({3, 4}), AttributeValue::string("CFRange(location: 3, length: 4)")},
        {PlainValue::opaque(Value::date(platform::Date::fromReferenceDateSeconds(0))),
         AttributeValue::string("2001-01-01 00:00:00 +0000")},
        {PlainValue::list({PlainValue::text("a"), PlainValue::none(), PlainValue::number(Value::integer(1))}),
         AttributeValue::array(
             {AttributeValue::string("a"), AttributeValue::null(), AttributeValue::int_(1)})},
        {PlainValue::map({{"x", PlainValue::boolean(false)}}),
         AttributeValue::dictionary({{"x", AttributeValue::bool_(false)}})},
    };
    // The input's description is printed on failure, because the loop would otherwise not show
    // which row was wrong.
    for (const auto& c : cases)
        EXPECT_EQ(AttributeValue::from(c.input), c.expected) << c.input.description();

    // An element also turns into text. Just the process id within it is checked, which leaves the
    // rest of the wording free to change.
    const auto element = AttributeValue::from(PlainValue::element(platform::ax::ElementRef::application(42)));
    // The check has to stop the test here, since the next line dereferences the optional.
    ASSERT_TRUE(element.stringValue().has_value());
    EXPECT_NE(element.stringValue()->find("pid=42"), std::string::npos);
}

// The same number rules hold behind the wrapper: unsigned 7 fits and becomes an integer, the
// unsigned maximum becomes a real, and a platform real of 4.0 becomes the integer 4. An empty
// wrapper reads as null.
TEST(AttributeValueTest, FromAnyCodableReadsTheWrappedValue) {
    EXPECT_EQ(AttributeValue::fromAnyCodable(AnyCodable()), AttributeValue::null());
    EXPECT_EQ(AttributeValue::fromAnyCodable(AnyCodable(std::int64_t{7})), AttributeValue::int_(7));
    EXPECT_EQ(AttributeValue::fromAnyCodable(AnyCodable(std::uint64_t{7})), AttributeValue::int_(7));
    EXPECT_EQ(AttributeValue::fromAnyCodable(AnyCodable(std::numeric_limits<std::uint64_t>::max())),
              AttributeValue::double_(18446744073709551615.0));
    EXPECT_EQ(AttributeValue::fromAnyCodable(AnyCodable(true)), AttributeValue::bool_(true));
    EXPECT_EQ(AttributeValue::fromAnyCodable(AnyCodable(2.5)), AttributeValue::double_(2.5));
    EXPECT_EQ(AttributeValue::fromAnyCodable(AnyCodable("s")), AttributeValue::string("s"));
    EXPECT_EQ(AttributeValue::fromAnyCodable(AnyCodable(Value::real(4.0))), AttributeValue::int_(4));
    EXPECT_EQ(AttributeValue::fromAnyCodable(AnyCodable(Value::null())), AttributeValue::null());
    EXPECT_EQ(AttributeValue::fromAnyCodable(
                  AnyCodable(AnyCodable::List{AnyCodable(std::int64_t{1}), AnyCodable()})),
              AttributeValue::array({AttributeValue::int_(1), AttributeValue::null()}));
    EXPECT_EQ(AttributeValue::fromAnyCodable(AnyCodable(AnyCodable::Map{{"k", AnyCodable("v")}})),
              AttributeValue::dictionary({{"k", AttributeValue::string("v")}}));
}

// Going out to a plain value, null becomes "none" but keeps its place in the list, so the three
// items stay three and later indexes do not shift.
TEST(AttributeValueTest, AnyValueKeepsNullItemsAndNumbersAsNumbers) {
    const auto plain =
        AttributeValue::array({AttributeValue::int_(1), AttributeValue::null(), AttributeValue::double_(1.5)})
            .anyValue();
    const auto* list = plain.as<PlainValue::List>();
    // These two assertions guard the pointer and the indexes used below; a plain expectation would
    // let the test run on into invalid access.
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->items.size(), 3U);
    EXPECT_EQ(list->items[0].as<PlainValue::Number>()->object.int64Value(), 1);
    EXPECT_TRUE(list->items[1].isNone());
    EXPECT_EQ(list->items[2].as<PlainValue::Number>()->object.doubleValue(), 1.5);
    EXPECT_TRUE(AttributeValue::null().anyValue().isNone());
    // Converting back gives the same value.
    EXPECT_EQ(AttributeValue::from(plain),
              AttributeValue::array(
                  {AttributeValue::int_(1), AttributeValue::null(), AttributeValue::double_(1.5)}));
}

// These words are also what the encoded form of `AttributeData` contains, so renaming one changes
// the JSON as well.
TEST(AttributeSourceTest, RawValuesAreExactAndCaseSensitive) {
    EXPECT_EQ(platform::rawValue(AttributeSource::direct), "direct");
    EXPECT_EQ(platform::rawValue(AttributeSource::computed), "computed");
    EXPECT_EQ(platform::rawValue(AttributeSource::prefetched), "prefetched");
    EXPECT_FALSE(platform::fromRawValue<AttributeSource>("Direct").has_value());
}

TEST(AttributeDataTest, CodesValueAndSource) {
    const AttributeData data{AttributeValue::int_(5), AttributeSource::prefetched};
    const std::string text = json::encode(data, json::CoderOptions::canonical());
    EXPECT_EQ(text, R"({"source":"prefetched","value":5})");
    EXPECT_EQ(json::decode<AttributeData>(text, json::CoderOptions::plain()), data);

    // Both keys are required and the source must match in letter case. The three texts lack a
    // source, lack a value, and spell the source with a capital, and each must throw instead of
    // being filled with a default.
    for (std::string_view bad :
         {R"({"value":5})", R"({"source":"direct"})", R"({"value":5,"source":"Direct"})"}) {
        EXPECT_THROW(json::decode<AttributeData>(bad, json::CoderOptions::plain()), json::DecodingError)
            << bad;
    }
}

TEST(ElementDetailsTest, StartsEmpty) {
    const ElementDetails details;
    // Joining the optionals with "or" checks that none of them is engaged; a present but empty
    // text would fail here too.
    EXPECT_FALSE(details.title || details.role || details.roleDescription || details.value || details.help ||
                 details.actions || details.computedName);
    EXPECT_FALSE(details.isIgnored);
    EXPECT_FALSE(details.isClickable);
}

} // namespace
} // namespace ulmark
