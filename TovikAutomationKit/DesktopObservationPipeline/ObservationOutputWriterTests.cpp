/*
 * Runs the writer against real temporary folders under a fixed clock, then compares the bytes,
 * modes and folders left behind. File tests run without a snapshot store. Tests of reservation,
 * publication and failure mostly use a scripted store that logs its calls in order and fails where
 * it is told to, and one test takes the in-memory store through reserve, write, publish and clean.
 * The fixture holds local time at UTC and points "~" and blank paths into its own folder, so
 * expected names can be spelled out in full.
 */
#include "TovikAutomationKit/DesktopObservationPipeline/ObservationOutputWriter.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Core/Error.hpp"
#include "Platform/Core/Files/DirectoryListing.hpp"
#include "Platform/Core/Files/FileStatus.hpp"
#include "Platform/Core/Files/Path.hpp"
#include "Platform/Core/Files/SafeOpen.hpp"
#include "Platform/Fonts/FontconfigFace.hpp"
#include "Platform/Graphics/ImageCodec.hpp"
#include "Platform/Testing/FolderListing.hpp"
#include "Platform/Testing/ImageTesting.hpp"
#include "Platform/Testing/ScopedEnv.hpp"
#include "Platform/Testing/TempDir.hpp"
#include "TovikAutomationKit/DesktopObservationPipeline/ObservationOutputPathResolver.hpp"
#include "TovikAutomationKit/SnapshotStore/InMemorySnapshotManager.hpp"
#include "TovikAutomationKit/SnapshotStore/SnapshotError.hpp"
#include "TovikFoundation/SharedVocabulary/SnapshotReference.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {
namespace {

using platform::Date;
using platform::Rect;

// 2024-03-01T12:30:45.250Z.
const Date kNow = *Date::parseISO8601("2024-03-01T12:30:45.250Z", true);
constexpr const char* kNowStamp = "20240301_123045_250";

// Local time is UTC while it lives.
class UTCLocalTime {
public:
    // `localtime_r` is not bound to reread TZ by itself, so `tzset` has to follow the change;
    // without it the zone loaded earlier could stay in use.
    UTCLocalTime() {
        env_.emplace();
        env_->set("TZ", "UTC");
        ::tzset();
    }
    // The earlier TZ must be back before `tzset` runs, so the scope is ended by hand. Left to
    // ordinary member destruction, it would end after this body, and the C library would keep UTC.
    ~UTCLocalTime() {
        env_.reset();
        ::tzset();
    }
    // The time zone belongs to the whole process, so exactly one object may own the change and its
    // undoing.
    UTCLocalTime(const UTCLocalTime&) = delete;
    UTCLocalTime& operator=(const UTCLocalTime&) = delete;

private:
    std::optional<platform::testing::ScopedEnv> env_;
};

std::uint32_t modeOf(const std::string& path) {
    return platform::fs::statusAt(AT_FDCWD, path).permissions;
}

// A file that cannot be opened gives empty bytes and no error, so comparing the result with
// non-empty bytes also proves that the file exists.
platform::Bytes contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return platform::Bytes(std::istreambuf_iterator<char>(in), {});
}

// The size must be one that `makeSolidImage` gives an image for, since its result is dereferenced
// at once.
platform::Bytes pngOfSize(std::int64_t width, std::int64_t height) {
    return platform::graphics::encodePNG(
        *platform::testing::makeSolidImage(width, height, {10, 20, 30, 255}));
}

// The metadata says 4 by 3 and carries the date `kNow` whatever the bytes are, so a test can hand
// in a 60 by 30 picture, or bytes that are no image, without building metadata for it.
CaptureResult capture(platform::Bytes image, std::optional<ServiceApplicationInfo> application = std::nullopt,
                      std::optional<ServiceWindowInfo> window = std::nullopt) {
    return CaptureResult{std::move(image), std::nullopt,
                         CaptureMetadata(platform::Size{4, 3}, CaptureMode::window, std::nullopt,
                                         std::move(application), std::move(window), std::nullopt, kNow),
                         std::nullopt};
}

// The other two save flags keep their defaults, which are off, so a write with these options times
// the raw step alone. Tests that want an annotation or a snapshot switch those on themselves.
DesktopObservationOutputOptions saving(std::optional<std::string> path,
                                       ImageFormat format = ImageFormat::png) {
    DesktopObservationOutputOptions options;
    options.path = std::move(path);
    options.format = format;
    options.saveRawScreenshot = true;
    return options;
}

// One button with the id "b1" and the label "OK". The path "/elsewhere.png" is one that no test
// writes, so a stored result naming the raw file shows that the writer put its own path in.
ElementDetectionResult detected(std::string snapshotId, std::optional<WindowContext> context = std::nullopt) {
    DetectedElement element;
    element.id = "b1";
    element.type = ElementType::button;
    element.label = "OK";
    element.isEnabled = true;
    DetectedElements groups;
    groups.buttons = {element};
    return ElementDetectionResult{std::move(snapshotId), "/elsewhere.png", groups,
                                  DetectionMetadata(0.5, 1, "Ulmark", {}, std::move(context), false)};
}

// Checks each span while collecting its name, so a test that compares names also covers durations
// and metadata. The checks are EXPECTs, so the list is complete even when one fails.
std::vector<std::string> spanNames(const DesktopObservationOutputWriteResult& result) {
    std::vector<std::string> names;
    for (const ObservationSpan& span : result.spans) {
        names.push_back(span.name);
        EXPECT_GE(span.durationMS, 0);
        EXPECT_TRUE(span.metadata.empty());
    }
    return names;
}

// Members are built in the order they are declared, and that order matters: `home` and `temporary`
// are paths inside `dir`, so `dir` has to come first.
class ObservationOutputWriterTest : public ::testing::Test {
protected:
    // Each call makes a new writer around the same clock and renderer, so a time set on `clock`
    // holds for the next writer too. Without an argument there is no store, and only files can
    // come out of a write.
    ObservationOutputWriter writer(std::shared_ptr<SnapshotManagerProtocol> store = nullptr) {
        return ObservationOutputWriter(std::move(store), renderer, clock, home, temporary);
    }

    platform::testing::TempDir dir;
    std::string home = dir.path("home");
    std::string temporary = dir.path("tmp");
    std::shared_ptr<platform::FixedWallClock> clock = std::make_shared<platform::FixedWallClock>(kNow);
    std::shared_ptr<ObservationAnnotationRenderer> renderer =
        std::make_shared<ObservationAnnotationRenderer>(false);
    // Must live as long as the test body, because the stamp is made during each write; otherwise
    // the expected names would depend on the zone of the machine.
    const UTCLocalTime utc;
    const platform::Bytes png = pngOfSize(4, 3);

    // Both folders exist before any write, so a folder the writer makes can be told from one it
    // finds. A failed ASSERT here keeps the test body from running.
    void SetUp() override {
        ASSERT_EQ(::mkdir(home.c_str(), 0700), 0);
        ASSERT_EQ(::mkdir(temporary.c_str(), 0700), 0);
    }
};

TEST_F(ObservationOutputWriterTest, RawScreenshotPaths) {
    const std::string stamped = std::string("tovik-observation-") + kNowStamp + ".png";
    struct Case {
        std::optional<std::string> path;
        std::string written;
    };
    const Case cases[] = {
        // The file named, with no extension put to it, and an explicit one kept whatever the
        // format's bytes.
        {"~/shots/a", home + "/shots/a"},
        {"~/shots/a.jpeg", home + "/shots/a.jpeg"},
        {dir.path("out/deeper/"), dir.path("out/deeper/") + stamped},
        {std::string(" \n"), temporary + "/" + stamped},
        {std::nullopt, temporary + "/" + stamped},
    };
    // The clock stands still, so the last two cases, a blank path and none at all, resolve to the
    // same stamped name. The second of them therefore also replaces a file that the writer left
    // there before.
    for (const Case& c : cases) {
        const auto result = writer().write(capture(png), std::nullopt, saving(c.path));
        EXPECT_EQ(result.files.rawScreenshotPath, c.written) << c.path.value_or("<none>");
        EXPECT_EQ(contents(c.written), png);
        EXPECT_EQ(modeOf(c.written), 0600U);
        EXPECT_EQ(spanNames(result), std::vector<std::string>{"output.raw.write"});
    }
    // Directories the writer made are private; ones that existed keep their mode.
    EXPECT_EQ(modeOf(home + "/shots"), 0700U);
    EXPECT_EQ(modeOf(dir.path("out")), 0700U);
    EXPECT_EQ(modeOf(dir.path("out/deeper")), 0700U);
    EXPECT_EQ(modeOf(home), 0700U);
    // 0755 differs from the 0700 the writer gives to folders it makes, so a writer that also set
    // the mode of a folder it found would show up here.
    ASSERT_EQ(::chmod(dir.path("out/deeper").c_str(), 0755), 0);
    writer().write(capture(png), std::nullopt, saving(dir.path("out/deeper/b")));
    EXPECT_EQ(modeOf(dir.path("out/deeper")), 0755U);
}

TEST_F(ObservationOutputWriterTest, OnlyTheFoldersOfTheResolvedPathAreMade) {
    const std::string stamped = std::string("tovik-observation-") + kNowStamp + ".png";
    struct Case {
        std::string path;
        std::string written;
    };
    // A ".." takes back the folder before it, which is then never made.
    const Case cases[] = {
        {dir.path("x/../dd.png"), dir.path("dd.png")},
        {dir.path("y/z/../../ee"), dir.path("ee")},
        {dir.path("w/.."), dir.path(stamped)},
        {dir.path("new/./v/../ff.png"), dir.path("new/ff.png")},
    };
    // In the last case "new" stays, "." goes and "v" is taken back by "..", which leaves
    // "new/ff.png". The third case ends in "..", so it names the directory itself and gets the
    // stamped default name.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const auto result = writer().write(capture(png), std::nullopt, saving(c.path));
        EXPECT_EQ(result.files.rawScreenshotPath, c.written);
        EXPECT_EQ(contents(c.written), png);
    }
    // Making the parents of the path as typed would have created all four of these; their absence
    // shows that folders are made from the resolved path.
    for (const char* never : {"x", "y", "w", "new/v"})
        EXPECT_FALSE(platform::fs::itemExists(dir.path(never))) << never;
    EXPECT_EQ(modeOf(dir.path("new")), 0700U);
    // The bridge predicts the same file from the same path.
    EXPECT_EQ(ObservationOutputPathResolver::resolve(dir.path("x/../dd.png"), ImageFormat::png, [] { return ""; }, false)
                  .path(),
              dir.path("dd.png"));
}

TEST_F(ObservationOutputWriterTest, WithoutATemporaryDirectoryTheUsersPrivateOneIsUsed) {
    platform::testing::TempDir runtime;
    platform::testing::ScopedEnv env;
    // Set before the write because the writer looks the directory up only when a path needs it.
    // The variable points at a folder of the test's own, so nothing lands in the real runtime
    // directory of whoever runs it.
    env.set("XDG_RUNTIME_DIR", runtime.path());
    ObservationOutputWriter plain(nullptr, renderer, clock);
    const auto result = plain.write(capture(png), std::nullopt, saving(std::nullopt));
    EXPECT_EQ(result.files.rawScreenshotPath, runtime.path() + "/tovik-observation-" + kNowStamp + ".png");
}

TEST_F(ObservationOutputWriterTest, ALinkAtTheNameIsReplacedAndANulInThePathIsRefusedBeforeAnyFileCall) {
    const std::string victim = dir.path("victim");
    { std::ofstream(victim) << "keep"; }
    // Opening "shot.png" for writing would follow the link and overwrite `victim`. The checks
    // below want "keep" still in there and a regular file where the link stood.
    ASSERT_EQ(::symlink(victim.c_str(), dir.path("shot.png").c_str()), 0);
    writer().write(capture(png), std::nullopt, saving(dir.path("shot.png")));
    EXPECT_EQ(contents(victim), (platform::Bytes{'k', 'e', 'e', 'p'}));
    EXPECT_EQ(contents(dir.path("shot.png")), png);
    EXPECT_EQ(platform::fs::statusAt(AT_FDCWD, dir.path("shot.png")).type, platform::fs::FileType::regular);

    // The NUL is added as a one-character string because a literal would end at it. A system call
    // would read this path as ".../made" and lose "/shot", so a writer without the check would
    // leave something called "made", which the last line rules out.
    const std::string withNul = dir.path("made") + std::string(1, '\0') + "/shot";
    try {
        writer().write(capture(png), std::nullopt, saving(withNul));
        ADD_FAILURE() << "written";
    } catch (const platform::PosixError& error) {
        EXPECT_EQ(error.errorNumber(), EINVAL);
    }
    EXPECT_FALSE(platform::fs::itemExists(dir.path("made")));
}

TEST_F(ObservationOutputWriterTest, JPEGIsConvertedAtItsQualityAndBytesThatAreNoImageAreRefused) {
    const auto result =
        writer().write(capture(png), std::nullopt, saving(dir.path("shot.jpg"), ImageFormat::jpg));
    ASSERT_EQ(result.files.rawScreenshotPath, dir.path("shot.jpg"));
    const platform::Bytes written = contents(dir.path("shot.jpg"));
    // Encoding the same pixels again gives equal bytes only at the same quality. The writer's
    // constant is local to its own source file, so the 0.92 here has to change together with it.
    EXPECT_EQ(written, platform::graphics::encodeJPEG(*platform::graphics::decodeImage(png), 0.92));
    EXPECT_EQ(platform::graphics::decodeImage(written)->width(), 4);

    // Whether decoding these bytes gives no image or throws a platform error, the writer reports
    // the one conversion failure expected below.
    const platform::Bytes garbage{'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'};
    try {
        writer().write(capture(garbage), std::nullopt, saving(dir.path("bad.jpg"), ImageFormat::jpg));
        ADD_FAILURE() << "written";
    } catch (const TovikError& error) {
        EXPECT_EQ(error, TovikError::captureFailed("Failed to convert screenshot to JPEG"));
        EXPECT_EQ(error.localizedDescription(), "Capture failed: Failed to convert screenshot to JPEG");
    }
    // The conversion is done while the arguments of the staging call are evaluated, so it fails
    // before any file has been started, hidden or named.
    EXPECT_FALSE(platform::fs::itemExists(dir.path("bad.jpg")));
    // PNG output passes the bytes as they came.
    writer().write(capture(garbage), std::nullopt, saving(dir.path("raw.png")));
    EXPECT_EQ(contents(dir.path("raw.png")), garbage);
}

TEST_F(ObservationOutputWriterTest, SpansFollowTheSaveFlags) {
    CaptureResult saved = capture(png);
    saved.savedPath = "/captured/by/itself.png";
    // With every save flag off the raw step returns no path, and the result falls back to the path
    // the capture was saved under. The step is still timed, because the timing wraps the call and
    // not the decision inside it.
    const auto nothing = writer().write(saved, detected("snap"), DesktopObservationOutputOptions{});
    EXPECT_EQ(spanNames(nothing), std::vector<std::string>{"output.raw.write"});
    EXPECT_EQ(nothing.files,
              (DesktopObservationFiles{"/captured/by/itself.png", std::nullopt, std::nullopt}));
    // The options name no path, so a raw file written by mistake would have landed in the
    // temporary directory.
    EXPECT_TRUE(platform::fs::listDirectory(platform::fs::openDirectory(temporary).get()).empty());

    // An annotated screenshot without elements draws nothing; a snapshot with neither an id nor
    // elements stores nothing.
    DesktopObservationOutputOptions options = saving(dir.path("a.png"));
    options.saveAnnotatedScreenshot = true;
    options.saveSnapshot = true;
    // The flags alone decide which spans appear. The conditions on elements and ids are tested
    // inside the timed steps, so all three spans are there although only the raw file was written.
    const auto bare = writer().write(capture(png), std::nullopt, options);
    EXPECT_EQ(spanNames(bare),
              (std::vector<std::string>{"output.raw.write", "annotation.render", "snapshot.write"}));
    EXPECT_EQ(bare.files, (DesktopObservationFiles{dir.path("a.png"), std::nullopt, std::nullopt}));

    // With elements the annotation is drawn beside the raw file.
    platform::fonts::installFontconfigTextFaces();
    // The picture is larger than the usual 4 by 3 to give the drawing room. The annotated name
    // comes from the raw one: "a.png" loses its extension and gains "_annotated.png".
    const auto annotated = writer().write(capture(pngOfSize(60, 30)), detected("snap"), options);
    // The text faces are shared by the whole process, so they are taken away again before the
    // checks; an ASSERT that fails below returns at once and would skip a later cleanup.
    platform::graphics::installTextFaceLookup({});
    EXPECT_EQ(annotated.files.annotatedScreenshotPath, dir.path("a_annotated.png"));
    const auto drawn = platform::graphics::decodePNG(contents(dir.path("a_annotated.png")));
    ASSERT_TRUE(drawn);
    // One detected element gives one piece of text, and it shows the element's id "b1", not its
    // label "OK".
    ASSERT_EQ(drawn->textLayer().size(), 1U);
    EXPECT_EQ(drawn->textLayer()[0].text, "b1");
}

// A store that records its calls and answers from settings; `cleanSnapshot` may fail.
class ScriptedSnapshotStore final : public SnapshotManagerProtocol {
public:
    // The defaults describe a store that passes every check of a reservation: both abilities
    // present, a well-formed id of "ps1_" and 32 hexadecimal digits, and ownership kept. A test
    // changes just the setting whose refusal it wants to see.
    bool producerBound = true;
    bool invalidation = true;
    std::string handedOut = "ps1_0123456789abcdef0123456789abcdef";
    bool owns = true;
    bool cleanFails = false;
    // Each entry is the call's name followed by its arguments, so comparing one list checks which
    // calls were made, with what, and in which order.
    std::vector<std::string> calls;
    std::vector<SnapshotScreenshotRequest> screenshots;
    std::vector<ElementDetectionResult> results;
    // The store call that fails as a full disk would ("storeScreenshot", ...), and whether the
    // store copies what it is handed, whose bytes it then reads at once.
    std::string failsAt;
    bool copies = false;
    // Taken during the call, because the hidden file a copying store is pointed at is gone once
    // the write has returned.
    std::vector<platform::Bytes> copied;

    bool supportsProducerBoundSnapshotReferences() const override { return producerBound; }
    bool copiesScreenshotArtifactsIntoStorage() const override { return copies; }
    bool supportsImplicitLatestSnapshotInvalidation() const override { return invalidation; }

    // The writer always hands over the start of the observation, so the form without a date counts
    // as a call that should not happen.
    std::string createSnapshot() override { throw unexpected(); }
    std::string createSnapshot(Date pendingAt) override {
        calls.push_back("create:" + std::to_string(pendingAt.timeIntervalSince1970()));
        return handedOut;
    }
    bool ownsSnapshot(const std::string& snapshotId) override {
        calls.push_back("owns:" + snapshotId);
        return owns;
    }
    // Logged before it may throw, so a clean that fails still appears in `calls` as attempted.
    void cleanSnapshot(const std::string& snapshotId) override {
        calls.push_back("clean:" + snapshotId);
        if (cleanFails)
            throw SnapshotError::storageError("clean failed");
    }
    // Logs both dates and the id to keep, with "-" for an absent id. The writer drops the returned
    // value, so nothing is made up for it.
    std::optional<std::string> invalidateImplicitLatestSnapshot(Date through,
                                                                const std::optional<std::string>& preserving,
                                                                std::optional<Date> preservedAt) override {
        calls.push_back("invalidate:" + std::to_string(through.timeIntervalSince1970()) + ":" +
                        preserving.value_or("-") + ":" +
                        std::to_string(preservedAt.value_or(Date()).timeIntervalSince1970()));
        return std::nullopt;
    }
    using SnapshotManagerProtocol::invalidateImplicitLatestSnapshot;
    void storeScreenshot(const SnapshotScreenshotRequest& request) override {
        calls.push_back("storeScreenshot:" + request.snapshotId);
        screenshots.push_back(request);
        store("storeScreenshot", request.screenshotPath);
    }
    void storeDetectionResult(const std::string& snapshotId, const ElementDetectionResult& result) override {
        calls.push_back("storeDetectionResult:" + snapshotId);
        results.push_back(result);
        // A detection result comes with no file to copy, so there is no source to read even when
        // the store copies.
        store("storeDetectionResult", std::nullopt);
    }
    void storeAnnotatedScreenshot(const std::string& snapshotId, const std::string& path) override {
        calls.push_back("storeAnnotatedScreenshot:" + snapshotId + ":" + path);
        store("storeAnnotatedScreenshot", path);
    }
    std::optional<ElementDetectionResult> getDetectionResult(const std::string&) override {
        throw unexpected();
    }
    std::optional<std::string> getMostRecentSnapshot() override { throw unexpected(); }
    std::optional<std::string> getMostRecentSnapshot(const std::string&) override { throw unexpected(); }
    std::vector<SnapshotInfo> listSnapshots() override { throw unexpected(); }
    std::int64_t cleanSnapshotsOlderThan(std::int64_t) override { throw unexpected(); }
    std::int64_t cleanAllSnapshots() override { throw unexpected(); }
    std::string getSnapshotStoragePath() const override { throw unexpected(); }
    std::optional<UIElement> getElement(const std::string&, const std::string&) override {
        throw unexpected();
    }
    std::vector<UIElement> findElements(const std::string&, const std::string&) override {
        throw unexpected();
    }
    std::optional<UIAutomationSnapshot> getUIAutomationSnapshot(const std::string&) override {
        throw unexpected();
    }

private:
    // A plain `std::logic_error` is no `platform::Error`, so the writer's own handlers let it
    // through, and so does `described`.
    static std::logic_error unexpected() { return std::logic_error("unexpected snapshot store call"); }
    // The source is read before the failure is thrown, as a disk that fills up during a copy would
    // behave. The write thus breaks off while its hidden files still exist and have to be removed.
    void store(const std::string& call, const std::optional<std::string>& source) {
        if (copies && source)
            copied.push_back(contents(*source));
        if (failsAt == call)
            throw platform::PosixError(ENOSPC, "write", "snapshot storage");
    }
};

// Gives the message of a platform error, or "no error" when the call returns, so a missing
// exception shows up as a plain string mismatch. Exceptions of other types pass through and fail
// the test.
std::string described(const std::function<void()>& call) {
    try {
        call();
    } catch (const platform::Error& error) {
        return error.localizedDescription();
    }
    return "no error";
}

TEST_F(ObservationOutputWriterTest, ReservationRefusalsCleanWhatTheStoreHandedOut) {
    const std::string at = std::to_string(kNow.timeIntervalSince1970());
    DesktopObservationOutputOptions options;
    options.saveSnapshot = true;

    auto store = std::make_shared<ScriptedSnapshotStore>();
    const auto reserved = writer(store).reserveSnapshotIfNeeded(options);
    EXPECT_EQ(reserved, (ObservationSnapshotReservation{store->handedOut, kNow}));
    // Ownership is asked for after creation, since an id alone does not prove that the store kept
    // the reservation. Nothing is cleaned on success.
    EXPECT_EQ(store->calls, (std::vector<std::string>{"create:" + at, "owns:" + store->handedOut}));

    // Nothing to reserve: no snapshot saved, an id of the request's own, or no store.
    DesktopObservationOutputOptions named = options;
    named.snapshotID = "ps1_ffffffffffffffffffffffffffffffff";
    store->calls.clear();
    // A store that cannot bind references is refused with an exception. With this off, a request
    // that got past the early returns would throw, so quiet empty results show that those returns
    // come first.
    store->producerBound = false;
    EXPECT_EQ(writer(store).reserveSnapshotIfNeeded(DesktopObservationOutputOptions{}), std::nullopt);
    EXPECT_EQ(writer(store).reserveSnapshotIfNeeded(named), std::nullopt);
    EXPECT_EQ(writer().reserveSnapshotIfNeeded(options), std::nullopt);
    EXPECT_TRUE(store->calls.empty());

    struct Case {
        const char* what;
        std::function<void(ScriptedSnapshotStore&)> set;
        std::string error;
        std::vector<std::string> calls;
    };
    const std::string bad = "ps1_NOT-HEX";
    const std::string good = "ps1_0123456789abcdef0123456789abcdef";
    // In the first two cases the store is refused before it creates anything, so the call list is
    // empty. A malformed id is cleaned without asking who owns it, because its form is checked
    // first. When that clean fails too, the caller still sees the refusal and not the clean's
    // error.
    const Case cases[] = {
        {"references not bound to their producer",
         [](ScriptedSnapshotStore& s) { s.producerBound = false; },
         "Storage error: This snapshot manager cannot reserve a producer-bound observation until publication",
         {}},
        {"no implicit-latest invalidation",
         [](ScriptedSnapshotStore& s) { s.invalidation = false; },
         "Storage error: This snapshot manager cannot reserve a producer-bound observation until publication",
         {}},
        {"malformed id",
         [&](ScriptedSnapshotStore& s) { s.handedOut = bad; },
         SnapshotError::invalidSnapshotReference(bad).localizedDescription(),
         {"create:" + at, "clean:" + bad}},
        {"malformed id whose clean fails",
         [&](ScriptedSnapshotStore& s) {
             s.handedOut = bad;
             s.cleanFails = true;
         },
         SnapshotError::invalidSnapshotReference(bad).localizedDescription(),
         {"create:" + at, "clean:" + bad}},
        {"reservation not kept",
         [](ScriptedSnapshotStore& s) { s.owns = false; },
         "Storage error: The snapshot manager did not retain ownership of its observation reservation",
         {"create:" + at, "owns:" + good, "clean:" + good}},
    };
    for (const Case& c : cases) {
        auto scripted = std::make_shared<ScriptedSnapshotStore>();
        c.set(*scripted);
        EXPECT_EQ(described([&] { writer(scripted).reserveSnapshotIfNeeded(options); }), c.error) << c.what;
        EXPECT_EQ(scripted->calls, c.calls) << c.what;
    }
}

TEST_F(ObservationOutputWriterTest, PublicationInvalidatesThroughTheStartAndNeedsTheStoreToStillOwnIt) {
    const ObservationSnapshotReservation reservation{"ps1_0123456789abcdef0123456789abcdef",
                                                     Date::fromReferenceDateSeconds(100)};
    // Publication happens 30 seconds after the start at 100, so the two dates differ. Older
    // snapshots are invalidated up to 100 and the kept one is dated 130; exchanging the two would
    // change the logged call.
    clock->set(Date::fromReferenceDateSeconds(130));
    auto store = std::make_shared<ScriptedSnapshotStore>();
    writer(store).publishReservedSnapshot(reservation);
    EXPECT_EQ(
        store->calls,
        (std::vector<std::string>{
            "invalidate:" + std::to_string(Date::fromReferenceDateSeconds(100).timeIntervalSince1970()) +
                ":" + reservation.snapshotID + ":" +
                std::to_string(Date::fromReferenceDateSeconds(130).timeIntervalSince1970()),
            "owns:" + reservation.snapshotID}));
    // The ownership check follows the invalidation, so a store that lost the snapshot by then
    // makes publication fail even though the invalidation itself went through.
    store->owns = false;
    EXPECT_EQ(described([&] { writer(store).publishReservedSnapshot(reservation); }),
              "Snapshot not found or expired");
    EXPECT_EQ(described([&] { writer().publishReservedSnapshot(reservation); }),
              "Storage error: The snapshot manager disappeared before observation publication");

    store->calls.clear();
    writer(store).cleanReservedSnapshot(reservation.snapshotID);
    EXPECT_EQ(store->calls, std::vector<std::string>{"clean:" + reservation.snapshotID});
    // Without a store, cleaning does nothing and raises nothing, while publishing without one is
    // an error.
    writer().cleanReservedSnapshot(reservation.snapshotID);
    store->cleanFails = true;
    // Here the store's error reaches the caller, unlike the clean after a refused reservation,
    // where the refusal takes precedence.
    EXPECT_EQ(described([&] { writer(store).cleanReservedSnapshot(reservation.snapshotID); }),
              "Storage error: clean failed");
}

TEST_F(ObservationOutputWriterTest, TheSnapshotRecordsTheContextElseTheCaptureMetadata) {
    ServiceApplicationInfo application;
    application.processIdentifier = 77;
    application.bundleIdentifier = "com.example.Editor";
    application.name = "Editor";
    ServiceWindowInfo window;
    window.windowID = 5;
    window.title = "Doc";
    window.bounds = Rect(1, 2, 30, 40);
    window.mutationIdentity = WindowMutationIdentity{5, 77, 900, Rect(1, 2, 30, 40), false};
    // Only the two names are set. The bundle id, process, bounds, window id and mutation identity
    // are absent here and must come from the capture's metadata, field by field.
    WindowContext context;
    context.applicationName = "Editor (context)";
    context.windowTitle = "Doc (context)";
    const std::string id = "ps1_0123456789abcdef0123456789abcdef";

    auto store = std::make_shared<ScriptedSnapshotStore>();
    DesktopObservationOutputOptions options = saving(dir.path("shot.png"));
    options.saveSnapshot = true;
    options.snapshotID = id;
    const CaptureResult shot = capture(png, application, window);
    // The elements carry the id "other" while the options name `id`; the options win, and both
    // store calls below use `id`.
    const auto result = writer(store).write(shot, detected("other", context), options);
    EXPECT_EQ(result.files.publishedSnapshotID, id);
    EXPECT_EQ(store->calls,
              (std::vector<std::string>{"storeScreenshot:" + id, "storeDetectionResult:" + id}));
    ASSERT_EQ(store->screenshots.size(), 1U);
    const SnapshotScreenshotRequest& request = store->screenshots[0];
    // This store does not copy files, so it is given the final name, where the file stands once it
    // has been placed.
    EXPECT_EQ(request.screenshotPath, dir.path("shot.png"));
    EXPECT_EQ(request.applicationBundleId, "com.example.Editor");
    EXPECT_EQ(request.applicationProcessId, 77);
    EXPECT_EQ(request.applicationName, "Editor (context)");
    EXPECT_EQ(request.windowTitle, "Doc (context)");
    EXPECT_EQ(request.windowBounds, Rect(1, 2, 30, 40));
    EXPECT_EQ(request.windowID, 5);
    EXPECT_EQ(request.windowMutationIdentity, window.mutationIdentity);
    EXPECT_EQ(request.captureCoordinateContext, CaptureCoordinateContext(shot.metadata, id));
    // The stored result names the snapshot and the raw file; nothing else changes.
    ElementDetectionResult expected = detected("other", context);
    expected.snapshotId = id;
    expected.screenshotPath = dir.path("shot.png");
    EXPECT_EQ(store->results, std::vector<ElementDetectionResult>{expected});

    // Without an id of its own the elements' one is used.
    options.snapshotID = std::nullopt;
    store->calls.clear();
    // The options no longer name a snapshot, so the id of the elements is the fallback for both
    // the store calls and the result.
    EXPECT_EQ(writer(store)
                  .write(shot, detected("ps1_ffffffffffffffffffffffffffffffff"), options)
                  .files.publishedSnapshotID,
              "ps1_ffffffffffffffffffffffffffffffff");
}

TEST_F(ObservationOutputWriterTest, ReserveWriteAndPublishOnTheHostsStore) {
    // Shares the fixture's clock, so the reservation and its publication are dated with the same
    // fixed time. Its ids come from the real generator, as the reservation refuses ids that
    // `SnapshotReference::make` does not accept.
    auto store =
        std::make_shared<InMemorySnapshotManager>(InMemorySnapshotManager::Options(600, 25, false, false),
                                                  nullptr, &SnapshotReference::generate, clock, temporary);
    ObservationOutputWriter output = writer(store);
    DesktopObservationOutputOptions options = saving(dir.path("shot.png"));
    options.saveSnapshot = true;
    const std::optional<ObservationSnapshotReservation> reservation = output.reserveSnapshotIfNeeded(options);
    ASSERT_TRUE(reservation);
    ASSERT_TRUE(SnapshotReference::make(reservation->snapshotID));
    EXPECT_EQ(store->getMostRecentSnapshot(), std::nullopt) << "a pending snapshot is not the latest yet";

    // The reservation has to be carried into the write by hand: the writer keeps no memory of it
    // and stores under the id that the options name.
    options.snapshotID = reservation->snapshotID;
    const auto result = output.write(capture(png), detected(reservation->snapshotID), options);
    EXPECT_EQ(result.files.publishedSnapshotID, reservation->snapshotID);
    // Publishing comes last because it is what lets lookups find the snapshot: the most recent one
    // was absent after reserving and is this one from here on.
    output.publishReservedSnapshot(*reservation);

    std::vector<std::string> listed;
    for (const SnapshotInfo& info : store->listSnapshots())
        listed.push_back(info.id);
    EXPECT_EQ(listed, std::vector<std::string>{reservation->snapshotID});
    EXPECT_EQ(store->getMostRecentSnapshot(), reservation->snapshotID);
    ASSERT_TRUE(store->getDetectionResult(reservation->snapshotID));
    EXPECT_EQ(store->getDetectionResult(reservation->snapshotID)->screenshotPath, dir.path("shot.png"));

    // Cleaning works on a published snapshot as well and leaves the store empty.
    output.cleanReservedSnapshot(reservation->snapshotID);
    EXPECT_TRUE(store->listSnapshots().empty());
}


using platform::testing::folderListing;

TEST_F(ObservationOutputWriterTest, AWriteThatFailsAtAnyStepLeavesTheNamedFileAsItWasAndNoOtherFile) {
    platform::fonts::installFontconfigTextFaces();
    const std::string id = "ps1_0123456789abcdef0123456789abcdef";
    const std::string folder = dir.path("shots");
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    { std::ofstream(folder + "/shot.png") << "PLANTED"; }

    struct Case {
        const char* step;
        std::function<std::shared_ptr<SnapshotManagerProtocol>()> store;
        bool annotated;
    };
    // Returns a factory, so each run gets a new store with an empty log. The inner lambda captures
    // by value because it is called after these parameters are gone.
    const auto scripted = [](std::string failsAt, bool copies) {
        return [failsAt, copies]() -> std::shared_ptr<SnapshotManagerProtocol> {
            auto store = std::make_shared<ScriptedSnapshotStore>();
            store->failsAt = failsAt;
            store->copies = copies;
            return store;
        };
    };
    const Case cases[] = {
        {"the snapshot's copy of the screenshot (a full disk)", scripted("storeScreenshot", true), false},
        {"the detection result stored with it", scripted("storeDetectionResult", false), false},
        {"the snapshot's copy of the annotation", scripted("storeAnnotatedScreenshot", true), true},
        // The host's own store, whose folder for copies is a link.
        {"a link at the host's tovik-see",
         [&]() -> std::shared_ptr<SnapshotManagerProtocol> {
             return std::make_shared<InMemorySnapshotManager>(
                 InMemorySnapshotManager::Options(600, 25, false, true), nullptr, &SnapshotReference::generate, clock,
                 temporary);
         },
         false},
    };
    // The link stands where the in-memory store keeps its copies, and it is planted before the
    // listing is taken, so it belongs to the state that each run must leave.
    ASSERT_EQ(::mkdir(dir.path("elsewhere").c_str(), 0700), 0);
    ASSERT_EQ(::symlink(dir.path("elsewhere").c_str(), (temporary + "/tovik-see").c_str()), 0);
    // One baseline serves all eight runs, four failures with two paths each. A leftover from one
    // run would therefore also fail the runs after it.
    const auto planted = folderListing(dir.path());
    for (const Case& c : cases) {
        // The first path names a file that already exists. The second needs the new folders
        // "fresh" and "fresh/sub", which have to disappear again together with the hidden file.
        for (const std::string& path : {folder + "/shot.png", dir.path("fresh/sub/shot.png")}) {
            SCOPED_TRACE(std::string(c.step) + ", " + path);
            const auto store = c.store();
            ObservationOutputWriter output = writer(store);
            DesktopObservationOutputOptions options = saving(path);
            options.saveSnapshot = true;
            // With the annotation on, two hidden files are waiting when the store fails, and both
            // must go.
            options.saveAnnotatedScreenshot = c.annotated;
            options.snapshotID = id;
            // The in-memory store is given a snapshot that it created itself, while the scripted
            // one takes any id.
            if (const auto host = std::dynamic_pointer_cast<InMemorySnapshotManager>(store))
                options.snapshotID = host->createSnapshot();
            EXPECT_ANY_THROW(output.write(capture(pngOfSize(60, 30)), detected(id), options));
            EXPECT_EQ(folderListing(dir.path()), planted);
        }
    }
    // Ends the process-wide font setup made at the start, so later tests begin without it.
    platform::graphics::installTextFaceLookup({});
}

TEST_F(ObservationOutputWriterTest, AStoreThatCopiesReadsTheScreenshotWhereItWaitsForItsName) {
    const std::string id = "ps1_0123456789abcdef0123456789abcdef";
    auto store = std::make_shared<ScriptedSnapshotStore>();
    store->copies = true;
    DesktopObservationOutputOptions options = saving(dir.path("shot.png"));
    options.saveSnapshot = true;
    options.snapshotID = id;
    const auto result = writer(store).write(capture(png), detected(id), options);
    EXPECT_EQ(result.files.rawScreenshotPath, dir.path("shot.png"));
    ASSERT_EQ(store->screenshots.size(), 1U);
    // The copy was taken from the hidden file, which carries the caller's name in a folder of
    // its own, and went with it once the file was placed.
    const std::string source = store->screenshots[0].screenshotPath;
    EXPECT_NE(source, dir.path("shot.png"));
    EXPECT_EQ(platform::fs::lastPathComponent(source), "shot.png");
    // The bytes were read inside the store call, so this shows that the hidden file was already
    // complete when its path was handed over.
    EXPECT_EQ(store->copied, std::vector<platform::Bytes>{png});
    EXPECT_FALSE(platform::fs::itemExists(source));
    EXPECT_FALSE(platform::fs::itemExists(platform::fs::deletingLastPathComponent(source)));
    // What the snapshot remembers is the caller's file.
    ASSERT_EQ(store->results.size(), 1U);
    EXPECT_EQ(store->results[0].screenshotPath, dir.path("shot.png"));
    EXPECT_EQ(contents(dir.path("shot.png")), png);
}

} // namespace
} // namespace tovik::automation
