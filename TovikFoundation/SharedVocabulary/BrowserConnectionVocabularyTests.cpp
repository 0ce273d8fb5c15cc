/*
 * Pins down the small vocabulary used to talk to a browser: Chrome channels, time limits, strict
 * URL splitting, the loopback endpoint built on it, and the class of each tool name. The
 * table-driven tests walk literal rows and compare each result with its row. ASSERT_ guards an
 * optional before it is dereferenced, because it leaves the test at once, while EXPECT_ records a
 * failure and goes on. No test depends on another, so their order is free.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Core/Json/Coding.hpp"
#include "TovikFoundation/SharedVocabulary/BrowserConnectionTiming.hpp"
#include "TovikFoundation/SharedVocabulary/BrowserLoopbackEndpoint.hpp"
#include "TovikFoundation/SharedVocabulary/BrowserToolActionSemantics.hpp"
#include "TovikFoundation/SharedVocabulary/BrowserURLComponents.hpp"
#include "TovikFoundation/SharedVocabulary/ChromeChannelIdentity.hpp"

namespace tovik {
namespace {

namespace json = platform::json;

TEST(ChromeChannelIdentity, ChannelsWithBundlesAndProfiles) {
    struct Row {
        ChromeChannelIdentity channel;
        std::string_view raw, bundle, profile;
    };
    const Row rows[] = {
        {ChromeChannelIdentity::stable, "stable", "com.google.Chrome", "Chrome"},
        {ChromeChannelIdentity::beta, "beta", "com.google.Chrome.beta", "Chrome Beta"},
        {ChromeChannelIdentity::dev, "dev", "com.google.Chrome.dev", "Chrome Dev"},
        {ChromeChannelIdentity::canary, "canary", "com.google.Chrome.canary", "Chrome Canary"},
    };
    const auto all = platform::allCases<ChromeChannelIdentity>();
    // Rows pair with enumerators by position, so they must follow the order of allCases. This
    // check has to be fatal: with a fifth enumerator the loop would read rows[4], past the end.
    ASSERT_EQ(all.size(), std::size(rows));
    for (std::size_t i = 0; i < all.size(); ++i) {
        const Row& row = rows[i];
        EXPECT_EQ(all[i], row.channel);
        EXPECT_EQ(platform::rawValue(row.channel), row.raw);
        EXPECT_EQ(platform::fromRawValue<ChromeChannelIdentity>(row.raw), row.channel);
        EXPECT_EQ(bundleIdentifier(row.channel), row.bundle);
        EXPECT_EQ(profileDirectoryName(row.channel), row.profile);
        EXPECT_EQ(chromeChannelIdentity(row.bundle), row.channel);
        EXPECT_TRUE(matches(row.channel, row.bundle));
        // A channel encodes as its raw value in quotes, so beta becomes a six-character JSON
        // string.
        const std::string encoded = json::encode(row.channel, json::CoderOptions::plain());
        EXPECT_EQ(encoded, "\"" + std::string(row.raw) + "\"");
        EXPECT_EQ(json::decode<ChromeChannelIdentity>(encoded, json::CoderOptions::plain()), row.channel);
    }
}

TEST(ChromeChannelIdentity, OnlyExactBundleIdentifiersMatch) {
    EXPECT_EQ(chromeChannelIdentity("com.google.Chrome.Beta"), std::nullopt);
    EXPECT_EQ(chromeChannelIdentity("com.google.Chrome.beta.helper"), std::nullopt);
    EXPECT_EQ(chromeChannelIdentity(" com.google.Chrome"), std::nullopt);
    // An absent bundle identifier is legal input and matches no channel.
    EXPECT_EQ(chromeChannelIdentity(std::nullopt), std::nullopt);
    EXPECT_FALSE(matches(ChromeChannelIdentity::stable, std::nullopt));
    EXPECT_FALSE(matches(ChromeChannelIdentity::stable, "com.google.Chrome.beta"));
    EXPECT_FALSE(platform::fromRawValue<ChromeChannelIdentity>("Stable").has_value());
    // Decoding has to throw: ADD_FAILURE covers a normal return, and an exception of another type
    // escapes the handler and fails the test too.
    try {
        (void)json::decode<ChromeChannelIdentity>("\"chromium\"", json::CoderOptions::plain());
        ADD_FAILURE() << "decoded an unknown channel";
    } catch (const json::DecodingError& error) {
        EXPECT_EQ(error.kind(), json::DecodingError::Kind::dataCorrupted);
    }
}

// The limits are compared as literals, so changing one means changing it here too; the order 60 <
// 90 < 95 follows from the numbers.
TEST(BrowserConnectionTiming, TransportOutlastsTheEndToEndLimit) {
    EXPECT_EQ(BrowserConnectionTiming::endToEndTimeoutSeconds, 90.0);
    EXPECT_EQ(BrowserConnectionTiming::approvalTimeoutSeconds, 60.0);
    EXPECT_EQ(BrowserConnectionTiming::bridgeTransportTimeoutSeconds, 95.0);
}

TEST(BrowserURLComponents, SplitsStrictly) {
    // Values that would show any normalising: the upper-case scheme, the brackets and "%20" must
    // come back as written. Only the port is converted, so "09222" reads as 9222.
    const std::optional<BrowserURLComponents> full =
        BrowserURLComponents::parse("HTTP://user:pw@[::1]:09222/a/b%20c?x=1&y#frag");
    ASSERT_TRUE(full.has_value());
    EXPECT_EQ(full->scheme, "HTTP");
    EXPECT_EQ(full->user, "user");
    EXPECT_EQ(full->password, "pw");
    EXPECT_EQ(full->host, "[::1]");
    EXPECT_EQ(full->port, 9222);
    EXPECT_EQ(full->path, "/a/b%20c");
    EXPECT_EQ(full->query, "x=1&y");
    EXPECT_EQ(full->fragment, "frag");

    const std::optional<BrowserURLComponents> bare = BrowserURLComponents::parse("http://localhost");
    ASSERT_TRUE(bare.has_value());
    EXPECT_EQ(bare->host, "localhost");
    EXPECT_EQ(bare->port, std::nullopt);
    // The path is a plain string, so a missing one is empty, while a missing port, user or query
    // is nullopt.
    EXPECT_EQ(bare->path, "");
    EXPECT_EQ(bare->user, std::nullopt);
    EXPECT_EQ(bare->query, std::nullopt);

    // Present but empty.
    const std::optional<BrowserURLComponents> empties = BrowserURLComponents::parse("http://@localhost:/?#");
    ASSERT_TRUE(empties.has_value());
    EXPECT_EQ(empties->user, "");
    // No ":" stands before the "@", so the password is absent although the user is present.
    EXPECT_EQ(empties->password, std::nullopt);
    // A ":" without digits is no error but reads as no port, which BrowserLoopbackEndpoint::make
    // later refuses like a missing one.
    EXPECT_EQ(empties->port, std::nullopt);
    EXPECT_EQ(empties->query, "");
    EXPECT_EQ(empties->fragment, "");

    // A reference without scheme and host is valid here, so callers that need them must test for
    // them, as make does.
    const std::optional<BrowserURLComponents> relative = BrowserURLComponents::parse("/json/version");
    ASSERT_TRUE(relative.has_value());
    EXPECT_EQ(relative->scheme, std::nullopt);
    EXPECT_EQ(relative->host, std::nullopt);
    EXPECT_EQ(relative->path, "/json/version");

    const std::string_view malformed[] = {
        "http://local host:9222/", // blank in the host
        " http://localhost:9222/", // nothing is trimmed
        "http://localhost:9222/\n",
        "http://localhost:92a2/", // port digits only
        "http://localhost:+9222/",
        "http://localhost:9222:1/",
        "http://[::1:9222/", // unclosed literal
        "http://[::1]x:9222/",
        "http://[]:9222/",
        "http://[zz]:9222/",
        "http://a@b@localhost:9222/",
        "http://localhost:9222/%4", // incomplete escape
        "http://localhost:9222/%zz",
        "http://localhost:9222/a b",
        "http://localhost:9222/?a b",
        "http://localhost:9222/#a#b",
        "1http://localhost:9222/", // scheme must start with a letter
        ":9222",
        "http://localhost:99999999999999999999/", // port beyond 64 bits
        "http://lo\u00e7alhost:9222/",            // non-ASCII
        "http://localhost:9222/{}",
    };
    for (std::string_view text : malformed) {
        EXPECT_FALSE(BrowserURLComponents::parse(text).has_value()) << text;
    }
}

TEST(BrowserLoopbackEndpoint, AcceptsLoopbackHttpEndpoints) {
    struct Row {
        std::string_view url;
        std::string_view host;
        std::int64_t port;
        std::string_view canonical;
    };
    const Row rows[] = {
        {"http://127.0.0.1:9222", "127.0.0.1", 9222, "http://127.0.0.1:9222/"},
        {"http://127.0.0.1:9222/", "127.0.0.1", 9222, "http://127.0.0.1:9222/"},
        {"HTTP://LOCALHOST:9222/", "localhost", 9222, "http://localhost:9222/"},
        {"http://LocalHost:1", "localhost", 1, "http://localhost:1/"},
        {"http://[::1]:65535/", "::1", 65535, "http://[::1]:65535/"},
        {"http://[::1]:09222", "::1", 9222, "http://[::1]:9222/"},
    };
    for (const Row& row : rows) {
        const std::optional<BrowserLoopbackEndpoint> endpoint = BrowserLoopbackEndpoint::make(row.url);
        ASSERT_TRUE(endpoint.has_value()) << row.url;
        EXPECT_EQ(endpoint->normalizedHost(), row.host);
        EXPECT_EQ(endpoint->port(), row.port);
        EXPECT_EQ(endpoint->canonicalBrowserURL(), row.canonical);
        // The canonical form is itself an endpoint, the same one.
        EXPECT_EQ(BrowserLoopbackEndpoint::make(endpoint->canonicalBrowserURL()), endpoint);
    }
    EXPECT_NE(BrowserLoopbackEndpoint::make("http://localhost:9222"),
              BrowserLoopbackEndpoint::make("http://127.0.0.1:9222"));
}

TEST(BrowserLoopbackEndpoint, RejectsEverythingElse) {
    const std::string_view rejected[] = {
        "https://127.0.0.1:9222/",
        "ws://127.0.0.1:9222/",
        "//127.0.0.1:9222/",  // no scheme
        "http://127.0.0.1/",  // no port
        "http://127.0.0.1:/", // empty port
        "http://127.0.0.1:0/",
        "http://127.0.0.1:65536/",
        "http://127.0.0.2:9222/", // another loopback address
        "http://[0:0:0:0:0:0:0:1]:9222/",
        "http://example.com:9222/",
        "http://localhost.:9222/",
        "http://%6cocalhost:9222/", // escapes are not decoded into a loopback name
        "http://:9222/",
        "http://127.0.0.1:9222/json",
        "http://127.0.0.1:9222//",
        "http://127.0.0.1:9222/?", // an empty query is still a query
        "http://127.0.0.1:9222/?a=b",
        "http://127.0.0.1:9222/#",
        "http://user@127.0.0.1:9222/",
        "http://@127.0.0.1:9222/",
        "http://:pw@127.0.0.1:9222/",
        "http:127.0.0.1:9222",
        " http://127.0.0.1:9222/",
        "http://127.0.0.1:9222/ ",
        "",
    };
    for (std::string_view url : rejected) {
        EXPECT_FALSE(BrowserLoopbackEndpoint::make(url).has_value()) << url;
    }
}

TEST(BrowserLoopbackEndpoint, MatchesOnlyItsOwnDebuggerSocket) {
    const std::optional<BrowserLoopbackEndpoint> endpoint =
        BrowserLoopbackEndpoint::make("http://127.0.0.1:9222/");
    ASSERT_TRUE(endpoint.has_value());
    const std::string_view id = "abcdef";
    EXPECT_TRUE(endpoint->matchesWebSocketDebuggerURL("ws://127.0.0.1:9222/devtools/browser/abcdef", id));
    // The scheme is compared without regard to case, the path exactly, so "WS" passes while the ID
    // in capitals fails below.
    EXPECT_TRUE(endpoint->matchesWebSocketDebuggerURL("WS://127.0.0.1:9222/devtools/browser/abcdef", id));

    // localhost is refused because the endpoint was made from 127.0.0.1. The bare "?" is refused
    // because an empty query is still present.
    const std::string_view mismatched[] = {
        "ws://localhost:9222/devtools/browser/abcdef",   "ws://127.0.0.1:9223/devtools/browser/abcdef",
        "wss://127.0.0.1:9222/devtools/browser/abcdef",  "http://127.0.0.1:9222/devtools/browser/abcdef",
        "ws://127.0.0.1/devtools/browser/abcdef",        "ws://127.0.0.1:9222/devtools/browser/abcdefg",
        "ws://127.0.0.1:9222/devtools/browser/ABCDEF",   "ws://127.0.0.1:9222/devtools/browser/abcdef/",
        "ws://127.0.0.1:9222/devtools/page/abcdef",      "ws://127.0.0.1:9222/devtools/browser/abcdef?",
        "ws://127.0.0.1:9222/devtools/browser/abcdef#x", "ws://u@127.0.0.1:9222/devtools/browser/abcdef",
        "ws://127.0.0.1:9222/devtools/browser/abc def",  "ws://evil.example:9222/devtools/browser/abcdef",
    };
    for (std::string_view url : mismatched) {
        EXPECT_FALSE(endpoint->matchesWebSocketDebuggerURL(url, id)) << url;
    }

    // The URL carries the same bad ID, so its path would agree. For "", "ab/cd" and "/" only the
    // checks on the ID itself can refuse the match; the two with white space would not parse as
    // URLs either.
    const std::string_view badIDs[] = {"", " abcdef", "abcdef\n", "ab/cd", "/"};
    for (std::string_view badID : badIDs) {
        const std::string url = "ws://127.0.0.1:9222/devtools/browser/" + std::string(badID);
        EXPECT_FALSE(endpoint->matchesWebSocketDebuggerURL(url, badID)) << badID;
    }

    const std::optional<BrowserLoopbackEndpoint> ipv6 = BrowserLoopbackEndpoint::make("http://[::1]:9333");
    ASSERT_TRUE(ipv6.has_value());
    // Brackets are dropped before the hosts are compared, so the written "[::1]" meets the stored
    // "::1".
    EXPECT_TRUE(ipv6->matchesWebSocketDebuggerURL("ws://[::1]:9333/devtools/browser/x-1", "x-1"));
    EXPECT_FALSE(ipv6->matchesWebSocketDebuggerURL("ws://127.0.0.1:9333/devtools/browser/x-1", "x-1"));
}

// Adding or removing a tool has to be repeated in these counts: 31 + 26 + 2 = 59. A name in two
// sets would make the union smaller than that sum.
TEST(BrowserToolActionSemantics, NameSets) {
    EXPECT_EQ(BrowserToolActionSemantics::readOnlyToolNames().size(), 31u);
    EXPECT_EQ(BrowserToolActionSemantics::mutatingToolNames().size(), 26u);
    EXPECT_EQ(BrowserToolActionSemantics::argumentDependentToolNames().size(), 2u);
    EXPECT_EQ(BrowserToolActionSemantics::allToolNames().size(), 59u); // the three sets are disjoint
    for (const std::string& name : BrowserToolActionSemantics::allToolNames()) {
        // Each membership counts 0 or 1, so a name in two sets gives 2 and is printed, which the
        // sizes alone could not tell.
        const int memberships = int{BrowserToolActionSemantics::readOnlyToolNames().contains(name)} +
                                int{BrowserToolActionSemantics::mutatingToolNames().contains(name)} +
                                int{BrowserToolActionSemantics::argumentDependentToolNames().contains(name)};
        EXPECT_EQ(memberships, 1) << name;
    }
}

// Checks the class and also how it is found: which argument is asked for, and that it is asked for
// once or not at all.
TEST(BrowserToolActionSemantics, Classification) {
    struct Row {
        std::string_view tool;
        std::optional<std::string> expectedLookup; // the argument the lookup must be asked for
        // The lookup's answer; nullopt stands for a call without that argument.
        std::optional<bool> argument;
        std::optional<BrowserToolActionSemantics> expected;
    };
    using S = BrowserToolActionSemantics;
    // The first rows show that an argument cannot shift a tool of fixed class. For the dependent
    // tools absent, false and true are all listed, since absent has opposite defaults: select_page
    // treats it as false, performance_start_trace as true.
    const Row rows[] = {
        {"take_screenshot", std::nullopt, true, S::readOnly},
        {"wait_for", std::nullopt, std::nullopt, S::readOnly},
        {"click", std::nullopt, false, S::mutating},
        {"evaluate_script", std::nullopt, std::nullopt, S::mutating},
        {"select_page", "bringToFront", std::nullopt, S::readOnly},
        {"select_page", "bringToFront", false, S::readOnly},
        {"select_page", "bringToFront", true, S::mutating},
        {"performance_start_trace", "reload", std::nullopt, S::mutating},
        {"performance_start_trace", "reload", true, S::mutating},
        {"performance_start_trace", "reload", false, S::readOnly},
        {"Take_screenshot", std::nullopt, std::nullopt, std::nullopt},
        {"click ", std::nullopt, std::nullopt, std::nullopt},
        {"Select_page", std::nullopt, true, std::nullopt},
        {"", std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Row& row : rows) {
        // Created anew for each row, so it holds only what this one call asked for.
        std::vector<std::string> asked;
        const auto lookup = [&](const std::string& name) -> std::optional<bool> {
            asked.push_back(name);
            return row.argument;
        };
        EXPECT_EQ(BrowserToolActionSemantics::classify(row.tool, lookup), row.expected) << row.tool;
        if (row.expectedLookup) {
            // Comparing the whole vector checks the count too: asking twice would leave two
            // entries.
            EXPECT_EQ(asked, std::vector<std::string>{*row.expectedLookup}) << row.tool;
        } else {
            EXPECT_TRUE(asked.empty()) << row.tool;
        }
    }
    // Without a lookup the argument-dependent tools take their defaults.
    EXPECT_EQ(BrowserToolActionSemantics::classify("select_page", nullptr),
              BrowserToolActionSemantics::readOnly);
    // nullptr becomes an empty std::function, which throws when called, so classify must test it
    // before use.
    EXPECT_EQ(BrowserToolActionSemantics::classify("performance_start_trace", nullptr),
              BrowserToolActionSemantics::mutating);
}

} // namespace
} // namespace tovik
