#include <gtest/gtest.h>

#include "Platform/Core/Files/Path.hpp"
#include "Platform/Core/Files/UserDirectories.hpp"
#include "Platform/Linux/SigningConfiguration.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeConstants.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeReleaseTeamsOverride.hpp"

namespace tovik::bridge {
namespace {

using Constants = TovikBridgeConstants;

TEST(TovikBridgeConstants, SocketPathsLiveUnderApplicationSupport) {
    const std::string support = platform::fs::applicationSupportDirectory();
    EXPECT_EQ(Constants::tovikSocketPath(), support + "/Tovik/bridge.sock");
    EXPECT_EQ(Constants::daemonSocketPath(), support + "/Tovik/daemon.sock");
    EXPECT_EQ(Constants::corvelSocketPath(), support + "/Corvel/bridge.sock");
    EXPECT_EQ(Constants::openmereSocketPath(), support + "/Openmere/bridge.sock");
    EXPECT_EQ(Constants::briselSocketPath(), support + "/brisel/bridge.sock");
    EXPECT_TRUE(Constants::isSupportedProtocolVersion({1, 0}));
    EXPECT_TRUE(Constants::isSupportedProtocolVersion({1, 44}));
    EXPECT_FALSE(Constants::isSupportedProtocolVersion({1, 45}));
    EXPECT_FALSE(Constants::isSupportedProtocolVersion({0, 99}));
}

TEST(TovikBridgeConstants, ReleaseTeamsComeFromTheBuildConfigurationOnly) {
    const auto& configured = platform::linux_::configuredReleaseTeamIdentifiers();
    EXPECT_EQ(Constants::trustedReleaseTeamIDs(),
              std::set<std::string>(configured.begin(), configured.end()));
    EXPECT_EQ(Constants::guiClientBundleIdentifiers(),
              (std::set<std::string>{"app.tovik.tovik", "app.tovik.mac",
                                     "app.tovik.tovik-certification-controller"}));
}

// Stand-in teams are the release teams while they live, the innermost of nested ones first; "no
// team" can stand in too, so a build configured with some still sees every release peer refused.
TEST(TovikBridgeConstants, TheReleaseTeamsAreTheConfiguredOnesUnlessStandInsLive) {
    const auto& configured = platform::linux_::configuredReleaseTeamIdentifiers();
    const std::set<std::string> configuredTeams(configured.begin(), configured.end());
    {
        const TovikBridgeReleaseTeamsOverride outer({"TESTTEAM02", "TESTTEAM03"});
        EXPECT_EQ(Constants::trustedReleaseTeamIDs(), (std::set<std::string>{"TESTTEAM02", "TESTTEAM03"}));
        EXPECT_EQ(Constants::defaultTrustedHostTeamIDs(Constants::tovikSocketPath()),
                  (std::set<std::string>{"TESTTEAM02", "TESTTEAM03"}));
        {
            const TovikBridgeReleaseTeamsOverride none(std::set<std::string>{});
            EXPECT_EQ(Constants::trustedReleaseTeamIDs(), std::set<std::string>{});
        }
        EXPECT_EQ(Constants::trustedReleaseTeamIDs(), (std::set<std::string>{"TESTTEAM02", "TESTTEAM03"}));
    }
    EXPECT_EQ(Constants::trustedReleaseTeamIDs(), configuredTeams);
}

// A stand-in team names the maker for every check that asks, and only while it lives; "no team"
// can stand in too, so a build configured with one still sees every certification refused.
TEST(TovikBridgeConstants, TheMakerTeamIsTheConfiguredOneUnlessAStandInLives) {
    const auto& configured = platform::linux_::configuredMakerTeamIdentifier();
    EXPECT_EQ(Constants::makerTeamID(), configured);
    {
        const TovikBridgeMakerTeamOverride standIn(std::string("TESTTEAM01"));
        EXPECT_EQ(Constants::makerTeamID(), std::optional<std::string>("TESTTEAM01"));
    }
    EXPECT_EQ(Constants::makerTeamID(), configured);
    {
        const TovikBridgeMakerTeamOverride none(std::nullopt);
        EXPECT_EQ(Constants::makerTeamID(), std::nullopt);
    }
    EXPECT_EQ(Constants::makerTeamID(), configured);
}

TEST(TovikBridgeConstants, DefaultTrustedTeamsOnlyForKnownSocketLocations) {
    const std::string daemonDirectory =
        platform::fs::deletingLastPathComponent(Constants::daemonSocketPath());
    const std::string tovik = Constants::tovikSocketPath();
    const std::string tovikDirectory = platform::fs::deletingLastPathComponent(tovik);
    struct Row {
        std::string path;
        bool trusted;
    };
    const Row rows[] = {
        {tovik, true},
        {tovikDirectory + "/./bridge.sock", true},
        {tovikDirectory + "//bridge.sock", true},
        {tovikDirectory + "/../Tovik/bridge.sock", true},
        {Constants::daemonSocketPath(), true},
        {Constants::corvelSocketPath(), true},
        {Constants::openmereSocketPath(), true},
        {Constants::briselSocketPath(), true},
        {daemonDirectory + "/daemon-0123456789abcdef.sock", true},
        {daemonDirectory + "/daemon-0123456789ABCDEF.sock", true},
        {daemonDirectory + "/./daemon-0123456789abcdef.sock", true},
        {daemonDirectory + "/daemon-0123456789abcde.sock", false},
        {daemonDirectory + "/daemon-0123456789abcdef0.sock", false},
        {daemonDirectory + "/daemon-0123456789abcdeg.sock", false},
        {daemonDirectory + "/Daemon-0123456789abcdef.sock", false},
        {daemonDirectory + "/daemon-0123456789abcdef.socket", false},
        {daemonDirectory + "/other.sock", false},
        {"/tmp/daemon-0123456789abcdef.sock", false},
        {daemonDirectory + "/sub/daemon-0123456789abcdef.sock", false},
        {"/private" + tovik, false},
        {tovik + "x", false},
        {"", false},
        {"relative/bridge.sock", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path);
        const auto teams = Constants::defaultTrustedHostTeamIDs(row.path);
        EXPECT_EQ(teams.has_value(), row.trusted);
        if (teams) {
            EXPECT_EQ(*teams, Constants::trustedReleaseTeamIDs());
        }
    }
}

TEST(TovikBridgeConstants, BuildIdentifierFromTheBundleDictionary) {
    const auto bundle = [](std::vector<std::pair<const char*, platform::Value>> entries) {
        platform::Value::Dictionary dictionary;
        for (auto& [key, value] : entries)
            dictionary.emplace_back(platform::Value::string(key), std::move(value));
        return platform::Bundle("/Applications/Zef.app", std::nullopt,
                                platform::Value::dictionary(dictionary));
    };
    using platform::Value;
    EXPECT_EQ(Constants::buildIdentifier(bundle({{"CFBundleShortVersionString", Value::string("2.1")},
                                                 {"CFBundleVersion", Value::string("57")}})),
              "2.1 (57)");
    EXPECT_EQ(Constants::buildIdentifier(bundle({{"CFBundleVersion", Value::string("57")}})), "57");
    EXPECT_EQ(Constants::buildIdentifier(bundle({{"CFBundleShortVersionString", Value::string("2.1")}})),
              "dev");
    EXPECT_EQ(Constants::buildIdentifier(bundle({{"CFBundleShortVersionString", Value::string("2.1")},
                                                 {"CFBundleVersion", Value::integer(57)}})),
              "dev");
    EXPECT_EQ(Constants::buildIdentifier(platform::Bundle("/x", std::nullopt, std::nullopt)), "dev");
}

} // namespace
} // namespace tovik::bridge
