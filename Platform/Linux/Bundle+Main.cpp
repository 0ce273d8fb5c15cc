#include "Platform/Desktop/Bundle.hpp"

#include <string>
#include <utility>

#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/ProcessBackend.hpp"
#include "Platform/Linux/CodeSigningBackend.hpp"
#include "Platform/Linux/ProcessInformation.hpp"

// A bundle is read from its folder alone; the main bundle of a process also takes the process's
// executable from /proc and, outside a bundle, the dictionary of its signing manifest, so it
// lives with them.
namespace platform {

namespace {

// The part of `path` before its last "/" ("/" for a top-level entry, "." for a bare name) and
// the name after it.
std::pair<std::string, std::string> splitLast(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return {".", path};
    return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

bool isBundleName(const std::string& name) {
    if (name.size() <= 4) return false;
    std::string extension = name.substr(name.size() - 4);
    for (char& c : extension) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    return extension == ".app";
}

} // namespace

Bundle Bundle::main() {
    const auto backends = installedBackends();
    if (backends->process) {
        if (auto bundle = backends->process->mainBundle()) return std::move(*bundle);
    }
    return mainOfCurrentExecutable();
}

Bundle Bundle::mainOfCurrentExecutable() {
    const auto executable = linux_::currentExecutablePath();
    if (!executable) return Bundle("", std::nullopt, std::nullopt);
    return mainOfExecutable(*executable);
}

Bundle Bundle::mainOfExecutable(const std::string& executablePath) {
    const auto [macOS, name] = splitLast(executablePath);
    const auto [contents, macOSName] = splitLast(macOS);
    const auto [bundlePath, contentsName] = splitLast(contents);
    if (macOSName == "MacOS" && contentsName == "Contents" && isBundleName(splitLast(bundlePath).second)) {
        auto bundle = make(bundlePath);
        if (bundle && bundle->executablePath_ == executablePath) return std::move(*bundle);
    }
    return Bundle(macOS, executablePath, linux_::unvalidatedInformationDictionary(executablePath));
}

} // namespace platform
