// A record that refuses what it does not know: the member of no name it has is named with the
// members it takes, and a value's failure can be told in the record's own words.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Platform/Core/Json/Coding.hpp"
#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/DecodingError.hpp"
#include "Platform/Core/Json/Text.hpp"

namespace platform::json {
namespace {

// The error `read` throws for the object at "outer" of `text`.
DecodingError knownKeysErrorOf(const std::string& text,
                               const std::function<void(const ObjectReader&)>& read) {
    const Value document = parse(text);
    const Decoder decoder(document, CoderOptions::plain());
    try {
        read(decoder.object().nestedObject("outer"));
    } catch (const DecodingError& error) {
        return error;
    }
    ADD_FAILURE() << "accepted " << text;
    return DecodingError::dataCorrupted({}, "accepted");
}

TEST(KnownKeys, TheFirstMemberOfNoKnownNameIsRefusedByItsPlaceWithTheMembersTaken) {
    const auto known = [](const ObjectReader& object) { object.requireKnownKeys({"x", "y"}); };
    // In document order, whatever its value (null included).
    const DecodingError first = knownKeysErrorOf(R"({"outer":{"x":1,"w":null,"z":2}})", known);
    EXPECT_EQ(first.kind(), DecodingError::Kind::dataCorrupted);
    EXPECT_EQ(memberPathText(first.codingPath()), "outer.w");
    EXPECT_EQ(first.debugDescription(), "Unknown key \"w\".");
    EXPECT_EQ(first.acceptedKeys(), (std::vector<std::string>{"x", "y"}));
    EXPECT_EQ(first.keysTakenBy(), std::nullopt);
    EXPECT_EQ(first.acceptedValues(), std::nullopt);

    // An object whose kind takes fewer members than it may hold names those of its kind; a known
    // member of another kind is left to the record's rules.
    const auto ofKind = [](const ObjectReader& object) {
        object.requireKnownKeys({"op", "a", "b"}, {"op", "a"}, "an a request");
    };
    const DecodingError named = knownKeysErrorOf(R"({"outer":{"op":1,"b":2,"c":3}})", ofKind);
    EXPECT_EQ(memberPathText(named.codingPath()), "outer.c");
    EXPECT_EQ(named.acceptedKeys(), (std::vector<std::string>{"op", "a"}));
    EXPECT_EQ(named.keysTakenBy(), "an a request");

    const Value document = parse(R"({"outer":{"y":1,"x":null}})");
    EXPECT_NO_THROW(
        Decoder(document, CoderOptions::plain()).object().nestedObject("outer").requireKnownKeys({"x", "y"}));
}

TEST(KnownKeys, AValueFailingAtTheMemberItselfIsToldWithTheRecordsRequirement) {
    const std::string requirement = "a whole number from 1 to 20";
    struct Case {
        const char* text;
        std::function<void(const ObjectReader&)> read;
        std::optional<std::string> told; // the requirement carried, or none
        std::string path;
    };
    const Case cases[] = {
        {R"({"outer":{"n":1.5}})",
         [&](const ObjectReader& o) { (void)o.decodeRequiring<std::int64_t>("n", requirement); }, requirement,
         "outer.n"},
        {R"({"outer":{"n":"5"}})",
         [&](const ObjectReader& o) { (void)o.decodeIfPresentRequiring<std::int64_t>("n", requirement); },
         requirement, "outer.n"},
        {R"({"outer":{"n":null}})",
         [&](const ObjectReader& o) { (void)o.decodeRequiring<std::int64_t>("n", requirement); }, requirement,
         "outer.n"},
        {R"({"outer":{"n":"@@"}})",
         [&](const ObjectReader& o) { (void)o.decodeRequiring<Bytes>("n", requirement); }, requirement,
         "outer.n"},
        // A missing member, and a failure deeper inside the member, keep their own words.
        {R"({"outer":{}})",
         [&](const ObjectReader& o) { (void)o.decodeRequiring<std::int64_t>("n", requirement); },
         std::nullopt, "outer"},
        {R"({"outer":{"n":[1,"2"]}})",
         [&](const ObjectReader& o) { (void)o.decodeRequiring<std::vector<std::int64_t>>("n", requirement); },
         std::nullopt, "outer.n[1]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const DecodingError error = knownKeysErrorOf(c.text, c.read);
        EXPECT_EQ(error.requirement(), c.told);
        EXPECT_EQ(memberPathText(error.codingPath()), c.path);
    }
    // What it decoded is returned as it is.
    const Value document = parse(R"({"n":7})");
    const ObjectReader object = Decoder(document, CoderOptions::plain()).object();
    EXPECT_EQ(object.decodeRequiring<std::int64_t>("n", requirement), 7);
    EXPECT_EQ(object.decodeIfPresentRequiring<std::int64_t>("m", requirement), std::nullopt);
}

} // namespace
} // namespace platform::json
