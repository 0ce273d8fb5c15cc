#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"
#include "TovikAutomationKit/SnapshotStore/SnapshotDetail.hpp"

namespace tovik::automation {

// What one cleaning of the snapshot file service removed (or, in a dry run, would remove). Only
// the execution time may change after construction.
class SnapshotCleanResult {
public:
    SnapshotCleanResult(std::int64_t snapshotsRemoved, std::int64_t bytesFreed,
                        std::vector<SnapshotDetail> snapshotDetails, bool dryRun,
                        std::optional<double> executionTime = std::nullopt)
        : snapshotsRemoved_(snapshotsRemoved), bytesFreed_(bytesFreed),
          snapshotDetails_(std::move(snapshotDetails)), dryRun_(dryRun), executionTime_(executionTime) {}

    std::int64_t snapshotsRemoved() const { return snapshotsRemoved_; }
    std::int64_t bytesFreed() const { return bytesFreed_; }
    const std::vector<SnapshotDetail>& snapshotDetails() const { return snapshotDetails_; }
    bool dryRun() const { return dryRun_; }
    const std::optional<double>& executionTime() const { return executionTime_; }
    void setExecutionTime(std::optional<double> seconds) { executionTime_ = seconds; }

    friend bool operator==(const SnapshotCleanResult&, const SnapshotCleanResult&) = default;

    // The execution time is written only when present.
    static constexpr std::string_view typeName = "SnapshotCleanResult";
    void encode(platform::json::Encoder& encoder) const;
    static SnapshotCleanResult decode(const platform::json::Decoder& decoder);

private:
    std::int64_t snapshotsRemoved_;
    std::int64_t bytesFreed_;
    std::vector<SnapshotDetail> snapshotDetails_;
    bool dryRun_;
    std::optional<double> executionTime_;
};

} // namespace tovik::automation
