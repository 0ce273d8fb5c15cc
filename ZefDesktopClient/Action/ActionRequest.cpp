/*
 * Turns the bytes of standard input into a checked action request in two stages. Decoding reads
 * the operation first, uses it to judge the member names, then fills the fields, leaving absent
 * ones empty. Validation, a separate call, relies on those empty fields to spot members that
 * belong to another operation, and then applies the rules of the chosen operation. The tables of
 * member names near the end and the rules in validation describe the same fields, so a change to
 * one needs the matching change in the other.
 */
#include "ZefDesktopClient/Action/ActionRequest.hpp"

#include <cmath>
#include <map>

#include "Platform/Core/Text/Text.hpp"
#include "TovikFoundation/SharedVocabulary/SnapshotReference.hpp"
#include "ZefDesktopClient/Action/ActionError.hpp"
#include "ZefDesktopClient/RequestAndReplyVocabulary/StandardInput.hpp"

namespace zef::client {

namespace {

using RequestOperation = ActionRequest::Operation;

// The limit is inclusive and counts neither bytes nor characters: an emoji outside the Basic
// Multilingual Plane takes 4 bytes in UTF-8 but counts as 2 here.
bool withinUnits(const std::string& text, std::int64_t limit) {
    return platform::text::utf16Length(text) <= limit;
}

// An id of an earlier `inspect`: present, not empty, at most 256 code units.
bool isLiteralId(const std::optional<std::string>& id) {
    // The presence test must come first, since the other two read the value.
    return id && !id->empty() && withinUnits(*id, 256);
}

// The upper bound is excluded because a fraction of 1 lies on the far edge, just past the last
// pixel: 0.999 passes, 1.0 does not. NaN and infinity fail the first test.
bool isCoordinate(double value) {
    return std::isfinite(value) && value >= 0 && value < 1;
}

// Marked noreturn so that code after a refusal can rely on the condition having held. It takes
// fixed messages; those that quote the request are built and thrown where they arise.
[[noreturn]] void refuse(const char* message) {
    throw ActionError(message);
}

// A text of the request told back so that the agent sees what it sent: quoted, or, when long,
// by its length only.
std::string namedText(const std::string& text) {
    // A text of 64 units is still quoted whole; one of 65 becomes "(65 UTF-16 code units)", which
    // keeps the message short whatever was sent.
    if (!withinUnits(text, 64))
        return "(" + std::to_string(platform::text::utf16Length(text)) + " UTF-16 code units)";
    return "\"" + text + "\"";
}

// What the request named as its snapshot.
std::string namedSnapshot(const std::string& snapshot) {
    // Returns the middle of a sentence, not a whole one: for abc the caller's message reads: The
    // request's snapshot "abc" is no snapshot ID.
    if (snapshot.empty())
        return "is empty";
    return namedText(snapshot) + " is no snapshot ID";
}

} // namespace

void PointerPoint::validate() const {
    if (!isCoordinate(x) || !isCoordinate(y))
        refuse("Screenshot point coordinates must be at least 0 and less than 1.");
}

const std::set<std::string, std::less<>>& ActionRequest::pointerClicks() {
    // Allocated once and never freed, so the returned reference stays valid even while other
    // statics are destroyed at exit.
    static const auto* names =
        new std::set<std::string, std::less<>>{"single", "double", "right", "middle", "triple"};
    return *names;
}

const std::set<std::string, std::less<>>& ActionRequest::keyboardModifiers() {
    static const auto* names =
        new std::set<std::string, std::less<>>{"command", "control", "option", "shift"};
    return *names;
}

const std::set<std::string, std::less<>>& ActionRequest::keyboardKeys() {
    // Holds 62 names: 14 named keys, 36 letters and digits, and f1 to f12. Letters are lowercase
    // only, so "A" is not found; a capital is asked for with the shift modifier.
    static const auto* names = [] {
        auto* keys = new std::set<std::string, std::less<>>{"enter", "tab",  "escape", "backspace", "delete",
                                                            "up",    "down", "left",   "right",     "space",
                                                            "home",  "end",  "pageup", "pagedown"};
        // The string_view ends before the literal's terminating NUL; looping over the literal
        // itself would add a key made of that NUL.
        for (const char character : std::string_view("abcdefghijklmnopqrstuvwxyz0123456789"))
            keys->insert(std::string(1, character));
        for (int number = 1; number <= 12; ++number)
            keys->insert("f" + std::to_string(number));
        return keys;
    }();
    return *names;
}

// Runs from general to specific: the snapshot's form, then members foreign to the operation, then
// the operation's own rules. A key request with both a click kind and an unknown key is therefore
// told about the kind.
void ActionRequest::validate() const {
    // Only an inspection makes a snapshot ID, so one of any other form can name no snapshot: the
    // agent is sent to the inspect before anything is asked of the host.
    if (!tovik::SnapshotReference::make(snapshot))
        throw ActionError("The request's snapshot " + namedSnapshot(snapshot) +
                          ". Use a snapshot ID returned by desktop_inspect (its snapshot_id: ps1_ and 32 "
                          "lowercase hexadecimal digits).");
    // These checks look at presence, not content, so even an empty modifier list is refused on a
    // click. The element, text and key members are shared by several operations and are checked in
    // the cases below instead.
    if (modifiers && op != RequestOperation::key)
        refuse("Only key presses accept modifiers.");
    if ((prefix || suffix || selection) && op != RequestOperation::select)
        refuse("Only text selection accepts prefix, suffix, or selection.");
    if (kind && op != RequestOperation::click)
        refuse("Only clicks accept a click kind.");
    if ((direction || amount) && op != RequestOperation::scroll)
        refuse("Only scrolling accepts direction or amount.");
    if ((from || to || button || duration_ms) && op != RequestOperation::drag)
        refuse("Only dragging accepts endpoints, button, or duration.");
    if (point && op != RequestOperation::click && op != RequestOperation::scroll)
        refuse("Only clicks or scrolling accept a target point.");

    switch (op) {
    case RequestOperation::click:
    case RequestOperation::scroll:
        // The two presence flags are equal when both targets are given or neither is, so this one
        // comparison demands exactly one.
        if (element.has_value() == point.has_value() || text || key)
            refuse("Choose exactly one observed element ID or normalized screenshot point.");
        if (element && !isLiteralId(element))
            refuse("Choose a literal element ID from the inspected snapshot.");
        if (point)
            point->validate();
        if (op == RequestOperation::scroll) {
            const bool knownDirection = direction && (*direction == "up" || *direction == "down" ||
                                                      *direction == "left" || *direction == "right");
            // Both members are required for a scroll, with inclusive bounds: 1 and 20 pass, 0 and
            // 21 do not.
            if (!knownDirection || !amount || *amount < 1 || *amount > 20)
                refuse("Choose up, down, left, or right and 1 to 20 native scroll units.");
        } else if (kind && !pointerClicks().contains(*kind)) {
            refuse("Choose single, double, right, middle, or triple click.");
        }
        return;
    case RequestOperation::type:
    case RequestOperation::select:
        // A missing element fails here as well, since isLiteralId refuses an empty optional.
        if (!isLiteralId(element) || key)
            refuse("Choose a literal element ID from the inspected snapshot.");
        if (op == RequestOperation::type) {
            // Empty text is accepted, unlike for select and insert, because here the text replaces
            // what the element holds.
            if (!text || !withinUnits(*text, 8192))
                refuse("Replacement text must contain at most 8,192 UTF-16 code units.");
            return;
        }
        // The text must be present before its length is read. Prefix and suffix are optional and
        // may be empty, and each has its own limit.
        if (!text || text->empty() || !withinUnits(*text, 4096) || (prefix && !withinUnits(*prefix, 2048)) ||
            (suffix && !withinUnits(*suffix, 2048)))
            refuse("Select nonempty text of at most 4,096 UTF-16 code units, with prefix and suffix of at "
                   "most 2,048 "
                   "each.");
        if (selection && *selection != "text" && *selection != "cursor_before" &&
            *selection != "cursor_after")
            refuse("Choose text, cursor_before, or cursor_after selection.");
        return;
    case RequestOperation::key: {
        // The presence of the key is tested before the lookup reads it.
        if (element || text || !key || !keyboardKeys().contains(*key))
            refuse("Choose a supported navigation key, letter, digit, or f1 through f12.");
        const std::vector<std::string> names = modifiers.value_or(std::vector<std::string>{});
        // A name that is none of the four is told as such, not as one given twice.
        for (const std::string& name : names) {
            if (!keyboardModifiers().contains(name))
                throw ActionError("The modifier " + namedText(name) +
                                  " is not one: use command, control, option or shift, each at most once.");
        }
        std::set<std::string, std::less<>> seen;
        bool valid = names.size() <= 4;
        // insert reports false in second for a name already in the set: with shift, shift the
        // second insertion fails and valid stays false from then on.
        for (const std::string& name : names)
            valid = valid && seen.insert(name).second;
        if (!valid)
            refuse("Use each of command, control, option, and shift at most once.");
        return;
    }
    case RequestOperation::insert:
        // An element is refused because the text goes to whichever control has the focus, not to
        // one the request names.
        if (element || key || !text || text->empty() || !withinUnits(*text, 8192))
            refuse(
                "Insert nonempty text of at most 8,192 UTF-16 code units into the observed focused control.");
        return;
    case RequestOperation::drag:
        // Both endpoints must be present before they are compared. The comparison is exact, so a
        // drag from (0.5, 0.5) to (0.5, 0.5) is refused, while any difference in either coordinate
        // counts as distinct.
        if (element || text || key || !from || !to || *from == *to)
            refuse("Choose distinct normalized screenshot points for the drag endpoints.");
        from->validate();
        to->validate();
        // Button and duration may both be absent; no default is filled in here.
        if ((button && *button != "left" && *button != "right") ||
            (duration_ms && (*duration_ms < 1 || *duration_ms > 10000)))
            refuse("Choose a left or right drag lasting 1 to 10000 milliseconds.");
        return;
    }
}

// Returns a request that is decoded but not validated; the caller must call validate before acting
// on it. An empty result from the reader is taken to mean that the input passed the limit.
ActionRequest readAction(std::int32_t fd) {
    const auto bytes = readStandardInput(65536, fd);
    if (!bytes)
        throw ActionError("The desktop action request exceeds 64 KiB.");
    return platform::json::decode<ActionRequest>(*bytes, platform::json::CoderOptions::plain());
}

} // namespace zef::client

namespace platform::json {

namespace {

using ActionOperation = zef::client::ActionRequest::Operation;

// The members each operation takes, in the order of the request's fields.
const std::vector<std::string_view>& actionRequestMembers(ActionOperation op) {
    // An operation without an entry makes the at call below throw std::out_of_range, so a new
    // operation needs its line here.
    static const auto* members = new std::map<ActionOperation, std::vector<std::string_view>>{
        {ActionOperation::click, {"op", "snapshot", "element", "point", "kind"}},
        {ActionOperation::type, {"op", "snapshot", "element", "text"}},
        {ActionOperation::key, {"op", "snapshot", "key", "modifiers"}},
        {ActionOperation::insert, {"op", "snapshot", "text"}},
        {ActionOperation::select, {"op", "snapshot", "element", "text", "prefix", "suffix", "selection"}},
        {ActionOperation::scroll, {"op", "snapshot", "element", "point", "direction", "amount"}},
        {ActionOperation::drag, {"op", "snapshot", "from", "to", "button", "duration_ms"}},
    };
    return members->at(op);
}

// Every member some operation takes: one of another operation is refused by that operation's
// own rule (`validate`), one of none of them here, naming it.
const std::vector<std::string_view>& anyActionRequestMember() {
    // Must remain the union of the lists above: a new member added only to its operation's list
    // would be missing here.
    static const auto* members = new std::vector<std::string_view>{
        "op",    "snapshot", "element",   "text",   "key",  "modifiers", "prefix", "suffix",     "selection",
        "point", "kind",     "direction", "amount", "from", "to",        "button", "duration_ms"};
    return *members;
}

// "a key action", "an insert action".
std::string actionRequestKind(ActionOperation op) {
    // Looks only for a leading i, which is enough while insert is the one operation word that
    // starts with a vowel.
    const std::string_view word = platform::rawValue(op);
    return std::string(word.front() == 'i' ? "an " : "a ") + std::string(word) + " action";
}

} // namespace

zef::client::PointerPoint Coding<zef::client::PointerPoint>::decode(const Decoder& decoder) {
    const auto object = decoder.object();
    // Names are checked before values, so a stray member is reported ahead of a bad coordinate.
    // The range itself is left to PointerPoint::validate.
    object.requireKnownKeys({"x", "y"});
    return {object.decodeRequiring<double>("x", "a number at least 0 and less than 1 (a fraction of the "
                                                "screenshot's width)"),
            object.decodeRequiring<double>("y", "a number at least 0 and less than 1 (a fraction of the "
                                                "screenshot's height)")};
}

zef::client::ActionRequest Coding<zef::client::ActionRequest>::decode(const Decoder& decoder) {
    using Request = zef::client::ActionRequest;
    using zef::client::PointerPoint;
    const auto object = decoder.object();
    Request request;
    // Read ahead of the rest because the member check below needs the operation to choose its list
    // and wording.
    request.op = object.decode<Request::Operation>("op");
    object.requireKnownKeys(anyActionRequestMember(), actionRequestMembers(request.op),
                            actionRequestKind(request.op));
    request.snapshot = object.decode<std::string>("snapshot");
    // Absent members stay empty rather than receiving defaults, which lets validate tell a member
    // that was not sent from one sent with an empty value.
    request.element = object.decodeIfPresent<std::string>("element");
    request.text = object.decodeIfPresent<std::string>("text");
    request.key = object.decodeIfPresent<std::string>("key");
    request.modifiers = object.decodeIfPresent<std::vector<std::string>>("modifiers");
    request.prefix = object.decodeIfPresent<std::string>("prefix");
    request.suffix = object.decodeIfPresent<std::string>("suffix");
    request.selection = object.decodeIfPresent<std::string>("selection");
    request.point = object.decodeIfPresent<PointerPoint>("point");
    request.kind = object.decodeIfPresent<std::string>("kind");
    request.direction = object.decodeIfPresent<std::string>("direction");
    // The range in this text repeats the one validate enforces, here and for duration_ms below;
    // keep the two in step.
    request.amount = object.decodeIfPresentRequiring<std::int64_t>(
        "amount", "a whole number of native scroll units from 1 to 20");
    request.from = object.decodeIfPresent<PointerPoint>("from");
    request.to = object.decodeIfPresent<PointerPoint>("to");
    request.button = object.decodeIfPresent<std::string>("button");
    request.duration_ms = object.decodeIfPresentRequiring<std::int64_t>(
        "duration_ms", "a whole number of milliseconds from 1 to 10000");
    return request;
}

} // namespace platform::json
