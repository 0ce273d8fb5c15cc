#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Core/Enum.hpp"
#include "Platform/Core/Files/UniqueFd.hpp"
#include "Platform/Core/Log/Logger.hpp"
#include "Platform/Core/Time.hpp"
#include "TovikAutomationKit/DesktopOperationLanes/DesktopMutationWatermarkStore.hpp"
#include "TovikAutomationKit/SnapshotStore/SnapshotImplicitLatestPreservation.hpp"
#include "TovikAutomationKit/SnapshotStore/SnapshotManagerProtocol.hpp"
#include "TovikAutomationKit/SnapshotStore/SnapshotStorageActor.hpp"
#include "TovikFoundation/SharedVocabulary/SnapshotReference.hpp"

namespace tovik::automation {

// The snapshot store every process of the user shares: one directory per snapshot under
// "<home>/.tovik/snapshots" (home from the user database), owned by the producer that reserved
// it (exclusive creation and a ".producer-bound-reference" marker), records replaced
// atomically, a lease file created exclusively, and the implicit-latest state at the root under
// a cross-process `flock`. Bound to the main domain; the file work and the lock waits block it.
// The root is 0700 (as are snapshot directories; files are 0600) and must be a real directory
// of the user without group or other write.
//
// Creation dates come from ".observation-start", else the file system's birth time. Where the
// file system keeps no birth time, a snapshot without ".observation-start" (every plain and
// explicit one) is never the implicit latest, never cleaned by age and lists as created "now".
class SnapshotManager final : public SnapshotManagerProtocol {
public:
    using SnapshotReferenceGenerator = std::function<SnapshotReference()>;
    // The one suspension inside a read-modify-write of a record, between its load and its save.
    using PostLoadBarrier = std::function<void()>;
    // The file system's creation date of a directory; absent when it keeps or gives none.
    using DirectoryCreationDateReader =
        std::function<std::optional<platform::Date>(const std::string& directoryURL)>;

#define TOVIK_SNAPSHOT_STATE_LOCK_MODES(X) X(shared, "shared") X(exclusive, "exclusive")
    PLATFORM_NESTED_ENUM(SnapshotStateLockMode, TOVIK_SNAPSHOT_STATE_LOCK_MODES)
#undef TOVIK_SNAPSHOT_STATE_LOCK_MODES

    // The file steps of storing a screenshot.
#define TOVIK_SNAPSHOT_SCREENSHOT_STEPS(X)                                                                   \
    X(copying, "copying")                                                                                    \
    X(placing, "placing") X(savingRecord, "savingRecord") X(restoringRecord, "restoringRecord")              \
        X(removingAnnotation, "removingAnnotation")
    PLATFORM_NESTED_ENUM(ScreenshotStep, TOVIK_SNAPSHOT_SCREENSHOT_STEPS)
#undef TOVIK_SNAPSHOT_SCREENSHOT_STEPS
    // Where tests step into storing a screenshot: runs as each step starts, and what it throws,
    // the step threw. Left empty, nothing happens there.
    using ScreenshotStepSeam = std::function<void(ScreenshotStep)>;

    static constexpr double snapshotValidityWindow = 600.0;
    static constexpr std::string_view pendingMarkerName = ".pending";
    static constexpr std::string_view observationStartName = ".observation-start";
    static constexpr std::string_view explicitOnlyMarkerName = ".explicit-only";
    static constexpr std::string_view stateLockName = ".implicit-latest-invalidation.lock";
    static constexpr std::string_view watermarkFileName = ".implicit-latest-invalidated-at";
    static constexpr std::string_view preservationFileName = ".implicit-latest-preserved-snapshot";

    // `snapshotStorageURLOverride` replaces the default root (tests pass a temporary one).
    explicit SnapshotManager(
        std::shared_ptr<DesktopMutationWatermarkStore> desktopMutationWatermarkStore = nullptr,
        SnapshotReferenceGenerator snapshotReferenceGenerator = &SnapshotReference::generate,
        std::optional<std::string> snapshotStorageURLOverride = std::nullopt,
        std::shared_ptr<const platform::WallClock> wallClock = platform::WallClock::system(),
        PostLoadBarrier postLoadBarrier = {}, DirectoryCreationDateReader directoryCreationDateReader = {},
        ScreenshotStepSeam screenshotStepSeam = {});

    bool supportsImplicitLatestSnapshotInvalidation() const override {
        return true;
    }
    bool copiesScreenshotArtifactsIntoStorage() const override {
        return true;
    }
    bool supportsSnapshotMutationLeases() const override {
        return true;
    }
    bool supportsExplicitSnapshotPublication() const override {
        return true;
    }
    bool supportsProducerBoundSnapshotReferences() const override {
        return true;
    }
    std::optional<platform::Date> effectiveImplicitLatestInvalidationWatermark() const override;

    std::string createSnapshot() override;
    std::string createSnapshot(platform::Date pendingAt) override;
    std::string createExplicitSnapshot() override;
    bool ownsSnapshot(const std::string& snapshotId) override;
    void storeDetectionResult(const std::string& snapshotId, const ElementDetectionResult& result) override;
    std::optional<ElementDetectionResult> getDetectionResult(const std::string& snapshotId) override;
    std::optional<std::string> getMostRecentSnapshot() override;
    std::optional<std::string> getMostRecentSnapshot(const std::string& applicationBundleId) override;
    std::optional<std::string> invalidateImplicitLatestSnapshot(platform::Date through) override;
    std::optional<std::string>
    invalidateImplicitLatestSnapshot(platform::Date through,
                                     const std::optional<std::string>& preserving) override;
    std::optional<std::string>
    invalidateImplicitLatestSnapshot(platform::Date through, const std::optional<std::string>& preserving,
                                     std::optional<platform::Date> preservedAt) override;
    using SnapshotManagerProtocol::invalidateImplicitLatestSnapshot;
    std::vector<SnapshotInfo> listSnapshots() override;
    void cleanSnapshot(const std::string& snapshotId) override;
    std::int64_t cleanSnapshotsOlderThan(std::int64_t days) override;
    std::int64_t cleanAllSnapshots() override;
    std::string getSnapshotStoragePath() const override;
    std::optional<std::string> getPersistedSnapshotMapPath(const std::string& snapshotId) const override;
    void storeScreenshot(const SnapshotScreenshotRequest& request) override;
    void storeAnnotatedScreenshot(const std::string& snapshotId,
                                  const std::string& annotatedScreenshotPath) override;
    std::optional<UIElement> getElement(const std::string& snapshotId, const std::string& elementId) override;
    std::vector<UIElement> findElements(const std::string& snapshotId, const std::string& matching) override;
    std::optional<UIAutomationSnapshot> getUIAutomationSnapshot(const std::string& snapshotId) override;
    SnapshotMutationLease beginSnapshotMutation(const std::string& snapshotId) override;
    void finishSnapshotMutation(const SnapshotMutationLease& lease, bool requiresFreshObservation) override;

    // The root, standardized, once it passed its check: resolving it creates it when missing,
    // requires a real directory of the user without group or other write and sets it to 0700.
    // A root that fails throws that failure (UnsafeFileError or PosixError).
    std::string getSnapshotStorageURL() const;
    // The root check, for whatever opens a snapshot root: `rootOverride`, else the default root,
    // whose coordination directory passes the same check first. Each must be a real directory
    // (a link in its place is refused) of the user without group or other write, and is then
    // set to 0700. `creatingMissing` creates what is missing; without it a missing root answers
    // nothing and nothing is made. A root that fails throws that failure (UnsafeFileError or
    // PosixError).
    static std::optional<platform::fs::UniqueFd>
    openCheckedRoot(const std::optional<std::string>& rootOverride, bool creatingMissing);
    // The snapshot's directory when the id is a valid reference (else SnapshotError) and the
    // directory exists, is a real direct child of the root and is owned; with data required,
    // its "snapshot.json" must be a regular file too.
    std::optional<std::string> ownedSnapshotURL(const std::string& snapshotId,
                                                bool requiringSnapshotData) const;
    bool isOwnedSnapshot(const std::string& directoryURL, const std::string& snapshotId) const;
    // ".observation-start", else `fallback`, else the file system's creation date.
    std::optional<platform::Date> snapshotCreationDate(const std::string& directoryURL,
                                                       std::optional<platform::Date> fallback) const;

    // Implicit-latest state at the root.
    static std::optional<platform::Date> latestWatermark(std::optional<platform::Date> a,
                                                         std::optional<platform::Date> b);
    std::optional<platform::Date> implicitLatestInvalidationWatermark() const;
    void writeImplicitLatestInvalidationState(platform::Date through,
                                              const std::optional<std::string>& preserving,
                                              std::optional<platform::Date> preservedAt);
    void clearImplicitLatestInvalidationWatermark();

    // The implicit latest among snapshots created at or before `createdAtOrBefore`, or among
    // those whose record names the application. Never throws.
    std::optional<std::string> findLatestValidSnapshot(std::optional<platform::Date> createdAtOrBefore);
    std::optional<std::string> findLatestValidSnapshot(const std::string& applicationBundleId);

    // Root entries for listing and cleaning, and removal of one snapshot.
    std::vector<std::string> snapshotDirectoryURLs(bool includingPending, bool requiringSnapshotData) const;
    std::vector<std::string> cleanupEligibleSnapshotDirectoryURLs() const;
    bool removeSnapshotAndPreservation(const std::string& snapshotId);
    static std::int64_t countScreenshots(const std::string& directoryURL);
    static std::int64_t calculateDirectorySize(const std::string& directoryURL);
    static std::int32_t extractProcessId(std::string_view text);

private:
    struct Reservation {
        std::string snapshotId;
        std::string directoryURL;
    };
    struct SnapshotLatestCandidate {
        std::string url;
        platform::Date createdAt;
    };
    struct SnapshotLatestReadState {
        platform::Date cutoff;
        std::vector<SnapshotLatestCandidate> candidates;
        std::optional<SnapshotImplicitLatestPreservation> preservation;
    };
    using Configuration = std::function<void(const std::string& directoryURL)>;

    platform::Date now() const {
        return wallClock_->now();
    }
    platform::fs::UniqueFd openRoot() const;
    // The root's path, unchecked.
    std::string rootPath() const;
    std::string resolvedRootURL() const;
    std::optional<platform::Date> directoryCreationDate(const std::string& directoryURL) const;

    Reservation reserveOwnedSnapshotDirectory();
    std::string initializeReservedSnapshot(const Reservation& reservation, const Configuration& configure);
    std::string createWith(std::string_view logLine, const Configuration& configure);
    void markSnapshotPending(const std::string& directoryURL, platform::Date observationStartedAt) const;
    // The owned snapshot's directory with its data, else SnapshotError::snapshotNotFound.
    std::string requireOwnedSnapshotURL(const std::string& snapshotId) const;
    UIAutomationSnapshot requireLoadedSnapshot(const std::string& snapshotId,
                                               const std::string& directoryURL);
    std::optional<std::string> invalidateImpl(platform::Date through,
                                              const std::optional<std::string>& preserving,
                                              std::optional<platform::Date> preservedAt);

    void withImplicitLatestInvalidationLock(SnapshotStateLockMode mode,
                                            const std::function<void()>& body) const;
    std::optional<platform::Date> readImplicitLatestInvalidationWatermarkUnlocked() const;
    std::optional<SnapshotImplicitLatestPreservation> readPreservationUnlocked() const;
    std::optional<std::string> validPreservationSnapshotURL(const std::string& snapshotId) const;
    std::optional<SnapshotImplicitLatestPreservation>
    validImplicitLatestPreservationUnlocked(std::optional<platform::Date> watermark) const;

    std::optional<SnapshotLatestReadState>
    latestSnapshotReadState(std::optional<platform::Date> createdAtOrBefore);
    std::optional<SnapshotLatestReadState>
    latestSnapshotReadStateUnlocked(std::optional<platform::Date> createdAtOrBefore,
                                    std::optional<platform::Date> sharedWatermark) const;
    std::vector<std::string> snapshotDirectoryURLsUnlocked(bool includingPending,
                                                           bool requiringSnapshotData) const;

    // Copies the screenshot at `sourcePath` into the snapshot directory under a fresh hidden name
    // beside `destinationName`, which it answers.
    std::string stageScreenshot(const platform::fs::UniqueFd& directory, const std::string& sourcePath,
                                std::string_view destinationName, std::string_view missingText,
                                std::string_view copyFailureText) const;
    // Puts a copy of `sourcePath` at `destinationName` and saves `updated` over `loaded` so that
    // the record never names a file that is not there and the file it names stays until the
    // record that replaces it is saved. A failure leaves the record and its files as they were.
    void publishScreenshot(const std::string& snapshotId, const std::string& directoryURL,
                           const platform::fs::UniqueFd& directory, const std::string& sourcePath,
                           std::string_view destinationName, std::string_view missingText,
                           std::string_view copyFailureText, const UIAutomationSnapshot& loaded,
                           const UIAutomationSnapshot& updated);
    void screenshotStep(ScreenshotStep step) const;

    platform::log::Logger logger_{"app.tovik.core", "SnapshotManager"};
    std::shared_ptr<const platform::WallClock> wallClock_;
    std::unique_ptr<SnapshotStorageActor> snapshotActor_;
    std::optional<std::string> snapshotStorageURLOverride_;
    std::shared_ptr<DesktopMutationWatermarkStore> desktopMutationWatermarkStore_;
    SnapshotReferenceGenerator snapshotReferenceGenerator_;
    PostLoadBarrier postLoadBarrier_;
    DirectoryCreationDateReader directoryCreationDateReader_;
    ScreenshotStepSeam screenshotStepSeam_;
};

} // namespace tovik::automation
