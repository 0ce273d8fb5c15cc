/*
 * Converts a GameManifest to and from JSON. The manifest's encode and decode pass the framebuffer
 * and elements on to the nested types, and an element passes on its bounds, so a required key
 * missing at any depth fails the whole decode. Key names are spelled out once in each direction
 * and have to change in pairs. Numbers are not range-checked here: a framebuffer width of 0
 * decodes like any other.
 */
#include "TovikAutomationKit/ObservationTargetsOcrAndAnnotation/GameManifest.hpp"

#include "Platform/Core/Json/Coding.hpp"

namespace tovik::automation {

// Exact only up to 2^53 in magnitude; 9007199254740993 would round to 9007199254740992. Negative
// sizes are passed on as they are.
platform::Rect GameManifest::GameElement::Bounds::cgRect() const {
    return platform::Rect(static_cast<double>(x), static_cast<double>(y), static_cast<double>(w),
                          static_cast<double>(h));
}

void GameManifest::FramebufferSize::encode(platform::json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("width", width);
    object.encode("height", height);
}

GameManifest::FramebufferSize GameManifest::FramebufferSize::decode(const platform::json::Decoder& decoder) {
    const auto object = decoder.object();
    // The values fill the members by position, and both have the same type, so reordering the
    // struct's fields would swap them without a compile error.
    return FramebufferSize{object.decode<std::int64_t>("width"), object.decode<std::int64_t>("height")};
}

void GameManifest::GameElement::Bounds::encode(platform::json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("x", x);
    object.encode("y", y);
    object.encode("w", w);
    object.encode("h", h);
}

GameManifest::GameElement::Bounds
GameManifest::GameElement::Bounds::decode(const platform::json::Decoder& decoder) {
    const auto object = decoder.object();
    // Four values of one type again: their order must stay that of the members x, y, w, h.
    return Bounds{object.decode<std::int64_t>("x"), object.decode<std::int64_t>("y"),
                  object.decode<std::int64_t>("w"), object.decode<std::int64_t>("h")};
}

void GameManifest::GameElement::encode(platform::json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("id", id);
    object.encode("type", type);
    // An empty optional leaves its key out, so an absent "enabled" is still absent after a round
    // trip and does not become false.
    object.encodeIfPresent("label", label);
    object.encode("bounds", bounds);
    object.encodeIfPresent("enabled", enabled);
    object.encodeIfPresent("value", value);
}

GameManifest::GameElement GameManifest::GameElement::decode(const platform::json::Decoder& decoder) {
    const auto object = decoder.object();
    GameElement element;
    element.id = object.decode<std::string>("id");
    element.type = object.decode<std::string>("type");
    element.label = object.decodeIfPresent<std::string>("label");
    element.bounds = object.decode<Bounds>("bounds");
    element.enabled = object.decodeIfPresent<bool>("enabled");
    element.value = object.decodeIfPresent<std::string>("value");
    return element;
}

void GameManifest::encode(platform::json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("version", version);
    object.encode("app", app);
    object.encode("gameState", gameState);
    object.encode("framebuffer", framebuffer);
    object.encode("elements", elements);
}

GameManifest GameManifest::decode(const platform::json::Decoder& decoder) {
    const auto object = decoder.object();
    GameManifest manifest;
    manifest.version = object.decode<std::int64_t>("version");
    manifest.app = object.decode<std::string>("app");
    manifest.gameState = object.decode<std::string>("gameState");
    manifest.framebuffer = object.decode<FramebufferSize>("framebuffer");
    // An empty array is fine, but the key itself must be there.
    manifest.elements = object.decode<std::vector<GameElement>>("elements");
    return manifest;
}

} // namespace tovik::automation
