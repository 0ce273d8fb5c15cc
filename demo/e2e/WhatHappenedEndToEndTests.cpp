// The real client against the real demo host, for replies that say what happened: a write that
// was sent is judged by what the target shows afterwards whatever the application answered, a
// request that can send nothing is refused naming why, a move that moved nothing is no confirmed
// change, a close or focus answered with an error is judged by the window, and a clipboard write
// the pasteboard refuses leaves the clipboard untouched.

#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/Core/Base64.hpp"
#include "Platform/Core/Json/CoderOptions.hpp"
#include "Platform/Core/Json/Coding.hpp"
#include "Platform/Graphics/Image.hpp"
#include "Platform/Graphics/ImageCodec.hpp"
#include "demo/e2e/SceneHostTesting.hpp"

namespace zef::e2e {
namespace {

using platform::json::Value;

const std::string kFormsProcess = "4194305";
const std::string kFormsWindow = "101";

std::string whatHappenedJson(const Value& value) {
    return platform::json::encode(value, platform::json::CoderOptions::plain());
}

// A reply of a run that exited 0, with the retry safety and the error message of a change.
struct WhatHappenedAnswer : SceneHostAnswer {
    std::string retry() const { return stringMember(native(), "retry_safety"); }
    std::string message() const { return stringMember(documentMember(data(), "error"), "message"); }
};

// The text fields of the form each answer every write of one attribute with one platform code,
// and either make the change all the same ("now") or never make it.
struct AnsweredWrite {
    const char* op;        // "type" or "select"
    const char* attribute; // the attribute whose writes the field answers with `code`
    int code;
    const char* lands;
    // The field's description, which the inspection reports as its label.
    std::string label() const {
        return std::string(op) + " " + std::to_string(-code) + " " + lands;
    }
};

const AnsweredWrite kAnsweredWrites[] = {
    {"type", "AXValue", -25202, "now"},
    {"type", "AXValue", -25202, "never"},
    {"type", "AXValue", -25205, "now"},
    {"type", "AXValue", -25205, "never"},
    {"select", "AXSelectedTextRange", -25202, "now"},
    {"select", "AXSelectedTextRange", -25202, "never"},
    {"select", "AXSelectedTextRange", -25205, "now"},
    {"select", "AXSelectedTextRange", -25205, "never"},
};

// A desktop of one display whose one application, Forms, is frontmost with `windows` (the
// items of its window list).
std::string formsDesktop(const std::string& windows) {
    return R"({
      "displays": [{"id": 1, "bounds": [[0, 0], [1440, 900]], "visibleBounds": [[0, 25], [1440, 875]],
                    "backingScaleFactor": 2, "builtIn": true}],
      "permissions": {"accessibility": true, "screenRecording": true, "postEvents": true},
      "apps": [{"pid": 4194305, "bundleIdentifier": "com.example.Forms", "name": "Forms", "frontmost": true,
                "windows": [)" +
           windows + "]}]}";
}

std::string formsScene() {
    std::string fields;
    double y = 40;
    for (const AnsweredWrite& write : kAnsweredWrites) {
        fields += R"({"name": "field)" + std::to_string(static_cast<int>(y)) +
                  R"(", "role": "AXTextField", "frame": [[12, )" + std::to_string(static_cast<int>(y)) +
                  R"(], [400, 24]], "text": "Hello world", "attributes": {"AXDescription": ")" + write.label() +
                  R"("}, "faults": {"writes": {")" + write.attribute + R"(": {"code": )" +
                  std::to_string(write.code) + R"(, "lands": ")" + write.lands + R"("}}}},)";
        y += 32;
    }
    return formsDesktop(R"({
          "id": 101, "name": "form", "title": "Form", "frame": [[120, 90], [720, 520]],
          "children": [)" +
                        fields + R"(
            {"name": "ok", "role": "AXButton", "title": "OK", "frame": [[420, 40], [96, 24]]},
            {"name": "caption", "role": "AXStaticText", "frame": [[420, 72], [200, 20]], "value": "Caption"}
          ]
        })");
}

// The window list of Forms: each window as `windows` lists it, by id.
std::map<std::int64_t, Value> whatHappenedWindows(const WhatHappenedAnswer& listed) {
    std::map<std::int64_t, Value> windows;
    for (const auto& window : documentArray(listed.data(), "windows"))
        if (const auto id = documentInteger(window, "window_id")) windows.emplace(*id, window);
    return windows;
}

class WhatHappenedEndToEndTest : public SceneHostEndToEndTest {
protected:
    void startOn(const std::string& sceneText) {
        const std::string scene = directory.path("scene.json");
        std::ofstream(scene) << sceneText;
        start(scene);
    }
    WhatHappenedAnswer ran(const std::string& command, std::vector<std::string> arguments = {},
                           const std::string& input = {}) const {
        return WhatHappenedAnswer{run(command, std::move(arguments), input)};
    }
    WhatHappenedAnswer inspectForm() {
        return ran("inspect", {kFormsProcess, kFormsWindow, directory.path("form-" + std::to_string(++shots) + ".png")});
    }
    // Moves the Form window ten points right and down, as its user would with `management`.
    void moveForm() const {
        const auto windows = whatHappenedWindows(ran("windows", {kFormsProcess}));
        ASSERT_EQ(windows.count(101), 1U);
        const Value& bounds = documentMember(windows.at(101), "bounds");
        const auto moved = ran("management", {},
                               R"({"op":"move","target":)" + whatHappenedJson(documentMember(windows.at(101), "target")) +
                                   R"(,"position":{"x":)" + std::to_string(*documentInteger(bounds, "x") + 10) +
                                   R"(,"y":)" + std::to_string(*documentInteger(bounds, "y") + 10) + "}}");
        ASSERT_EQ(moved.word(), "completed") << moved.output;
    }
    // The `action` of `op` on the snapshot of `inspection`, with the members past its op and snapshot.
    WhatHappenedAnswer act(const std::string& op, const WhatHappenedAnswer& inspection,
                           const std::string& members) const {
        return ran("action", {},
                   R"({"op":")" + op + R"(","snapshot":")" + stringMember(inspection.data(), "snapshot_id") +
                       R"(",)" + members + "}");
    }
    // A change refused before anything of it was sent, safe to ask again.
    static void expectRefusedWithNothingSent(const WhatHappenedAnswer& answer) {
        EXPECT_EQ(answer.word(), "refused") << answer.output;
        EXPECT_EQ(answer.state(), "refused") << answer.output;
        EXPECT_EQ(answer.dispatch(), "none") << answer.output;
        EXPECT_EQ(answer.retry(), "safe") << answer.output;
    }
    // The element of an inspection whose label or value is `text`, or null.
    static const Value* labelled(const WhatHappenedAnswer& inspection, const std::string& text) {
        for (const auto& element : documentArray(inspection.data(), "ui_elements"))
            if (stringMember(element, "label") == text || stringMember(element, "value") == text)
                return &element;
        return nullptr;
    }

    int shots = 0;
};

// Each code with the write landing and not landing, for `type` and `select`: the write was sent
// whatever the application answered, so its reply follows what the field shows afterwards. The
// change seen is the change; the field as it was may take the write yet, so it is unknown and
// unsafe to repeat; neither is ever a refusal.
TEST_F(WhatHappenedEndToEndTest, AWriteAnsweredWithAnErrorIsJudgedByWhatTheFieldShowsAfterwards) {
    startOn(formsScene());
    for (const AnsweredWrite& write : kAnsweredWrites) {
        SCOPED_TRACE(write.label());
        const auto before = inspectForm();
        const Value* field = labelled(before, write.label());
        ASSERT_NE(field, nullptr) << before.output;
        const std::string snapshot = stringMember(before.data(), "snapshot_id");
        const std::string element = stringMember(*field, "id");
        const bool typing = std::string(write.op) == "type";
        const auto acted = ran("action", {},
                               typing ? R"({"op":"type","snapshot":")" + snapshot + R"(","element":")" + element +
                                            R"(","text":"Bye"})"
                                      : R"({"op":"select","snapshot":")" + snapshot + R"(","element":")" +
                                            element + R"(","text":"world"})");
        const bool landed = std::string(write.lands) == "now";
        EXPECT_NE(acted.word(), "refused") << acted.output;
        EXPECT_EQ(documentMember(acted.data(), "requires_fresh_observation"), Value(true)) << acted.output;
        if (landed) {
            EXPECT_EQ(acted.word(), "completed") << acted.output;
            EXPECT_EQ(acted.state(), "confirmed_change") << acted.output;
            EXPECT_EQ(acted.dispatch(), "dispatched") << acted.output;
        } else {
            EXPECT_EQ(acted.word(), "unknown") << acted.output;
            EXPECT_EQ(acted.state(), "indeterminate") << acted.output;
            EXPECT_EQ(acted.dispatch(), "may_have_dispatched") << acted.output;
            EXPECT_EQ(acted.retry(), "unsafe") << acted.output;
            EXPECT_EQ(acted.message(),
                      "The accessibility write was answered with an error, and the target still reads as it did "
                      "before it; the write may still land.")
                << acted.output;
        }
        if (typing) {
            const auto after = inspectForm();
            const Value* now = labelled(after, write.label());
            ASSERT_NE(now, nullptr) << after.output;
            EXPECT_EQ(stringMember(*now, "value"), landed ? "Bye" : "Hello world") << after.output;
        } else if (landed) {
            EXPECT_EQ(whatHappenedJson(documentMember(documentMember(acted.data(), "selection"), "selectedRange")),
                      R"({"location":6,"length":5})")
                << acted.output;
        }
    }
}

// A button and a static text have no value to set: `type` at either sends nothing and is
// refused, saying so, and the agent need not look again before its next action.
TEST_F(WhatHappenedEndToEndTest, TypeAtAnElementWithoutASettableValueIsRefusedNamingWhy) {
    startOn(formsScene());
    for (const std::string& shown : {std::string("OK"), std::string("Caption")}) {
        SCOPED_TRACE(shown);
        const auto before = inspectForm();
        const Value* target = labelled(before, shown);
        ASSERT_NE(target, nullptr) << before.output;
        const std::string id = stringMember(*target, "id");
        const auto typed = ran("action", {},
                               R"({"op":"type","snapshot":")" + stringMember(before.data(), "snapshot_id") +
                                   R"(","element":")" + id + R"(","text":"Bye"})");
        EXPECT_EQ(typed.word(), "refused") << typed.output;
        EXPECT_EQ(typed.state(), "refused") << typed.output;
        EXPECT_EQ(typed.dispatch(), "none") << typed.output;
        EXPECT_EQ(stringMember(typed.native(), "refusal_reason"), "operation_unsupported") << typed.output;
        EXPECT_EQ(documentMember(typed.data(), "requires_fresh_observation"), Value(false)) << typed.output;
        const std::string message = typed.message();
        EXPECT_TRUE(message.starts_with("Cannot set value on " + id + " ")) << typed.output;
        EXPECT_TRUE(message.ends_with(": " + shown + ": Accessibility value is not settable")) << typed.output;
    }
}

// No application of the desktop opens this scheme, nor files of this kind: the open is refused
// before the workspace is asked, naming why, and nothing starts.
TEST_F(WhatHappenedEndToEndTest, OpeningAnItemNoApplicationHandlesIsRefusedAndStartsNothing) {
    startOn(formsScene());
    const std::string file = directory.path("archive.zzz");
    std::ofstream(file) << "packed\n";
    struct Case {
        std::string item;
        std::string opened;
    };
    for (const Case& c : {Case{R"({"url":"gopher://example.com/"})", "gopher://example.com/"},
                          Case{R"({"path":")" + file + R"("})", "file://" + file}}) {
        SCOPED_TRACE(c.opened);
        const auto listedBefore = ran("apps");
        const auto opened = ran("open", {}, R"({"op":"open","item":)" + c.item + "}");
        EXPECT_EQ(opened.word(), "refused") << opened.output;
        EXPECT_EQ(opened.dispatch(), "none") << opened.output;
        EXPECT_EQ(documentMember(opened.data(), "requires_fresh_observation"), Value(false)) << opened.output;
        EXPECT_EQ(opened.message(), "No application on this desktop opens " + c.opened + "; nothing was opened.")
            << opened.output;
        EXPECT_EQ(stringMember(documentMember(opened.data(), "error"), "hint"),
                  "Name the application to open it with, or open an item an application handles.")
            << opened.output;
        const auto listedAfter = ran("apps");
        EXPECT_EQ(whatHappenedJson(documentMember(listedAfter.data(), "apps")),
                  whatHappenedJson(documentMember(listedBefore.data(), "apps")));
    }
}

// Half a point lies within the tolerance of any read-back: a window that ignores the write still
// shows a frame that passes for the one asked, but nothing moved, so the move is not confirmed.
// The same move of a window that takes it is.
TEST_F(WhatHappenedEndToEndTest, AMoveOfHalfAPointIsConfirmedOnlyWhenTheWindowMoved) {
    startOn(formsDesktop(R"(
          {"id": 101, "name": "stuck", "title": "Stuck", "frame": [[120, 90], [400, 300]],
           "faults": {"stores": {"AXPosition": {"ignore": {}}}}},
          {"id": 102, "name": "free", "title": "Free", "frame": [[600, 90], [400, 300]]})"));
    struct Case {
        std::int64_t window;
        const char* word;
        const char* state;
        double x;
    };
    for (const Case& c : {Case{101, "unknown", "dispatched_unverified", 120}, Case{102, "completed", "confirmed_change", 600.5}}) {
        SCOPED_TRACE(c.window);
        const auto before = whatHappenedWindows(ran("windows", {kFormsProcess}));
        ASSERT_EQ(before.count(c.window), 1U);
        const auto moved = ran("management", {},
                               R"({"op":"move","target":)" +
                                   whatHappenedJson(documentMember(before.at(c.window), "target")) +
                                   R"(,"position":{"x":)" + std::to_string(c.window == 101 ? 120.5 : 600.5) +
                                   R"(,"y":90}})");
        EXPECT_EQ(moved.word(), c.word) << moved.output;
        EXPECT_EQ(moved.state(), c.state) << moved.output;
        EXPECT_EQ(moved.dispatch(), "dispatched") << moved.output;
        const auto after = whatHappenedWindows(ran("windows", {kFormsProcess}));
        ASSERT_EQ(after.count(c.window), 1U);
        double x = 0;
        EXPECT_TRUE(documentMember(documentMember(after.at(c.window), "bounds"), "x").numberAsReal(x));
        EXPECT_EQ(x, c.x);
    }
}

// A close or a focus the application answers with an error went to the application all the
// same, which may carry it out: the window read afterwards says what happened, and a window that
// shows nothing is an outcome nobody knows, unsafe to repeat, never a refusal.
TEST_F(WhatHappenedEndToEndTest, ACloseOrFocusAnsweredWithAnErrorIsJudgedByTheWindow) {
    startOn(formsDesktop(R"(
          {"id": 201, "name": "stale", "title": "Stale", "frame": [[20, 90], [400, 300]], "closeAction": true,
           "faults": {"actions": {"AXClose": {"code": -25202, "lands": "now"}}}},
          {"id": 203, "name": "kept", "title": "Kept", "frame": [[60, 90], [400, 300]], "closeAction": true,
           "faults": {"actions": {"AXClose": {"code": -25206, "lands": "never"}}}},
          {"id": 204, "name": "main", "title": "Main", "frame": [[80, 90], [400, 300]],
           "faults": {"writes": {"AXMain": {"code": -25205, "lands": "now"}},
                      "actions": {"AXRaise": {"code": -25206, "lands": "never"}}}},
          {"id": 205, "name": "deaf", "title": "Deaf", "frame": [[100, 90], [400, 300]],
           "faults": {"writes": {"AXMain": {"code": -25202, "lands": "never"}},
                      "actions": {"AXRaise": {"code": -25206, "lands": "never"}}}})"));
    struct Case {
        const char* op;
        std::int64_t window;
        bool lands;
    };
    for (const Case& c : {Case{"close", 201, true}, Case{"close", 203, false},
                          Case{"focus", 204, true}, Case{"focus", 205, false}}) {
        SCOPED_TRACE(std::string(c.op) + " " + std::to_string(c.window));
        const auto before = whatHappenedWindows(ran("windows", {kFormsProcess}));
        ASSERT_EQ(before.count(c.window), 1U);
        const auto acted = ran("management", {},
                               std::string(R"({"op":")") + c.op + R"(","target":)" +
                                   whatHappenedJson(documentMember(before.at(c.window), "target")) + "}");
        EXPECT_NE(acted.word(), "refused") << acted.output;
        EXPECT_EQ(documentMember(acted.data(), "requires_fresh_observation"), Value(true)) << acted.output;
        if (c.lands) {
            EXPECT_EQ(acted.word(), "completed") << acted.output;
            EXPECT_EQ(acted.state(), "confirmed_change") << acted.output;
            EXPECT_EQ(acted.dispatch(), "dispatched") << acted.output;
        } else {
            EXPECT_EQ(acted.word(), "unknown") << acted.output;
            EXPECT_EQ(acted.dispatch(), "may_have_dispatched") << acted.output;
            EXPECT_EQ(acted.retry(), "unsafe") << acted.output;
        }
        const auto after = whatHappenedWindows(ran("windows", {kFormsProcess}));
        if (std::string(c.op) == "close") {
            EXPECT_EQ(after.count(c.window), c.lands ? 0U : 1U);
        } else if (after.count(c.window) == 1) {
            EXPECT_EQ(documentMember(after.at(c.window), "is_key"), Value(c.lands));
        } else {
            ADD_FAILURE() << "the focused window is gone";
        }
    }
}

// The press a click sends is answered with an error and carried out all the same: the click is
// unknown, unsafe to repeat, and says that the press may have landed, never that the snapshot was
// stale (which would tell the agent that nothing happened).
TEST_F(WhatHappenedEndToEndTest, AClickWhosePressIsAnsweredWithAnErrorMayHaveLanded) {
    std::string buttons;
    for (const int code : {-25202, -25205, -25206}) {
        const std::string y = std::to_string(40 + (-25202 - code) * 40);
        buttons += R"({"name": "press)" + std::to_string(-code) + R"(", "role": "AXButton", "title": "Press )" +
                   std::to_string(-code) + R"(", "frame": [[12, )" + y +
                   R"(], [120, 24]], "actions": {"AXPress": [{"setAttribute": {"target": "status)" +
                   std::to_string(-code) + R"(", "attribute": "AXValue", "value": "pressed"}}]},
                     "faults": {"actions": {"AXPress": {"code": )" +
                   std::to_string(code) + R"(, "lands": "now"}}}},
                   {"name": "status)" +
                   std::to_string(-code) + R"(", "role": "AXStaticText", "frame": [[200, )" + y +
                   R"(], [200, 20]], "value": "idle )" + std::to_string(-code) + R"("},)";
    }
    buttons.pop_back();
    startOn(formsDesktop(R"({"id": 101, "name": "form", "title": "Form", "frame": [[120, 90], [720, 520]],
                             "children": [)" +
                         buttons + "]}"));
    for (const int code : {-25202, -25205, -25206}) {
        SCOPED_TRACE(code);
        const auto before = inspectForm();
        const Value* button = labelled(before, "Press " + std::to_string(-code));
        ASSERT_NE(button, nullptr) << before.output;
        const auto clicked = ran("action", {},
                                 R"({"op":"click","snapshot":")" + stringMember(before.data(), "snapshot_id") +
                                     R"(","element":")" + stringMember(*button, "id") + R"("})");
        EXPECT_EQ(clicked.word(), "unknown") << clicked.output;
        EXPECT_EQ(clicked.dispatch(), "may_have_dispatched") << clicked.output;
        EXPECT_EQ(clicked.retry(), "unsafe") << clicked.output;
        EXPECT_EQ(clicked.message(), "Accessibility press returned without reliable completion evidence.")
            << clicked.output;
        const auto after = inspectForm();
        EXPECT_EQ(labelled(after, "idle " + std::to_string(-code)), nullptr) << after.output;
    }
}

// A 2 × 2 PNG.
std::string whatHappenedPng() {
    const platform::Bytes pixels{255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
    return platform::base64Encode(platform::graphics::encodePNG(
        *platform::graphics::Image::make(2, 2, platform::graphics::ImageAlphaInfo::last, 8, pixels)));
}

// The pasteboard refuses images, and says so: the image write is refused before the clipboard is
// touched, so the clipboard keeps its text and its change count.
TEST_F(WhatHappenedEndToEndTest, AnImageWriteThePasteboardRefusesLeavesTheClipboardUntouched) {
    startOn(R"({
      "permissions": {"accessibility": true, "screenRecording": true, "postEvents": true},
      "pasteboardAccessBehavior": 2,
      "pasteboards": {"Apple CFPasteboard general": {"items": [{"public.utf8-plain-text": "kept"}],
                                                     "refusedTypes": ["public.png"]}},
      "apps": [{"pid": 4194305, "name": "Forms", "bundleIdentifier": "com.example.Forms", "frontmost": true}]
    })");
    const auto before = ran("clipboard", {}, R"({"op":"clipboard-read"})");
    const auto written =
        ran("clipboard", {}, R"({"op":"clipboard-write","format":"image","image":")" + whatHappenedPng() + R"("})");
    EXPECT_EQ(written.word(), "refused") << written.output;
    EXPECT_EQ(documentMember(written.data(), "clipboard_changed"), Value(false)) << written.output;
    EXPECT_EQ(written.dispatch(), "none") << written.output;
    // What the pasteboard refused, in its words.
    EXPECT_EQ(written.message(), "Failed to write to clipboard: The pasteboard refuses public.png; nothing was written")
        << written.output;
    const auto after = ran("clipboard", {}, R"({"op":"clipboard-read"})");
    EXPECT_EQ(stringMember(after.data(), "text"), "kept") << after.output;
    EXPECT_EQ(documentInteger(after.data(), "change_count"), documentInteger(before.data(), "change_count"))
        << before.output << after.output;
}

// What the host finds before sending anything is refused, nothing sent, and the hint names the
// client's own request that does it instead, never a flag or a tool the client lacks: a Command
// shortcut a background delivery cannot verify, a click where nothing can be pressed, the close of
// a minimized window, and a clipboard read the system would ask the user about.
TEST_F(WhatHappenedEndToEndTest, WhatCannotBeSentIsRefusedNamingTheClientsOwnRequest) {
    startOn(R"({
      "displays": [{"id": 1, "bounds": [[0, 0], [1440, 900]], "visibleBounds": [[0, 25], [1440, 875]],
                    "backingScaleFactor": 2, "builtIn": true}],
      "permissions": {"accessibility": true, "screenRecording": true, "postEvents": true},
      "pasteboardAccessBehavior": 1,
      "apps": [{"pid": 4194305, "bundleIdentifier": "com.example.Forms", "name": "Forms", "frontmost": true,
                "focus": {"element": "field"},
                "windows": [
        {"id": 101, "name": "form", "title": "Form", "frame": [[120, 90], [720, 520]], "children": [
          {"name": "field", "role": "AXTextField", "frame": [[12, 40], [400, 24]], "text": "Hello world"},
          {"name": "picture", "role": "AXImage", "frame": [[12, 200], [400, 200]]}]},
        {"id": 102, "name": "mini", "title": "Mini", "minimized": true, "closeAction": true,
         "frame": [[600, 90], [400, 300]]}]}]})");
    const auto apps = ran("apps");
    const auto windows = ran("windows", {kFormsProcess});
    const auto refusedSaying = [](const WhatHappenedAnswer& answer, const std::string& message,
                                  const std::optional<std::string>& hint) {
        EXPECT_EQ(answer.word(), "refused") << answer.output;
        EXPECT_EQ(answer.dispatch(), "none") << answer.output;
        EXPECT_EQ(answer.retry(), "safe") << answer.output;
        EXPECT_EQ(answer.message(), message) << answer.output;
        const Value& error = documentMember(answer.data(), "error");
        if (hint) {
            EXPECT_EQ(stringMember(error, "hint"), *hint) << answer.output;
        } else {
            EXPECT_EQ(error.find("hint"), nullptr) << answer.output;
        }
    };

    struct Shortcut {
        const char* key;
        std::optional<std::string> hint;
    };
    for (const Shortcut& c : {Shortcut{"w", "Use `management` with op `close` and the window's target for a "
                                            "verified result."},
                              Shortcut{"q", "Use `management` with op `quit` and the application's target for "
                                            "a verified result."},
                              Shortcut{"m", "Use `management` with op `minimize` and the window's target for a "
                                            "verified result."},
                              Shortcut{"h", std::nullopt}}) {
        SCOPED_TRACE(c.key);
        const auto inspected = inspectForm();
        const auto pressed = ran("action", {},
                                 R"({"op":"key","snapshot":")" + stringMember(inspected.data(), "snapshot_id") +
                                     R"(","key":")" + c.key + R"(","modifiers":["command"]})");
        std::string shortcut = std::string("Cmd+") + c.key;
        shortcut.back() = static_cast<char>(shortcut.back() - 'a' + 'A');
        refusedSaying(pressed,
                      "Background " + shortcut + " cannot be verified after process-targeted delivery, so it "
                      "was not sent.",
                      c.hint);
        EXPECT_EQ(documentMember(pressed.data(), "requires_fresh_observation"), Value(false)) << pressed.output;
    }

    // The picture exposes no press: the click goes nowhere, and the field shows what it held.
    const auto inspected = inspectForm();
    const auto clicked = ran("action", {},
                             R"({"op":"click","snapshot":")" + stringMember(inspected.data(), "snapshot_id") +
                                 R"(","point":{"x":0.3,"y":0.6}})");
    EXPECT_EQ(clicked.word(), "refused") << clicked.output;
    EXPECT_EQ(clicked.dispatch(), "none") << clicked.output;
    EXPECT_TRUE(clicked.message().ends_with("exposes no press action; nothing was sent.")) << clicked.output;
    EXPECT_EQ(stringMember(documentMember(clicked.data(), "error"), "hint"),
              "Click one of the elements the window's inspection lists, by its id, instead.")
        << clicked.output;

    const auto listed = whatHappenedWindows(windows);
    ASSERT_EQ(listed.count(102), 1U) << windows.output;
    const auto closed = ran("management", {},
                            R"({"op":"close","target":)" + whatHappenedJson(documentMember(listed.at(102), "target")) +
                                "}");
    refusedSaying(closed, "A minimized window cannot be closed with a verified background-only route",
                  "Restore the window first (`management` with op `restore`), then list it again and close it.");

    // A read changes nothing either way: refused as a failed command whose code is the one of a
    // denied permission, telling where access is set.
    for (const char* format : {"text", "image", "files"}) {
        SCOPED_TRACE(format);
        const auto read = client({"clipboard"}, std::string(R"({"op":"clipboard-read","format":")") + format + R"("})");
        EXPECT_EQ(read.termination, platform::process::Termination::exited(1)) << read.output << read.errors;
        const Value reply = replyDocument(read);
        const Value& error = documentMember(reply, "error");
        EXPECT_EQ(stringMember(error, "code"), "permissionDenied") << read.output;
        EXPECT_EQ(stringMember(error, "message"), "Programmatic clipboard reads require silently allowed access.")
            << read.output;
        EXPECT_EQ(stringMember(documentMember(error, "actionOutcome"), "refusal_reason"), "permission_denied")
            << read.output;
        EXPECT_EQ(stringMember(error, "actionFailureHint"),
                  "No clipboard contents were read. Let the host read the clipboard without asking in the "
                  "system's privacy settings, then read it again; a read that would ask the user is never made.")
            << read.output;
    }

    // Nothing of it reached the desktop: the same applications and windows as before.
    EXPECT_EQ(whatHappenedJson(documentMember(ran("apps").data(), "apps")),
              whatHappenedJson(documentMember(apps.data(), "apps")));
    EXPECT_EQ(whatHappenedJson(documentMember(ran("windows", {kFormsProcess}).data(), "windows")),
              whatHappenedJson(documentMember(windows.data(), "windows")));
    const Value* field = labelled(inspectForm(), "Hello world");
    EXPECT_NE(field, nullptr);
}

// The window moved after its inspection: a click on that inspection's snapshot, by element or by
// point, is refused before anything is sent as a snapshot that no longer holds, and the button it
// named was never pressed.
TEST_F(WhatHappenedEndToEndTest, AClickOnAWindowThatMovedSinceItsInspectionIsRefusedAndPressesNothing) {
    startOn(formsDesktop(R"({"id": 101, "name": "form", "title": "Form", "frame": [[120, 90], [720, 520]],
        "children": [
          {"name": "press", "role": "AXButton", "title": "Press", "frame": [[12, 40], [120, 24]],
           "actions": {"AXPress": [{"setAttribute": {"target": "status", "attribute": "AXValue",
                                                     "value": "pressed"}}]}},
          {"name": "status", "role": "AXStaticText", "frame": [[200, 40], [200, 20]], "value": "idle"}]})"));
    struct Case {
        const char* aim;
        std::string body; // the click's members past its op and snapshot, `{press}` for the button's id
    };
    for (const Case& c : {Case{"by element", R"("element":"{press}")"},
                          Case{"by point", R"("point":{"x":0.1,"y":0.1})"}}) {
        SCOPED_TRACE(c.aim);
        const auto before = inspectForm();
        const Value* press = labelled(before, "Press");
        ASSERT_NE(press, nullptr) << before.output;
        std::string body = c.body;
        if (const auto at = body.find("{press}"); at != std::string::npos)
            body.replace(at, 7, stringMember(*press, "id"));
        moveForm();
        if (HasFatalFailure())
            return;
        const auto clicked = act("click", before, body);
        expectRefusedWithNothingSent(clicked);
        EXPECT_EQ(clicked.message(), "Snapshot is stale: Exact-window click identity changed before final "
                                     "dispatch. Inspect the window again with desktop_inspect for a fresh snapshot.")
            << clicked.output;
        EXPECT_EQ(stringMember(documentMember(clicked.data(), "error"), "hint"),
                  "Inspect the window again with desktop_inspect and retry with its new snapshot ID.")
            << clicked.output;
        const auto after = inspectForm();
        EXPECT_NE(labelled(after, "idle"), nullptr) << after.output;
        EXPECT_EQ(labelled(after, "pressed"), nullptr) << after.output;
    }
}

// The application quit after its window was inspected: a click on that inspection, by element or
// by point, is refused before anything is sent, naming the application, and the inspection is not
// spent by it, so the second click is told the same.
TEST_F(WhatHappenedEndToEndTest, AClickOnAnApplicationThatQuitSinceItsInspectionIsRefusedNamingIt) {
    startOn(formsDesktop(R"({"id": 101, "name": "form", "title": "Form", "frame": [[120, 90], [720, 520]],
        "children": [{"name": "press", "role": "AXButton", "title": "Press", "frame": [[12, 40], [120, 24]]}]})"));
    const auto before = inspectForm();
    const Value* press = labelled(before, "Press");
    ASSERT_NE(press, nullptr) << before.output;
    const auto apps = documentArray(ran("apps").data(), "apps");
    ASSERT_EQ(apps.size(), 1U);
    const auto quit = ran("management", {}, R"({"op":"quit","target":)" +
                                                whatHappenedJson(documentMember(apps.front(), "target")) + "}");
    ASSERT_EQ(quit.word(), "completed") << quit.output;
    for (const std::string& body :
         {R"("element":")" + stringMember(*press, "id") + R"(")", std::string(R"("point":{"x":0.1,"y":0.1})")}) {
        SCOPED_TRACE(body);
        const auto clicked = act("click", before, body);
        expectRefusedWithNothingSent(clicked);
        EXPECT_EQ(stringMember(clicked.native(), "refusal_reason"), "target_unavailable") << clicked.output;
        const Value& error = documentMember(clicked.data(), "error");
        EXPECT_EQ(stringMember(error, "code"), "APP_NOT_FOUND") << clicked.output;
        EXPECT_EQ(clicked.message(), "Application 'PID:" + kFormsProcess + "' not found; nothing was sent.")
            << clicked.output;
        EXPECT_EQ(stringMember(error, "hint"),
                  "List the running applications again (`apps`), inspect a window of the one to click, and click "
                  "on that inspection.")
            << clicked.output;
    }
}

// The application quit after `apps` listed it and its window was inspected: an activation or a quit
// of the listed target is refused by the client, which finds the generation gone from the host's
// inventory before it hands anything over; a key on the inspection is refused by the host before
// its first key, for the application gone.
TEST_F(WhatHappenedEndToEndTest, AnActivationQuitOrKeyForAnApplicationThatQuitIsRefusedNamingIt) {
    startOn(formsDesktop(R"({"id": 101, "name": "form", "title": "Form", "frame": [[120, 90], [720, 520]],
        "children": [{"name": "field", "role": "AXTextField", "frame": [[12, 40], [400, 24]], "text": "x"}]})"));
    const auto before = inspectForm();
    const auto apps = documentArray(ran("apps").data(), "apps");
    ASSERT_EQ(apps.size(), 1U);
    const std::string target = whatHappenedJson(documentMember(apps.front(), "target"));
    const auto quit = ran("management", {}, R"({"op":"quit","target":)" + target + "}");
    ASSERT_EQ(quit.word(), "completed") << quit.output;
    for (const char* op : {"activate", "quit"}) {
        SCOPED_TRACE(op);
        const auto again = ran("management", {}, std::string(R"({"op":")") + op + R"(","target":)" + target + "}");
        EXPECT_EQ(again.word(), "refused") << again.output;
        EXPECT_EQ(again.message(),
                  "The observed application generation could not be verified. List the running applications "
                  "again (`apps`) and retry with the target it gives.")
            << again.output;
    }
    const auto pressed = act("key", before, R"("key":"a")");
    expectRefusedWithNothingSent(pressed);
    EXPECT_EQ(stringMember(pressed.native(), "refusal_reason"), "target_unavailable") << pressed.output;
    EXPECT_EQ(pressed.message(), "Background hotkey target process exited or changed process generation")
        << pressed.output;
    EXPECT_EQ(stringMember(documentMember(pressed.data(), "error"), "hint"),
              "List the running applications again (`apps`), inspect a window of the one to send the key to, and "
              "send it on that inspection.")
        << pressed.output;
}

// The window moved after its inspection: a key, alone or with a modifier, is refused before any
// key goes out, for the keyboard receiver the inspection recorded no longer being where it was,
// and the field it would have gone to holds what it held.
TEST_F(WhatHappenedEndToEndTest, AKeyIntoAWindowThatMovedSinceItsInspectionIsRefusedAndSendsNothing) {
    startOn(R"({
      "displays": [{"id": 1, "bounds": [[0, 0], [1440, 900]], "visibleBounds": [[0, 25], [1440, 875]],
                    "backingScaleFactor": 2, "builtIn": true}],
      "permissions": {"accessibility": true, "screenRecording": true, "postEvents": true},
      "apps": [{"pid": 4194305, "bundleIdentifier": "com.example.Forms", "name": "Forms", "frontmost": true,
                "focus": {"element": "field"},
                "windows": [
        {"id": 101, "name": "form", "title": "Form", "frame": [[120, 90], [720, 520]], "children": [
          {"name": "field", "role": "AXTextField", "frame": [[12, 40], [400, 24]], "text": "Hello world"}]}]}]})");
    for (const char* key : {R"("key":"a")", R"("key":"a","modifiers":["shift"])"}) {
        SCOPED_TRACE(key);
        const auto before = inspectForm();
        moveForm();
        if (HasFatalFailure())
            return;
        const auto pressed = act("key", before, key);
        expectRefusedWithNothingSent(pressed);
        EXPECT_TRUE(pressed.message().starts_with("Exact focused-element receipt is stale: The focused element "
                                                  "frame changed. Background keystrokes follow the "
                                                  "application's own keyboard focus"))
            << pressed.output;
        const auto after = inspectForm();
        EXPECT_NE(labelled(after, "Hello world"), nullptr) << after.output;
    }
}

} // namespace
} // namespace zef::e2e
