#include <algorithm>
#include <chrono>
#include <exception>

#include "Platform/Core/Concurrency/Cancellation.hpp"
#include "Platform/Core/Error.hpp"
#include "Platform/Core/Log/Logger.hpp"
#include "Platform/Desktop/AXBackend.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/DisplayServices.hpp"
#include "Platform/Desktop/WorkspaceBackend.hpp"
#include "Ulmark/AccessibilityElementCore/AccessibilityScreens.hpp"
#include "Ulmark/AccessibilityElementCore/AttributeWriteValue.hpp"
#include "Ulmark/AccessibilityElementCore/Element.hpp"
#include "Ulmark/AccessibilityVocabulary/AXLogFunctions.hpp"
#include "Ulmark/AccessibilityVocabulary/AXValue.hpp"
#include "Ulmark/AccessibilityVocabulary/AccessibilitySystemError.hpp"
#include "Ulmark/AccessibilityVocabulary/CFConstants.hpp"
#include "Ulmark/AccessibilityVocabulary/GlobalAXLogger.hpp"

namespace ulmark {

using Screen = platform::cg::DisplayServices::Screen;

namespace detail {

// Screen frames have their origin at the bottom left of the primary screen, window frames at
// its top left; comparing them unconverted gives wrong answers on every display but a primary
// one of the same height. The screens come back with their frames in the accessibility space.
std::vector<Screen> screensInAccessibilitySpace() {
    return inAccessibilitySpace(platform::cg::displayServices()->screens());
}

std::vector<Screen> inAccessibilitySpace(std::vector<Screen> screens) {
    if (screens.empty())
        return screens;
    const double primaryHeight = screens.front().frame.size.height;
    for (auto& screen : screens) {
        screen.frame = platform::cg::DisplayServices::flipped(screen.frame, primaryHeight);
        screen.visibleFrame = platform::cg::DisplayServices::flipped(screen.visibleFrame, primaryHeight);
    }
    return screens;
}

} // namespace detail

using detail::screensInAccessibilitySpace;

namespace {

const platform::log::Logger& windowLogger() {
    static const auto* logger = new platform::log::Logger("app.tovik.ulmark", "WindowOperations");
    return *logger;
}

// Made at program start: it logs from catches, where a first use's allocation would throw.
[[maybe_unused]] const platform::log::Logger& windowLoggerMadeAtStart = windowLogger();

std::int32_t platformWrite(const platform::ax::ElementRef& element, std::string_view attribute,
                           const platform::Value& value) {
    return platform::ax::backend()->setAttributeValue(element, attribute, value);
}

bool succeeded(std::int32_t code) { return code == platform::ax::error::success; }

std::int32_t writeWindowBox(const Element& element, std::string_view attribute, const std::optional<platform::ValueBox>& box) {
    if (!box)
        return platform::ax::error::failure;
    return platformWrite(element.underlyingElement, attribute, platform::Value::box(*box));
}

std::int32_t writeBoolean(const Element& element, std::string_view attribute, bool value) {
    const auto boolean = CFConstants::cfBoolean(value);
    return platformWrite(element.underlyingElement, attribute, boolean);
}


std::string errorText(const std::exception_ptr& error) { return platform::localizedDescriptionOf(error); }

} // namespace

const Element& Element::setAttributeValue(const AttributeWriteValue& value, std::string_view attribute,
                                          const AttributeWriter& write) const {
    requireElementDomain();
    const auto object = value.bridged();
    if (!object)
        throw AccessibilitySystemError(AXError::illegalArgument);
    const std::string name(attribute);
    std::optional<std::string> description;
    if (GlobalAXLogger::shared().isLoggingEnabled()) {
        description = briefDescription(ValueFormatOption::smart);
        axDebugLog("Setting attribute '" + name + "' on element: " + *description);
    }
    const std::int32_t code = write(underlyingElement, name, *object);
    if (!succeeded(code))
        throw AccessibilitySystemError(static_cast<AXError>(code));
    if (description)
        axInfoLog("Successfully set attribute '" + name + "' on element: " + *description);
    return *this;
}

const Element& Element::setAttributeValue(const AttributeWriteValue& value, std::string_view attribute) const {
    return setAttributeValue(value, attribute, platformWrite);
}

const Element& Element::setValue(const std::string& text) const {
    return setAttributeValue(AttributeWriteValue(text), "AXValue");
}

bool Element::setValue(const AttributeWriteValue& value, std::string_view attribute) const {
    try {
        setAttributeValue(value, attribute);
        return true;
    } catch (...) {
        axErrorLog("Failed to set attribute '" + std::string(attribute) + "': " + errorText(std::current_exception()));
        return false;
    }
}

bool Element::roleIs(const char* expected) const {
    const auto actual = attribute(Attribute<std::string>("AXRole"));
    return actual && *actual == expected;
}

bool Element::isWindow() const { return roleIs("AXWindow"); }

bool Element::isApplication() const { return roleIs("AXApplication"); }

std::shared_ptr<platform::workspace::RunningApplication> Element::runningApplication() const {
    const auto processID = pid();
    if (!processID)
        return nullptr;
    return platform::workspace::backend()->runningApplication(*processID);
}

std::optional<platform::Rect> Element::windowRect() const {
    const auto origin = attribute(Attribute<platform::Point>("AXPosition"));
    const auto extent = attribute(Attribute<platform::Size>("AXSize"));
    if (!origin || !extent)
        return std::nullopt;
    return platform::Rect{*origin, *extent};
}

bool Element::isWindowMinimized() const {
    if (!isWindow())
        return false;
    return attribute(Attribute<bool>("AXMinimized")).value_or(false);
}

bool Element::isWindowHidden() const {
    if (!isWindow())
        return false;
    const auto application = runningApplication();
    return application && application->isHidden();
}

bool Element::isWindowVisible() const {
    if (!isWindow())
        return false;
    if (isWindowMinimized() || isWindowHidden())
        return false;
    return isOnAnyScreen();
}

namespace {

// Whether `rect` stands in `relation` to some screen's frame; false without a rectangle.
template <typename Relation>
bool anyScreenRelatesTo(const std::optional<platform::Rect>& rect, Relation relation) {
    if (!rect)
        return false;
    const auto screens = screensInAccessibilitySpace();
    return std::any_of(screens.begin(), screens.end(),
                       [&](const Screen& screen) { return relation(screen.frame, *rect); });
}

} // namespace

bool detail::intersectsAnyScreen(const platform::Rect& rect) {
    return anyScreenRelatesTo(
        rect, [](const platform::Rect& screen, const platform::Rect& other) { return screen.intersects(other); });
}

bool Element::isOnAnyScreen() const {
    if (!isWindow())
        return false;
    const auto rect = windowRect();
    return rect && detail::intersectsAnyScreen(*rect);
}

bool Element::isFullyOnScreen() const {
    if (!isWindow())
        return false;
    return anyScreenRelatesTo(
        windowRect(), [](const platform::Rect& screen, const platform::Rect& window) { return screen.contains(window); });
}

std::optional<Screen> Element::windowScreen() const {
    if (!isWindow())
        return std::nullopt;
    const auto rect = windowRect();
    if (!rect)
        return std::nullopt;
    // One read of the displays, so the converted frames and the screens answered match.
    const auto screens = platform::cg::displayServices()->screens();
    const auto converted = detail::inAccessibilitySpace(screens);
    const platform::Point centre{rect->midX(), rect->midY()};
    for (std::size_t index = 0; index < converted.size() && index < screens.size(); ++index) {
        if (converted[index].frame.contains(centre))
            return screens[index];
    }
    for (std::size_t index = 0; index < converted.size() && index < screens.size(); ++index) {
        if (converted[index].frame.intersects(*rect))
            return screens[index];
    }
    return std::nullopt;
}

bool Element::pressButton(const char* buttonAttribute, const char* failureText) const {
    const auto button = elementAttribute(buttonAttribute);
    if (!button)
        return false;
    try {
        button->performAction("AXPress");
        return true;
    } catch (...) {
        axDebugLog(std::string(failureText) + errorText(std::current_exception()));
        return false;
    }
}

bool Element::minimizeWindow() const {
    if (!isWindow())
        return false;
    if (pressButton("AXMinimizeButton", "Failed to press minimize button: "))
        return true;
    if (succeeded(writeBoolean(*this, "AXMinimized", true)))
        return true;
    axWarningLog("Failed to minimize window");
    return false;
}

bool Element::unminimizeWindow() const {
    if (!isWindow())
        return false;
    if (succeeded(writeBoolean(*this, "AXMinimized", false)))
        return true;
    axWarningLog("Failed to unminimize window");
    return false;
}

bool Element::maximizeWindow() const {
    if (!isWindow())
        return false;
    if (pressButton("AXZoomButton", "Failed to press zoom button: "))
        return true;
    if (pressButton("AXFullScreenButton", "Failed to press full screen button: "))
        return true;
    if (succeeded(writeBoolean(*this, "AXFullScreen", true)))
        return true;
    // The visible frame is in screen space; it is written in the accessibility space.
    const auto main = platform::cg::displayServices()->mainScreen();
    if (main) {
        const auto screens = platform::cg::displayServices()->screens();
        const double primaryHeight = screens.empty() ? main->frame.size.height : screens.front().frame.size.height;
        const auto target = platform::cg::DisplayServices::flipped(main->visibleFrame, primaryHeight);
        // Both writes are tried, as a window that refuses the move may still take the size; the
        // window is maximized only when both took.
        const bool moved = succeeded(writeWindowBox(*this, "AXPosition", AXValue::create(target.origin)));
        const bool resized = succeeded(writeWindowBox(*this, "AXSize", AXValue::create(target.size)));
        if (moved && resized)
            return true;
    }
    axWarningLog("Failed to maximize window");
    return false;
}

bool Element::closeWindow() const {
    if (!isWindow())
        return false;
    if (pressButton("AXCloseButton", "Failed to press close button: "))
        return true;
    try {
        performAction("AXClose");
        return true;
    } catch (...) {
        axDebugLog("Failed to perform close action: " + errorText(std::current_exception()));
    }
    axWarningLog("Failed to close window");
    return false;
}

bool Element::raiseWindow() const {
    if (!isWindow())
        return false;
    try {
        performAction("AXRaise");
        return true;
    } catch (...) {
        const std::string error = errorText(std::current_exception());
        windowLogger().error("Failed to raise window: {}", error);
        return false;
    }
}

bool Element::showWindow() const {
    if (!isWindow())
        return false;
    if (isWindowMinimized())
        (void)unminimizeWindow();
    if (const auto application = runningApplication(); application && application->isHidden())
        (void)application->unhide();
    return raiseWindow();
}

bool Element::focusWindow() const {
    const auto& log = windowLogger();
    log.debug("Ulmark focusWindow() called");
    if (!isWindow()) {
        log.error("focusWindow called on non-window element");
        log.debug("Not a window element");
        return false;
    }
    const auto processID = pid();
    if (!processID) {
        log.error("Could not get PID for window");
        log.debug("Could not get PID");
        return false;
    }
    log.info("Focusing window with PID: {}", *processID);
    const auto application = platform::workspace::backend()->runningApplication(*processID);
    if (!application) {
        log.error("Could not find running application for PID: {}", *processID);
        return false;
    }
    log.debug("Activating application: {}", application->localizedName().value_or("Unknown"));
    if (!application->activate(platform::workspace::kActivateAllWindows))
        log.error("Application activation returned false, continuing anyway");
    // The application needs a moment to come forward before its window will take the raise.
    try {
        platform::taskSleep(std::chrono::milliseconds(100));
    } catch (...) {
        // A cancelled wait only shortens the pause; the raise is still worth trying.
    }
    log.debug("Performing raise action on window");
    log.debug("About to perform raise action");
    try {
        performAction("AXRaise");
        log.info("Window focus completed successfully");
        return true;
    } catch (...) {
        const std::string error = errorText(std::current_exception());
        log.error("Failed to raise window: {}", error);
    }
    log.debug("Trying to set window as main window as fallback");
    const std::int32_t code = writeBoolean(*this, "AXMain", true);
    if (!succeeded(code)) {
        log.error("Failed to set window as main, error code: {}", code);
        return false;
    }
    log.info("Window focus completed via main window fallback");
    return true;
}

bool Element::moveWindow(platform::Point point) const {
    if (!isWindow())
        return false;
    return succeeded(writeWindowBox(*this, "AXPosition", AXValue::create(point)));
}

bool Element::resizeWindow(platform::Size extent) const {
    if (!isWindow())
        return false;
    return succeeded(writeWindowBox(*this, "AXSize", AXValue::create(extent)));
}

bool Element::setWindowBounds(platform::Rect bounds) const {
    if (!isWindow())
        return false;
    // Both writes are tried (see setFrame); the bounds hold only when both took.
    const bool moved = succeeded(writeWindowBox(*this, "AXPosition", AXValue::create(bounds.origin)));
    const bool resized = succeeded(writeWindowBox(*this, "AXSize", AXValue::create(bounds.size)));
    return moved && resized;
}

bool Element::activateApplication() const {
    if (!isApplication())
        return false;
    const auto application = runningApplication();
    return application && application->activate(platform::workspace::kActivateAllWindows);
}

std::optional<std::vector<Element>> Element::applicationWindows() const {
    if (!isApplication())
        return std::nullopt;
    return windows();
}

std::optional<Element> Element::applicationMainWindow() const {
    if (!isApplication())
        return std::nullopt;
    const auto list = windows();
    if (!list)
        return std::nullopt;
    for (const auto& window : *list) {
        if (window.attribute(Attribute<bool>("AXMain")).value_or(false))
            return window;
    }
    return std::nullopt;
}

std::optional<Element> Element::applicationFocusedWindow() const {
    if (!isApplication())
        return std::nullopt;
    return elementAttribute("AXFocusedWindow");
}

} // namespace ulmark
