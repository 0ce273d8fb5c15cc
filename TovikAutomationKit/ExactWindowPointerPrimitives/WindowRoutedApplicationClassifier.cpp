/*
 * Gathers a handful of facts about a running application and sorts it into one of four kinds from
 * them. The public constructor for a running application first obtains a bounded answer from it,
 * then passes that to the second constructor, which opens the bundle and fills in `metadata`.
 * `kind()` works from that stored metadata alone and touches neither the process nor the disk. The
 * executable reader stands apart: it is stored for callers to invoke with the recorded URL, and
 * classification does not run it.
 */
#include "TovikAutomationKit/ExactWindowPointerPrimitives/WindowRoutedApplicationClassifier.hpp"

#include <fcntl.h>

#include <algorithm>
#include <utility>

#include "Platform/Core/Error.hpp"
#include "Platform/Core/Files/FileStatus.hpp"
#include "Platform/Core/Files/SafeOpen.hpp"
#include "Platform/Core/Files/SafeRead.hpp"
#include "Platform/Core/Files/UniqueFd.hpp"
#include "Platform/Core/Text/Text.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/Bundle.hpp"
#include "Platform/Desktop/ProcessBackend.hpp"
#include "Platform/Desktop/Value.hpp"
#include "TovikAutomationKit/AccessibilityReading/DetachedApplicationMetadataCoordinator.hpp"

namespace tovik::automation {

namespace {

// An absent dictionary counts as lacking the key. The value is never looked at, so an empty array
// or object counts as present.
bool classifierDictionaryHas(const std::optional<platform::Value>& dictionary, std::string_view key) {
    return dictionary && dictionary->find(key) != nullptr;
}

} // namespace

const platform::Bytes& WindowRoutedApplicationClassifier::webKitImportMarker() {
    static const platform::Bytes marker = platform::bytesOf("/WebKit.framework/");
    return marker;
}

const platform::Bytes& WindowRoutedApplicationClassifier::safariImportMarker() {
    static const platform::Bytes marker =
        platform::bytesOf("/System/Library/PrivateFrameworks/Safari.framework/Versions/A/Safari");
    return marker;
}

std::optional<platform::Bytes>
WindowRoutedApplicationClassifier::defaultExecutablePrefixReader(const platform::Url& url) {
    // `path()` is used only after this check, so a web URL never has its path opened as a local
    // file.
    if (!url.isFileURL())
        return std::nullopt;
    const std::string path = url.path();
    try {
        // Non-blocking, so a FIFO in place of the executable cannot hold the main domain up; the
        // regular-file check on the descriptor then refuses it.
        const platform::fs::UniqueFd fd =
            platform::fs::openAt(platform::fs::atCurrentDirectory, path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (platform::fs::statusOf(fd.get(), path).type != platform::fs::FileType::regular)
            return std::nullopt;
        platform::Bytes prefix(static_cast<std::size_t>(executablePrefixByteLimit));
        std::int64_t filled = 0;
        // A single read may return fewer bytes than asked for, so the loop continues at `filled`
        // and asks only for the remainder, until the limit or the end of the file.
        while (filled < executablePrefixByteLimit) {
            const auto count = platform::fs::readSome(fd.get(), prefix.data() + filled,
                                                      executablePrefixByteLimit - filled, path);
            if (!count)
                continue; // interrupted: read again
            if (*count == 0)
                break;
            filled += *count;
        }
        // The buffer was allocated at the full limit; without this cut a short file would come
        // back padded with zero bytes.
        prefix.resize(static_cast<std::size_t>(filled));
        return prefix;
    } catch (const platform::Error&) {
        // Failures to open, stat or read that arrive as `platform::Error` all become the same
        // empty result; any other exception still reaches the caller.
        return std::nullopt;
    }
}

WindowRoutedApplicationClassifier::WindowRoutedApplicationClassifier(
    const platform::workspace::RunningApplication& application)
    : WindowRoutedApplicationClassifier(
          application.processIdentifier(),
          DetachedApplicationMetadataCoordinator::answered(application.processIdentifier())) {}

WindowRoutedApplicationClassifier::WindowRoutedApplicationClassifier(
    std::int32_t processIdentifier, const std::optional<DetachedApplicationMetadata>& answered)
    : executablePrefixReader(defaultExecutablePrefixReader) {
    // What the application says of itself comes from one bounded read off the calling thread,
    // which may hold the main actor; one that did not answer in time is classified by nothing
    // it said, and its end comes from the process seam.
    std::optional<platform::Bundle> bundle;
    // The path comes from the answer, so an application that gave none leaves the bundle unopened
    // and the bundle facts at their defaults.
    if (answered && answered->bundlePath)
        bundle = platform::Bundle::make(*answered->bundlePath);
    std::optional<platform::Value> dictionary;
    // Kept only when the root really is a dictionary; otherwise the lookups below find no keys.
    if (bundle && bundle->infoDictionary() && bundle->infoDictionary()->dictionaryValue())
        dictionary = bundle->infoDictionary();

    if (answered)
        metadata.bundleIdentifier = answered->bundleIdentifier;
    if (dictionary) {
        if (const platform::Value* principal = dictionary->find("NSPrincipalClass");
            principal && principal->stringValue())
            metadata.principalClass = *principal->stringValue();
    }
    metadata.hasElectronAsarIntegrity = classifierDictionaryHas(dictionary, "ElectronAsarIntegrity");
    metadata.isCatalyst = classifierDictionaryHas(dictionary, "UIApplicationSceneManifest") ||
                          classifierDictionaryHas(dictionary, "UIDeviceFamily");
    metadata.isHidden = answered && answered->isHidden;
    // Asked even when `answered` is empty, so a process that has ended can still be recognised
    // without its own word.
    metadata.isTerminated = platform::process::backend()->presence(processIdentifier) == false;
    if (bundle)
        metadata.executableURL = bundle->executableURL();
}

WindowRoutedApplicationClassifier::WindowRoutedApplicationClassifier(Metadata facts,
                                                                     ExecutablePrefixReader reader)
    : metadata(std::move(facts)), executablePrefixReader(std::move(reader)) {}

WindowRoutedApplicationKind WindowRoutedApplicationClassifier::kind() const {
    // The prefixes are stored in lower case, so the identifier is folded first:
    // "com.Google.Chrome.beta" becomes "com.google.chrome.beta" and matches "com.google.chrome".
    const std::string identifier = platform::text::lowercased(metadata.bundleIdentifier.value_or(""));
    const bool chromium =
        std::any_of(chromiumBundlePrefixes.begin(), chromiumBundlePrefixes.end(),
                    [&](std::string_view prefix) { return identifier.starts_with(prefix); });
    if (chromium)
        return WindowRoutedApplicationKind::chromium;
    // A substring test, so a subclass name such as "MyAtomApplicationSubclass" matches too.
    if (metadata.principalClass &&
        platform::text::lowercased(*metadata.principalClass).find("atomapplication") != std::string::npos)
        return WindowRoutedApplicationKind::electron;
    // Must stay ahead of the Catalyst test: an application with both the integrity key and
    // "UIDeviceFamily" is Electron.
    if (metadata.hasElectronAsarIntegrity)
        return WindowRoutedApplicationKind::electron;
    return metadata.isCatalyst ? WindowRoutedApplicationKind::catalyst
                               : WindowRoutedApplicationKind::standard;
}

} // namespace tovik::automation
