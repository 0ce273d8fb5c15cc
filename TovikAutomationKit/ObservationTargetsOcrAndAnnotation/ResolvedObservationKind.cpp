#include "TovikAutomationKit/ObservationTargetsOcrAndAnnotation/ResolvedObservationKind.hpp"

#include <string>

#include "Platform/Core/Json/Coding.hpp"
#include "Platform/Core/Json/TaggedUnion.hpp"

namespace tovik::automation {

namespace json = platform::json;

void ResolvedObservationKind::encode(json::Encoder& encoder) const {
    visit(platform::Overloaded{
        [&](const Screen& screen) {
            encoder.object().nestedObject("screen",
                                          [&](json::ObjectWriter& inner) { inner.encodeIfPresent("index", screen.index); });
        },
        [&](const Frontmost&) { json::encodeCase(encoder, "frontmost"); },
        [&](const AppWindow&) { json::encodeCase(encoder, "appWindow"); },
        [&](const WindowID& window) { json::encodeCase(encoder, "windowID", window.value); },
        [&](const Area& area) { json::encodeCase(encoder, "area", area.value); },
        [&](const Menubar&) { json::encodeCase(encoder, "menubar"); },
        [&](const MenubarPopover&) { json::encodeCase(encoder, "menubarPopover"); },
    });
}

ResolvedObservationKind ResolvedObservationKind::decode(const json::Decoder& decoder) {
    const json::CaseReader reader(
        decoder, {"screen", "frontmost", "appWindow", "windowID", "area", "menubar", "menubarPopover"}, typeName);
    const std::string& name = reader.caseName();
    if (name == "screen") return screen(reader.inner().decodeIfPresent<std::int64_t>("index"));
    if (name == "frontmost") return frontmost();
    if (name == "appWindow") return appWindow();
    if (name == "windowID") return windowID(reader.payload<std::uint32_t>());
    if (name == "area") return area(reader.payload<platform::Rect>());
    if (name == "menubar") return menubar();
    return menubarPopover();
}

} // namespace tovik::automation
