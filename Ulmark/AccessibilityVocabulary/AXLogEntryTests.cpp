/*
 * Checks how a log entry is built, compared, printed as a text line and carried through JSON, and
 * which raw values the log's enums have. Most tests share one fixed identifier and time, so the
 * expected strings can be written out in full. Entries built through the constructor have their
 * file cut to its last piece, while decoded ones keep it whole, so the two paths are tested with
 * different expectations.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "Platform/Core/Json/Coding.hpp"
#include "Platform/Testing/JsonTesting.hpp"
#include "Ulmark/AccessibilityVocabulary/AXLogDetailLevel.hpp"
#include "Ulmark/AccessibilityVocabulary/AXLogEntry.hpp"
#include "Ulmark/AccessibilityVocabulary/AXLogOutputFormat.hpp"

namespace ulmark {
namespace {

namespace json = platform::json;
using platform::Date;
using platform::UUID;

// Written in lower case while the JSON tests expect upper case, so they show that the encoder and
// not the input sets the case.
const UUID kId = *UUID::make("0f8fad5b-d9cb-469f-a165-70867728950e");
// 2023-11-14T22:13:20.250Z
const Date kTime = Date::fromSecondsSince1970(1700000000.25);

// Fixes everything except the optional parts, so that the text cases differ only in what may be
// absent. The file still passes through the constructor's shortening.
AXLogEntry entryWith(std::optional<std::string> file, std::optional<std::string> function,
                     std::optional<std::int64_t> line, std::optional<AXLogEntry::Details> details) {
    return AXLogEntry(kId, kTime, AXLogLevel::warning, "hello", std::move(file), std::move(function), line,
                      std::move(details));
}

TEST(AXLogEntry, KeepsOnlyTheLastPieceOfTheFile) {
    struct Case {
        std::optional<std::string> given;
        std::optional<std::string> kept;
    };
    // A path that ends in a slash has an empty last piece. The result is then an empty string that
    // is present, distinct from the absent file of the last case.
    const std::vector<Case> cases = {
        {"/Users/dev/Ulmark/Sources/Element.swift", "Element.swift"},
        {"Element.swift", "Element.swift"},
        {"Ulmark/", ""},
        {"", ""},
        {std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AXLogEntry(kId, kTime, AXLogLevel::info, "m", c.given).file, c.kept) << c.given.value_or("(absent)");
    }
}

TEST(AXLogEntry, TextFormLeavesOutWhatIsAbsent) {
    struct Case {
        AXLogEntry entry;
        std::string text;
    };
    // The line number is printed only beside a file: 7 is given twice without one and never shows.
    // An empty details map prints like an absent one. Details follow the map's key order, so
    // "list" comes before "ratio" although it is given after it, and a string is quoted inside a
    // list but bare as a direct value.
    const std::vector<Case> cases = {
        {entryWith("/src/Element.swift", "attribute(_:)", 42, AXLogEntry::Details{{"attr", AnyCodable("AXTitle")}}),
         "[2023-11-14T22:13:20.250Z] [WARNING] [Element.swift:42] [attribute(_:)] - hello Details: [attr: AXTitle]"},
        {entryWith("Element.swift", std::nullopt, std::nullopt, std::nullopt),
         "[2023-11-14T22:13:20.250Z] [WARNING] [Element.swift] - hello"},
        {entryWith(std::nullopt, "run()", 7, std::nullopt), "[2023-11-14T22:13:20.250Z] [WARNING] [run()] - hello"},
        {entryWith(std::nullopt, std::nullopt, 7, AXLogEntry::Details{}), "[2023-11-14T22:13:20.250Z] [WARNING] - hello"},
        {entryWith(std::nullopt, std::nullopt, std::nullopt,
                   AXLogEntry::Details{{"count", AnyCodable(3)},
                                       {"flag", AnyCodable(true)},
                                       {"ratio", AnyCodable(0.5)},
                                       {"list", AnyCodable(std::vector<std::string>{"a", "b"})}}),
         "[2023-11-14T22:13:20.250Z] [WARNING] - hello Details: [count: 3, flag: true, list: [\"a\", \"b\"], ratio: 0.5]"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.entry.formattedForTextLog(), c.text);
}

TEST(AXLogEntry, TextFormPrintsEveryLevelInUpperCaseAndMillisecondsRoundedDown) {
    const std::vector<std::pair<AXLogLevel, std::string>> levels = {
        {AXLogLevel::debug, "DEBUG"},     {AXLogLevel::info, "INFO"},         {AXLogLevel::warning, "WARNING"},
        {AXLogLevel::error, "ERROR"},     {AXLogLevel::critical, "CRITICAL"},
    };
    for (const auto& [level, name] : levels) {
        // 0.9996 s is 999.6 ms. Rounding to the nearest would give 1000 and carry into the next
        // second, so the expected 999 tells the two apart.
        const AXLogEntry entry(kId, Date::fromReferenceDateSeconds(0.9996), level, "m");
        EXPECT_EQ(entry.formattedForTextLog(), "[2001-01-01T00:00:00.999Z] [" + name + "] - m");
    }
    // Half a second before the reference date must borrow from the previous day: the second is 59
    // and the fraction stays a positive 500 ms.
    EXPECT_EQ(AXLogEntry(kId, Date::fromReferenceDateSeconds(-0.5), AXLogLevel::info, "m").formattedForTextLog(),
              "[2000-12-31T23:59:59.500Z] [INFO] - m");
}

TEST(AXLogEntry, EntriesAreTheSameExactlyWhenTheirIdentifiersAre) {
    // `b` shares nothing with `a` but the identifier, and `c` differs from `a` in nothing else, so
    // each comparison depends on the identifier alone.
    const AXLogEntry a(kId, kTime, AXLogLevel::info, "one");
    const AXLogEntry b(kId, Date(), AXLogLevel::error, "two");
    const AXLogEntry c(UUID::random(), kTime, AXLogLevel::info, "one");
    EXPECT_EQ(a, b);
    EXPECT_FALSE(a == c);
}

TEST(AXLogEntry, JsonFormIsCompactWithEscapedSlashesUpperCaseIdAndSecondsSince2001) {
    // Compared as an exact string, which pins the key order, the absence of spaces, the escaped
    // slash and the omission of keys for absent values. The fraction .25 is exact in binary, so
    // the number prints without stray digits.
    const AXLogEntry minimal(kId, Date::fromReferenceDateSeconds(721692800.25), AXLogLevel::info, "a/b");
    EXPECT_EQ(json::encode(minimal, json::CoderOptions::plain()),
              R"({"id":"0F8FAD5B-D9CB-469F-A165-70867728950E","timestamp":721692800.25,"level":"info","message":"a\/b"})");

    // The timestamp expected below is this time moved to the 2001 epoch: 1700000000.25 - 978307200
    // = 721692800.25.
    const AXLogEntry full(kId, kTime, AXLogLevel::error, "m", "/x/File.swift", "f()", 12,
                          AXLogEntry::Details{{"path", AnyCodable("/tmp")}, {"n", AnyCodable(1)}});
    // The form of the entry is fixed whatever the coder's date setting.
    for (const auto options : {json::CoderOptions::plain(), json::CoderOptions::bridge()}) {
        // The expected text is spread over indented lines, so it is compared as JSON and not as a
        // string. The literal needs its "json" delimiter because "f()" contains a parenthesis
        // followed by a quote, which would end a plain raw string.
        platform::testing::expectJsonEquals(json::encode(full, options),
                                            R"json({"id":"0F8FAD5B-D9CB-469F-A165-70867728950E","timestamp":721692800.25,
                                                "level":"error","message":"m","file":"File.swift","function":"f()",
                                                "line":12,"details":{"n":1,"path":"/tmp"}})json");
    }
}

TEST(AXLogEntry, JsonRoundTripKeepsEveryField) {
    // The file is already a bare name, so the constructor's shortening plays no part in the
    // comparison.
    const AXLogEntry full(kId, kTime, AXLogLevel::critical, "m", "File.swift", "f()", 12,
                          AXLogEntry::Details{{"n", AnyCodable(1)}, {"list", AnyCodable(std::vector<bool>{true})}});
    const AXLogEntry minimal(kId, kTime, AXLogLevel::debug, "only the four keys");
    for (const AXLogEntry& original : {full, minimal}) {
        const AXLogEntry back = json::decode<AXLogEntry>(json::encode(original, json::CoderOptions::plain()),
                                                         json::CoderOptions::plain());
        // Fields are compared one by one because entry equality looks only at the identifier and
        // would miss a lost or changed field.
        EXPECT_EQ(back.id, original.id);
        EXPECT_EQ(back.timestamp, original.timestamp);
        EXPECT_EQ(back.level, original.level);
        EXPECT_EQ(back.message, original.message);
        EXPECT_EQ(back.file, original.file);
        EXPECT_EQ(back.function, original.function);
        EXPECT_EQ(back.line, original.line);
        EXPECT_EQ(back.details, original.details);
    }
}

TEST(AXLogEntry, DecodingNeedsTheFourKeysAndAKnownLevel) {
    const std::string id = R"("id":"0F8FAD5B-D9CB-469F-A165-70867728950E")";
    // The first four texts each lack one required key: message, level, timestamp, then id. The
    // last two have all four, but a level that is no raw value; matching is case-sensitive, so
    // "INFO" is refused although "info" is accepted.
    const std::vector<std::string> refused = {
        "{" + id + R"(,"timestamp":1,"level":"info"})",
        "{" + id + R"(,"timestamp":1,"message":"m"})",
        "{" + id + R"(,"level":"info","message":"m"})",
        R"({"timestamp":1,"level":"info","message":"m"})",
        "{" + id + R"(,"timestamp":1,"level":"fatal","message":"m"})",
        "{" + id + R"(,"timestamp":1,"level":"INFO","message":"m"})",
    };
    for (const std::string& text : refused) {
        EXPECT_THROW(json::decode<AXLogEntry>(text, json::CoderOptions::plain()), json::DecodingError) << text;
    }
    // An unknown key such as "extra" is ignored rather than refused.
    const AXLogEntry entry = json::decode<AXLogEntry>(
        "{" + id + R"(,"timestamp":1.5,"level":"warning","message":"m","file":"a/b.swift","extra":true})",
        json::CoderOptions::plain());
    EXPECT_EQ(entry.level, AXLogLevel::warning);
    EXPECT_EQ(entry.timestamp, Date::fromReferenceDateSeconds(1.5));
    EXPECT_EQ(entry.file, "a/b.swift");  // as written
}

TEST(AXLogVocabulary, RawValuesInDeclarationOrder) {
    // The raw value is also what the JSON form writes as "level", so renaming one would make
    // entries encoded earlier undecodable.
    const auto levels = platform::allCases<AXLogLevel>();
    std::vector<std::string> names;
    for (const AXLogLevel level : levels) names.emplace_back(platform::rawValue(level));
    EXPECT_EQ(names, (std::vector<std::string>{"debug", "info", "warning", "error", "critical"}));
    // The vector is reused for each enum and has to be emptied first, or the earlier names would
    // still be in it.
    names.clear();
    for (const auto level : platform::allCases<AXLogDetailLevel>()) names.emplace_back(platform::rawValue(level));
    EXPECT_EQ(names, (std::vector<std::string>{"minimal", "normal", "verbose"}));
    names.clear();
    for (const auto format : platform::allCases<AXLogOutputFormat>()) names.emplace_back(platform::rawValue(format));
    EXPECT_EQ(names, (std::vector<std::string>{"text", "json"}));
    // An unknown raw value gives no value instead of falling back to some case.
    EXPECT_EQ(platform::fromRawValue<AXLogDetailLevel>("loud"), std::nullopt);
}

} // namespace
} // namespace ulmark
