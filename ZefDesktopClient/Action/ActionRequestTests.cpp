/*
 * Pins down how a desktop action request is decoded from JSON, validated and read from a
 * descriptor. Small helpers build JSON text and strings of a chosen UTF-16 length, and a table of
 * requests runs through decoding and validate with the exact refusal text compared. Further tests
 * cover the accepted names, the decoded fields, malformed inputs and the 64 KiB input limit. Two
 * kinds of failure are kept apart: malformed JSON or a wrong type ends in DecodingError, while a
 * broken rule or an oversized input ends in ActionError.
 */
#include "ZefDesktopClient/Action/ActionRequest.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "Platform/Core/Files/UniqueFd.hpp"
#include "Platform/Core/Json/DecodingError.hpp"
#include "Platform/Testing/TempDir.hpp"
#include "ZefDesktopClient/Action/ActionError.hpp"

namespace zef::client {
namespace action_request_tests {

// `unit` written `count` times.
std::string repeated(const std::string& unit, std::size_t count) {
    std::string text;
    for (std::size_t index = 0; index < count; ++index)
        text += unit;
    return text;
}
// One character outside the Basic Multilingual Plane: two UTF-16 code units, four bytes.
const std::string kFace = "\xF0\x9F\x98\x80";
// `units` UTF-16 code units, made of faces where they fit.
std::string ofUnits(std::size_t units) {
    // An odd count ends in one "a": 257 gives 128 faces and an "a", which is 513 bytes. Faces make
    // the ways of counting differ, since 8192 units are 16384 bytes but 4096 characters. A limit
    // counted in bytes would refuse the longest accepted text, and one counted in characters would
    // let 8193 units through.
    return repeated(kFace, units / 2) + repeated("a", units % 2);
}

// A bare member without braces, ready to be joined into larger JSON text. Its ID satisfies the
// snapshot rule, which validate applies first, so the rows that use it reach the later rules.
const std::string kSnapshot = R"("snapshot":"ps1_0123456789abcdef0123456789abcdef")";

// The request `{"op":op, snapshot, rest}` decoded from JSON text.
ActionRequest requestOf(const std::string& op, const std::string& rest) {
    // The separating comma is added only for a nonempty rest, because JSON allows no trailing
    // comma. An empty rest therefore gives an object with just op and snapshot.
    const std::string json = "{\"op\":\"" + op + "\"," + kSnapshot + (rest.empty() ? "" : "," + rest) + "}";
    return platform::json::decode<ActionRequest>(json, platform::json::CoderOptions::plain());
}

// The message `validate` refuses with, or "" when it accepts.
std::string refusal(const ActionRequest& request) {
    try {
        // Only ActionError becomes a message. An exception of another type leaves this helper and
        // fails the test that called it.
        request.validate();
        return "";
    } catch (const ActionError& error) {
        return error.message();
    }
}

std::string quoted(const std::string& text) {
    // Nothing is escaped, so the text must hold no quotation mark, backslash or control character.
    // The faces and "a" of ofUnits meet that.
    return "\"" + text + "\"";
}

// The input `text` as a readable descriptor, from a file so that any size is ready at once.
struct ActionInput {
    // Declared before fd, so it is destroyed after it: the descriptor goes first, then the
    // directory that holds its file.
    platform::testing::TempDir directory;
    platform::fs::UniqueFd fd;
    explicit ActionInput(const std::string& text) {
        const std::string path = directory.path("input.json");
        // The stream is a temporary that ends with this statement, which flushes and closes the
        // file before it is opened for reading. Without that, a reader could see a shortened text.
        std::ofstream(path, std::ios::binary) << text;
        fd = platform::fs::UniqueFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    }
};

// Comparing the whole message shows which rule fired, not merely that one did. Rows that break two
// rules fix the order: a click with both modifiers and prefix must be refused for its modifiers,
// so that check has to stay ahead of the one for text selection.
TEST(ActionRequest, EachRuleRefusesWithItsOwnMessageInItsOrder) {
    const std::string elementsOnly = "Choose exactly one observed element ID or normalized screenshot point.";
    const std::string literalElement = "Choose a literal element ID from the inspected snapshot.";
    const std::string point = "Screenshot point coordinates must be at least 0 and less than 1.";
    const std::string scroll = "Choose up, down, left, or right and 1 to 20 native scroll units.";
    const std::string clickKind = "Choose single, double, right, middle, or triple click.";
    const std::string replacement = "Replacement text must contain at most 8,192 UTF-16 code units.";
    const std::string select = "Select nonempty text of at most 4,096 UTF-16 code units, with prefix and "
                               "suffix of at most 2,048 each.";
    const std::string selection = "Choose text, cursor_before, or cursor_after selection.";
    const std::string key = "Choose a supported navigation key, letter, digit, or f1 through f12.";
    const std::string modifier = "Use each of command, control, option, and shift at most once.";
    const std::string insert =
        "Insert nonempty text of at most 8,192 UTF-16 code units into the observed focused control.";
    const std::string endpoints = "Choose distinct normalized screenshot points for the drag endpoints.";
    const std::string drag = "Choose a left or right drag lasting 1 to 10000 milliseconds.";
    // Starts with a space because it is appended to a sentence that names the refused snapshot.
    const std::string useInspected = " Use a snapshot ID returned by desktop_inspect (its snapshot_id: ps1_ "
                                     "and 32 lowercase hexadecimal digits).";
    // One request and its expected refusal, where an empty message means validate accepts. A rest
    // that begins with its own snapshot member replaces the default one.
    struct Case {
        std::string op;
        std::string rest;
        std::string message;
    };
    // Limits are tested from both sides: an element ID of 256 units passes and 257 is refused, a
    // scroll amount of 20 passes and 21 is refused, a coordinate of 0.999 passes and 1 is refused.
    // Changing a limit in validate means moving both rows of its pair.
    const Case cases[] = {
        // The snapshot first, whatever else is wrong: only an inspect's snapshot ID can name one,
        // and the text the agent sent is told back, a long one by its length in UTF-16 code units.
        {"click", R"("snapshot":"","modifiers":[])", "The request's snapshot is empty." + useInspected},
        {"click", R"("snapshot":"snap-1","element":"e")",
         "The request's snapshot \"snap-1\" is no snapshot ID." + useInspected},
        {"click", R"("snapshot":"PS1_0123456789ABCDEF0123456789ABCDEF","element":"e")",
         "The request's snapshot \"PS1_0123456789ABCDEF0123456789ABCDEF\" is no snapshot ID." + useInspected},
        {"click", R"("snapshot":"ps1_0123456789abcdef0123456789abcdef0","element":"e")",
         "The request's snapshot \"ps1_0123456789abcdef0123456789abcdef0\" is no snapshot ID." +
             useInspected},
        {"click", "\"snapshot\":" + quoted(ofUnits(64)) + R"(,"element":"e")",
         "The request's snapshot \"" + ofUnits(64) + "\" is no snapshot ID." + useInspected},
        {"click", "\"snapshot\":" + quoted(ofUnits(257)) + R"(,"element":"e")",
         "The request's snapshot (257 UTF-16 code units) is no snapshot ID." + useInspected},
        // Keys of other operations, in the order of the checks.
        {"click", R"("element":"e","modifiers":[])", "Only key presses accept modifiers."},
        {"click", R"("element":"e","modifiers":[],"prefix":"a")", "Only key presses accept modifiers."},
        {"key", R"("key":"a","selection":"text")",
         "Only text selection accepts prefix, suffix, or selection."},
        {"type", R"("element":"e","text":"","suffix":"")",
         "Only text selection accepts prefix, suffix, or selection."},
        {"scroll", R"("element":"e","direction":"up","amount":1,"kind":"single")",
         "Only clicks accept a click kind."},
        {"click", R"("element":"e","amount":1)", "Only scrolling accepts direction or amount."},
        {"click", R"("element":"e","duration_ms":5)",
         "Only dragging accepts endpoints, button, or duration."},
        {"scroll", R"("element":"e","direction":"up","amount":1,"from":{"x":0,"y":0})",
         "Only dragging accepts endpoints, button, or duration."},
        {"type", R"("element":"e","text":"","point":{"x":0,"y":0})",
         "Only clicks or scrolling accept a target point."},
        // A key that is null counts as absent.
        {"click", R"("element":"e","modifiers":null,"kind":null)", ""},
        // Clicks and scrolls.
        {"click", R"("element":"e","point":{"x":0,"y":0})", elementsOnly},
        {"click", "", elementsOnly},
        {"click", R"("element":"e","text":"t")", elementsOnly},
        {"scroll", R"("point":{"x":0.5,"y":0.5},"key":"a","direction":"up","amount":1)", elementsOnly},
        {"click", R"("element":"")", literalElement},
        {"click", "\"element\":" + quoted(ofUnits(256)), ""},
        {"click", "\"element\":" + quoted(ofUnits(257)), literalElement},
        {"click", R"("point":{"x":0,"y":0.999})", ""},
        {"click", R"("point":{"x":1,"y":0.5})", point},
        {"click", R"("point":{"x":-0.01,"y":0.5})", point},
        {"scroll", R"("point":{"x":0.5,"y":1},"direction":"up","amount":1)", point},
        {"scroll", R"("element":"e","direction":"down","amount":1)", ""},
        {"scroll", R"("element":"e","direction":"right","amount":20)", ""},
        {"scroll", R"("element":"e","direction":"down","amount":0)", scroll},
        {"scroll", R"("element":"e","direction":"down","amount":21)", scroll},
        {"scroll", R"("element":"e","direction":"down","amount":-1)", scroll},
        {"scroll", R"("element":"e","amount":3)", scroll},
        {"scroll", R"("element":"e","direction":"Down","amount":3)", scroll},
        {"click", R"("element":"e","kind":"triple")", ""},
        {"click", R"("element":"e","kind":"longPress")", clickKind},
        {"click", R"("element":"e","kind":"Single")", clickKind},
        // Element values and selections.
        {"type", R"("text":"")", literalElement},
        {"select", R"("element":"e","key":"a","text":"t")", literalElement},
        {"type", R"("element":"e","text":"")", ""},
        {"type", R"("element":"e")", replacement},
        {"type", "\"element\":\"e\",\"text\":" + quoted(ofUnits(8192)), ""},
        {"type", "\"element\":\"e\",\"text\":" + quoted(ofUnits(8193)), replacement},
        {"select", R"("element":"e","text":"")", select},
        {"select", "\"element\":\"e\",\"text\":" + quoted(ofUnits(4096)), ""},
        {"select", "\"element\":\"e\",\"text\":" + quoted(ofUnits(4097)), select},
        {"select",
         "\"element\":\"e\",\"text\":\"t\",\"prefix\":" + quoted(ofUnits(2048)) + ",\"suffix\":\"\"", ""},
        {"select", "\"element\":\"e\",\"text\":\"t\",\"prefix\":" + quoted(ofUnits(2049)), select},
        {"select", "\"element\":\"e\",\"text\":\"t\",\"suffix\":" + quoted(ofUnits(2049)), select},
        {"select", R"("element":"e","text":"t","selection":"cursor_after")", ""},
        {"select", R"("element":"e","text":"t","selection":"Text")", selection},
        // Key presses.
        {"key", R"("key":"f12","modifiers":["shift","command"])", ""},
        {"key", R"("key":"pagedown")", ""},
        {"key", R"("key":"f13")", key},
        {"key", R"("key":"F1")", key},
        {"key", R"("key":"Enter")", key},
        {"key", R"("element":"e","key":"a")", key},
        {"key", R"("text":"a","key":"a")", key},
        {"key", "", key},
        {"key", R"("key":"a","modifiers":["command","command"])", modifier},
        // A name that is none of the four is named as such, before any count.
        {"key", R"("key":"a","modifiers":["cmd"])",
         "The modifier \"cmd\" is not one: use command, control, option or shift, each at most once."},
        {"key", R"("key":"a","modifiers":["command","Command"])",
         "The modifier \"Command\" is not one: use command, control, option or shift, each at most once."},
        {"key", "\"key\":\"a\",\"modifiers\":[" + quoted(ofUnits(65)) + "]",
         "The modifier (65 UTF-16 code units) is not one: use command, control, option or shift, each at "
         "most once."},
        {"key", R"("key":"a","modifiers":["command","control","option","shift","command"])", modifier},
        {"key", R"("key":"a","modifiers":["command","control","option","shift"])", ""},
        // Literal inserts.
        {"insert", R"("text":"")", insert},
        {"insert", R"("text":"t","element":"e")", insert},
        {"insert", R"("text":"t","key":"a")", insert},
        {"insert", "\"text\":" + quoted(ofUnits(8192)), ""},
        {"insert", "\"text\":" + quoted(ofUnits(8193)), insert},
        // Drags.
        {"drag", R"("from":{"x":0.25,"y":0.44},"to":{"x":0.75,"y":0.44})", ""},
        {"drag", R"("from":{"x":0.25,"y":0.44},"to":{"x":0.25,"y":0.44})", endpoints},
        {"drag", R"("from":{"x":0.25,"y":0.44})", endpoints},
        {"drag", R"("element":"e","from":{"x":0,"y":0},"to":{"x":0.5,"y":0})", endpoints},
        {"drag", R"("from":{"x":0.25,"y":0.44},"to":{"x":1,"y":0.44})", point},
        {"drag", R"("from":{"x":0.2,"y":0.4},"to":{"x":0.7,"y":0.4},"button":"middle")", drag},
        {"drag", R"("from":{"x":0.2,"y":0.4},"to":{"x":0.7,"y":0.4},"duration_ms":0)", drag},
        {"drag", R"("from":{"x":0.2,"y":0.4},"to":{"x":0.7,"y":0.4},"duration_ms":10001)", drag},
        {"drag", R"("from":{"x":0.2,"y":0.4},"to":{"x":0.7,"y":0.4},"button":"right","duration_ms":10000)",
         ""},
    };
    for (const Case& c : cases) {
        // Searching backwards from position 0 can match only at the very start, so this is a
        // prefix test. A row that put its snapshot member later would get the default one as well,
        // and the object would hold the key twice.
        const bool hasOwnSnapshot = c.rest.rfind("\"snapshot\"", 0) == 0;
        // Left empty for rows on the default snapshot, where requestOf builds the text and this
        // string is not decoded.
        const std::string json = hasOwnSnapshot ? "{\"op\":\"" + c.op + "\"," + c.rest + "}" : "";
        const ActionRequest request =
            hasOwnSnapshot
                ? platform::json::decode<ActionRequest>(json, platform::json::CoderOptions::plain())
                : requestOf(c.op, c.rest);
        // The label is cut to 120 bytes because some rows carry over 16000. The cut can fall
        // inside a face, which affects only the printed label.
        EXPECT_EQ(refusal(request), c.message) << c.op << " " << c.rest.substr(0, 120);
    }
}

TEST(ActionRequest, TheNameTablesHoldExactlyTheAcceptedNames) {
    // Letters, digits and f1 through f12 make 26 + 10 + 12 = 48 names, which leaves 14 others. The
    // exact size catches an added or dropped name that the lookups below do not mention.
    EXPECT_EQ(ActionRequest::keyboardKeys().size(), 62u);
    EXPECT_TRUE(ActionRequest::keyboardKeys().contains("backspace"));
    EXPECT_TRUE(ActionRequest::keyboardKeys().contains("z"));
    EXPECT_TRUE(ActionRequest::keyboardKeys().contains("9"));
    EXPECT_FALSE(ActionRequest::keyboardKeys().contains("f0"));
    // The comparator is part of the set's type, so the expected set has to spell out std::less<>
    // for the two to be comparable.
    EXPECT_EQ(ActionRequest::pointerClicks(),
              (std::set<std::string, std::less<>>{"single", "double", "right", "middle", "triple"}));
    EXPECT_EQ(ActionRequest::keyboardModifiers(),
              (std::set<std::string, std::less<>>{"command", "control", "option", "shift"}));
}

// Covers what decoding settles by itself, before validate is called: member names, value types and
// required members.
TEST(ActionRequest, DecodingChecksTypesAndRefusesAMemberNoOperationTakes) {
    const ActionRequest request =
        requestOf("drag", R"("from":{"x":0.25,"y":0.5},"to":{"x":0.75,"y":0.5},"duration_ms":300)");
    EXPECT_EQ(request.op, ActionRequest::Operation::drag);
    // 0.25 and 0.5 have exact binary forms, so plain equality holds without a tolerance.
    EXPECT_EQ(request.from, (PointerPoint{0.25, 0.5}));
    EXPECT_EQ(request.duration_ms, 300);
    // An absent member stays empty after decoding. The fallback to the left button is chosen
    // later, when the drag is prepared for dispatch.
    EXPECT_EQ(request.button, std::nullopt);
    // A member of another operation is left to that rule of `validate`.
    EXPECT_EQ(requestOf("drag", R"("from":{"x":0.25,"y":0.5},"to":{"x":0.75,"y":0.5},"kind":"right")").kind,
              "right");

    // Each text has one flaw: an unknown member inside a point, an unknown member that is null,
    // empty input, a capitalised or unknown operation, no snapshot, a string for a number, a point
    // without y, and a string for a list. Null excuses a known member but not an unknown one. The
    // elements are built as std::string because the braced list needs a single element type.
    for (const std::string& malformed :
         {std::string(R"({"op":"drag",)") + kSnapshot +
              R"(,"from":{"x":0.25,"y":0.5,"z":9},"to":{"x":0.75,"y":0.5}})",
          std::string(R"({"op":"drag",)") + kSnapshot +
              R"(,"from":{"x":0.25,"y":0.5},"to":{"x":0.75,"y":0.5},"extra":null})",
          std::string(""), std::string(R"({"op":"Click",)") + kSnapshot + "}",
          std::string(R"({"op":"tap",)") + kSnapshot + "}", std::string(R"({"op":"click"})"),
          std::string(R"({"op":"scroll",)") + kSnapshot + R"(,"amount":"3"})",
          std::string(R"({"op":"click",)") + kSnapshot + R"(,"point":{"x":0.5}})",
          std::string(R"({"op":"key",)") + kSnapshot + R"(,"modifiers":"shift"})"}) {
        // A new file and descriptor for each text, so that reading starts at offset 0 each time.
        ActionInput input(malformed);
        EXPECT_THROW((void)readAction(input.fd.get()), platform::json::DecodingError) << malformed;
    }
}

// The limit is inclusive: 65536 bytes are decoded, 65537 are not.
TEST(ActionRequest, InputUpTo64KiBIsDecodedAndOneByteMoreIsRefusedUndecoded) {
    std::string request = std::string(R"({"op":"insert",)") + kSnapshot + R"(,"text":"x"})";
    // The padding goes before the closing brace, where JSON allows blanks, so the request keeps
    // its meaning. The unpadded text is 76 bytes, so 65460 blanks are inserted; the size is read
    // before the insertion changes it.
    request.insert(request.size() - 1, 65536 - request.size(), ' ');
    // An assertion that ends the test, since the checks below mean nothing if the size is off by
    // one.
    ASSERT_EQ(request.size(), 65536u);
    ActionInput exact(request);
    // The closing brace is the last byte, so a read that stopped short would leave the JSON
    // unfinished and fail to decode.
    EXPECT_EQ(readAction(exact.fd.get()).text, "x");

    // One more blank keeps the JSON valid, which leaves the size as the only ground for refusal.
    request.insert(request.size() - 1, " ");
    ActionInput over(request);
    try {
        (void)readAction(over.fd.get());
        // Reached only when the oversized input was accepted, since a throw skips it.
        ADD_FAILURE() << "accepted";
    } catch (const ActionError& error) {
        EXPECT_EQ(error.message(), "The desktop action request exceeds 64 KiB.");
    }
}

} // namespace action_request_tests
} // namespace zef::client
