#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "Platform/Core/Bytes.hpp"
#include "Platform/Core/Files/AtomicWrite.hpp"
#include "Platform/Core/Files/FileStatus.hpp"
#include "Platform/Core/Files/Path.hpp"
#include "Platform/Core/Files/SafeRead.hpp"
#include "TovikAutomationKit/SnapshotStore/SnapshotManagerProtocol.hpp"

namespace tovik::automation::testing {

inline void writeTextFile(const std::string& path, const std::string& text) {
    platform::fs::writeFileAtomically(path, platform::bytesOf(text));
}

inline std::string readTextFile(const std::string& path) {
    const auto bytes = platform::fs::readFileCapped(path, 1 << 24);
    return std::string(bytes.begin(), bytes.end());
}

inline std::uint32_t permissionsOf(const std::string& path) {
    return platform::fs::statusAt(platform::fs::atCurrentDirectory, path).permissions;
}

// A snapshot directory "<root>/<id>" carrying `marker` as its ownership marker.
inline std::string makeMarkedDirectory(const std::string& root, const std::string& id,
                                       const std::string& marker) {
    const auto directory = platform::fs::join(root, id);
    ::mkdir(directory.c_str(), 0700);
    writeTextFile(platform::fs::join(directory, ".producer-bound-reference"), marker);
    return directory;
}

// A store that provides only what has no default; every reservation answers `id`. Tests derive
// from it to script one more answer.
class MinimalSnapshotStore : public SnapshotManagerProtocol {
public:
    explicit MinimalSnapshotStore(std::string id) : id_(std::move(id)) {}
    using SnapshotManagerProtocol::createSnapshot;
    std::string createSnapshot() override { return id_; }
    void storeDetectionResult(const std::string&, const ElementDetectionResult&) override {}
    std::optional<ElementDetectionResult> getDetectionResult(const std::string&) override {
        return std::nullopt;
    }
    std::optional<std::string> getMostRecentSnapshot() override { return std::nullopt; }
    std::optional<std::string> getMostRecentSnapshot(const std::string&) override { return std::nullopt; }
    std::vector<SnapshotInfo> listSnapshots() override { return {}; }
    void cleanSnapshot(const std::string&) override {}
    std::int64_t cleanSnapshotsOlderThan(std::int64_t) override { return 0; }
    std::int64_t cleanAllSnapshots() override { return 0; }
    std::string getSnapshotStoragePath() const override { return "x"; }
    void storeScreenshot(const SnapshotScreenshotRequest&) override {}
    void storeAnnotatedScreenshot(const std::string&, const std::string&) override {}
    std::optional<UIElement> getElement(const std::string&, const std::string&) override {
        return std::nullopt;
    }
    std::vector<UIElement> findElements(const std::string&, const std::string&) override { return {}; }
    std::optional<UIAutomationSnapshot> getUIAutomationSnapshot(const std::string&) override {
        return std::nullopt;
    }

private:
    std::string id_;
};

} // namespace tovik::automation::testing
