/*
 * Pins the exact behaviour of the small shared value types and helpers: JSON text and dates,
 * snapshot references, commit hashes, screen coordinate flips, target windows, delays and
 * home-directory expansion. Most cases feed literal input and compare with literal output, so a
 * change in wire format shows up as a failed string comparison. Rejected JSON goes through one
 * helper that hands the decoding error back for inspection, and larger sets of inputs sit in row
 * tables whose failure messages print the offending input. The tests share no mutable fixture and
 * can run in any order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>

#include "Platform/Core/Files/UserDirectories.hpp"
#include "Platform/Core/Geometry.hpp"
#include "Platform/Core/Json/Coding.hpp"
#include "Platform/Core/Time.hpp"
#include "Platform/Testing/JsonTesting.hpp"
#include "TovikFoundation/SharedVocabulary/Delays.hpp"
#include "TovikFoundation/SharedVocabulary/GlobalScreenCoordinateGeometry.hpp"
#include "TovikFoundation/SharedVocabulary/JSONCoding.hpp"
#include "TovikFoundation/SharedVocabulary/PathExpansion.hpp"
#include "TovikFoundation/SharedVocabulary/SnapshotReference.hpp"
#include "TovikFoundation/SharedVocabulary/SourceProvenance.hpp"
#include "TovikFoundation/SharedVocabulary/VisualizerTargetWindow.hpp"

namespace tovik {
namespace {

namespace json = platform::json;
using platform::Point;
using platform::Rect;
using platform::testing::expectJsonEquals;

// Decodes the text for the sake of its error. Catching DecodingError alone lets an exception of
// another type escape and fail the test by itself.
template <typename T> json::DecodingError decodeFailure(std::string_view text) {
    try {
        (void)JSONCoding::decoder().decode<T>(text);
    } catch (const json::DecodingError& error) {
        return error;
    }
    // ADD_FAILURE records the failure without leaving the function, so a value must still be
    // returned. That placeholder has kind dataCorrupted, which a caller may be expecting; the test
    // fails all the same because the failure is already recorded.
    ADD_FAILURE() << "decoding " << text << " succeeded";
    return json::DecodingError::dataCorrupted({}, "no failure");
}

// Fields declared b before a, one of them a date.
struct Sample {
    std::int64_t b;
    platform::Date a;
    std::string path;
    void encode(json::Encoder& encoder) const {
        json::ObjectWriter object = encoder.object();
        object.encode("b", b);
        object.encode("a", a);
        object.encode("path", path);
    }
    static Sample decode(const json::Decoder& decoder) {
        const json::ObjectReader object = decoder.object();
        // Aggregate initialisation is positional, so these reads must follow the declaration order
        // b, a, path, whatever order the keys have in the text.
        return Sample{object.decode<std::int64_t>("b"), object.decode<platform::Date>("a"),
                      object.decode<std::string>("path")};
    }
};

TEST(JSONCoding, SharedEncoderSortsPrettyPrintsAndWritesWholeSecondDates) {
    // 1'709'294'400 is noon UTC on 1 March 2024. The extra .75 tells truncation from rounding:
    // rounding would print 12:00:01Z. The slash in the path is there to show the escaping.
    const Sample sample{7, platform::Date::fromSecondsSince1970(1'709'294'400.75), "a/b"};
    // The keys come out as a, b, path although encode writes b first, which proves the sorting.
    // The space before each colon and the escaped slash are part of the expected bytes.
    const std::string expected = "{\n"
                                 "  \"a\" : \"2024-03-01T12:00:00Z\",\n"
                                 "  \"b\" : 7,\n"
                                 "  \"path\" : \"a\\/b\"\n"
                                 "}";
    // The shared encoder and a freshly made one must agree byte for byte, so callers can use
    // either.
    EXPECT_EQ(JSONCoding::encoder().encode(sample), expected);
    EXPECT_EQ(JSONCoding::makeEncoder().encode(sample), expected);

    // The fraction was dropped on writing, so the decoded date equals the whole second and not the
    // date in the sample.
    const Sample decoded = JSONCoding::decoder().decode<Sample>(expected);
    EXPECT_EQ(decoded.a, platform::Date::fromSecondsSince1970(1'709'294'400));
    EXPECT_EQ(decoded.path, "a/b");
}

TEST(JSONCoding, DecoderRefusesFractionalAndOtherDateForms) {
    // One row each for a fraction, a space in place of the T, and bare digits. The digits are
    // quoted when the text is built, so they arrive as a string of the wrong form and not as a
    // JSON number.
    for (std::string_view date : {"2024-03-01T12:00:00.5Z", "2024-03-01 12:00:00Z", "709294400"}) {
        const std::string text = R"({"a":")" + std::string(date) + R"(","b":1,"path":""})";
        EXPECT_EQ(decodeFailure<Sample>(text).kind(), json::DecodingError::Kind::dataCorrupted) << date;
    }
    // The same object with a well-formed date decodes, which shows that the date alone caused the
    // refusals above.
    EXPECT_EQ(JSONCoding::makeDecoder().decode<Sample>(R"({"a":"2024-03-01T12:00:00Z","b":1,"path":""})").b,
              1);
}

// JSON has no spelling for NaN or infinity, so the encoder has to throw instead of writing text
// that no parser could read back.
TEST(JSONCoding, NonFiniteNumbersCannotBeEncoded) {
    EXPECT_THROW((void)JSONCoding::encoder().encode(std::nan("")), json::EncodingError);
    EXPECT_THROW((void)JSONCoding::encoder().encode(std::numeric_limits<double>::infinity()),
                 json::EncodingError);
}

TEST(SnapshotReference, GeneratedReferencesAreValidAndDistinct) {
    std::set<std::string> seen;
    for (int i = 0; i < 64; ++i) {
        const SnapshotReference reference = SnapshotReference::generate();
        // Four prefix characters plus two hexadecimal digits for each of 16 bytes: 4 + 32 = 36.
        EXPECT_EQ(reference.rawValue().size(), 36u);
        // Feeding the text back through make ties the generator to the validator, so neither can
        // change format alone.
        EXPECT_EQ(SnapshotReference::make(reference.rawValue()), reference);
        EXPECT_EQ(reference.description(), reference.rawValue());
        seen.insert(reference.rawValue());
    }
    // The set drops duplicates, so a size of 64 means that no two references matched. With 16
    // random bytes in each, a chance collision is too unlikely to matter.
    EXPECT_EQ(seen.size(), 64u);
    EXPECT_EQ(SnapshotReference::encodedLength, 36);
    EXPECT_EQ(SnapshotReference::randomByteCount, 16);
}

TEST(SnapshotReference, Validation) {
    const std::string digits(32, '0');
    struct Row {
        std::string text;
        bool valid;
    };
    // Several invalid rows are padded to exactly 36 bytes so that they get past the length check
    // and exercise a later one. The row with a leading space is 1 + 4 + 31 bytes and fails on the
    // prefix, while those ending in "g" or a space fail on the last digit.
    const Row rows[] = {
        {"ps1_" + digits, true},
        {"ps1_0123456789abcdef0123456789abcdef", true},
        {"ps1_0123456789ABCDEF0123456789ABCDEF", false},
        {"ps1_" + std::string(32, 'A'), false},
        {"ps1_" + std::string(31, '0'), false},
        {"ps1_" + std::string(33, '0'), false},
        {"PS1_" + digits, false},
        {"ps2_" + digits, false},
        {" ps1_" + std::string(31, '0'), false},
        {"ps1_" + std::string(31, '0') + "g", false},
        {"ps1_" + std::string(31, '0') + " ", false},
        {"ps1_" + std::string(30, '0') + "\u00e9", false}, // 36 bytes, not hexadecimal
        {"", false},
        {"abc", false},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(SnapshotReference::make(row.text).has_value(), row.valid) << row.text;
    }
}

TEST(SnapshotReference, CodesAsOneString) {
    const std::string raw = "ps1_0123456789abcdef0123456789abcdef";
    const SnapshotReference reference = *SnapshotReference::make(raw);
    // A reference is encoded as a bare JSON string, with no object around it.
    EXPECT_EQ(json::encode(reference, json::CoderOptions::plain()), "\"" + raw + "\"");
    EXPECT_EQ(JSONCoding::decoder().decode<SnapshotReference>("\"" + raw + "\""), reference);

    // A string with the wrong content is dataCorrupted, while the number 7 below is a
    // typeMismatch, because reading it as a string fails before make is called.
    const json::DecodingError invalid = decodeFailure<SnapshotReference>(R"("abc")");
    EXPECT_EQ(invalid.kind(), json::DecodingError::Kind::dataCorrupted);
    EXPECT_EQ(invalid.debugDescription(),
              "Snapshot reference must use ps1_ followed by 32 lowercase hexadecimal digits");
    EXPECT_EQ(decodeFailure<SnapshotReference>("7").kind(), json::DecodingError::Kind::typeMismatch);

    // Two equal references must hash alike and compare equal to collapse into one element.
    std::unordered_set<SnapshotReference> references{reference, reference};
    EXPECT_EQ(references.size(), 1u);
}

TEST(SourceProvenance, OnlyFullLowerCaseHashesAreCommits) {
    const std::string hash = "0123456789abcdef0123456789abcdef01234567";
    std::string upper = hash;
    // The cast to unsigned char matters because std::toupper is undefined for negative values
    // other than EOF, and plain char may be signed.
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(SourceProvenance::exactCommit(hash), hash);
    EXPECT_EQ(SourceProvenance::normalizedCommit(hash), hash);
    const std::optional<std::string_view> rejected[] = {std::nullopt,       upper,          hash + "\n",
                                                        " " + hash,         hash.substr(1), hash + "0",
                                                        std::string_view(), "unknown"};
    for (const std::optional<std::string_view>& value : rejected) {
        EXPECT_EQ(SourceProvenance::exactCommit(value), std::nullopt) << value.value_or("<none>");
        EXPECT_EQ(SourceProvenance::normalizedCommit(value), "unknown");
    }
    EXPECT_EQ(SourceProvenance::unknownCommit, "unknown");
}

TEST(GlobalScreenCoordinateGeometry, FlipsAgainstThePrimaryScreen) {
    // A flip measures y from the opposite edge. With the top at 600, the point at y 100 lands on
    // 600 - 100 = 500.
    const std::optional<Rect> screen = Rect(0, 0, 800, 600);
    const Point point = GlobalScreenCoordinateGeometry::appKitPoint(Point{100, 100}, screen);
    EXPECT_EQ(point, (Point{100, 500}));

    // A rectangle's origin moves to its other horizontal edge, so the height takes part as well:
    // 600 - (20 + 50) = 530. Flipping back gives 600 - (530 + 50) = 20, so the two conversions
    // undo each other.
    const Rect appKit = GlobalScreenCoordinateGeometry::appKitRect(Rect(10, 20, 100, 50), screen);
    EXPECT_EQ(appKit.origin, (Point{10, 530}));
    EXPECT_EQ(appKit.size, (platform::Size{100, 50}));
    const Rect back = GlobalScreenCoordinateGeometry::globalDisplayRect(appKit, screen);
    EXPECT_EQ(back.origin, (Point{10, 20}));
    EXPECT_EQ(back.size, (platform::Size{100, 50}));

    // A negative size is standardised first, so the result always is.
    const Rect flippedNegative = GlobalScreenCoordinateGeometry::appKitRect(Rect(110, 70, -100, -50), screen);
    EXPECT_EQ(flippedNegative.origin, (Point{10, 530}));
    EXPECT_EQ(flippedNegative.size, (platform::Size{100, 50}));

    // The primary screen's top edge counts even when it does not start at 0.
    const std::optional<Rect> offsetScreen = Rect(0, 100, 800, 600);
    EXPECT_EQ(GlobalScreenCoordinateGeometry::appKitPoint(Point{5, 0}, offsetScreen), (Point{5, 700}));
}

TEST(GlobalScreenCoordinateGeometry, UnflippableInputsComeBackUnchanged) {
    const Point point{3, 4};
    // The negative width shows that without a screen the rectangle is not even standardised:
    // origin and size return as given.
    const Rect rect(1, 2, -3, 4);
    EXPECT_EQ(GlobalScreenCoordinateGeometry::appKitPoint(point, std::nullopt), point);
    const Rect withoutScreen = GlobalScreenCoordinateGeometry::appKitRect(rect, std::nullopt);
    EXPECT_EQ(withoutScreen.origin, rect.origin);
    EXPECT_EQ(withoutScreen.size, rect.size);
    EXPECT_EQ(GlobalScreenCoordinateGeometry::globalDisplayRect(rect, std::nullopt).size, rect.size);

    // Null and infinite rectangles have no meaningful edge to flip, so they pass through even when
    // a screen is supplied.
    const std::optional<Rect> screen = Rect(0, 0, 800, 600);
    EXPECT_TRUE(GlobalScreenCoordinateGeometry::appKitRect(Rect::null(), screen).isNull());
    const Rect infinite = GlobalScreenCoordinateGeometry::appKitRect(Rect::infinite(), screen);
    EXPECT_EQ(infinite.origin, Rect::infinite().origin);
    EXPECT_EQ(infinite.size, Rect::infinite().size);
}

TEST(VisualizerTargetWindow, CodingAndEquality) {
    // 4'294'967'295 is the largest unsigned 32-bit value. It must be written as a positive number,
    // which a detour through a signed 32-bit type would turn into -1.
    const VisualizerTargetWindow window{4242, 4'294'967'295u, Rect(10, 20.5, 300, 200)};
    const std::string text = json::encode(window, json::CoderOptions::plain());
    // The frame travels as nested arrays, [[x, y], [width, height]], and the keys keep this order
    // under the plain options.
    EXPECT_EQ(text, R"({"processIdentifier":4242,"windowID":4294967295,"frame":[[10,20.5],[300,200]]})");
    EXPECT_EQ(JSONCoding::decoder().decode<VisualizerTargetWindow>(text), window);

    // Equality compares the area covered: starting at 310 with width -300 spans 10 to 310, and
    // 220.5 with height -200 spans 20.5 to 220.5. The three unequal windows below each differ from
    // the first in one field.
    EXPECT_EQ(window, (VisualizerTargetWindow{4242, 4'294'967'295u, Rect(310, 220.5, -300, -200)}));
    EXPECT_NE(window, (VisualizerTargetWindow{4243, 4'294'967'295u, Rect(10, 20.5, 300, 200)}));
    EXPECT_NE(window, (VisualizerTargetWindow{4242, 1u, Rect(10, 20.5, 300, 200)}));
    EXPECT_NE(window, (VisualizerTargetWindow{4242, 4'294'967'295u, Rect(10, 20.5, 300, 201)}));
}

TEST(VisualizerTargetWindow, DecodingFailures) {
    struct Row {
        std::string_view json;
        json::DecodingError::Kind kind;
    };
    // The first three rows drop one required key each. The numeric rows step just outside the
    // range, with 2147483648 being 2^31, 4294967296 being 2^32, and -1 lying below zero. These
    // have the right JSON type, so they count as dataCorrupted, whereas a quoted number or an
    // object in place of the frame array is a typeMismatch.
    const Row rows[] = {
        {R"({"windowID":1,"frame":[[0,0],[1,1]]})", json::DecodingError::Kind::keyNotFound},
        {R"({"processIdentifier":1,"frame":[[0,0],[1,1]]})", json::DecodingError::Kind::keyNotFound},
        {R"({"processIdentifier":1,"windowID":1})", json::DecodingError::Kind::keyNotFound},
        {R"({"processIdentifier":"1","windowID":1,"frame":[[0,0],[1,1]]})",
         json::DecodingError::Kind::typeMismatch},
        {R"({"processIdentifier":2147483648,"windowID":1,"frame":[[0,0],[1,1]]})",
         json::DecodingError::Kind::dataCorrupted},
        {R"({"processIdentifier":1,"windowID":4294967296,"frame":[[0,0],[1,1]]})",
         json::DecodingError::Kind::dataCorrupted},
        {R"({"processIdentifier":1,"windowID":-1,"frame":[[0,0],[1,1]]})",
         json::DecodingError::Kind::dataCorrupted},
        {R"({"processIdentifier":1,"windowID":1,"frame":{"x":0}})", json::DecodingError::Kind::typeMismatch},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(decodeFailure<VisualizerTargetWindow>(row.json).kind(), row.kind) << row.json;
    }
}

TEST(Delays, NanosecondsTruncateAndRefuseWhatHasNoCount) {
    EXPECT_EQ(shortDelay, 0.1);
    EXPECT_EQ(mediumDelay, 0.5);
    EXPECT_EQ(longDelay, 1.0);
    EXPECT_EQ(nanoseconds(0), 0u);
    EXPECT_EQ(nanoseconds(longDelay), 1'000'000'000u);
    EXPECT_EQ(nanoseconds(mediumDelay), 500'000'000u);
    EXPECT_EQ(nanoseconds(1.5e-9), 1u);  // truncated toward zero
    // The sign alone does not cause a refusal: -0.4 ns truncates to 0 and is accepted, while -1
    // second is -1'000'000'000 ns and has no unsigned count.
    EXPECT_EQ(nanoseconds(-0.4e-9), 0u); // truncates to zero
    // 10^19 lies above the signed 64-bit maximum of about 9.22 * 10^18 but below 2^64, about 1.84
    // * 10^19, so the conversion must not pass through a signed integer.
    EXPECT_EQ(nanoseconds(1e10), 10'000'000'000'000'000'000u); // beyond the signed range
    EXPECT_EQ(nanoseconds(-1), std::nullopt);
    EXPECT_EQ(nanoseconds(std::nan("")), std::nullopt);
    EXPECT_EQ(nanoseconds(std::numeric_limits<double>::infinity()), std::nullopt);
    EXPECT_EQ(nanoseconds(18'446'744'073.709553), std::nullopt); // 2^64 ns
    EXPECT_EQ(nanoseconds(1e300), std::nullopt);
}

TEST(PathExpansion, ExpandsOnlyALeadingTilde) {
    struct Row {
        std::string_view path;
        std::string_view expanded;
    };
    // A tilde in the middle, at the end or after a space is ordinary text, and "~/" keeps its
    // slash.
    const Row rows[] = {
        {"~", "/home/someone"},
        {"~/", "/home/someone/"},
        {"~/Documents/a.txt", "/home/someone/Documents/a.txt"},
        {"/tmp/~/x", "/tmp/~/x"},
        {"a/~", "a/~"},
        {"", ""},
        {" ~/x", " ~/x"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(expandedPath(row.path, "/home/someone"), row.expanded) << row.path;
    }
    // A home of "/" must not produce "//x".
    EXPECT_EQ(expandedPath("~/x", "/"), "/x");
    // With no home argument, the physical home directory is used.
    EXPECT_EQ(expandedPath("~/x"), platform::fs::physicalHomeDirectory() + "/x");
    EXPECT_EQ(expandedPath("relative/path"), "relative/path");
}

} // namespace
} // namespace tovik
