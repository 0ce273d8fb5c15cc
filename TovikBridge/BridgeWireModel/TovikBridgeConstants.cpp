#include "TovikBridge/BridgeWireModel/TovikBridgeConstants.hpp"

#include <array>
#include <atomic>
#include <utility>

#include "Platform/Core/Files/Path.hpp"
#include "Platform/Core/Files/UserDirectories.hpp"
#include "Platform/Core/Precondition.hpp"
#include "Platform/Linux/SigningConfiguration.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeReleaseTeamsOverride.hpp"

namespace tovik::bridge {

namespace fs = platform::fs;

namespace {

std::string applicationSupportSocketPath(std::string_view appDirectoryName, std::string_view socketName) {
    return fs::join(fs::join(fs::applicationSupportDirectory(), appDirectoryName), socketName);
}

bool isHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// "daemon-" followed by exactly sixteen hexadecimal digits and ".sock".
bool isDaemonSocketName(std::string_view name) {
    constexpr std::string_view prefix = "daemon-";
    constexpr std::string_view suffix = ".sock";
    if (name.size() != prefix.size() + 16 + suffix.size() || !name.starts_with(prefix) ||
        !name.ends_with(suffix))
        return false;
    const std::string_view digits = name.substr(prefix.size(), 16);
    for (const char c : digits) {
        if (!isHexDigit(c))
            return false;
    }
    return true;
}

const std::string* stringEntry(const platform::Bundle& bundle, std::string_view key) {
    if (!bundle.infoDictionary())
        return nullptr;
    const platform::Value* entry = bundle.infoDictionary()->find(key);
    return entry == nullptr ? nullptr : entry->stringValue();
}

} // namespace

std::string TovikBridgeConstants::tovikSocketPath() {
    return applicationSupportSocketPath("Tovik", socketName);
}
std::string TovikBridgeConstants::daemonSocketPath() {
    return applicationSupportSocketPath("Tovik", "daemon.sock");
}
std::string TovikBridgeConstants::corvelSocketPath() {
    return applicationSupportSocketPath("Corvel", socketName);
}
std::string TovikBridgeConstants::openmereSocketPath() {
    return applicationSupportSocketPath("Openmere", socketName);
}
std::string TovikBridgeConstants::briselSocketPath() {
    return applicationSupportSocketPath("brisel", socketName);
}

const std::set<std::string>& TovikBridgeConstants::guiClientBundleIdentifiers() {
    static const auto* identifiers =
        new std::set<std::string>{std::string(cliBundleIdentifier), "app.tovik.mac",
                                  std::string(certificationControllerBundleIdentifier)};
    return *identifiers;
}

namespace {

std::atomic<const std::set<std::string>*>& releaseTeamsOverride() {
    static std::atomic<const std::set<std::string>*> teams{nullptr};
    return teams;
}

std::atomic<const std::optional<std::string>*>& makerTeamOverride() {
    static std::atomic<const std::optional<std::string>*> team{nullptr};
    return team;
}

} // namespace

const std::set<std::string>& TovikBridgeConstants::trustedReleaseTeamIDs() {
    if (const std::set<std::string>* teams = releaseTeamsOverride().load())
        return *teams;
    static const auto* teams =
        new std::set<std::string>(platform::linux_::configuredReleaseTeamIdentifiers().begin(),
                                  platform::linux_::configuredReleaseTeamIdentifiers().end());
    return *teams;
}

// Here rather than in a file of its own: the override and the configured teams have one reader.
TovikBridgeReleaseTeamsOverride::TovikBridgeReleaseTeamsOverride(std::set<std::string> teams)
    : teams_(std::move(teams)), previous_(releaseTeamsOverride().exchange(&teams_)) {}

TovikBridgeReleaseTeamsOverride::~TovikBridgeReleaseTeamsOverride() {
    const std::set<std::string>* expected = &teams_;
    PLATFORM_PRECONDITION(releaseTeamsOverride().compare_exchange_strong(expected, previous_),
                          "release team overrides end in the reverse order of their making");
}

const std::optional<std::string>& TovikBridgeConstants::makerTeamID() {
    if (const std::optional<std::string>* team = makerTeamOverride().load())
        return *team;
    return platform::linux_::configuredMakerTeamIdentifier();
}

TovikBridgeMakerTeamOverride::TovikBridgeMakerTeamOverride(std::optional<std::string> team)
    : team_(std::move(team)) {
    const std::optional<std::string>* expected = nullptr;
    PLATFORM_PRECONDITION(makerTeamOverride().compare_exchange_strong(expected, &team_),
                          "one maker team override at a time");
}

TovikBridgeMakerTeamOverride::~TovikBridgeMakerTeamOverride() {
    makerTeamOverride().store(nullptr);
}

std::optional<std::set<std::string>>
TovikBridgeConstants::defaultTrustedHostTeamIDs(std::string_view socketPath) {
    const std::string path = fs::standardizedPath(socketPath);
    const std::array<std::string, 5> known{tovikSocketPath(), daemonSocketPath(), corvelSocketPath(),
                                           openmereSocketPath(), briselSocketPath()};
    for (const std::string& candidate : known) {
        if (fs::standardizedPath(candidate) == path)
            return trustedReleaseTeamIDs();
    }
    const std::string directory = fs::standardizedPath(fs::deletingLastPathComponent(path));
    const std::string daemonDirectory =
        fs::standardizedPath(fs::deletingLastPathComponent(fs::standardizedPath(daemonSocketPath())));
    if (directory != daemonDirectory)
        return std::nullopt;
    if (!isDaemonSocketName(fs::lastPathComponent(path)))
        return std::nullopt;
    return trustedReleaseTeamIDs();
}

std::string TovikBridgeConstants::buildIdentifier() {
    return buildIdentifier(platform::Bundle::main());
}

std::string TovikBridgeConstants::buildIdentifier(const platform::Bundle& bundle) {
    const std::string* build = stringEntry(bundle, "CFBundleVersion");
    const std::string* shortVersion = stringEntry(bundle, "CFBundleShortVersionString");
    if (build != nullptr && shortVersion != nullptr)
        return *shortVersion + " (" + *build + ")";
    if (build != nullptr)
        return *build;
    return "dev";
}

} // namespace tovik::bridge
