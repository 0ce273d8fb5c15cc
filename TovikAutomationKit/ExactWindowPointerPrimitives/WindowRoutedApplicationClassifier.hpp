#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/Core/Bytes.hpp"
#include "Platform/Core/Enum.hpp"
#include "Platform/Core/Url.hpp"
#include "Platform/Desktop/WorkspaceRunningApplication.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DetachedApplicationMetadata.hpp"

namespace tovik::automation {

// The family of a running application as far as window-routed pointer events care: Catalyst,
// Chromium-family and Electron applications take them only through the private per-process
// post, every other application through the public one.
#define TOVIK_WINDOW_ROUTED_APPLICATION_KIND_CASES(X)                                                        \
    X(standard, "standard") X(catalyst, "catalyst") X(chromium, "chromium") X(electron, "electron")
PLATFORM_ENUM(WindowRoutedApplicationKind, TOVIK_WINDOW_ROUTED_APPLICATION_KIND_CASES)
#undef TOVIK_WINDOW_ROUTED_APPLICATION_KIND_CASES

// A few facts about one running application, read from its bundle, and the kind they sort it
// into. The kind is computed afresh on every read; nothing is cached between classifications.
struct WindowRoutedApplicationClassifier {
    struct Metadata {
        std::optional<std::string> bundleIdentifier;
        // "NSPrincipalClass" of the information dictionary when it is a string.
        std::optional<std::string> principalClass;
        // The dictionary has "ElectronAsarIntegrity".
        bool hasElectronAsarIntegrity = false;
        // The dictionary has "UIApplicationSceneManifest" or "UIDeviceFamily", whatever the value.
        bool isCatalyst = false;
        bool isHidden = false;
        bool isTerminated = false;
        std::optional<platform::Url> executableURL;

        friend bool operator==(const Metadata&, const Metadata&) = default;
    };

    // The first bytes of an executable, or nothing. Runs in the main domain.
    using ExecutablePrefixReader = std::function<std::optional<platform::Bytes>(const platform::Url&)>;

    // Bundle identifier prefixes of the Chromium family, lower case.
    static constexpr std::array<std::string_view, 6> chromiumBundlePrefixes = {
        "com.google.chrome", "org.chromium.chromium", "com.microsoft.edgemac",
        "com.brave.browser", "com.vivaldi.vivaldi",   "company.thebrowser.browser"};
    // How many bytes of an executable the default reader reads from its start.
    static constexpr std::int64_t executablePrefixByteLimit = 1048576;

    // The import paths an executable linking WebKit, or Safari's own framework, carries (built
    // once).
    static const platform::Bytes& webKitImportMarker();
    static const platform::Bytes& safariImportMarker();

    // Opens the file at `url` without blocking on a FIFO, requires a regular file and reads at
    // most `executablePrefixByteLimit` bytes from its start; nothing when it is no file URL, cannot
    // be opened, is not a regular file or the read fails.
    static std::optional<platform::Bytes> defaultExecutablePrefixReader(const platform::Url& url);

    // The metadata of `application`, with its bundle's information dictionary when the bundle
    // can be opened (an empty dictionary otherwise), from what it answered within the bounded
    // metadata read (nothing of what it says when it did not answer in time).
    explicit WindowRoutedApplicationClassifier(const platform::workspace::RunningApplication& application);
    // The same from what the process answered (nothing when it did not); its end from the
    // process seam.
    WindowRoutedApplicationClassifier(std::int32_t processIdentifier,
                                      const std::optional<DetachedApplicationMetadata>& answered);
    explicit WindowRoutedApplicationClassifier(Metadata facts,
                                               ExecutablePrefixReader reader = defaultExecutablePrefixReader);

    Metadata metadata;
    ExecutablePrefixReader executablePrefixReader;

    // First match wins: a Chromium prefix of the lower-cased identifier, an "AtomApplication"
    // principal class (any case), the Electron integrity key, the Catalyst keys; else standard.
    // Visibility and termination play no part.
    WindowRoutedApplicationKind kind() const;
};

} // namespace tovik::automation
