/*
 * Checks the promises that callers of Value build on: exact number reads, equality across number
 * storage, kinds that stay apart, dictionary key rules, box payload checks, type identifiers and
 * object identity. Where values must be equal, several tests also compare hashes, because equal
 * values with different hashes would break hashed lookup. Opaque type names go into a registry
 * shared by the whole process, so a test should not expect a particular number for one. The last
 * test reads one value from four threads.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <thread>

#include "Platform/Desktop/Value.hpp"

namespace platform {
namespace {

// Both directions matter: a boolean must not read as a number nor a number as a boolean, and true
// must not equal 1 even though C++ converts between them.
TEST(Value, BooleansAreNotNumbers) {
    const Value yes = Value::boolean(true);
    EXPECT_EQ(yes.kind(), Value::Kind::boolean);
    EXPECT_EQ(yes.boolValue(), true);
    EXPECT_EQ(yes.int64Value(), std::nullopt);
    EXPECT_EQ(Value::integer(1).boolValue(), std::nullopt);
    EXPECT_FALSE(yes == Value::integer(1));
    EXPECT_FALSE(Value::boolean(false) == Value::integer(0));
}

// Each row gives one number and what the three readers must return; an empty optional means the
// read is refused.
TEST(Value, NumberReadsAreExact) {
    struct Case {
        Value value;
        std::optional<std::int64_t> asInt64;
        std::optional<std::uint64_t> asUInt64;
        double asDouble;
    };
    // 2^63 is exact as a double and one more than the signed maximum, so it must be refused as
    // int64 yet read as uint64.
    const double twoTo63 = std::ldexp(1.0, 63);
    const Case cases[] = {
        {Value::integer(-5), -5, std::nullopt, -5.0},
        {Value::real(3.0), 3, 3, 3.0},
        {Value::real(2.5), std::nullopt, std::nullopt, 2.5},
        {Value::real(-0.5), std::nullopt, std::nullopt, -0.5},
        {Value::real(twoTo63), std::nullopt, std::uint64_t{1} << 63, twoTo63},
        {Value::unsignedInteger(std::numeric_limits<std::uint64_t>::max()), std::nullopt,
         std::numeric_limits<std::uint64_t>::max(), 18446744073709551616.0},
        {Value::unsignedInteger(7), 7, 7, 7.0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.value.int64Value(), c.asInt64) << c.asDouble;
        EXPECT_EQ(c.value.uint64Value(), c.asUInt64) << c.asDouble;
        // For the unsigned maximum this expects 2^64, the double nearest to 2^64-1.
        EXPECT_EQ(c.value.doubleValue(), c.asDouble);
    }
    // NaN stays out of the table because it never equals itself, so the check of the double column
    // would fail.
    EXPECT_EQ(Value::real(std::nan("")).int64Value(), std::nullopt);
    EXPECT_TRUE(Value::real(1).isRealNumber());
    EXPECT_FALSE(Value::integer(1).isRealNumber());
}

// The pairs cross the storage forms, including 2^63, which has no signed form, and the two zeros,
// whose bits differ.
TEST(Value, NumbersCompareByValueAndHashAlike) {
    const std::pair<Value, Value> equal[] = {
        {Value::integer(1), Value::real(1.0)},
        {Value::integer(1), Value::unsignedInteger(1)},
        {Value::unsignedInteger(std::uint64_t{1} << 63), Value::real(std::ldexp(1.0, 63))},
        {Value::real(0.0), Value::real(-0.0)},
    };
    for (const auto& [a, b] : equal) {
        EXPECT_TRUE(a == b);
        EXPECT_EQ(a.hash(), b.hash());
    }
    EXPECT_FALSE(Value::integer(1) == Value::real(1.5));
    // As raw 64-bit patterns these two are identical, so a comparison by cast would call them
    // equal.
    EXPECT_FALSE(Value::integer(-1) == Value::unsignedInteger(std::numeric_limits<std::uint64_t>::max()));
}

TEST(Value, TextKindsStayApart) {
    EXPECT_FALSE(Value::string("a") == Value::attributedString("a"));
    EXPECT_FALSE(Value::string("https://x") == Value::url("https://x"));
    EXPECT_EQ(*Value::attributedString("plain").attributedStringText(), "plain");
    // The plain text of an attributed string is reached only through its own reader.
    EXPECT_EQ(Value::attributedString("plain").stringValue(), nullptr);
    EXPECT_TRUE(Value::string("a") == Value::string("a"));
}

TEST(Value, ArraysHoldNullsAndDictionariesTakeAnyKey) {
    // Null is a value like the others and takes up a place in the array.
    const Value array = Value::array({Value::null(), Value::integer(2), Value::null()});
    ASSERT_NE(array.arrayValue(), nullptr);
    EXPECT_TRUE((*array.arrayValue())[0].isNull());
    EXPECT_EQ(array.arrayValue()->size(), 3U);

    const Value dict = Value::dictionary({
        {Value::integer(1), Value::string("one")},
        {Value::string("k"), Value::boolean(true)},
        {Value::real(1.0), Value::string("uno")}, // same key as 1: replaces it
    });
    ASSERT_EQ(dict.dictionaryValue()->size(), 2U);
    // Found by the integer key although the replacing entry was written under 1.0.
    EXPECT_EQ(*dict.find(Value::integer(1))->stringValue(), "uno");
    EXPECT_EQ(dict.find("k")->boolValue(), true);
    EXPECT_EQ(dict.find("missing"), nullptr);
    EXPECT_EQ(Value::integer(3).find("k"), nullptr);

    // The same entries in the opposite order, to show that order affects neither equality nor
    // hash.
    const Value reordered = Value::dictionary({
        {Value::string("k"), Value::boolean(true)},
        {Value::integer(1), Value::string("uno")},
    });
    EXPECT_TRUE(dict == reordered);
    EXPECT_EQ(dict.hash(), reordered.hash());
    // A dictionary holding only part of the entries is not equal.
    EXPECT_FALSE(dict == Value::dictionary({{Value::string("k"), Value::boolean(true)}}));
}

TEST(Value, BoxesCheckTheirPayload) {
    // A point and a size both hold two numbers, but the payload's type still has to match the
    // code.
    EXPECT_EQ(ValueBox::make(BoxType::cgPoint, Size{1, 2}), std::nullopt);
    EXPECT_EQ(ValueBox::make(BoxType::illegal, Point{1, 2}), std::nullopt);
    const auto illegal = ValueBox::make(BoxType::illegal, std::monostate{});
    ASSERT_TRUE(illegal.has_value());
    // An illegal box can be made and unboxes to nothing.
    EXPECT_EQ(illegal->pointValue(), std::nullopt);

    const Value size = Value::box(ValueBox::size({800, 600}));
    EXPECT_EQ(size.boxValue()->type(), BoxType::cgSize);
    EXPECT_EQ(size.boxValue()->sizeValue(), (Size{800, 600}));
    EXPECT_EQ(size.boxValue()->pointValue(), std::nullopt);
    EXPECT_EQ(static_cast<std::uint32_t>(ValueBox::error(-25204).type()), 5U);
    EXPECT_EQ(ValueBox::error(-25204).errorValue(), -25204);
    EXPECT_TRUE(Value::box(ValueBox::range({1, 2})) == Value::box(ValueBox::range({1, 2})));
    EXPECT_FALSE(Value::box(ValueBox::range({1, 2})) == Value::box(ValueBox::range({1, 3})));
}

TEST(Value, TypeIdentifiersAndDescriptions) {
    const std::pair<Value, const char*> cases[] = {
        {Value::null(), "CFNull"},
        {Value::boolean(true), "CFBoolean"},
        {Value::real(1), "CFNumber"},
        {Value::string(""), "CFString"},
        {Value::attributedString(""), "CFAttributedString"},
        {Value::array({}), "CFArray"},
        {Value::dictionary({}), "CFDictionary"},
        {Value::data({}), "CFData"},
        {Value::date(Date::fromSecondsSince1970(0)), "CFDate"},
        {Value::url("file:///"), "CFURL"},
        {Value::box(ValueBox::point({})), "AXValue"},
        {Value::element(ax::ElementRef::systemWide()), "AXUIElement"},
        {Value::opaque("AXTextMarker"), "AXTextMarker"},
    };
    std::set<Value::TypeID> ids;
    for (const auto& [value, description] : cases) {
        EXPECT_EQ(Value::typeIDDescription(value.typeID()), description);
        ids.insert(value.typeID());
    }
    // A set drops duplicates, so equal counts show that no two of these types share an identifier.
    EXPECT_EQ(ids.size(), std::size(cases));
    EXPECT_EQ(Value::opaque("AXTextMarker").typeID(), Value::opaqueTypeID("AXTextMarker"));
    // Relies on far fewer opaque types being registered than it would take to reach this number.
    EXPECT_EQ(Value::typeIDDescription(99999), std::nullopt);
}

TEST(Value, OpaqueValuesEqualOnlyThemselves) {
    const Value a = Value::opaque("AXTextMarker");
    const Value copy = a;
    EXPECT_TRUE(a == copy);
    EXPECT_TRUE(a.sameObject(copy));
    // The same description gives the same type identifier but a new object, so the two differ.
    EXPECT_FALSE(a == Value::opaque("AXTextMarker"));
    EXPECT_EQ(*a.opaqueTypeDescription(), "AXTextMarker");
}

TEST(Value, ElementReferencesEqualByNodeNotByObject) {
    const auto first = ax::ElementRef::node(4194305, 12, 1);
    const auto second = ax::ElementRef::node(4194305, 12, 1);
    // Separately made references with the same three numbers are equal; a change in the last one
    // alone makes them differ.
    EXPECT_TRUE(first == second);
    EXPECT_FALSE(first.sameObject(second));
    EXPECT_EQ(first.hash(), second.hash());
    EXPECT_FALSE(first == ax::ElementRef::node(4194305, 12, 2));
    EXPECT_FALSE(ax::ElementRef::application(4194305) == ax::ElementRef::systemWide());
    EXPECT_TRUE(ax::ElementRef::application(7) == ax::ElementRef::application(7));

    first.storeMessagingTimeout(0.5F);
    EXPECT_EQ(first.messagingTimeout(), 0.5F);
    // The timeout belongs to the object it was set on: an equal reference made separately keeps
    // its own.
    EXPECT_EQ(second.messagingTimeout(), 0.0F);

    const Value a = Value::element(first);
    const Value b = Value::element(second);
    EXPECT_TRUE(a == b);
    EXPECT_EQ(a.hash(), b.hash());
    // Wrapping a reference in a value keeps its identity, not just its equality.
    EXPECT_TRUE(a.elementValue()->sameObject(first));
}

TEST(Value, OtherKindsReadBack) {
    const Date instant = Date::fromSecondsSince1970(1'700'000'000);
    EXPECT_EQ(Value::date(instant).dateValue(), instant);
    EXPECT_EQ(*Value::data(bytesOf("ab")).dataValue(), bytesOf("ab"));
    EXPECT_EQ(*Value::url("file:///tmp").urlValue(), "file:///tmp");
    EXPECT_TRUE(Value() == Value::null());
    // A reader asked for the wrong kind gives nothing and does not try to convert.
    EXPECT_EQ(Value::string("x").dateValue(), std::nullopt);
}

TEST(Value, SharedBetweenThreads) {
    // One value read, copied and compared from several threads at once (the thread sanitizer
    // build checks that nothing in a value is written after it is made).
    const Value shared = Value::dictionary({
        {Value::string("items"), Value::array({Value::integer(1), Value::null(), Value::string("x")})},
        {Value::string("element"), Value::element(ax::ElementRef::node(4194305, 3, 1))},
    });
    // Computed before the threads start, so each has a fixed result to compare with.
    const std::uint64_t expected = shared.hash();
    std::vector<std::thread> readers;
    // One counter per thread: each writes only its own slot, so the counting itself causes no data
    // race.
    std::vector<int> agreed(4, 0);
    for (std::size_t i = 0; i < agreed.size(); ++i) {
        readers.emplace_back([&, i] {
            for (int round = 0; round < 200; ++round) {
                const Value copy = shared;
                if (copy.hash() == expected && copy == shared && copy.find("items") != nullptr) ++agreed[i];
            }
        });
    }
    // Joining first makes the counters final before they are read; each must have reached 200.
    for (auto& reader : readers) reader.join();
    EXPECT_EQ(agreed, std::vector<int>(4, 200));
}

} // namespace
} // namespace platform
