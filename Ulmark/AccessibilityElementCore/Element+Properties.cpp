#include <algorithm>

#include "Platform/Core/Text/Describe.hpp"
#include "Platform/Desktop/AXBackend.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Ulmark/AccessibilityElementCore/Element.hpp"
#include "Ulmark/AccessibilityVocabulary/AXLogFunctions.hpp"
#include "Ulmark/AccessibilityVocabulary/AXValue.hpp"
#include "Ulmark/AccessibilityVocabulary/CFConstants.hpp"

namespace ulmark {

namespace {

using ElementRef = platform::ax::ElementRef;

template <AttributeType T> std::optional<T> read(const Element& element, const char* name) {
    return element.attribute(Attribute<T>(name));
}

AXError writeAttribute(const Element& element, std::string_view name, const platform::Value& value) {
    return static_cast<AXError>(platform::ax::backend()->setAttributeValue(element.underlyingElement, name, value));
}

// A box the platform refuses to make is a general failure, and nothing is written.
AXError writeBox(const Element& element, std::string_view name, const std::optional<platform::ValueBox>& box) {
    if (!box)
        return AXError::failure;
    return writeAttribute(element, name, platform::Value::box(*box));
}

} // namespace

std::optional<Element> Element::elementAttribute(const char* name) const {
    auto element = read<ElementRef>(*this, name);
    if (!element)
        return std::nullopt;
    return Element(std::move(*element));
}

std::optional<std::vector<Element>> Element::elementListAttribute(const char* name) const {
    auto elements = read<std::vector<ElementRef>>(*this, name);
    if (!elements)
        return std::nullopt;
    std::vector<Element> result;
    result.reserve(elements->size());
    for (auto& element : *elements) {
        requireElementDomain();
        result.emplace_back(std::move(element));
    }
    return result;
}

std::optional<std::string> Element::role() const { return read<std::string>(*this, "AXRole"); }
std::optional<std::string> Element::subrole() const { return read<std::string>(*this, "AXSubrole"); }
std::optional<std::string> Element::roleDescription() const { return read<std::string>(*this, "AXRoleDescription"); }
std::optional<std::string> Element::title() const { return read<std::string>(*this, "AXTitle"); }
std::optional<std::string> Element::identifier() const { return read<std::string>(*this, "AXIdentifier"); }
std::optional<std::string> Element::descriptionText() const { return read<std::string>(*this, "AXDescription"); }
std::optional<std::string> Element::help() const { return read<std::string>(*this, "AXHelp"); }
std::optional<std::string> Element::domIdentifier() const { return read<std::string>(*this, "AXDOMIdentifier"); }
std::optional<std::string> Element::selectedText() const { return read<std::string>(*this, "AXSelectedText"); }
std::optional<PlainValue> Element::value() const { return read<PlainValue>(*this, "AXValue"); }
std::optional<PlainValue> Element::minValue() const { return read<PlainValue>(*this, "AXMinValue"); }
std::optional<PlainValue> Element::maxValue() const { return read<PlainValue>(*this, "AXMaxValue"); }
std::optional<PlainValue> Element::valueIncrement() const { return read<PlainValue>(*this, "AXValueIncrement"); }
std::optional<bool> Element::isEnabled() const { return read<bool>(*this, "AXEnabled"); }
std::optional<bool> Element::isFocused() const { return read<bool>(*this, "AXFocused"); }
std::optional<bool> Element::isHidden() const { return read<bool>(*this, "AXHidden"); }
std::optional<bool> Element::isApplicationHidden() const { return read<bool>(*this, "AXHidden"); }
bool Element::isIgnored() const { return read<bool>(*this, "AXHidden").value_or(false); }
std::optional<bool> Element::isElementBusy() const { return read<bool>(*this, "AXElementBusy"); }
std::optional<bool> Element::isMinimized() const { return read<bool>(*this, "AXMinimized"); }
std::optional<bool> Element::isFullScreen() const { return read<bool>(*this, "AXFullScreen"); }
std::optional<bool> Element::isFrontmost() const { return read<bool>(*this, "AXFrontmost"); }
std::optional<bool> Element::isMain() const { return read<bool>(*this, "AXMain"); }
std::optional<bool> Element::isModal() const { return read<bool>(*this, "AXModal"); }
std::optional<std::int64_t> Element::numberOfCharacters() const {
    return read<std::int64_t>(*this, "AXNumberOfCharacters");
}
std::optional<platform::Range> Element::selectedTextRange() const {
    return read<platform::Range>(*this, "AXSelectedTextRange");
}
std::optional<platform::Range> Element::visibleCharacterRange() const {
    return read<platform::Range>(*this, "AXVisibleCharacterRange");
}
std::optional<platform::Point> Element::position() const { return read<platform::Point>(*this, "AXPosition"); }
std::optional<platform::Size> Element::size() const { return read<platform::Size>(*this, "AXSize"); }

std::optional<Element> Element::parent() const { return elementAttribute("AXParent"); }
std::optional<Element> Element::focusedUIElement() const { return elementAttribute("AXFocusedUIElement"); }
std::optional<Element> Element::focusedWindow() const { return elementAttribute("AXFocusedWindow"); }
std::optional<Element> Element::mainWindow() const { return elementAttribute("AXMainWindow"); }
std::optional<Element> Element::mainMenu() const { return elementAttribute("AXMenuBar"); }
std::optional<Element> Element::focusedApplicationElement() const { return elementAttribute("AXFocusedApplication"); }
std::optional<Element> Element::defaultButton() const { return elementAttribute("AXDefaultButton"); }
std::optional<Element> Element::cancelButton() const { return elementAttribute("AXCancelButton"); }
std::optional<Element> Element::closeButton() const { return elementAttribute("AXCloseButton"); }
std::optional<Element> Element::zoomButton() const { return elementAttribute("AXZoomButton"); }
std::optional<Element> Element::minimizeButton() const { return elementAttribute("AXMinimizeButton"); }
std::optional<Element> Element::toolbarButton() const { return elementAttribute("AXToolbarButton"); }
std::optional<Element> Element::fullScreenButton() const { return elementAttribute("AXFullScreenButton"); }
std::optional<Element> Element::proxy() const { return elementAttribute("AXProxy"); }
std::optional<Element> Element::growArea() const { return elementAttribute("AXGrowArea"); }
std::optional<Element> Element::header() const { return elementAttribute("AXHeader"); }
std::optional<Element> Element::horizontalScrollBar() const { return elementAttribute("AXHorizontalScrollBar"); }
std::optional<Element> Element::verticalScrollBar() const { return elementAttribute("AXVerticalScrollBar"); }

std::optional<std::vector<Element>> Element::windows() const { return elementListAttribute("AXWindows"); }
std::optional<std::vector<Element>> Element::sheets() const { return elementListAttribute("AXSheets"); }
std::optional<std::vector<Element>> Element::selectedChildren() const {
    return elementListAttribute("AXSelectedChildren");
}
std::optional<std::vector<Element>> Element::visibleChildren() const {
    return elementListAttribute("AXVisibleChildren");
}
std::optional<std::vector<Element>> Element::rows() const { return elementListAttribute("AXRows"); }
std::optional<std::vector<Element>> Element::columns() const { return elementListAttribute("AXColumns"); }
std::optional<std::vector<Element>> Element::visibleRows() const { return elementListAttribute("AXVisibleRows"); }
std::optional<std::vector<Element>> Element::visibleColumns() const {
    return elementListAttribute("AXVisibleColumns");
}

std::optional<platform::Rect> Element::frame() const {
    const auto origin = position();
    if (!origin)
        return std::nullopt;
    const auto extent = size();
    if (!extent)
        return std::nullopt;
    return platform::Rect{*origin, *extent};
}

std::optional<std::string> Element::url() const {
    requireElementDomain();
    const auto read = detail::copyAttribute(underlyingElement, "AXURL");
    if (read.error != platform::ax::error::success || !read.value)
        return std::nullopt;
    if (const auto* text = read.value->urlValue())
        return *text;
    return std::nullopt;
}

std::optional<std::vector<std::string>> Element::supportedActions() const {
    requireElementDomain();
    auto names = platform::ax::backend()->copyActionNames(underlyingElement);
    if (names.error == platform::ax::error::success && names.value)
        return std::move(*names.value);
    return attribute(Attribute<std::vector<std::string>>::actionNames());
}

std::optional<std::vector<std::string>> Element::attributeNames() const {
    requireElementDomain();
    auto names = platform::ax::backend()->copyAttributeNames(underlyingElement);
    if (names.error == platform::ax::error::success && names.value)
        return std::move(*names.value);
    axDebugLog("Failed to get attribute names for element: " + platform::text::describe(names.error));
    return std::nullopt;
}

std::optional<std::int32_t> Element::pid() const {
    requireElementDomain();
    const auto pid = platform::ax::backend()->getPid(underlyingElement);
    if (pid.error == platform::ax::error::success && pid.value)
        return *pid.value;
    axDebugLog("Failed to get PID for element: " + platform::text::describe(pid.error),
               AXLogEntry::Details{{"element", AnyCodable(PlainValue::element(underlyingElement).description())}});
    return std::nullopt;
}

AXError Element::setPosition(platform::Point point) const {
    return writeBox(*this, "AXPosition", AXValue::create(point));
}

AXError Element::setSize(platform::Size extent) const {
    return writeBox(*this, "AXSize", AXValue::create(extent));
}

AXError Element::setSelectedTextRange(platform::Range range) const {
    return writeBox(*this, "AXSelectedTextRange", AXValue::create(range));
}

AXError Element::setMinimized(bool minimized) const {
    return writeAttribute(*this, "AXMinimized", CFConstants::cfBoolean(minimized));
}

AXError Element::setFullScreen(bool fullScreen) const {
    return writeAttribute(*this, "AXFullScreen", CFConstants::cfBoolean(fullScreen));
}

void Element::setFrame(platform::Rect rect) const { setFrame(rect.origin, rect.size); }

void Element::setFrame(platform::Point origin, platform::Size extent) const {
    // A window that refuses the move may still accept the resize, so both are always tried.
    (void)setPosition(origin);
    (void)setSize(extent);
}

} // namespace ulmark
