/*
 * Guards the directory a session writes into and clears old sessions from beside it.
 * `prepareOutputRoot` creates the directory and throws if capture artifacts already lie there, so
 * two captures do not mix. `performAutoclean` works on the parent directory, and only when that
 * bears one of the known root names. Its file errors do not fail the capture: they leave things in
 * place, and a warning is returned only when something was removed. Both pass over names that
 * begin with a dot.
 */
#include "TovikAutomationKit/WatchCapture/WatchCaptureSessionStore.hpp"

#include <algorithm>
#include <limits>
#include <vector>

#include "Platform/Core/Checked.hpp"
#include "Platform/Core/Error.hpp"
#include "Platform/Core/Files/DirectoryListing.hpp"
#include "Platform/Core/Files/FileStatus.hpp"
#include "Platform/Core/Files/Path.hpp"
#include "Platform/Core/Files/RemoveTree.hpp"
#include "Platform/Core/Files/SafeOpen.hpp"
#include "Platform/Core/Text/Describe.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {

namespace {

bool isHiddenSessionEntry(const std::string& name) {
    return !name.empty() && name.front() == '.';
}

bool hasPNGExtension(const std::string& name) {
    const auto dot = name.rfind('.');
    // The last dot decides: "keep-1.tmp.png" has the extension, "keep-1.png.tmp" does not. A sole
    // leading dot starts a hidden name, not an extension.
    if (dot == std::string::npos || dot == 0)
        return false;
    const std::string extension = name.substr(dot + 1);
    // The length is checked first because this form of `std::equal` reads as many characters of
    // "png" as the extension has. Only ASCII letters are folded, whatever the locale.
    return extension.size() == 3 && std::equal(extension.begin(), extension.end(), "png", [](char a, char b) {
               return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
           });
}

// The fixed names must match exactly, while a kept frame's extension may be in either case:
// "keep-0001.PNG" counts, "Contact.png" and "notes.png" do not.
bool isCaptureArtifactName(const std::string& name) {
    return name == "contact.png" || name == "metadata.json" || name == "action.json" ||
           (name.rfind("keep-", 0) == 0 && hasPNGExtension(name));
}

} // namespace

const std::set<std::string>& WatchCaptureSessionStore::autocleanRootNames() {
    static const std::set<std::string> names{"watch-sessions", "capture-sessions"};
    return names;
}

void WatchCaptureSessionStore::prepareOutputRoot() const {
    const platform::fs::UniqueFd directory = platform::fs::createDirectories(outputRoot, 0777);
    std::vector<std::string> artifacts;
    for (std::string& name : platform::fs::listDirectory(directory.get(), outputRoot)) {
        if (!isHiddenSessionEntry(name) && isCaptureArtifactName(name))
            artifacts.push_back(std::move(name));
    }
    if (artifacts.empty())
        return;
    // Sorting makes the message independent of the listing's order. At most five names are shown,
    // however many were found.
    std::stable_sort(artifacts.begin(), artifacts.end());
    std::string joined;
    for (std::size_t i = 0; i < std::min<std::size_t>(5, artifacts.size()); ++i) {
        if (i > 0)
            joined += ", ";
        joined += artifacts[i];
    }
    throw TovikError::fileIOError("Capture output directory already contains capture artifacts (" + joined +
                                  "); choose an empty directory");
}

std::optional<CaptureWarning> WatchCaptureSessionStore::performAutoclean() const {
    // Zero minutes would put the cutoff at the present moment and make siblings written just
    // before it count as old.
    if (!managedAutoclean || autocleanMinutes < 1)
        return std::nullopt;
    const std::string root = platform::fs::standardizedPath(outputRoot);
    const std::string parent = platform::fs::deletingLastPathComponent(root);
    // Limits removal to known places: for "/a/watch-sessions/one" the parent qualifies, for
    // "/a/shots/one" nothing is touched.
    if (!autocleanRootNames().contains(platform::fs::lastPathComponent(parent)))
        return std::nullopt;

    std::optional<platform::fs::UniqueFd> directory;
    std::vector<std::string> names;
    try {
        directory = platform::fs::openDirectory(parent);
        names = platform::fs::listDirectory(directory->get(), parent);
    } catch (const platform::Error&) {
        return std::nullopt;
    }
    // A huge age saturates, and then nothing is old enough.
    const std::int64_t ageSeconds = platform::checkedMultiply<std::int64_t>(autocleanMinutes, 60)
                                        .value_or(std::numeric_limits<std::int64_t>::max());
    // For 30 minutes the cutoff lies 1800 seconds before now.
    const platform::Date cutoff = wallClock->now().addingTimeInterval(-static_cast<double>(ageSeconds));

    std::int64_t removed = 0;
    for (const std::string& name : names) {
        if (isHiddenSessionEntry(name))
            continue;
        // The session's own directory is kept even if it is older than the cutoff.
        if (platform::fs::standardizedPath(platform::fs::join(parent, name)) == root)
            continue;
        // The handler sits inside the loop so that one failing entry does not keep the rest from
        // being cleaned.
        try {
            const platform::fs::FileStatus status = platform::fs::statusAt(directory->get(), name);
            // An entry modified exactly at the cutoff stays; only strictly older ones go.
            if (!(status.modificationDate < cutoff))
                continue;
            platform::fs::removeTreeAt(directory->get(), name, platform::fs::join(parent, name));
            // Counted after the removal, so an entry whose removal throws is not reported.
            ++removed;
        } catch (const platform::Error&) {
            // An entry that cannot be read or removed is left as it is.
        }
    }
    if (removed == 0)
        return std::nullopt;
    return CaptureWarning{CaptureWarning::Code::autoclean,
                          "Autoclean removed " + platform::text::describe(removed) + " old capture sessions",
                          std::map<std::string, std::string>{{"session", sessionId}}};
}

} // namespace tovik::automation
