#include "TovikAutomationKit/ObservationTargetsOcrAndAnnotation/DesktopObservationTargetRequest.hpp"

#include "Platform/Core/Json/TaggedUnion.hpp"

namespace tovik::automation {

namespace json = platform::json;

namespace {

std::optional<std::uint32_t> pinnedWindow(const std::optional<WindowSelection>& selection) {
    if (!selection)
        return std::nullopt;
    if (const auto* id = selection->as<WindowSelection::Id>())
        return id->value;
    return std::nullopt;
}

} // namespace

std::optional<std::uint32_t> DesktopObservationTargetRequest::exactWindowID() const {
    if (const auto* target = as<WindowID>())
        return target->windowID;
    if (const auto* target = as<App>())
        return pinnedWindow(target->window);
    if (const auto* target = as<Pid>())
        return pinnedWindow(target->window);
    return std::nullopt;
}

void DesktopObservationTargetRequest::encode(json::Encoder& encoder) const {
    auto object = encoder.object();
    visit(platform::Overloaded{
        [&](const Screen& target) {
            object.nestedObject(
                "screen", [&](json::ObjectWriter& inner) { inner.encodeIfPresent("index", target.index); });
        },
        [&](const AllScreens&) { json::encodeCase(encoder, "allScreens"); },
        [&](const Frontmost&) { json::encodeCase(encoder, "frontmost"); },
        [&](const App& target) {
            object.nestedObject("app", [&](json::ObjectWriter& inner) {
                inner.encode("identifier", target.identifier);
                inner.encodeIfPresent("window", target.window);
            });
        },
        [&](const Pid& target) {
            object.nestedObject("pid", [&](json::ObjectWriter& inner) {
                inner.encode(json::kPayloadKey, target.processIdentifier);
                inner.encodeIfPresent("window", target.window);
            });
        },
        [&](const WindowID& target) { json::encodeCase(encoder, "windowID", target.windowID); },
        [&](const Area& target) { json::encodeCase(encoder, "area", target.rect); },
        [&](const Menubar&) { json::encodeCase(encoder, "menubar"); },
        [&](const MenubarPopover& target) {
            object.nestedObject("menubarPopover", [&](json::ObjectWriter& inner) {
                inner.encode("hints", target.hints);
                inner.encodeIfPresent("openIfNeeded", target.openIfNeeded);
            });
        },
    });
}

DesktopObservationTargetRequest DesktopObservationTargetRequest::decode(const json::Decoder& decoder) {
    const json::CaseReader reader(
        decoder,
        {"screen", "allScreens", "frontmost", "app", "pid", "windowID", "area", "menubar", "menubarPopover"},
        typeName);
    const std::string& name = reader.caseName();
    const json::ObjectReader& inner = reader.inner();
    if (name == "screen")
        return screen(inner.decodeIfPresent<std::int64_t>("index"));
    if (name == "allScreens")
        return allScreens();
    if (name == "frontmost")
        return frontmost();
    if (name == "app") {
        return app(inner.decode<std::string>("identifier"), inner.decodeIfPresent<WindowSelection>("window"));
    }
    if (name == "pid")
        return pid(reader.payload<std::int32_t>(), inner.decodeIfPresent<WindowSelection>("window"));
    if (name == "windowID")
        return windowID(reader.payload<std::uint32_t>());
    if (name == "area")
        return area(reader.payload<platform::Rect>());
    if (name == "menubar")
        return menubar();
    return menubarPopover(inner.decode<std::vector<std::string>>("hints"),
                          inner.decodeIfPresent<MenuBarPopoverOpenOptions>("openIfNeeded"));
}

} // namespace tovik::automation
