/*
 * Looks for a blank spot in the title bar of one pinned window by reading its accessibility tree,
 * and throws a refusal at the first fact that is unreadable or does not match. A Reader serves one
 * read: building it starts the deadline, and its read() then checks the window server, finds the
 * window by ID, reads its buttons and optional elements, walks the tree for obstacle frames, picks
 * or rechecks the point and hit-tests it. The window checks are repeated at the end, because the
 * tree is read over many messages and may change between them. Accessibility messages pass through
 * call(), which applies the shared deadline. The Access functions turn backend answers into
 * optionals, and the Reader turns a missing answer into a refusal.
 */
#include "TovikAutomationKit/BackgroundInput/BackgroundWindowChromeReader.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <limits>
#include <utility>

#include "Platform/Core/Concurrency/Cancellation.hpp"
#include "Platform/Core/ScopeExit.hpp"
#include "Platform/Desktop/AXError.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/CGWindowListBackend.hpp"
#include "TovikAutomationKit/BackgroundInput/BackgroundWindowChromeGeometry.hpp"
#include "TovikAutomationKit/AutomationVocabulary/SystemIdentityResolver.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"

namespace tovik::automation {

namespace {

namespace code = platform::ax::error;
using Element = platform::ax::ElementRef;
using Access = BackgroundWindowChromeReader::Access;
using Instant = BackgroundWindowChromeReader::Instant;

// read() requires all three as distinct AXButton elements. Their order sets the index that later
// ties a button to its first-read frame.
constexpr std::array<std::string_view, 3> kChromeWindowButtons = {"AXCloseButton", "AXMinimizeButton",
                                                                  "AXZoomButton"};
// These may be absent. Those that exist become extra roots of the walk, so their frames count even
// if the window does not list them as children.
constexpr std::array<std::string_view, 4> kChromeOptionalElements = {"AXTitleUIElement", "AXProxy",
                                                                     "AXFullScreenButton", "AXToolbarButton"};
// Each must be readable and false. A window that lacks one of these attributes is refused, not
// taken as false.
constexpr std::array<std::string_view, 3> kChromeFalseStates = {"AXMinimized", "AXFullScreen", "AXModal"};
// Shared by the whole read, including both window-server checks, and not renewed between steps.
constexpr std::chrono::milliseconds kChromeReadBudget{200};
// In seconds, for one message. call() lowers it further when less of the budget is left.
constexpr double kChromeMessageCap = 0.05;
// Caps the window list, the children of one element and the distinct nodes visited. The walk's
// queue may hold twice as many, 512, since one element can be queued by several parents.
constexpr std::int64_t kChromeNodeLimit = 256;

// Only the cause varies between refusals; message, hint, route and reason are fixed. Being
// noreturn, it can end a function that returns a value, as in frame(). Cancellation does not pass
// through here and keeps its own error type.
[[noreturn]] void refuseChrome(std::string cause) {
    throw tovik::DesktopActionFailure::preDispatchRefusal(
        tovik::DesktopActionOutcome::Route::local,
        tovik::DesktopActionOutcome::RefusalReason::targetUnavailable,
        "Cannot prove a blank, unchanged standard-window chrome point for background keyboard preparation.",
        "Observe the exact window again; no foreground fallback or guessed click is permitted.",
        std::move(cause), std::nullopt);
}

std::string axErrorText(std::int32_t error) {
    return "(AX error " + std::to_string(error) + ").";
}

// The window buttons' frames as first read, which their subtrees must stay inside.
struct ControlExclusion {
    RetainedFocusElement control;
    platform::Rect bounds;
    // Bounds are compared exactly, with no tolerance. This equality feeds that of TraversalNode
    // and so decides what counts as already visited.
    friend bool operator==(const ControlExclusion& a, const ControlExclusion& b) {
        return a.control == b.control && platform::exactlyEqualBounds(a.bounds, b.bounds);
    }
};

// An element together with the button it was reached through, if any. The same element met once
// under the window and once under a button makes two unequal nodes, so it is visited twice and the
// containment rule is not skipped. Both visits count towards the node limit.
struct TraversalNode {
    RetainedFocusElement reference;
    std::optional<ControlExclusion> exclusion;
    friend bool operator==(const TraversalNode&, const TraversalNode&) = default;
};

// Accepts a boolean false or a number equal to 0. Other kinds, such as the text "false", are not
// taken as false, so the window is refused.
bool isFalseState(const platform::Value& value) {
    if (const auto flag = value.boolValue())
        return !*flag;
    if (value.kind() == platform::Value::Kind::number) {
        const auto number = value.doubleValue();
        return number && *number == 0;
    }
    return false;
}

class Reader {
public:
    // The deadline runs from construction, so a Reader should be built right before its read.
    Reader(const UIAutomationTarget::ExactWindow& target, const Access& access,
           const std::function<Instant()>& now)
        : target_(target), access_(access), now_(now), deadline_(now() + kChromeReadBudget),
          nodeLimit_(kChromeNodeLimit) {}

    // With a retained admission the window must be the same element and the old point is tested
    // again; without one, a point is searched for. The order matters: the later steps rely on the
    // window having been matched and validated.
    BackgroundWindowChromeAdmission read(const std::optional<BackgroundWindowChromeAdmission>& retained) {
        // Comes before any accessibility message, so a window that has already moved or gone is
        // refused without one.
        validateWindowServer();
        const Element application = Element::application(target_.identity().ownerProcessIdentifier);
        const std::vector<Element> windows = elements("AXWindows", application);
        // Checked before the loop, which sends one message per window.
        if (static_cast<std::int64_t>(windows.size()) > nodeLimit_)
            refuseChrome("The native window count exceeds the bound.");
        std::vector<Element> matching;
        for (const Element& candidate : windows) {
            // windowID() refuses when an ID cannot be read, so a single unreadable window ends the
            // read even if another one matches. It could have been a second match.
            if (windowID(candidate) == target_.identity().windowID)
                matching.push_back(candidate);
        }
        // The size test comes first because front() on an empty vector is undefined. A retained
        // window must also be the same element: an equal ID on a different element is refused.
        if (matching.size() != 1 || (retained && !(matching.front() == retained->window.element)))
            refuseChrome("There is no unique matching retained native window.");
        const Element window = matching.front();
        validateWindow(window);

        // Kept for isAbsent below, which compares the error an attribute gives with what the
        // window claims to have.
        const auto names = call(window, [&] { return access_.names(window); });
        if (!names)
            refuseChrome("Window attribute names could not be read.");

        // buttons and controlFrames grow together and share an index, which traverse() uses to
        // look up a button's first frame.
        std::vector<Element> buttons;
        std::vector<platform::Rect> controlFrames;
        for (const std::string_view name : kChromeWindowButtons) {
            const Element button = element(name, window);
            const bool repeated = std::any_of(buttons.begin(), buttons.end(),
                                              [&](const Element& earlier) { return earlier == button; });
            if (repeated || !hasStringValue(attributeRead("AXRole", button), "AXButton"))
                refuseChrome("The standard window controls are not distinct native buttons.");
            buttons.push_back(button);
            // traverse() reads this frame again and refuses if it differs.
            controlFrames.push_back(frame(button));
        }

        // An attribute counts as absent if it has no value, or if it is unsupported and also
        // missing from the name list. One that is listed yet answers unsupported contradicts
        // itself and falls through to a refusal.
        const auto isAbsent = [&](std::string_view name, std::int32_t error) {
            return error == code::noValue || (error == code::attributeUnsupported &&
                                              std::find(names->begin(), names->end(), name) == names->end());
        };
        std::vector<Element> optionalElements;
        for (const std::string_view name : kChromeOptionalElements) {
            const platform::ax::AttributeRead read = attributeRead(name, window);
            if (isAbsent(name, read.error)) {
                // A visible title must occupy some part of the bar, and without its element that
                // part is unknown. With an empty title the missing element hides nothing and the
                // loop goes on.
                if (name == "AXTitleUIElement" && !string("AXTitle", window).empty())
                    refuseChrome("A nonempty window title has no native title geometry.");
                continue;
            }
            // A success that carries no value or a value of another kind is refused below, which
            // is why that cause can show AX error 0.
            if (read.error == code::success && read.value && read.value->elementValue() != nullptr) {
                optionalElements.push_back(*read.value->elementValue());
                continue;
            }
            refuseChrome("Optional window element is unavailable: " + std::string(name) + " " +
                         axErrorText(read.error));
        }

        // Passes if the attribute is absent or holds an empty array. Any other error, a missing
        // value or a value that is not an array is refused like a real sheet.
        const platform::ax::AttributeRead sheets = attributeRead("AXSheets", window);
        const bool noSheets = isAbsent("AXSheets", sheets.error) ||
                              (sheets.error == code::success && sheets.value &&
                               sheets.value->arrayValue() != nullptr && sheets.value->arrayValue()->empty());
        if (!noSheets)
            refuseChrome("The attached-sheet list is unavailable or not empty.");

        // The result covers the buttons and optional elements as well as the window's other
        // descendants, but not the window itself.
        const std::vector<platform::Rect> obstacleFrames =
            traverse(window, buttons, controlFrames, optionalElements);

        const BackgroundWindowChromeGeometry geometry{target_.bounds(), controlFrames, obstacleFrames};
        // A retained point is not replaced when it has become blocked; the read refuses instead of
        // moving to another spot.
        const std::optional<platform::Point> point =
            retained ? std::optional(retained->point) : geometry.candidatePoint();
        // Also reached without a retained admission when no candidate was found, so this cause
        // does not prove that a point had been retained. A fresh candidate has to pass admits()
        // too.
        if (!point || !geometry.admits(*point))
            refuseChrome("The retained blank chrome point is no longer admitted by current geometry.");

        // The question goes to the application, so whichever of its elements lies at the point can
        // answer. Getting the window itself back confirms that no child element claims the point.
        const auto hit = call(application, [&] { return access_.hit(application, *point); });
        if (!hit || !(*hit == window))
            refuseChrome("The blank chrome hit did not resolve to the retained window.");
        validateOwner(*hit, false);

        // The first check may be up to the whole budget old by now. Repeating it catches a window
        // that moved, was minimized or turned modal during the walk.
        validateWindow(window);
        validateWindowServer();
        return BackgroundWindowChromeAdmission{RetainedFocusElement{window}, *point};
    }

private:
    // Strict: at exactly 200 ms the time is up.
    bool beforeDeadline() const { return now_() < deadline_; }

    // The window-server query gets no messaging time-out here, so the deadline is tested before it
    // and again after it. A late answer is refused even if it is positive.
    void validateWindowServer() {
        platform::checkCancellation();
        if (!beforeDeadline())
            refuseChrome("Chrome observation deadline exceeded.");
        if (!access_.windowIsCurrent(target_))
            refuseChrome("WindowServer identity, bounds, or visibility could not be confirmed.");
        if (!beforeDeadline())
            refuseChrome("Chrome observation deadline exceeded.");
        platform::checkCancellation();
    }

    // One accessibility message under the read's deadline.
    template <typename Body> auto call(const Element& element, Body body) -> decltype(body()) {
        // Checked before the time-out is set, so a cancelled task sends nothing at all.
        platform::checkCancellation();
        const double remaining = platform::secondsFrom(deadline_ - now_());
        // Must come before setTimeout: a value of 0 there means the default time-out, not an
        // immediate one.
        if (!(remaining > 0))
            refuseChrome("Chrome observation deadline exceeded.");
        // Declared before the time-out is set, so it also runs when setting fails, when the body
        // throws and when a late answer is refused. Its own result is ignored.
        platform::ScopeExit restore([&] { access_.setTimeout(element, 0); });
        // With 170 ms of the 200 used, min(0.03, 0.05) gives the message 30 ms; with 100 ms used
        // it gets the full 50.
        if (access_.setTimeout(element, static_cast<float>(std::min(remaining, kChromeMessageCap))) !=
            code::success)
            refuseChrome("The bounded Accessibility messaging timeout could not be established.");
        // The answer is dropped if it arrives after the deadline or the task was cancelled
        // meanwhile.
        auto result = body();
        if (!beforeDeadline())
            refuseChrome("Chrome observation deadline exceeded.");
        platform::checkCancellation();
        return result;
    }

    // Passes errors on instead of refusing, since an error can be acceptable for optional elements
    // and sheets.
    platform::ax::AttributeRead attributeRead(std::string_view name, const Element& of) {
        return call(of, [&] { return access_.attribute(of, name); });
    }

    // Answers false for an unreadable value as well, so the caller can refuse with a cause of its
    // own.
    static bool hasStringValue(const platform::ax::AttributeRead& read, std::string_view expected) {
        return read.error == code::success && read.value && read.value->stringValue() != nullptr &&
               *read.value->stringValue() == expected;
    }

    // All or nothing: one item that is not an element refuses the whole array, since leaving it
    // out would hide a window. An empty array is valid here.
    std::vector<Element> elements(std::string_view name, const Element& of) {
        const platform::ax::AttributeRead read = attributeRead(name, of);
        std::vector<Element> result;
        bool valid = read.error == code::success && read.value && read.value->arrayValue() != nullptr;
        if (valid) {
            for (const platform::Value& item : *read.value->arrayValue()) {
                if (item.elementValue() == nullptr) {
                    valid = false;
                    break;
                }
                result.push_back(*item.elementValue());
            }
        }
        if (!valid)
            refuseChrome("Expected element array is unavailable: " + std::string(name) + " " +
                         axErrorText(read.error));
        return result;
    }

    Element element(std::string_view name, const Element& of) {
        const platform::ax::AttributeRead read = attributeRead(name, of);
        if (read.error != code::success || !read.value || read.value->elementValue() == nullptr)
            refuseChrome("Expected element attribute is unavailable: " + std::string(name) + " " +
                         axErrorText(read.error));
        return *read.value->elementValue();
    }

    // An empty string is a valid answer; read() depends on that for untitled windows.
    std::string string(std::string_view name, const Element& of) {
        const platform::ax::AttributeRead read = attributeRead(name, of);
        if (read.error != code::success || !read.value || read.value->stringValue() == nullptr)
            refuseChrome("Expected string attribute is unavailable: " + std::string(name) + " " +
                         axErrorText(read.error));
        return *read.value->stringValue();
    }

    // Takes two messages, one for the origin and one for the size. A failed read or a value that
    // is not a box reports both error codes, while a box of the wrong type, such as a size in
    // AXPosition, is reported as malformed.
    platform::Rect frame(const Element& element) {
        const platform::ax::AttributeRead position = attributeRead("AXPosition", element);
        const platform::ax::AttributeRead size = attributeRead("AXSize", element);
        if (position.error == code::success && size.error == code::success && position.value && size.value &&
            position.value->boxValue() != nullptr && size.value->boxValue() != nullptr) {
            const auto origin = position.value->boxValue()->pointValue();
            const auto extent = size.value->boxValue()->sizeValue();
            if (!origin || !extent)
                refuseChrome("The native frame contains malformed position or size values.");
            return platform::Rect(*origin, *extent);
        }
        refuseChrome("Native frame is unavailable (AX position error " + std::to_string(position.error) +
                     ", size error " + std::to_string(size.error) + ").");
    }

    std::int64_t windowID(const Element& element) {
        const auto id = call(element, [&] { return access_.windowID(element); });
        if (!id)
            refuseChrome("The native window ID could not be read.");
        return *id;
    }

    std::int32_t processID(const Element& element) {
        const auto pid = call(element, [&] { return access_.processID(element); });
        if (!pid)
            refuseChrome("The native element process ID could not be read.");
        return *pid;
    }

    std::int64_t childCount(const Element& element) {
        const auto count = call(element, [&] { return access_.childCount(element); });
        if (!count)
            refuseChrome("The native child count could not be read.");
        return *count;
    }

    // Counts, fetches, then counts again, so children added or removed in between are noticed by a
    // changed count. An element without children costs a single message.
    std::vector<Element> children(const Element& element) {
        const std::int64_t count = childCount(element);
        // Tested before the fetch, so a negative or huge count is never passed on as a request
        // size.
        if (count < 0 || count > nodeLimit_)
            refuseChrome("The native child count is outside its bound.");
        if (count == 0)
            return {};
        auto read = call(element, [&] { return access_.children(element, count); });
        // A shorter array would leave out obstacles without notice.
        if (!read || static_cast<std::int64_t>(read->size()) != count)
            refuseChrome("The complete native child array could not be read.");
        if (childCount(element) != count)
            refuseChrome("The native child count changed.");
        return std::move(*read);
    }

    // The process must match in every case. With allowsAuxiliaryWindow the window ID may differ
    // from the target's but must still be positive, which lets a button's inner parts report
    // another window.
    void validateOwner(const Element& element, bool allowsAuxiliaryWindow) {
        const std::int32_t pid = processID(element);
        const std::int64_t id = windowID(element);
        if (pid != target_.identity().ownerProcessIdentifier || id <= 0 ||
            (!allowsAuxiliaryWindow && id != target_.identity().windowID))
            refuseChrome("The native element process or window owner does not match.");
    }

    void validateWindow(const Element& window) {
        validateOwner(window, false);
        // The subrole is not asked for when the role already fails. Bounds must match exactly, so
        // a shift of 0.5 is enough to refuse.
        const bool standard = hasStringValue(attributeRead("AXRole", window), "AXWindow") &&
                              hasStringValue(attributeRead("AXSubrole", window), "AXStandardWindow");
        if (!standard || !platform::exactlyEqualBounds(frame(window), target_.bounds()))
            refuseChrome("The standard-window role, subrole, or bounds no longer matches.");
        for (const std::string_view name : kChromeFalseStates) {
            const platform::ax::AttributeRead read = attributeRead(name, window);
            if (read.error != code::success || !read.value || !isFalseState(*read.value))
                refuseChrome("The expected non-minimized, non-fullscreen, non-modal state is unavailable: " +
                             std::string(name) + ".");
        }
    }

    // Visits the window's tree breadth first and answers the frames of everything in it.
    std::vector<platform::Rect> traverse(const Element& window, const std::vector<Element>& buttons,
                                         const std::vector<platform::Rect>& controlFrames,
                                         const std::vector<Element>& optionalElements) {
        // Entries are not removed; the index moves forward instead. The queue's size therefore
        // counts everything ever queued, which the edge bound below relies on.
        std::vector<TraversalNode> queue;
        queue.push_back({RetainedFocusElement{window}, std::nullopt});
        // Starting here makes sure the buttons are visited even if they are not among the window's
        // children. If they are, the second entry is equal and gets skipped.
        for (const Element& button : buttons)
            queue.push_back({RetainedFocusElement{button}, std::nullopt});
        for (const Element& optional : optionalElements)
            queue.push_back({RetainedFocusElement{optional}, std::nullopt});
        std::vector<TraversalNode> visited;
        std::vector<platform::Rect> obstacles;
        for (std::size_t index = 0; index < queue.size(); ++index) {
            // A copy, not a reference: the push_back calls below can reallocate the queue while
            // node is still in use.
            const TraversalNode node = queue[index];
            // Also ends cycles, since an element that leads back to itself yields an equal node.
            if (std::find(visited.begin(), visited.end(), node) != visited.end())
                continue;
            // Duplicates were skipped above and do not count. The 256th distinct node is accepted
            // and the 257th refused.
            if (static_cast<std::int64_t>(visited.size()) >= nodeLimit_)
                refuseChrome("The native hierarchy exceeds its node bound.");
            visited.push_back(node);
            const Element& visiting = node.reference.element;
            const auto button = std::find(buttons.begin(), buttons.end(), visiting);
            const bool isButton = button != buttons.end();
            // Only elements below a button may belong to another window. A button itself may not,
            // even when reached through another button.
            validateOwner(visiting, !isButton && node.exclusion.has_value());
            const std::string role = string("AXRole", visiting);
            // Catches a sheet or dialog that sits in the tree although AXSheets was empty.
            if (role == "AXSheet" || role == "AXDialog")
                refuseChrome("The hierarchy contains a sheet, dialog, or another window.");
            // The window adds no obstacle, as its frame would cover the whole title bar.
            if (visiting == window) {
                if (node.exclusion)
                    refuseChrome("The window appeared inside an excluded control subtree.");
            } else {
                if (role == "AXWindow")
                    refuseChrome("The hierarchy contains a sheet, dialog, or another window.");
                const platform::Rect elementFrame = frame(visiting);
                // Measured against the button's first-read frame, not against the direct parent,
                // so deeper levels cannot drift outwards step by step.
                const bool escaped = node.exclusion && !BackgroundWindowChromeGeometry::encloses(
                                                           node.exclusion->bounds, elementFrame);
                const bool moved =
                    isButton &&
                    !platform::exactlyEqualBounds(
                        elementFrame, controlFrames[static_cast<std::size_t>(button - buttons.begin())]);
                if (escaped || moved)
                    refuseChrome("A control changed geometry or a descendant escaped its exclusion.");
                obstacles.push_back(elementFrame);
            }
            const std::vector<Element> kids = children(visiting);
            // Checked before the children are added. The sum includes visited and duplicate
            // entries; 512 passes and 513 does not.
            if (static_cast<std::int64_t>(queue.size() + kids.size()) > 2 * nodeLimit_)
                refuseChrome("The native hierarchy exceeds its edge bound.");
            // Children inherit the exclusion they were reached under, but a button starts a new
            // one from its own first frame. Below the window there is none.
            std::optional<ControlExclusion> childExclusion = node.exclusion;
            if (isButton)
                childExclusion =
                    ControlExclusion{RetainedFocusElement{visiting},
                                     controlFrames[static_cast<std::size_t>(button - buttons.begin())]};
            for (const Element& child : kids)
                queue.push_back({RetainedFocusElement{child}, childExclusion});
        }
        return obstacles;
    }

    // These three are references, so the caller's objects must outlive the Reader. The static
    // read() guarantees this by using the Reader within a single expression.
    const UIAutomationTarget::ExactWindow& target_;
    const Access& access_;
    const std::function<Instant()>& now_;
    Instant deadline_;
    std::int64_t nodeLimit_;
};

} // namespace

// Keeps the error code, unlike the functions below, because read() has to tell a missing value
// from an unsupported attribute and from a failure.
platform::ax::AttributeRead Access::copyAttribute(const Element& element, std::string_view name) {
    return platform::ax::backend()->copyAttributeValue(element, name);
}

std::optional<std::vector<std::string>> Access::copyAttributeNames(const Element& element) {
    auto names = platform::ax::backend()->copyAttributeNames(element);
    if (names.error != code::success || !names.value)
        return std::nullopt;
    return std::move(names.value);
}

std::optional<std::int64_t> Access::childValueCount(const Element& element) {
    const auto count = platform::ax::backend()->getAttributeValueCount(element, "AXChildren");
    if (count.error != code::success || !count.value)
        return std::nullopt;
    return count.value;
}

// Asks for count values from index 0 and returns what came. Whether that is the full number is
// checked by Reader::children.
std::optional<std::vector<Element>> Access::copyChildren(const Element& element, std::int64_t count) {
    const auto read = platform::ax::backend()->copyAttributeValues(element, "AXChildren", 0, count);
    if (read.error != code::success || !read.value)
        return std::nullopt;
    std::vector<Element> children;
    for (const platform::Value& item : *read.value) {
        if (item.elementValue() == nullptr)
            return std::nullopt;
        children.push_back(*item.elementValue());
    }
    return children;
}

// Widened to 64 bits to compare directly with the pinned identity. A zero is passed on here and
// refused by validateOwner.
std::optional<std::int64_t> Access::elementWindowID(const Element& element) {
    const auto read = platform::ax::backend()->getWindow(element);
    if (read.error != code::success || !read.value)
        return std::nullopt;
    return std::int64_t{*read.value};
}

std::optional<std::int32_t> Access::elementProcessID(const Element& element) {
    const auto read = platform::ax::backend()->getPid(element);
    if (read.error != code::success || !read.value)
        return std::nullopt;
    return read.value;
}

// The backend takes float coordinates, so the double point is narrowed here; 329.5, for instance,
// survives exactly.
std::optional<Element> Access::elementAtPoint(const Element& element, platform::Point point) {
    auto read = platform::ax::backend()->copyElementAtPosition(element, static_cast<float>(point.x),
                                                               static_cast<float>(point.y));
    if (read.error != code::success || !read.value)
        return std::nullopt;
    return std::move(read.value);
}

std::int32_t Access::setMessagingTimeout(const Element& element, float seconds) {
    return platform::ax::backend()->setMessagingTimeout(element, seconds);
}

BackgroundWindowChromeAdmission
BackgroundWindowChromeReader::read(const UIAutomationTarget::ExactWindow& target,
                                   const std::optional<BackgroundWindowChromeAdmission>& retained) {
    // The temporary Access lives until this full expression ends, which covers the whole read.
    return read(target, retained, Access{});
}

BackgroundWindowChromeAdmission
BackgroundWindowChromeReader::read(const UIAutomationTarget::ExactWindow& target,
                                   const std::optional<BackgroundWindowChromeAdmission>& retained,
                                   const Access& access, const std::function<Instant()>& now) {
    // Every call gets a new Reader, so neither time nor state carries over from an earlier read.
    return Reader(target, access, now).read(retained);
}

bool BackgroundWindowChromeReader::nativeWindowIsCurrent(const UIAutomationTarget::ExactWindow& target) {
    const WindowMutationIdentity& identity = target.identity();
    // The range is checked before the cast to 32 bits. Without it 4294967397, which is 2^32 + 101,
    // would turn into 101 and could match an unrelated window.
    if (identity.windowID <= 0 || identity.windowID > std::numeric_limits<std::uint32_t>::max())
        return false;
    const auto windowID = static_cast<std::uint32_t>(identity.windowID);
    // The bounds are tested for presence before they are dereferenced, so an identity captured
    // without bounds is not current.
    if (!identity.capturedBounds ||
        !SystemIdentityResolver::validateWindowMutationIdentity(identity, *identity.capturedBounds))
        return false;
    const auto observation = SystemIdentityResolver::exactWindowCatalogObservation(windowID);
    const auto* present = observation.as<SystemIdentityResolver::ExactWindowCatalogObservation::Present>();
    if (present == nullptr)
        return false;
    const auto window = SystemIdentityResolver::windowIdentity(present->entry);
    if (!window)
        return false;
    const auto normalLevel =
        platform::cg::windowListBackend()->windowLevelForKey(platform::cg::kCGNormalWindowLevelKey);
    // normalLevel is tested before it is dereferenced on the next condition. Writing the alpha
    // test as a negated comparison also rejects a value that is not a number.
    if (window->windowID != windowID || window->ownerProcessIdentifier != identity.ownerProcessIdentifier ||
        !platform::exactlyEqualBounds(window->bounds, target.bounds()) || !normalLevel ||
        window->layer != *normalLevel || !window->isOnScreen || !(window->alpha > 0))
        return false;
    // A process ID can be reused after its owner exits. Comparing the start identity tells a new
    // process with the old number from the pinned one.
    return SystemIdentityResolver::processStartIdentity(identity.ownerProcessIdentifier) ==
           identity.ownerProcessStartIdentity;
}

} // namespace tovik::automation
