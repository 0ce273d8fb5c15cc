#include "TovikAutomationKit/DesktopObservationPipeline/ObservationOutputPathResolver.hpp"

#include "Platform/Core/Error.hpp"
#include "Platform/Core/Files/FileStatus.hpp"
#include "Platform/Core/Files/Path.hpp"
#include "Platform/Core/Files/UserDirectories.hpp"
#include "Platform/Core/Text/Text.hpp"
#include "TovikAutomationKit/DesktopObservationPipeline/ObservationOutputWriter.hpp"

namespace tovik::automation {

namespace {

// A leading "~" or "~/" stands for the home directory (the user's from the user database when
// none is given); "~name" is left.
std::string expandingTilde(std::string_view path,
                           const std::optional<std::string>& homeDirectory = std::nullopt) {
    if (path == "~" || path.starts_with("~/"))
        return (homeDirectory ? *homeDirectory : platform::fs::physicalHomeDirectory()) +
               std::string(path.substr(1));
    return std::string(path);
}

// The position of the extension's dot in the last component; nothing without an extension
// (no dot, a leading dot only, or a trailing dot).
std::optional<std::size_t> extensionDot(std::string_view path) {
    const auto slash = path.find_last_of('/');
    const std::size_t start = slash == std::string_view::npos ? 0 : slash + 1;
    const auto dot = path.find_last_of('.');
    if (dot == std::string_view::npos || dot <= start || dot + 1 == path.size()) return std::nullopt;
    return dot;
}

std::string_view extensionOf(ImageFormat format) {
    switch (format) {
    case ImageFormat::jpg:
        return "jpg";
    case ImageFormat::png:
        return "png";
    }
    return "png";
}

} // namespace

platform::Url ObservationOutputPathResolver::resolve(const std::optional<std::string>& path,
                                                     ImageFormat format,
                                                     const std::function<std::string()>& defaultFileName,
                                                     bool replacingExistingExtension,
                                                     const std::optional<std::string>& homeDirectory,
                                                     const std::optional<std::string>& temporaryDirectory) {
    const std::string extension(extensionOf(format));
    std::string directory;
    if (path && !platform::text::trimmingWhitespacesAndNewlines(*path).empty()) {
        const std::string expanded = expandingTilde(*path, homeDirectory);
        // Read as written, ".." taking back the component before it: "a/x/../b" names "a/b" and
        // no folder "x", which the writer would otherwise make on the way.
        std::string resolved = platform::fs::standardizedPath(expanded);
        if (!isDirectoryLike(expanded)) {
            const auto dot = extensionDot(resolved);
            // A name is the file the caller named; only a caller that asks for the format's own
            // extension has it put there.
            if (!replacingExistingExtension) return platform::Url::fileURL(resolved);
            if (!dot) return platform::Url::fileURL(resolved + "." + extension);
            if (platform::text::lowercased(std::string_view(resolved).substr(*dot + 1)) != extension)
                resolved = resolved.substr(0, *dot + 1) + extension;
            return platform::Url::fileURL(resolved);
        }
        directory = std::move(resolved);
    } else {
        directory = temporaryDirectory ? *temporaryDirectory : platform::fs::userTemporaryDirectory();
    }
    return platform::Url::fileURL(platform::fs::join(directory, defaultFileName()));
}

bool ObservationOutputPathResolver::isDirectoryLike(std::string_view path) {
    const std::string expanded = expandingTilde(path);
    if (expanded.ends_with('/')) return true;
    const std::string last = platform::fs::lastPathComponent(expanded);
    if (last == "." || last == "..") return true;
    try {
        // The path that is written is the lexical one, whatever a missing or linked component
        // before a ".." would make of the raw path.
        return platform::fs::statusFollowingLinks(platform::fs::standardizedPath(expanded)).type ==
               platform::fs::FileType::directory;
    } catch (const platform::Error&) {
        return false;
    }
}

std::string ObservationOutputWriter::annotatedScreenshotPath(std::string_view rawScreenshotPath) {
    const auto dot = extensionDot(rawScreenshotPath);
    return std::string(rawScreenshotPath.substr(0, dot.value_or(rawScreenshotPath.size()))) + "_annotated.png";
}

} // namespace tovik::automation
