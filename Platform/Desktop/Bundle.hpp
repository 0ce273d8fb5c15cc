#pragma once

#include <optional>
#include <string>

#include "Platform/Core/Url.hpp"
#include "Platform/Desktop/Value.hpp"

namespace platform {

// An application bundle as this platform lays one out: a directory "<Name>.app" holding
// "Contents/Info.json", the information dictionary (a JSON object), and the executable
// "Contents/MacOS/<CFBundleExecutable>". Inside the bundle no symbolic link is followed, so a
// bundle never answers with a file from elsewhere; files are read with a size cap. A bundle
// without a readable dictionary is still a bundle, with no identifier and no executable.
class Bundle {
public:
    Bundle(std::string bundlePath, std::optional<std::string> executablePath, std::optional<Value> infoDictionary);

    // The bundle at `path`, read now: nothing when `path` is not an existing directory.
    [[nodiscard]] static std::optional<Bundle> make(const std::string& path);
    // The same for a file URL; nothing for any other URL.
    [[nodiscard]] static std::optional<Bundle> make(const Url& url);

    // The main bundle reads the process's executable and signing manifest, so these three are
    // defined beside them (Platform/Linux/Bundle+Main.cpp).
    //
    // This process's main bundle, as the installed process backend names it (the simulated
    // desktop may give it another identifier); otherwise, and when no backend is installed,
    // `mainOfCurrentExecutable`.
    static Bundle main();
    // `mainOfExecutable` of this process's executable (/proc/self/exe; never the first
    // argument, which the starter of a process chooses freely). Without /proc an unnamed
    // bundle: empty path, no executable, no dictionary.
    static Bundle mainOfCurrentExecutable();
    // The main bundle of a process running `executablePath`: the enclosing bundle when the
    // executable is "<Name>.app/Contents/MacOS/<CFBundleExecutable>" of it; otherwise the
    // executable's directory, with the information dictionary embedded in the executable's
    // signing manifest (read without validation; none for an unsigned executable). The
    // executable is `executablePath` in both cases.
    static Bundle mainOfExecutable(const std::string& executablePath);

    const std::string& bundlePath() const { return bundlePath_; }
    Url bundleURL() const;
    // Present when the dictionary names an executable that exists as a regular file in
    // "Contents/MacOS".
    const std::optional<std::string>& executablePath() const { return executablePath_; }
    std::optional<Url> executableURL() const;
    // A dictionary value, or nothing.
    const std::optional<Value>& infoDictionary() const { return infoDictionary_; }
    // "CFBundleIdentifier" of the dictionary when it is a string.
    std::optional<std::string> bundleIdentifier() const;

    friend bool operator==(const Bundle&, const Bundle&) = default;

private:
    std::string bundlePath_;
    std::optional<std::string> executablePath_;
    std::optional<Value> infoDictionary_;
};

} // namespace platform
