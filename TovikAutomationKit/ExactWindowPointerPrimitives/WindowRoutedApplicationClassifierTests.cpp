/*
 * Checks the classifier at three levels: the kind rules on hand-made metadata, the executable
 * reader on real temporary files, and the metadata constructor against a simulated desktop. The
 * desktop tests install its backends before anything is looked up, then launch applications whose
 * bundles were written to a temporary directory. The last test hangs an application and moves the
 * read budget's clock by hand, so the timeout is reached without real waiting. Two small helpers
 * build expected metadata and search byte prefixes for a marker.
 */
#include "TovikAutomationKit/ExactWindowPointerPrimitives/WindowRoutedApplicationClassifier.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Concurrency/Task.hpp"
#include "Platform/Core/Files/AtomicWrite.hpp"
#include "Platform/Core/ScopeExit.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/WorkspaceBackend.hpp"
#include "Platform/Sim/Desktop.hpp"
#include "Platform/Testing/TempDir.hpp"

namespace tovik::automation {
namespace {

using Kind = WindowRoutedApplicationKind;
using Metadata = WindowRoutedApplicationClassifier::Metadata;

// Metadata with the given facts; everything else absent or false.
Metadata classifierMetadata(std::optional<std::string> identifier,
                            std::optional<std::string> principalClass = {}, bool electronIntegrity = false,
                            bool catalyst = false, bool hidden = false, bool terminated = false,
                            std::optional<platform::Url> executable = {}) {
    Metadata metadata;
    metadata.bundleIdentifier = std::move(identifier);
    metadata.principalClass = std::move(principalClass);
    metadata.hasElectronAsarIntegrity = electronIntegrity;
    metadata.isCatalyst = catalyst;
    metadata.isHidden = hidden;
    metadata.isTerminated = terminated;
    metadata.executableURL = std::move(executable);
    return metadata;
}

// The whole marker has to lie inside the prefix; one cut off at the end does not count.
bool classifierPrefixContains(const platform::Bytes& prefix, const platform::Bytes& marker) {
    return std::search(prefix.begin(), prefix.end(), marker.begin(), marker.end()) != prefix.end();
}

TEST(WindowRoutedApplicationClassifierTest, KindTakesTheFirstMatchingRule) {
    struct Case {
        const char* name;
        Metadata metadata;
        Kind kind;
    };
    // Several rows satisfy more than one rule on purpose, since they pin the order of the tests in
    // `kind()`: the Brave row also has the Catalyst flag yet must be Chromium, and the row with
    // both integrity and device family must be Electron.
    const std::vector<Case> cases = {
        {"plain application", classifierMetadata("com.example.Editor"), Kind::standard},
        {"no identifier at all", classifierMetadata(std::nullopt), Kind::standard},
        {"Chrome beta in another letter case", classifierMetadata("com.Google.Chrome.beta"), Kind::chromium},
        {"Chrome canary", classifierMetadata("com.google.Chrome.canary"), Kind::chromium},
        {"each other prefix: Edge", classifierMetadata("com.microsoft.edgemac.Dev"), Kind::chromium},
        {"each other prefix: Arc", classifierMetadata("company.thebrowser.Browser"), Kind::chromium},
        {"a prefix only inside the identifier", classifierMetadata("org.example.com.google.chrome"),
         Kind::standard},
        {"AtomApplication in any case, no integrity key",
         classifierMetadata("com.example.Chat", "ATOMApplication"), Kind::electron},
        {"principal class containing the name",
         classifierMetadata("com.example.Chat", "MyAtomApplicationSubclass"), Kind::electron},
        {"integrity key alone", classifierMetadata("com.example.Notes", std::nullopt, true), Kind::electron},
        {"Electron that also declares a device family",
         classifierMetadata("com.example.Notes", std::nullopt, true, true), Kind::electron},
        {"Catalyst", classifierMetadata("com.example.Maps", "UIApplication", false, true), Kind::catalyst},
        {"Catalyst under a Brave identifier",
         classifierMetadata("com.brave.browser.nightly", std::nullopt, false, true), Kind::chromium},
        {"hidden and terminated do not matter",
         classifierMetadata("com.example.Maps", std::nullopt, false, true, true, true), Kind::catalyst},
    };
    // The row's name is printed on failure, because every row shares this one expectation.
    for (const Case& entry : cases) {
        EXPECT_EQ(WindowRoutedApplicationClassifier(entry.metadata).kind(), entry.kind) << entry.name;
    }
}

TEST(WindowRoutedApplicationClassifierTest, MarkersAreTheImportPathsBuiltOnce) {
    EXPECT_EQ(WindowRoutedApplicationClassifier::webKitImportMarker(),
              platform::bytesOf("/WebKit.framework/"));
    // The length is checked apart from the content: 1 slash, 6 for "WebKit", 1 dot, 9 for
    // "framework" and 1 slash make 18.
    EXPECT_EQ(WindowRoutedApplicationClassifier::webKitImportMarker().size(), 18U);
    EXPECT_EQ(WindowRoutedApplicationClassifier::safariImportMarker().size(), 68U);
    // Compares addresses, not contents: two calls must return the same static object, so a
    // reference to the marker can be kept.
    EXPECT_EQ(&WindowRoutedApplicationClassifier::safariImportMarker(),
              &WindowRoutedApplicationClassifier::safariImportMarker());
}

TEST(WindowRoutedApplicationClassifierTest, PrefixReaderReadsAtMostOneMebibyteOfARegularFile) {
    const platform::testing::TempDir directory;
    const platform::Bytes& marker = WindowRoutedApplicationClassifier::webKitImportMarker();
    const auto read = [&](const std::string& name) {
        return WindowRoutedApplicationClassifier::defaultExecutablePrefixReader(
            platform::Url::fileURL(directory.path(name)));
    };

    // A small executable is read whole, its marker included.
    platform::Bytes small = platform::bytesOf("\xCF\xFA\xED\xFE load /System/Library/Frameworks");
    small.insert(small.end(), marker.begin(), marker.end());
    platform::fs::writeFileAtomically(directory.path("small"), small, 0755);
    // Equality with the whole file also shows that the reader trims its buffer, since a padded
    // result would be 1048576 bytes long.
    ASSERT_EQ(read("small"), small);

    // A marker ending exactly at the limit is seen; one starting at the limit is not.
    const auto limit = static_cast<std::size_t>(WindowRoutedApplicationClassifier::executablePrefixByteLimit);
    // With an 18-byte marker this is 1048558 filler bytes, so the marker takes offsets 1048558 to
    // 1048575 and the file is exactly as long as the limit.
    platform::Bytes edge(limit - marker.size(), 'x');
    edge.insert(edge.end(), marker.begin(), marker.end());
    // Here the marker starts at offset 1048576, the first byte the reader leaves unread, and the
    // file is 1048594 bytes long.
    platform::Bytes beyond(limit, 'x');
    beyond.insert(beyond.end(), marker.begin(), marker.end());
    platform::fs::writeFileAtomically(directory.path("edge"), edge, 0755);
    platform::fs::writeFileAtomically(directory.path("beyond"), beyond, 0755);
    const auto edgePrefix = read("edge");
    const auto beyondPrefix = read("beyond");
    // Stops the test here if either read gave nothing, as both results are dereferenced below.
    ASSERT_TRUE(edgePrefix && beyondPrefix);
    EXPECT_TRUE(classifierPrefixContains(*edgePrefix, marker));
    EXPECT_EQ(beyondPrefix->size(), limit);
    EXPECT_FALSE(classifierPrefixContains(*beyondPrefix, marker));

    // Nothing for what is no regular file: a FIFO (which would block a plain open), a
    // directory, a missing file, a URL that names no file.
    ASSERT_EQ(::mkfifo(directory.path("pipe").c_str(), 0600), 0);
    // Nobody writes to this FIFO. The non-blocking open returns at once, and the check for a
    // regular file then refuses the descriptor.
    EXPECT_EQ(read("pipe"), std::nullopt);
    // A directory can be opened read-only, so it is the file type check, not the open, that has to
    // refuse it.
    EXPECT_EQ(WindowRoutedApplicationClassifier::defaultExecutablePrefixReader(
                  platform::Url::fileURL(directory.path(), true)),
              std::nullopt);
    // The failed open throws inside the reader, which turns the error into an empty result.
    EXPECT_EQ(read("missing"), std::nullopt);
    const auto web = platform::Url::make("https://example.com/WebKit");
    ASSERT_TRUE(web);
    // Refused for its scheme before any open is tried.
    EXPECT_EQ(WindowRoutedApplicationClassifier::defaultExecutablePrefixReader(*web), std::nullopt);
}

TEST(WindowRoutedApplicationClassifierTest, MetadataComesFromTheRunningApplicationAndItsBundle) {
    const platform::testing::TempDir directory;
    platform::sim::Desktop desktop;
    // Declared after `desktop`, so it is destroyed first and the backends are never left installed
    // for a desktop that is gone.
    const platform::ScopedBackends scoped(desktop.backends());

    // Carries Electron and Catalyst keys together, so both flags must be set in the metadata while
    // the kind still comes out as Electron. The integrity and device family values are empty
    // containers, which shows that presence alone counts.
    platform::sim::Desktop::BundleSpec electron;
    electron.bundleIdentifier = "com.example.Chat";
    electron.executable = "Chat";
    electron.executablePrefix = "binary";
    electron.infoKeys = {{"NSPrincipalClass", "AtomApplication"},
                         {"ElectronAsarIntegrity", platform::json::Value::object()},
                         {"UIDeviceFamily", platform::json::Value::array()}};
    const std::string electronPath = directory.path("Chat.app");
    desktop.makeBundle(electronPath, electron);

    platform::sim::Desktop::BundleSpec catalyst;
    catalyst.bundleIdentifier = "com.example.Maps";
    // A number where a string is expected: `stringValue()` yields nothing for it, so the principal
    // class must stay absent rather than become "7".
    catalyst.infoKeys = {{"NSPrincipalClass", std::int64_t{7}},
                         {"UIApplicationSceneManifest", platform::json::Value::object()}};
    const std::string catalystPath = directory.path("Maps.app");
    desktop.makeBundle(catalystPath, catalyst);

    platform::sim::Desktop::AppSpec chat;
    chat.bundleIdentifier = "com.example.Chat";
    chat.bundlePath = electronPath;
    chat.hidden = true;
    platform::sim::Desktop::AppSpec maps;
    maps.bundleIdentifier = "com.example.Maps";
    maps.bundlePath = catalystPath;
    platform::sim::Desktop::AppSpec bare;
    bare.bundleIdentifier = "com.google.Chrome.dev";
    platform::sim::Desktop::AppSpec missing;
    missing.bundleIdentifier = "com.example.Gone";
    // No bundle is ever made at this path, so the application names a bundle that cannot be
    // opened.
    missing.bundlePath = directory.path("Gone.app");

    const auto workspace = platform::workspace::backend();
    // Launches the given application anew on each call and goes through the public constructor, so
    // the bounded read and the bundle lookup are both exercised.
    const auto classify = [&](const platform::sim::Desktop::AppSpec& spec) {
        const auto application = workspace->runningApplication(desktop.launch(spec));
        EXPECT_NE(application, nullptr);
        return WindowRoutedApplicationClassifier(*application);
    };

    const auto chatClassifier = classify(chat);
    // The two flags after the class name are integrity and Catalyst; the next two say hidden but
    // not terminated.
    EXPECT_EQ(chatClassifier.metadata,
              classifierMetadata("com.example.Chat", "AtomApplication", true, true, true, false,
                                 platform::Url::fileURL(electronPath + "/Contents/MacOS/Chat")));
    EXPECT_EQ(chatClassifier.kind(), Kind::electron);
    ASSERT_TRUE(chatClassifier.metadata.executableURL);
    // Runs the stored default reader on the URL taken from the bundle, so the recorded location
    // must lead to the file that was really written.
    EXPECT_EQ(chatClassifier.executablePrefixReader(*chatClassifier.metadata.executableURL),
              platform::bytesOf("binary"));

    // A principal class that is no string is left out; the bundle has no executable.
    EXPECT_EQ(classify(maps).metadata, classifierMetadata("com.example.Maps", std::nullopt, false, true));
    EXPECT_EQ(classify(maps).kind(), Kind::catalyst);

    // Without a bundle (none named, or none there) only identifier and state are known.
    EXPECT_EQ(classify(bare).metadata, classifierMetadata("com.google.Chrome.dev"));
    // The identifier alone decides here: lower-cased it starts with "com.google.chrome", and no
    // bundle is needed.
    EXPECT_EQ(classify(bare).kind(), Kind::chromium);
    EXPECT_EQ(classify(missing).metadata, classifierMetadata("com.example.Gone"));
    EXPECT_EQ(classify(missing).kind(), Kind::standard);
}

// What an application says of itself is read off the calling thread within the metadata read's
// budget: classified on the main actor, an application that hangs keeps the main actor free and,
// once the budget passes, is classified by nothing it did not say (its Electron bundle unread).
TEST(WindowRoutedApplicationClassifierTest,
     AHungApplicationIsClassifiedByNothingItSaidWhileTheMainActorStaysFree) {
    const platform::testing::TempDir directory;
    platform::sim::Desktop desktop;
    const platform::ScopedBackends scoped(desktop.backends());
    platform::sim::Desktop::BundleSpec electron;
    electron.bundleIdentifier = "com.example.Chat";
    electron.infoKeys = {{"NSPrincipalClass", "AtomApplication"}};
    const std::string electronPath = directory.path("Chat.app");
    desktop.makeBundle(electronPath, electron);
    platform::sim::Desktop::AppSpec chat;
    chat.bundleIdentifier = "com.example.Chat";
    chat.bundlePath = electronPath;
    const std::int32_t pid = desktop.launch(chat);
    const auto application = platform::workspace::backend()->runningApplication(pid);
    ASSERT_NE(application, nullptr);
    // The baseline: while the application answers, its bundle is read and makes it Electron, so
    // the empty result at the end can only come from the hang.
    EXPECT_EQ(WindowRoutedApplicationClassifier(*application).kind(), Kind::electron);

    desktop.setHung(pid, true);
    // Lifts the hang however the test ends, and runs before `desktop` is destroyed because it was
    // declared later.
    const platform::ScopeExit release([&] { desktop.setHung(pid, false); });
    // The detached task moves to the main actor and builds the classifier there, leaving this
    // thread free to watch. It captures `application` by reference, which holds because `value()`
    // below waits for the result before the test returns.
    auto classified = platform::Task<Metadata>::detached([&] {
        return platform::MainActor::run(
            [&] { return WindowRoutedApplicationClassifier(*application).metadata; });
    });
    // Without this wait the checks below could run before the metadata read had even started, and
    // would then prove nothing.
    desktop.waitUntilBlocked(pid, 1);
    // A second job gets through the main actor while the classification is still pending; a read
    // that held the actor would stall this call.
    EXPECT_EQ(platform::MainActor::run([] { return 7; }), 7);
    // Shows that the classification is still waiting before the clock moves, so its end is owed to
    // the budget and not to an early answer.
    EXPECT_FALSE(classified.isFinished());
    // An hour on the budget's own clock ends the wait at once, while the application is still
    // hung.
    desktop.readBudgetClock()->advance(std::chrono::hours(1));
    // Even the identifier is absent, and with no bundle path the principal class stays unread. The
    // process still exists, so it is not marked terminated.
    EXPECT_EQ(classified.value(), classifierMetadata(std::nullopt));
}

} // namespace
} // namespace tovik::automation
