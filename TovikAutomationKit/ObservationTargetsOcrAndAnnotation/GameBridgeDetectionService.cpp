#include "TovikAutomationKit/ObservationTargetsOcrAndAnnotation/GameBridgeDetectionService.hpp"

#include <cmath>

#include "Platform/Core/Checked.hpp"
#include "Platform/Core/Env/Environment.hpp"
#include "Platform/Core/Files/FileStatus.hpp"
#include "Platform/Core/Files/Path.hpp"
#include "Platform/Core/Json/Coding.hpp"
#include "Platform/Core/Text/Describe.hpp"
#include "Platform/Core/UUID.hpp"
#include "TovikAutomationKit/SnapshotStore/BoundedArtifactFile.hpp"
#include "Ulmark/AccessibilityVocabulary/NumberText.hpp"

namespace tovik::automation {

namespace {

// 2^53: beyond it a manifest integer is no longer held exactly by the doubles it is scaled in.
constexpr std::int64_t largestExactManifestInteger = std::int64_t{1} << 53;

bool isExactManifestInteger(std::int64_t value) {
    return value >= -largestExactManifestInteger && value <= largestExactManifestInteger;
}

// A whole framebuffer coordinate in decimal, as the attributes carry it.
std::string framebufferCoordinateText(double value) {
    if (const auto whole = platform::exactInteger<std::int64_t>(value))
        return std::to_string(*whole);
    return platform::text::describe(value);
}

} // namespace

const std::map<std::string, std::string>& GameBridgeDetectionService::knownApps() {
    static const auto* apps = new std::map<std::string, std::string>{
        {"quillmar", ".quillmar/accessibility.json"},
        {"Quillmar", ".quillmar/accessibility.json"},
    };
    return *apps;
}

bool GameBridgeDetectionService::isGameBridgeApp(const std::optional<std::string>& appName) {
    return appName && knownApps().contains(*appName);
}

std::optional<ElementDetectionResult>
GameBridgeDetectionService::tryDetect(const std::optional<WindowContext>& windowContext,
                                      const std::optional<std::string>& snapshotId,
                                      const std::string& manifestRootURL) {
    return tryDetect(windowContext, snapshotId, manifestRootURL, platform::env::snapshot());
}

std::optional<ElementDetectionResult>
GameBridgeDetectionService::tryDetect(const std::optional<WindowContext>& windowContext,
                                      const std::optional<std::string>& snapshotId,
                                      const std::string& manifestRootURL, const Environment& environment) {
    if (!windowContext || !isGameBridgeApp(windowContext->applicationName))
        return std::nullopt;
    const std::optional<GameManifest> manifest =
        readManifest(*windowContext->applicationName, manifestRootURL, platform::WallClock::system()->now(),
                     maxManifestAge, environment);
    if (!manifest)
        return std::nullopt;

    DetectedElements groups;
    for (const GameBridgeDetectedElement& detected : detectElements(*manifest, windowContext->windowBounds)) {
        DetectedElement element{
            .id = detected.id,
            .type = mapToElementType(detected.type),
            .label = detected.label,
            .value = detected.value,
            .bounds = detected.bounds,
            .isEnabled = detected.enabled,
            .isSelected = std::nullopt,
            .attributes =
                {
                    {"source", "gameBridge"},
                    {"gameState", manifest->gameState},
                    {"fbX", framebufferCoordinateText(detected.framebufferBounds.origin.x)},
                    {"fbY", framebufferCoordinateText(detected.framebufferBounds.origin.y)},
                    {"fbW", framebufferCoordinateText(std::abs(detected.framebufferBounds.size.width))},
                    {"fbH", framebufferCoordinateText(std::abs(detected.framebufferBounds.size.height))},
                },
        };
        if (detected.type == "button") {
            groups.buttons.push_back(std::move(element));
        } else if (detected.type == "image") {
            groups.images.push_back(std::move(element));
        } else if (detected.type == "group") {
            groups.groups.push_back(std::move(element));
        } else {
            groups.other.push_back(std::move(element));
        }
    }
    return ElementDetectionResult{
        snapshotId ? *snapshotId : platform::UUID::random().uuidString(), "", std::move(groups),
        DetectionMetadata(0.001, static_cast<std::int64_t>(manifest->elements.size()), "gameBridge", {},
                          windowContext, false)};
}

std::optional<std::int64_t> GameBridgeDetectionService::maximumManifestBytes(const Environment& environment) {
    const auto entry = environment.find(std::string(maxManifestBytesEnvironmentKey));
    if (entry == environment.end() || entry->second.empty())
        return defaultMaxManifestBytes;
    const std::optional<std::int64_t> bound = ulmark::parseWholeInteger(entry->second);
    if (!bound || *bound < 1)
        return std::nullopt;
    return bound;
}

std::optional<GameManifest> GameBridgeDetectionService::readManifest(const std::string& appName,
                                                                     const std::string& manifestRootURL,
                                                                     platform::Date now,
                                                                     double manifestAgeLimit) {
    return readManifest(appName, manifestRootURL, now, manifestAgeLimit, platform::env::snapshot());
}

std::optional<GameManifest> GameBridgeDetectionService::readManifest(const std::string& appName,
                                                                     const std::string& manifestRootURL,
                                                                     platform::Date now,
                                                                     double manifestAgeLimit,
                                                                     const Environment& environment) {
    const auto known = knownApps().find(appName);
    if (known == knownApps().end())
        return std::nullopt;
    const std::string path = platform::fs::join(manifestRootURL, known->second);
    if (!isFreshManifest(path, now, manifestAgeLimit))
        return std::nullopt;
    const std::optional<std::int64_t> bound = maximumManifestBytes(environment);
    if (!bound)
        return std::nullopt;
    try {
        BoundedArtifactFile file(path, *bound);
        return decodeManifest(file.readImmutableFrame());
    } catch (const platform::Error&) {
        return std::nullopt;
    }
}

std::optional<GameManifest> GameBridgeDetectionService::decodeManifest(const platform::Bytes& bytes) {
    try {
        GameManifest manifest =
            platform::json::decode<GameManifest>(bytes, platform::json::CoderOptions::plain());
        if (!isUsable(manifest))
            return std::nullopt;
        return manifest;
    } catch (const platform::Error&) {
        return std::nullopt;
    }
}

bool GameBridgeDetectionService::isFreshManifest(const std::string& at, platform::Date now, double maxAge) {
    try {
        const platform::fs::FileStatus status = platform::fs::statusFollowingLinks(at);
        return now.timeIntervalSince(status.modificationDate) <= maxAge;
    } catch (const platform::Error&) {
        return false;
    }
}

bool GameBridgeDetectionService::isUsable(const GameManifest& manifest) {
    if (manifest.framebuffer.width < 1 || manifest.framebuffer.height < 1)
        return false;
    if (!isExactManifestInteger(manifest.version) || !isExactManifestInteger(manifest.framebuffer.width) ||
        !isExactManifestInteger(manifest.framebuffer.height))
        return false;
    for (const GameManifest::GameElement& element : manifest.elements) {
        const GameManifest::GameElement::Bounds& b = element.bounds;
        if (!isExactManifestInteger(b.x) || !isExactManifestInteger(b.y) || !isExactManifestInteger(b.w) ||
            !isExactManifestInteger(b.h))
            return false;
    }
    return true;
}

std::vector<GameBridgeDetectedElement>
GameBridgeDetectionService::detectElements(const GameManifest& from,
                                           const std::optional<platform::Rect>& windowBounds) {
    platform::Point origin{0, 0};
    double scaleX = 1;
    double scaleY = 1;
    if (windowBounds) {
        origin = windowBounds->origin;
        scaleX = windowBounds->size.width / static_cast<double>(from.framebuffer.width);
        scaleY = windowBounds->size.height / static_cast<double>(from.framebuffer.height);
    }
    std::vector<GameBridgeDetectedElement> elements;
    elements.reserve(from.elements.size());
    for (const GameManifest::GameElement& element : from.elements) {
        const platform::Rect framebufferBounds = element.bounds.cgRect();
        GameBridgeDetectedElement detected;
        detected.id = element.id;
        detected.type = mapElementType(element.type);
        detected.label = element.label;
        detected.value = element.value;
        detected.bounds = platform::Rect(
            origin.x + scaleX * framebufferBounds.origin.x, origin.y + scaleY * framebufferBounds.origin.y,
            scaleX * framebufferBounds.size.width, scaleY * framebufferBounds.size.height);
        detected.enabled = element.enabled.value_or(true);
        detected.framebufferBounds = framebufferBounds;
        detected.gameState = from.gameState;
        elements.push_back(std::move(detected));
    }
    return elements;
}

std::string GameBridgeDetectionService::mapElementType(const std::string& type) {
    if (type == "button" || type == "movement" || type == "dialogChoice")
        return "button";
    if (type == "slot" || type == "portrait" || type == "championMirror")
        return "image";
    if (type == "text")
        return "staticText";
    if (type == "region")
        return "group";
    return "other";
}

ElementType GameBridgeDetectionService::mapToElementType(const std::string& type) {
    if (type == "button")
        return ElementType::button;
    if (type == "image")
        return ElementType::image;
    if (type == "staticText")
        return ElementType::staticText;
    if (type == "group")
        return ElementType::group;
    return ElementType::other;
}

} // namespace tovik::automation
