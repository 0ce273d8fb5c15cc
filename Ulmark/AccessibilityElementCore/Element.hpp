#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Desktop/AXElementRef.hpp"
#include "Platform/Desktop/DisplayServices.hpp"
#include "Platform/Desktop/Event.hpp"
#include "Platform/Desktop/EventFlags.hpp"
#include "Platform/Desktop/InputGate.hpp"
#include "Platform/Desktop/Value.hpp"
#include "Platform/Desktop/WorkspaceRunningApplication.hpp"
#include "Ulmark/AccessibilityElementCore/AXAction.hpp"
#include "Ulmark/AccessibilityElementCore/Attribute.hpp"
#include "Ulmark/AccessibilityElementCore/ElementSearchOptions.hpp"
#include "Ulmark/AccessibilityElementCore/MouseButton.hpp"
#include "Ulmark/AccessibilityElementCore/ScrollDirection.hpp"
#include "Ulmark/AccessibilityVocabulary/AXError.hpp"
#include "Ulmark/AccessibilityVocabulary/AttributeValue.hpp"
#include "Ulmark/AccessibilityVocabulary/PlainValue.hpp"
#include "Ulmark/AccessibilityVocabulary/SpecialKey.hpp"
#include "Ulmark/AccessibilityVocabulary/ValueFormatOption.hpp"

namespace platform::workspace {
class RunningApplication;
}

namespace ulmark {

class AttributeWriteValue;

// One accessibility element, with whatever was captured of it earlier (attribute values,
// children, action names). Elements compare and hash by the platform's equality of the wrapped
// element, whatever they carry besides; the wrapped reference's object identity is a separate
// question (`sameObject`), since every read hands out a new reference to the same element.
//
// The operations run in the main domain (`platform::MainActor`) or on a thread outside every
// domain, such as a detached read lane: each is a message to the application, which keeps its
// caller waiting for as long as it hangs, so the system's own paths make them on a lane and leave
// the main actor free. Their log entries go into the shared accessibility logger, which lives in
// the main domain: written there at once, queued for its next drain from anywhere else, so that a
// read on a lane never waits for the main domain. None of them throws; every failure of a read ends in an absent result, told
// apart only by its debug log entries.
class Element {
public:
    explicit Element(platform::ax::ElementRef element);
    Element(platform::ax::ElementRef element, std::optional<std::map<std::string, AttributeValue>> attributes,
            std::optional<std::vector<Element>> children, std::optional<std::vector<std::string>> actions);

    platform::ax::ElementRef underlyingElement;
    // The prefetched attribute cache; absent or empty means there is none.
    std::optional<std::map<std::string, AttributeValue>> attributes;
    std::optional<std::vector<Element>> prefetchedChildren;
    std::optional<std::vector<std::string>> actions;

    // The attribute's value as a T: from the prefetched cache when an entry there fits T,
    // otherwise read from the platform and converted. A value read live is not cached.
    template <AttributeType T> std::optional<T> attribute(const Attribute<T>& attribute) const;

    // The platform's value as it comes, never from the cache.
    std::optional<platform::Value> rawAttributeValue(std::string_view name) const;

    // Whether the platform reports the attribute settable; false on any error (logged).
    bool isAttributeSettable(std::string_view name) const;

    // ---- Common attributes (Element+Properties.cpp). Each getter is one typed read (cache
    // first); nothing means absent, unreadable or of another type. Elements handed out carry no
    // caches. Setters answer the platform's code of the write.
    std::optional<std::string> role() const;
    std::optional<std::string> subrole() const;
    std::optional<std::string> roleDescription() const;
    std::optional<std::string> title() const;
    std::optional<std::string> identifier() const;
    std::optional<std::string> descriptionText() const;
    std::optional<std::string> help() const;
    std::optional<std::string> domIdentifier() const;
    std::optional<std::string> selectedText() const;
    std::optional<PlainValue> value() const;
    std::optional<PlainValue> minValue() const;
    std::optional<PlainValue> maxValue() const;
    std::optional<PlainValue> valueIncrement() const;
    std::optional<bool> isEnabled() const;
    std::optional<bool> isFocused() const;
    std::optional<bool> isHidden() const;
    std::optional<bool> isApplicationHidden() const;
    // True only when "AXHidden" reads true.
    bool isIgnored() const;
    std::optional<bool> isElementBusy() const;
    std::optional<bool> isMinimized() const;
    std::optional<bool> isFullScreen() const;
    std::optional<bool> isFrontmost() const;
    std::optional<bool> isMain() const;
    std::optional<bool> isModal() const;
    std::optional<std::int64_t> numberOfCharacters() const;
    std::optional<platform::Range> selectedTextRange() const;
    std::optional<platform::Range> visibleCharacterRange() const;
    std::optional<platform::Point> position() const;
    std::optional<platform::Size> size() const;
    std::optional<Element> parent() const;
    std::optional<Element> focusedUIElement() const;
    std::optional<Element> focusedWindow() const;
    std::optional<Element> mainWindow() const;
    std::optional<Element> mainMenu() const;
    std::optional<Element> focusedApplicationElement() const;
    std::optional<Element> defaultButton() const;
    std::optional<Element> cancelButton() const;
    std::optional<Element> closeButton() const;
    std::optional<Element> zoomButton() const;
    std::optional<Element> minimizeButton() const;
    std::optional<Element> toolbarButton() const;
    std::optional<Element> fullScreenButton() const;
    std::optional<Element> proxy() const;
    std::optional<Element> growArea() const;
    std::optional<Element> header() const;
    std::optional<Element> horizontalScrollBar() const;
    std::optional<Element> verticalScrollBar() const;
    std::optional<std::vector<Element>> windows() const;
    std::optional<std::vector<Element>> sheets() const;
    std::optional<std::vector<Element>> selectedChildren() const;
    std::optional<std::vector<Element>> visibleChildren() const;
    std::optional<std::vector<Element>> rows() const;
    std::optional<std::vector<Element>> columns() const;
    std::optional<std::vector<Element>> visibleRows() const;
    std::optional<std::vector<Element>> visibleColumns() const;
    // Position and size together; nothing when either is missing.
    std::optional<platform::Rect> frame() const;
    // "AXURL" read live; only a URL object counts.
    std::optional<std::string> url() const;
    std::optional<std::vector<std::string>> supportedActions() const;
    std::optional<std::vector<std::string>> attributeNames() const;
    std::optional<std::int32_t> pid() const;
    // Every attribute and parameterized attribute with its value, one per line.
    std::string dump() const;
    AXError setPosition(platform::Point position) const;
    AXError setSize(platform::Size size) const;
    AXError setSelectedTextRange(platform::Range range) const;
    AXError setMinimized(bool minimized) const;
    AXError setFullScreen(bool fullScreen) const;
    // Position first, then size; the size is written even when the move was refused.
    void setFrame(platform::Rect frame) const;
    void setFrame(platform::Point origin, platform::Size size) const;

    // ---- Names (Element+Names.cpp).
    // The name a person knows the element by, falling back to its role without "AX".
    std::optional<std::string> computedName() const;
    // A one-line description for log messages and error texts; never empty.
    std::string briefDescription(ValueFormatOption option) const;

    // ---- Actions (Element+Actions.cpp). A refused action throws AccessibilitySystemError.
    const Element& performAction(std::string_view action) const;
    const Element& performAction(AXAction action) const;
    const Element& performAction(const Attribute<std::string>& action) const;
    bool isActionSupported(std::string_view action) const;
    // For application elements: bring to front (falling back to "AXRaise"), hide, show.
    bool activate() const;
    bool hideApplication() const;
    bool unhideApplication() const;

    // ---- Messaging time-outs (Element+MessagingTimeout.cpp). A scope sets the element's
    // time-out, runs `operation(element)` and clears the time-out to 0 (the default) after; a
    // second scope on the same element while one runs is refused with `nestedScope`.
    template <typename Operation> auto withMessagingTimeout(float timeout, Operation operation) const;
    // Nothing when there are none or the scope failed.
    std::optional<std::vector<Element>> windowsWithTimeout(float timeout) const;
    std::optional<Element> menuBar() const;
    std::optional<Element> menuBarWithTimeout(float timeout) const;
    // Unscoped and unchecked; 0 clears the element's own value. A refusal is only logged.
    void setMessagingTimeout(float timeout) const;

    // ---- Factories and hierarchy (Element+Hierarchy.cpp).
    static Element systemWide();
    // Nothing when the application element has no role (no such application).
    static std::optional<Element> application(std::int32_t pid);
    static std::optional<Element> application(const platform::workspace::RunningApplication& application);
    // The workspace's frontmost application.
    static std::optional<Element> focusedApplication();
    // Hit test in global screen coordinates within one process, or all of them for pid 0.
    static std::optional<Element> elementAtPoint(platform::Point point, std::int32_t pid);
    // Prefetched children unchanged; otherwise direct children, then (unless strict) the
    // alternative child attributes, then an application's windows and focused element, each
    // element once, at most 50,000; nothing rather than an empty list.
    std::optional<std::vector<Element>> children(bool strict) const;

    // Perform "AXPress", "AXPick" or "AXShowMenu"; false when the platform refuses.
    bool press() const;
    bool pick() const;
    bool showMenu() const;

    // Converts a platform value read for `attribute` to T: the common scalar types directly,
    // then a direct conversion of the object, then through the value unwrapper.
    template <AttributeType T>
    static std::optional<T> convertCFTypeToNativeType(const platform::Value& value,
                                                      const Attribute<T>& attribute);

    // Text and menu-item attributes, each one typed read of the attribute it names.
    std::optional<std::string> label() const;
    std::optional<std::string> placeholderValue() const;
    std::optional<bool> isEditable() const;
    std::optional<std::int64_t> insertionPointLineNumber() const;
    std::optional<Element> titleUIElement() const;
    std::optional<std::string> menuItemCmdChar() const;
    std::optional<std::int64_t> menuItemCmdVirtualKey() const;
    // The platform's menu-modifier mask: 0 is command alone; 1 adds shift, 2 option, 4 control;
    // 8 takes command away.
    std::optional<std::int64_t> menuItemCmdModifiers() const;
    std::optional<std::string> menuItemMarkChar() const;
    std::optional<std::vector<Element>> linkedUIElements() const;
    std::optional<std::vector<Element>> servesAsTitleForUIElements() const;
    std::optional<std::vector<Element>> titledUIElements() const;
    std::optional<std::vector<Element>> describesUIElements() const;
    // "AXValue" when it is text.
    std::optional<std::string> stringValue() const;
    // The shortcut as the user sees it: the element's own "AXKeyboardShortcut", or for a menu
    // item the modifier glyphs (control, option, shift, command) and its upper-cased command
    // character.
    std::optional<std::string> keyboardShortcut() const;

    // Role and subrole names, and predicates over them. A role test holds when "AXRole" reads
    // and equals the name; a subrole is read only once the role has matched.
    struct Roles;
    struct Subroles;
    bool isDialog() const;
    bool isStandardWindow() const;
    bool isButton() const;
    bool isTextField() const;
    bool isSecureTextField() const;
    bool isSearchField() const;
    bool isTextArea() const;
    bool isTextInput() const;
    bool isStaticText() const;
    bool isLink() const;
    bool isCheckBox() const;
    bool isRadioButton() const;
    bool isComboBox() const;
    bool isPopUpButton() const;
    bool isSlider() const;
    bool isMenu() const;
    bool isMenuItem() const;
    bool isSeparatorMenuItem() const;
    bool isMenuBar() const;
    bool isMenuButton() const;
    bool isScrollArea() const;
    bool isScrollBar() const;
    bool isList() const;
    bool isTable() const;
    bool isOutline() const;
    bool isGroup() const;
    bool isTabGroup() const;
    // By subrole alone, whatever the role.
    bool isDockItem() const;
    bool isSeparator() const;
    // A text input that is not disabled ("AXEnabled" missing counts as enabled).
    bool canAcceptTextInput() const;
    // A scroll area, or anything that exposes a horizontal or vertical scroll bar.
    bool isScrollable() const;
    // Not disabled, and of an interactive role or offering "AXPress".
    bool isInteractive() const;

    // ---- Attribute writes and window operations (Element+WindowOperations.cpp).
    using AttributeWriter =
        std::function<std::int32_t(const platform::ax::ElementRef&, std::string_view, const platform::Value&)>;
    // Throws AccessibilitySystemError with the platform's code; a value with no object to write
    // is refused with -25201 before the platform is called.
    const Element& setAttributeValue(const AttributeWriteValue& value, std::string_view attribute,
                                     const AttributeWriter& write) const;
    const Element& setAttributeValue(const AttributeWriteValue& value, std::string_view attribute) const;
    const Element& setValue(const std::string& text) const;
    // Whether the write succeeded; a failure is logged, never thrown.
    bool setValue(const AttributeWriteValue& value, std::string_view attribute) const;

    bool isWindow() const;
    bool isApplication() const;
    // Window state; false for anything but a window.
    bool isWindowMinimized() const;
    bool isWindowHidden() const;
    bool isWindowVisible() const;
    bool isOnAnyScreen() const;
    bool isFullyOnScreen() const;
    // The screen holding the window's centre, else the first it overlaps. Screens are compared
    // in the accessibility space (top-left origin), like the window's own frame.
    std::optional<platform::cg::DisplayServices::Screen> windowScreen() const;
    // Window operations; each is true only when it took effect.
    bool minimizeWindow() const;
    bool unminimizeWindow() const;
    bool maximizeWindow() const;
    bool closeWindow() const;
    bool raiseWindow() const;
    bool showWindow() const;
    bool focusWindow() const;
    bool moveWindow(platform::Point point) const;
    bool resizeWindow(platform::Size size) const;
    bool setWindowBounds(platform::Rect bounds) const;
    // Application operations; false or nothing for anything but an application.
    bool activateApplication() const;
    std::optional<std::vector<Element>> applicationWindows() const;
    std::optional<Element> applicationMainWindow() const;
    std::optional<Element> applicationFocusedWindow() const;

    // ---- Tree searches (Element+Search.cpp). Depth-first, pre-order walks of the subtree,
    // start element included, in child order; an element several parents expose is tested
    // once. Texts compare as the platform's substring search does (canonically equivalent
    // texts are equal).
    // Every element of the subtree that `matches`, in visiting order.
    std::vector<Element> searchElements(std::string_view query, const ElementSearchOptions& options) const;
    // This element alone: the visibility, enabled and role filters, then the query as a
    // substring of its title, label, string value, placeholder, description, role description,
    // help or identifier. A query empty after trimming matches nothing.
    bool matches(std::string_view query, const ElementSearchOptions& options) const;
    std::optional<Element> findElement(std::string_view query, const ElementSearchOptions& options) const;
    // Every element whose role is exactly `role`; with `visibleOnly` or `enabledOnly` a hidden
    // or disabled element is left out together with everything below it.
    std::vector<Element> searchElementsByRole(std::string_view role, const ElementSearchOptions& options) const;
    std::vector<Element> findAllButtons() const;
    std::vector<Element> findAllTextFields() const;
    std::vector<Element> findAllLinks() const;
    // The first element, at any depth, whose "AXIdentifier" is exactly `identifier`.
    std::optional<Element> findElementByIdentifier(std::string_view identifier) const;
    // Every element within `maxDepth` levels (a negative limit counts as 0: this element only)
    // whose attributes equal every criterion given, exactly; an unreadable attribute fails its
    // criterion, and `value` holds only for a text "AXValue".
    std::vector<Element> findElements(const std::optional<std::string>& role, const std::optional<std::string>& title,
                                      const std::optional<std::string>& label,
                                      const std::optional<std::string>& value,
                                      const std::optional<std::string>& identifier, std::int64_t maxDepth) const;
    // The element the system-wide hit test finds at `point`, or with `role` its nearest
    // ancestor-or-self of that role; nothing when the climb ends or comes back on itself first.
    static std::optional<Element> elementAt(platform::Point point, const std::optional<std::string>& role);

    // ---- Paths (Element+Path.cpp). The chain of ancestors, top first, ending with this
    // element: up to the application (left out) or a window directly under it, up to
    // `ancestor` (included; a window then does not stop the walk), or up to an element without
    // a parent. At most 25 elements are written; a longer chain starts with
    // "<...max_depth_reached...>", and a chain that comes back on itself with
    // "<...parent_cycle...>".
    std::string generatePathString(const std::optional<Element>& ancestor) const;
    // The same components with each element's property dump before its description.
    std::vector<std::string> generatePathArray(const std::optional<Element>& ancestor) const;

    // ---- Keyboard and mouse input, parameterized attributes, submenus
    // (Element+Input.cpp, Element+ParameterizedAttributes.cpp, Element+Submenu.cpp).
    //
    // Input events are made without a source and posted through the caller's gate
    // (platform::cg::InputGate), which proves the input's target right before each event: a
    // posting operation stops at the first event whose proof fails and answers how its run ended
    // (`InputGate::Run`); the gate counts what went out. Points are global, top-left origin. Each
    // operation returns after its last event was posted.
    struct HotkeyModifier {
        std::optional<std::uint16_t> keyCode;
        platform::cg::EventFlags flag;
        friend bool operator==(const HotkeyModifier&, const HotkeyModifier&) = default;
    };
    struct KeyboardEventDescriptor {
        std::uint16_t keyCode = 0;
        bool keyDown = false;
        platform::cg::EventFlags flags;
        friend bool operator==(const KeyboardEventDescriptor&, const KeyboardEventDescriptor&) = default;
    };
    // The key that types a character on the current layout, with the modifiers it needs.
    struct KeyboardStroke {
        std::uint16_t keyCode = 0;
        platform::cg::EventFlags flags;
        friend bool operator==(const KeyboardStroke&, const KeyboardStroke&) = default;
    };
    struct ClickEventPair {
        platform::cg::Event down;
        platform::cg::Event up;
    };
    using InputRun = platform::cg::InputGate::Run;

    // The proofs of this element's own input: a key lands on it while its application is
    // frontmost and its focused element is this one; a pointer event while the hit test at the
    // event's point answers this element or one inside it, of its process. Each read is bounded
    // as the input operations' reads are.
    platform::cg::InputGate::Proof keyboardProof() const;
    platform::cg::InputGate::Proof pointerProof() const;
    // Whether this element is `container` or lies inside it, up to 64 levels up.
    bool isOrLiesIn(const platform::ax::ElementRef& container) const;

    // Focuses the element unless it already has focus (ElementTypingError::focusFailed when the
    // focus write fails), optionally clears it (select all, delete), then types, each key only
    // while the element holds the keyboard focus (UIAutomationError::inputTargetLost once it
    // does not).
    void typeText(const std::string& text, double delay, bool clearFirst) const;
    // Types each user-perceived character: line feed and tab as their keys, what the layout can
    // type as its keystroke, anything else as Unicode text. Pauses `delay` after every
    // character, or a millisecond when `delay` is not above 0. Throws UIAutomationError. Between
    // two characters (never inside one) it stops with the cancellation error once the task is
    // cancelled; the characters already typed stay typed. Stops at the first character the gate
    // does not let through.
    [[nodiscard]] static InputRun typeText(const std::string& text, double delay,
                                           platform::cg::InputGate& gate);
    [[nodiscard]] static InputRun typeCharacter(const std::string& character, platform::cg::InputGate& gate);
    [[nodiscard]] static InputRun typeKey(SpecialKey key, platform::cg::EventFlags modifiers,
                                          platform::cg::InputGate& gate);
    // A chord given by key names ("cmd", "shift", "option", "ctrl", "fn" and their aliases, any
    // case, and one main key); every event is made before the first is posted. The main key is
    // held `holdDuration` seconds.
    [[nodiscard]] static InputRun performHotkey(const std::vector<std::string>& keys, double holdDuration,
                                                platform::cg::InputGate& gate);
    static std::vector<KeyboardEventDescriptor> hotkeyEventDescriptors(const std::vector<HotkeyModifier>& modifiers,
                                                                       std::uint16_t mainKeyCode);
    // Printable ASCII only; nothing without a layout or for a character no key types.
    static std::optional<KeyboardStroke> keyboardStroke(const std::string& character);
    // Focuses the element as typeText does, then selects all and deletes.
    void clearField() const;

    // The input operations on an element (typeText, clearField, click, scroll) read it off the
    // caller's domain within the message's budget (`BoundedApplicationRead`), so that one made
    // in the main domain never holds it while the application hangs; an answer that does not
    // come in time counts as none (no focus, no frame).

    // Clicks the centre of the element's frame, each press only where the hit test answers the
    // element (UIAutomationError::inputTargetLost once it does not); refuses a disabled element
    // and one without a frame. A click count below 2 clicks once.
    void click(MouseButton button, std::int64_t clickCount) const;
    [[nodiscard]] static InputRun clickAt(platform::Point point, MouseButton button, std::int64_t clickCount,
                                          platform::cg::InputGate& gate);
    static std::vector<ClickEventPair> buildClickEventPairs(platform::Point point, MouseButton button,
                                                            std::int64_t clickCount);
    // Scrolls at the centre of the element's frame, each event only where the hit test answers
    // the element. Smooth scrolling posts one-pixel steps.
    void scroll(ScrollDirection direction, std::int64_t amount, bool smooth) const;
    [[nodiscard]] static InputRun scrollAt(platform::Point point, ScrollDirection direction,
                                           std::int64_t amount, bool smooth, platform::cg::InputGate& gate);
    // One scroll-wheel event in pixels; throws invalidScrollAmount for an amount the event
    // cannot carry.
    static platform::cg::Event scrollEvent(platform::Point point, ScrollDirection direction, std::int64_t amount);
    // Enabled (or not saying), with a non-empty frame that overlaps some screen.
    bool isActionable() const;
    // Polls isActionable() every `pollInterval` seconds from the main domain, suspending between
    // polls, each poll read off it (`BoundedApplicationRead`); throws elementNotActionable after
    // `timeout` seconds (at once for 0 or less).
    Element waitUntilActionable(double timeout, double pollInterval) const;

    // Reads an attribute that takes a parameter. The parameter is boxed into the platform's
    // object form: a Range becomes a range box, an Element its platform element, text and
    // numbers their objects, vectors and string maps containers of such, geometry a value
    // object; a platform Value goes as it is. A parameter type with no object form is refused
    // with a warning. Every failure gives nothing. (The element core's forwarding form of this
    // read has the same signature, so it is this function.)
    template <AttributeType T, typename Parameter>
    std::optional<T> parameterizedAttribute(const Attribute<T>& attribute, const Parameter& forParameter) const;
    std::optional<std::string> string(platform::Range forRange) const;
    std::optional<platform::Range> range(std::int64_t forLine) const;
    std::optional<platform::Rect> bounds(platform::Range forRange) const;
    std::optional<std::int64_t> line(std::int64_t forIndex) const;
    std::optional<AttributedString> attributedString(platform::Range forRange) const;
    std::optional<Element> cell(std::int64_t forColumn, std::int64_t row) const;
    std::optional<std::string> actionDescription(const std::string& action) const;

    // Whether the element's first child (non-strict children) is a menu item.
    bool hasSubmenu() const;
    // ---- end of input, parameterized attributes, submenus

    friend bool operator==(const Element& a, const Element& b) {
        return a.underlyingElement == b.underlyingElement;
    }
    std::uint64_t hash() const { return underlyingElement.hash(); }
    bool sameObject(const Element& other) const {
        return underlyingElement.sameObject(other.underlyingElement);
    }
    const void* objectIdentity() const { return underlyingElement.objectIdentity(); }

private:
    // ---- input and parameterized-attribute helpers
    template <typename Parameter>
    static std::optional<platform::Value> convertParameterToCFTypeRef(const Parameter& parameter,
                                                                      const std::string& attribute);
    static void refuseParameter(std::string_view typeName, const std::string& attribute);
    std::optional<platform::Value> copyParameterizedAttributeValue(const std::string& attribute,
                                                                   const platform::Value& parameter) const;
    // Focus for typing; throws ElementTypingError::focusFailed.
    void focusForTyping() const;
    std::optional<platform::Point> frameCentre() const;
    // ---- end of input and parameterized-attribute helpers

    template <AttributeType T> std::optional<T> getStoredAttribute(const Attribute<T>& attribute) const;
    template <AttributeType T> std::optional<T> fetchAndConvertAttribute(const Attribute<T>& attribute) const;
    std::optional<std::vector<platform::ax::ElementRef>> fetchAXUIElementArray(const std::string& name) const;

    // The cache entry under `name`, logging that it was found; null (and no message) when absent.
    const AttributeValue* storedEntry(const std::string& name) const;
    bool performActionNamed(std::string_view action) const;
    std::optional<Element> elementAttribute(const char* name) const;
    std::optional<std::vector<Element>> elementListAttribute(const char* name) const;
    bool setBooleanAttribute(std::string_view attribute, bool value) const;
    bool roleIs(const char* role) const;
    bool pressButton(const char* buttonAttribute, const char* failureText) const;
    std::optional<platform::Rect> windowRect() const;
    std::shared_ptr<platform::workspace::RunningApplication> runningApplication() const;
    AXError applyMessagingTimeout(float timeout) const;
    // The scope registry: claims the element's key (throwing `nestedScope` when it is taken)
    // and hands back a token that gives it up again.
    const void* enterMessagingTimeoutScope() const;
    static void leaveMessagingTimeoutScope(const void* key);

    // A debug entry written now, in the name of `function`.
    static void logDebug(std::string message, const char* function);
    static void requireElementDomain();
};

} // namespace ulmark

template <> struct std::hash<ulmark::Element> {
    std::size_t operator()(const ulmark::Element& element) const noexcept { return element.hash(); }
};

#include "Ulmark/AccessibilityElementCore/Element+AttributeRead.hpp"
#include "Ulmark/AccessibilityElementCore/Element+MessagingTimeout.hpp"
#include "Ulmark/AccessibilityElementCore/Element+RoleNames.hpp"
#include "Ulmark/AccessibilityElementCore/Element+ParameterizedAttributes.hpp"
