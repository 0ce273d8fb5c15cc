/*
 * Reads an application bundle from disk and keeps the result as plain values. Bundle::make opens
 * the bundle directory, then Contents relative to that descriptor, then reads the dictionary and
 * checks the executable relative to Contents, so the steps stay in the same directory even if the
 * path is renamed meanwhile. A failure at the first step yields no bundle; a later one yields a
 * bundle with the missing parts left empty. The accessors work from the stored values.
 */
#include "Platform/Desktop/Bundle.hpp"

#include <fcntl.h>

#include "Platform/Core/Error.hpp"
#include "Platform/Core/Files/FileStatus.hpp"
#include "Platform/Core/Files/SafeOpen.hpp"
#include "Platform/Core/Files/SafeRead.hpp"
#include "Platform/Core/Json/Text.hpp"
#include "Platform/Desktop/PropertyListJson.hpp"

namespace platform {

namespace {

// Information dictionaries are a few kilobytes.
constexpr std::int64_t kInfoDictionaryLimit = 1024 * 1024;

// A missing, oversized or malformed file and JSON that is not an object all end as nullopt, so the
// caller need not tell them apart.
std::optional<Value> readInfoDictionary(std::int32_t contentsFd) {
    try {
        const json::Value document = json::parse(stringOf(fs::readFileCapped(contentsFd, "Info.json", kInfoDictionaryLimit)));
        if (document.asObject() == nullptr) return std::nullopt;
        return propertyListFromJson(document);
    } catch (const Error&) {
        return std::nullopt;
    }
}

// "Contents/MacOS/<name>" when `name` is one file name and that file is a regular file (a link
// is not followed, so the executable is always inside the bundle).
bool hasExecutable(std::int32_t contentsFd, const std::string& name) {
    // Refuses a slash before the file system is asked, since a name such as "../x" would otherwise
    // be looked up outside MacOS.
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) return false;
    try {
        const fs::UniqueFd macOS = fs::openDirectoryAt(contentsFd, "MacOS");
        return fs::statusAt(macOS.get(), name).type == fs::FileType::regular;
    } catch (const Error&) {
        return false;
    }
}

// Keeps a lone slash: "/a//" becomes "/a", while "//" becomes "/" and not an empty path.
std::string withoutTrailingSlashes(std::string path) {
    while (path.size() > 1 && path.ends_with('/')) path.pop_back();
    return path;
}

} // namespace

Bundle::Bundle(std::string bundlePath, std::optional<std::string> executablePath, std::optional<Value> infoDictionary)
    : bundlePath_(std::move(bundlePath)), executablePath_(std::move(executablePath)),
      infoDictionary_(std::move(infoDictionary)) {}

std::optional<Bundle> Bundle::make(const std::string& path) {
    if (path.empty()) return std::nullopt;
    const std::string bundlePath = withoutTrailingSlashes(path);
    fs::UniqueFd bundle;
    // AT_FDCWD resolves a relative path against the working directory, and O_DIRECTORY makes the
    // open fail on a plain file.
    try {
        // The bundle's own name may be a link (as an installed application's often is); nothing
        // inside it may.
        bundle = fs::openAt(AT_FDCWD, bundlePath, O_RDONLY | O_DIRECTORY);
    } catch (const Error&) {
        return std::nullopt;
    }
    fs::UniqueFd contents;
    try {
        contents = fs::openDirectoryAt(bundle.get(), "Contents");
    } catch (const Error&) {
        return Bundle(bundlePath, std::nullopt, std::nullopt);
    }
    auto info = readInfoDictionary(contents.get());
    std::optional<std::string> executable;
    if (info) {
        const Value* name = info->find("CFBundleExecutable");
        if (name != nullptr && name->stringValue() != nullptr && hasExecutable(contents.get(), *name->stringValue())) {
            // For the root directory the prefix is dropped, giving "/Contents/MacOS/x" and not
            // "//Contents/MacOS/x".
            executable = (bundlePath == "/" ? "" : bundlePath) + "/Contents/MacOS/" + *name->stringValue();
        }
    }
    return Bundle(bundlePath, std::move(executable), std::move(info));
}

std::optional<Bundle> Bundle::make(const Url& url) {
    if (!url.isFileURL()) return std::nullopt;
    return make(url.path());
}

Url Bundle::bundleURL() const { return Url::fileURL(bundlePath_, true); }

std::optional<Url> Bundle::executableURL() const {
    if (!executablePath_) return std::nullopt;
    return Url::fileURL(*executablePath_);
}

std::optional<std::string> Bundle::bundleIdentifier() const {
    if (!infoDictionary_) return std::nullopt;
    const Value* identifier = infoDictionary_->find("CFBundleIdentifier");
    // A number or other non-string value counts as no identifier.
    if (identifier == nullptr || identifier->stringValue() == nullptr) return std::nullopt;
    return *identifier->stringValue();
}

} // namespace platform
