/*
 * Holds the JSON coding of a listed window, its conversion from a window server catalog entry, and
 * two small helpers. A window enters either through fromCatalog, which fills in what the catalog
 * knows and leaves the rest at defaults, or through decode. It leaves through encode, which must
 * use the same key names and the same split between required and optional keys as decode, or a
 * round trip would fail or lose data.
 */
#include "TovikAutomationKit/AutomationVocabulary/ServiceWindowInfo.hpp"

#include "TovikAutomationKit/AutomationVocabulary/SystemWindowIdentity.hpp"

#include "Platform/Core/Json/Coding.hpp"

namespace tovik::automation {

// An absent optional compares unequal to any value, so an unreported state yields true without a
// separate check.
bool ServiceWindowInfo::isShareableWindow() const { return sharingState != WindowSharingState::none; }

ServiceWindowInfo ServiceWindowInfo::withMutationPostconditionEvidence(
    const std::optional<WindowMutationPostconditionEvidence>& evidence) const {
    ServiceWindowInfo copy = *this;
    copy.mutationPostconditionEvidence = evidence;
    return copy;
}

// Keys are written in the order of these calls, and tests compare that order, so a new field's
// position matters. Required fields are written even when false, zero or empty, while optionals
// are skipped when absent.
void ServiceWindowInfo::encode(platform::json::Encoder& encoder) const {
    auto object = encoder.object();
    // This key is spelled differently from the field and from the camel-case keys around it;
    // decode accepts no other spelling.
    object.encode("window_id", windowID);
    object.encode("title", title);
    object.encode("bounds", bounds);
    object.encode("isMinimized", isMinimized);
    object.encode("isMainWindow", isMainWindow);
    object.encodeIfPresent("isKeyWindow", isKeyWindow);
    object.encodeIfPresent("isFrontmost", isFrontmost);
    object.encodeIfPresent("subrole", subrole);
    object.encode("windowLevel", windowLevel);
    object.encode("alpha", alpha);
    object.encode("index", index);
    object.encodeIfPresent("spaceID", spaceID);
    object.encodeIfPresent("spaceName", spaceName);
    object.encodeIfPresent("screenIndex", screenIndex);
    object.encodeIfPresent("screenName", screenName);
    object.encode("isOffScreen", isOffScreen);
    object.encode("layer", layer);
    object.encode("isOnScreen", isOnScreen);
    object.encodeIfPresent("sharingState", sharingState);
    object.encode("isExcludedFromWindowsMenu", isExcludedFromWindowsMenu);
    object.encodeIfPresent("observationCapability", observationCapability);
    object.encodeIfPresent("mutationIdentity", mutationIdentity);
    object.encodeIfPresent("mutationPostconditionEvidence", mutationPostconditionEvidence);
}

// Fills a default window field by field. A missing required key makes the decode fail, so no
// partly filled window is returned, whereas an optional key may be missing or null.
ServiceWindowInfo ServiceWindowInfo::decode(const platform::json::Decoder& decoder) {
    auto object = decoder.object();
    ServiceWindowInfo info;
    info.windowID = object.decode<std::int64_t>("window_id");
    info.title = object.decode<std::string>("title");
    info.bounds = object.decode<platform::Rect>("bounds");
    info.isMinimized = object.decode<bool>("isMinimized");
    info.isMainWindow = object.decode<bool>("isMainWindow");
    info.isKeyWindow = object.decodeIfPresent<bool>("isKeyWindow");
    info.isFrontmost = object.decodeIfPresent<bool>("isFrontmost");
    info.subrole = object.decodeIfPresent<std::string>("subrole");
    info.windowLevel = object.decode<std::int64_t>("windowLevel");
    info.alpha = object.decode<double>("alpha");
    info.index = object.decode<std::int64_t>("index");
    // Read as unsigned 64-bit, so an id such as 18446744073709551615 survives; a signed type could
    // not hold it.
    info.spaceID = object.decodeIfPresent<std::uint64_t>("spaceID");
    info.spaceName = object.decodeIfPresent<std::string>("spaceName");
    info.screenIndex = object.decodeIfPresent<std::int64_t>("screenIndex");
    info.screenName = object.decodeIfPresent<std::string>("screenName");
    info.isOffScreen = object.decode<bool>("isOffScreen");
    info.layer = object.decode<std::int64_t>("layer");
    info.isOnScreen = object.decode<bool>("isOnScreen");
    info.sharingState = object.decodeIfPresent<WindowSharingState>("sharingState");
    info.isExcludedFromWindowsMenu = object.decode<bool>("isExcludedFromWindowsMenu");
    info.observationCapability = object.decodeIfPresent<WindowObservationCapability>("observationCapability");
    info.mutationIdentity = object.decodeIfPresent<WindowMutationIdentity>("mutationIdentity");
    info.mutationPostconditionEvidence =
        object.decodeIfPresent<WindowMutationPostconditionEvidence>("mutationPostconditionEvidence");
    return info;
}

// Fields the catalog does not supply keep their defaults: the main-window flag is false, and key,
// frontmost, subrole, space and screen details are absent.
ServiceWindowInfo ServiceWindowInfo::fromCatalog(const SystemWindowIdentity& entry, std::int64_t index) {
    ServiceWindowInfo info;
    info.windowID = entry.windowID;
    info.title = entry.title;
    info.bounds = entry.bounds;
    // The single on-screen flag decides three fields. An entry with isOnScreen false becomes
    // minimized true, off screen true and on screen false, so a window hidden for another reason
    // also reads as minimized here.
    info.isMinimized = !entry.isOnScreen;
    // The window level and the layer below both take the catalog's layer, so they are equal for
    // windows made this way.
    info.windowLevel = entry.layer;
    info.alpha = entry.alpha;
    info.index = index;
    info.isOffScreen = !entry.isOnScreen;
    info.layer = entry.layer;
    info.isOnScreen = entry.isOnScreen;
    info.sharingState = entry.sharingState;
    // The identity repeats the bounds and minimized flag given to the window above, so the two
    // agree from the start. Without the owner's start identity it stays absent.
    if (entry.ownerProcessStartIdentity)
        info.mutationIdentity = WindowMutationIdentity{entry.windowID, entry.ownerProcessIdentifier,
                                                       *entry.ownerProcessStartIdentity, entry.bounds,
                                                       !entry.isOnScreen};
    return info;
}

} // namespace tovik::automation
