/*
 * Turns the identifier a launch was given into the file URL of an application bundle, or throws
 * when nothing fits. The identifier is read in a fixed order: a PID selector naming a live
 * process, an explicit path, a bundle identifier, then a name. The name search itself goes from
 * the search directories to the workspace and last to the Spotlight index, whose results are
 * scored by name and place. The stricter entry points stay outside that chain: one takes bundle
 * identifiers alone, the other takes PID selectors alone and pins the exact process behind them.
 */
#include "TovikAutomationKit/ApplicationLifecycle/ApplicationService.hpp"

#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Concurrency/MainQueue.hpp"
#include "Platform/Core/Files/Path.hpp"
#include "Platform/Core/Text/Text.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/WorkspaceBackend.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ApplicationIdentifierMatcher.hpp"
#include "TovikFoundation/SharedVocabulary/PathExpansion.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {

namespace {

// The pid of a "PID:" selector as the matcher reads the form, so a launch pins the process the
// selection picks and none when the selection reads the selector as text; nothing when it is no
// such selector, and zero when the rest is no decimal 32-bit integer.
std::optional<std::int32_t> launchSelectorPid(const std::string& identifier) {
    // The outer optional says whether the text is a selector, the inner one whether its number
    // could be read.
    const auto selector = ApplicationIdentifierMatcher::processIdentifierSelector(identifier);
    if (!selector)
        return std::nullopt;
    // Zero stands in for an unreadable number, so "pid:x" and "PID:0" reach the callers alike;
    // both count a value below 1 as naming no process.
    return selector->processIdentifier.value_or(0);
}

// A running application and the bundle it says it runs from, read off the main actor.
struct LiveBundle {
    ApplicationService::RunningApplication application;
    std::string bundlePath;
};

// Gives nothing when the pid is below 1, when no such application runs or it has ended, when it
// does not answer the metadata read, or when its answer holds no bundle path. Callers cannot tell
// these cases apart.
std::optional<LiveBundle> liveApplicationWithBundle(std::int32_t pid) {
    // A pid below 1 never reaches the workspace backend, so the zero that marks an unreadable
    // selector cannot match a process.
    const auto application = pid >= 1 ? platform::workspace::backend()->runningApplication(pid) : nullptr;
    if (!application || ApplicationService::hasEnded(*application))
        return std::nullopt;
    const auto metadata = ApplicationService::answered(*application);
    if (!metadata || !metadata->bundlePath)
        return std::nullopt;
    // The handle and the path come from the same application, so a caller may take the process
    // identity from the one and the URL from the other.
    return LiveBundle{application, *metadata->bundlePath};
}

// The order is the precedence: findApplicationByName takes the first directory that holds the
// bundle, so a copy in /Applications wins over one in the home folder.
std::vector<std::string> defaultApplicationSearchDirectories() {
    std::vector<std::string> directories;
    for (const char* directory : {"/Applications", "/System/Applications", "/System/Library/CoreServices",
                                  "/Applications/Utilities", "~/Applications"})
        directories.push_back(expandedPath(directory));
    return directories;
}

std::string lowercasedForSearch(const std::string& text) {
    return platform::text::lowercased(text);
}

} // namespace

// The steps run from the most exact reading to the loosest, and the first that answers wins. A
// later step is reached only when the earlier ones gave no URL, so moving one changes which bundle
// an ambiguous identifier opens.
platform::Url ApplicationService::resolveApplicationURL(const std::string& identifier) {
    const std::string expanded = expandedPath(identifier);
    if (const auto pid = launchSelectorPid(identifier)) {
        // A selector without a usable live process is not an error here: control falls through to
        // the later readings, and "PID:0" ends in the not-found error at the bottom.
        // resolveRequestedRunningApplication is the one that refuses such a selector outright.
        if (const auto live = liveApplicationWithBundle(*pid))
            return platform::Url::fileURL(live->bundlePath, true);
    }
    // The test looks at the text as given, while the URL is built from the expanded form.
    // Returning here keeps a path from being looked up as a bundle identifier or a name.
    if (isExplicitApplicationPath(identifier))
        return platform::Url::fileURL(expanded);
    if (const auto url = platform::workspace::backend()->urlForApplication(identifier)) {
        logger_.debug("Found app by bundle ID at: {}", url->path());
        return *url;
    }
    if (const auto url = findApplicationByName(identifier)) {
        logger_.debug("Found app by name at: {}", url->path());
        return *url;
    }
    logger_.error("Application not found in system: {}", identifier);
    throw TovikError::appNotFound(identifier);
}

// Has no fallback to paths or names, so a mistyped bundle identifier fails instead of opening a
// bundle that merely bears that name.
platform::Url
ApplicationService::resolveApplicationURLForBundleIdentifier(const std::string& bundleIdentifier) {
    if (const auto url = platform::workspace::backend()->urlForApplication(bundleIdentifier)) {
        logger_.debug("Found app by bundle ID at: {}", url->path());
        return *url;
    }
    logger_.error("Application bundle identifier not found: {}", bundleIdentifier);
    throw TovikError::appNotFound(bundleIdentifier);
}

// Has three kinds of answer: nothing when the identifier is no PID selector, so the caller can
// resolve it another way; the bundle and process identity when the process is live; and an
// exception when it is a selector that cannot be honoured.
std::optional<ApplicationService::ResolvedRunningApplication>
ApplicationService::resolveRequestedRunningApplication(const std::string& identifier) {
    const auto pid = launchSelectorPid(identifier);
    if (!pid)
        return std::nullopt;
    // "pid:x" arrives as 0 and is reported as bad input, while a well-formed pid without a live
    // application is reported as not found below.
    if (*pid < 1)
        throw TovikError::invalidInput("Invalid PID launch selector: " + identifier);
    const auto live = liveApplicationWithBundle(*pid);
    if (!live)
        throw TovikError::appNotFound(identifier);
    // The identity is taken from the handle that gave the bundle path, not from a second lookup by
    // pid, which could find another process.
    const ApplicationProcessIdentity identity = captureLaunchProcessIdentity(*live->application);
    return ResolvedRunningApplication{platform::Url::fileURL(live->bundlePath, true), identity};
}

// Tries the cheap lookups first and the index last, since that search may hold the caller for
// about two seconds. Gives nothing instead of throwing when no step finds a bundle.
std::optional<platform::Url> ApplicationService::findApplicationByName(const std::string& name) {
    logger_.debug("Searching for application by name: {}", name);
    // The suffix test is case-sensitive: "Scratch" and "Scratch.app" both give "Scratch.app", but
    // "Scratch.APP" gives "Scratch.APP.app".
    const std::string file = name.ends_with(".app") ? name : name + ".app";
    // A configured list replaces the default directories and is not added to them.
    const std::vector<std::string> directories = configuration_.applicationSearchDirectories.empty()
                                                     ? defaultApplicationSearchDirectories()
                                                     : configuration_.applicationSearchDirectories;
    for (const std::string& directory : directories) {
        const std::string path = directory + "/" + file;
        // A name may hold a NUL, at which a C path would end, and the check could then find a
        // different, shorter path. Such a name skips the directories but still goes on to the two
        // lookups below.
        if (file.find('\0') == std::string::npos && platform::fs::itemExists(path)) {
            logger_.debug("Found app at: {}", path);
            return platform::Url::fileURL(path, true);
        }
    }
    // The name goes in as given, without the added suffix, because this lookup reads it as a
    // bundle identifier.
    if (const auto url = platform::workspace::backend()->urlForApplication(name)) {
        logger_.debug("Found app via bundle identifier: {}", url->path());
        return url;
    }
    const auto found = spotlightSearch(name);
    if (!found) {
        logger_.debug("Application not found by name: {}", name);
        return std::nullopt;
    }
    logger_.debug("Found app via Spotlight: {}", found->path());
    return found;
}

// Blocks the caller until gathering ends or two seconds have passed, then picks from whatever was
// gathered. Running out of time is no failure; nothing is returned only when no result scores.
std::optional<platform::Url> ApplicationService::spotlightSearch(const std::string& name) {
    // The wait turns the main queue, so it runs in the main domain.
    return platform::MainActor::run([&] {
        logger_.debug("Using Spotlight to search for: {}", name);
        // The term travels as a value; it is never spliced into query text.
        const auto query = platform::metadata::backend()->makeQuery(
            platform::metadata::QuerySpec{{"com.apple.application-bundle", "com.apple.application"},
                                          name,
                                          {std::string(platform::metadata::kIndexedLocalComputerScope),
                                           std::string(platform::metadata::kIndexedNetworkScope)}});
        (void)query->start();
        // The continuous clock: a wall-clock step must not stretch a wait the launch holds the
        // desktop-wide lane through.
        const auto& now = configuration_.applicationStateWaitNowProvider;
        const auto start = now();
        // Each turn runs the main queue for up to 100 ms so that the query can make progress. The
        // limit is tested between turns, so the wait can overrun it by about one turn.
        while (query->isGathering()) {
            const auto elapsed = now() - start;
            if (elapsed >= std::chrono::seconds(2))
                break;
            (void)platform::MainQueue::shared().runOnce(std::chrono::milliseconds(100));
        }
        // The query is stopped before its results are read, on the timeout path as well as the
        // normal one.
        query->stop();
        const auto results = query->results();
        logger_.debug("Spotlight query completed with {} results", static_cast<std::int64_t>(results.size()));
        return spotlightBestMatch(results, name);
    });
}

// Keeps the highest score seen so far, and the earlier result on a tie. A score of 0 never becomes
// the best, so a list without a true name match gives nothing.
std::optional<platform::Url>
ApplicationService::spotlightBestMatch(const std::vector<platform::metadata::Result>& results,
                                       const std::string& name) const {
    // spotlightScore compares against the term as it stands, so the term must be lowercased before
    // it goes in.
    const std::string term = lowercasedForSearch(name);
    std::optional<std::pair<platform::Url, std::int64_t>> best;
    for (const auto& result : results) {
        if (!result)
            continue;
        const platform::Value* path = result->attribute(platform::metadata::kMDItemPath);
        if (path == nullptr || !path->stringValue())
            continue;
        const platform::Url url = platform::Url::fileURL(*path->stringValue(), true);
        const platform::Value* display = result->attribute(platform::metadata::kMDItemDisplayName);
        // A missing display name becomes empty text and does not drop the result, which can still
        // match by its file name.
        const std::string displayName =
            display != nullptr && display->stringValue() ? *display->stringValue() : "";
        const std::string& fullPath = *path->stringValue();
        const auto slash = fullPath.find_last_of('/');
        const std::string fsName = slash == std::string::npos ? fullPath : fullPath.substr(slash + 1);
        logger_.debug("Spotlight found: {}, displayName: '{}', fsName: '{}'", fullPath, displayName, fsName);
        const std::int64_t score = spotlightScore(displayName, fsName, fullPath, term);
        if ((!best && score >= 1) || (best && score > best->second))
            best = std::make_pair(url, score);
        // 100 is the lowest score above zero, so the first bundle named by the term ends the scan.
        // With /Users/me/Foo.app (100) ahead of a Debug build (115), the first is kept and the
        // second is never scored.
        if (best && best->second >= 100)
            break;
    }
    if (!best)
        return std::nullopt;
    logger_.debug("Spotlight found app: {} (score: {})", best->first.path(), best->second);
    return best->first;
}

// Gives 0 for a bundle not named by the term, else 100 plus bonuses for where it lies. The term
// must already be lowercase; the other texts are lowercased here.
std::int64_t ApplicationService::spotlightScore(const std::string& displayName, const std::string& fsName,
                                                const std::string& path, const std::string& searchTerm) {
    // The index answers every bundle whose name holds the term; a launch opens only one whose name
    // is the term, in any case. "Notes" never opens "Sticky Notes", nor "Mail" "Mailplane", and a
    // bundle that is not named so scores nothing wherever it lies.
    const std::string base = fsName.ends_with(".app") ? fsName.substr(0, fsName.size() - 4) : fsName;
    const std::string d = lowercasedForSearch(displayName);
    const std::string b = lowercasedForSearch(base);
    // Without the empty test, an empty term would equal a missing display name and score. The last
    // comparison covers a suffix in another case: "FOO.APP" keeps its suffix in the base name, yet
    // lowercased it equals "foo" + ".app".
    if (searchTerm.empty() ||
        (d != searchTerm && b != searchTerm && lowercasedForSearch(fsName) != searchTerm + ".app"))
        return 0;
    std::int64_t score = 100;
    if (path.starts_with("/Applications/"))
        score += 10;
    else if (path.starts_with("/System/Applications/"))
        score += 5;
    // Both folders must occur in the path, and the bonus comes on top of any location bonus: a
    // Debug build under a user's DerivedData gets 100 + 15 = 115.
    if (path.find("/DerivedData/") != std::string::npos && path.find("/Debug/") != std::string::npos)
        score += 15;
    return score;
}

} // namespace tovik::automation
