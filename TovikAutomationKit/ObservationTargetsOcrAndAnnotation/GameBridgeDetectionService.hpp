#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Core/Bytes.hpp"
#include "Platform/Core/Geometry.hpp"
#include "Platform/Core/Time.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ElementDetectionResult.hpp"
#include "TovikAutomationKit/AutomationVocabulary/WindowContext.hpp"
#include "TovikAutomationKit/ObservationTargetsOcrAndAnnotation/GameBridgeDetectedElement.hpp"
#include "TovikAutomationKit/ObservationTargetsOcrAndAnnotation/GameManifest.hpp"
#include "TovikFoundation/SharedVocabulary/ElementType.hpp"

namespace tovik::automation {

// Element detection for games that draw their whole interface into one framebuffer and publish
// it instead as a manifest under the user's home. Reading never fails loudly: every problem
// (not a known game, no file, a stale, oversized, changing or malformed one) means no manifest,
// and detection goes on through accessibility. Stateless; callable from any thread.
class GameBridgeDetectionService {
public:
    GameBridgeDetectionService() = delete;

    using Environment = std::map<std::string, std::string>;

    static constexpr std::string_view maxManifestBytesEnvironmentKey = "TOVIK_GAMEBRIDGE_MAX_MANIFEST_BYTES";
    // The bound when the variable is absent or empty. A manifest is read on the detection lane
    // of every window of the game, so it is never read unbounded.
    static constexpr std::int64_t defaultMaxManifestBytes = 8 * 1024 * 1024;
    // How old a manifest may be and still describe the screen, in seconds.
    static constexpr double maxManifestAge = 5.0;

    // The result of a fresh manifest of the context's application, in the context's window
    // bounds (framebuffer pixels without them); none otherwise. `manifestRootURL` is the
    // directory the known games' paths are relative to (the user's home).
    static std::optional<ElementDetectionResult> tryDetect(const std::optional<WindowContext>& windowContext,
                                                           const std::optional<std::string>& snapshotId,
                                                           const std::string& manifestRootURL,
                                                           const Environment& environment);
    // With the process environment.
    static std::optional<ElementDetectionResult> tryDetect(const std::optional<WindowContext>& windowContext,
                                                           const std::optional<std::string>& snapshotId,
                                                           const std::string& manifestRootURL);

    // The name is one of the known games (exact, case-sensitive).
    static bool isGameBridgeApp(const std::optional<std::string>& appName);

    // The manifest of the game named `appName` when it was modified at most `maxManifestAge`
    // seconds before `now` (or after it), holds no more bytes than the bound, reads unchanged and
    // decodes with a framebuffer of at least 1 × 1 and every integer within ±2^53.
    static std::optional<GameManifest> readManifest(const std::string& appName,
                                                    const std::string& manifestRootURL, platform::Date now,
                                                    double maxManifestAge, const Environment& environment);
    // With the process environment.
    static std::optional<GameManifest> readManifest(const std::string& appName,
                                                    const std::string& manifestRootURL, platform::Date now,
                                                    double maxManifestAge);

    // The manifest a game wrote, when its bytes decode with a framebuffer of at least 1 × 1 and
    // every integer within ±2^53; none for anything else. The bytes are the game's, not ours.
    static std::optional<GameManifest> decodeManifest(const platform::Bytes& bytes);

    // The manifest's elements scaled from its framebuffer into `windowBounds`.
    static std::vector<GameBridgeDetectedElement>
    detectElements(const GameManifest& from, const std::optional<platform::Rect>& windowBounds);

    // The size bound the environment sets: the default when the variable is absent or empty, the
    // whole decimal number it holds when that is at least 1; none (no manifest) for anything else.
    static std::optional<std::int64_t> maximumManifestBytes(const Environment& environment);

private:
    static bool isFreshManifest(const std::string& at, platform::Date now, double maxAge);
    static std::string mapElementType(const std::string& type);
    static ElementType mapToElementType(const std::string& type);
    // Known game name to the manifest path relative to the root.
    static const std::map<std::string, std::string>& knownApps();
    // A framebuffer of at least 1 × 1 and integers that doubles hold exactly.
    static bool isUsable(const GameManifest& manifest);
};

} // namespace tovik::automation
