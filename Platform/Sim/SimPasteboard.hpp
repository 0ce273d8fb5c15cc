#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Desktop/Pasteboard.hpp"

namespace platform::sim {

// A pasteboard held in memory, shared by everything that opens it by name. Thread-safe.
class SimPasteboard final : public pasteboard::Pasteboard {
public:
    explicit SimPasteboard(std::string name);

    std::string name() const override;
    std::int64_t changeCount() const override;
    std::int64_t accessBehavior() const override;
    // The behaviour the pasteboard reports from now on (any raw value).
    void setAccessBehavior(std::int64_t rawValue);
    std::int64_t clearContents() override;
    std::int64_t declareTypes(const std::vector<std::string>& types) override;
    std::optional<std::vector<pasteboard::PasteboardItem>> items() const override;
    std::optional<std::vector<std::string>> types() const override;
    std::optional<Bytes> data(std::string_view type) const override;
    bool setData(Bytes data, std::string_view type) override;
    bool writeItems(std::vector<pasteboard::PasteboardItem> items) override;

private:
    const std::string name_;
    mutable std::mutex mutex_;
    std::int64_t changeCount_ = 0;
    std::int64_t accessBehavior_ = pasteboard::kAccessBehaviorDefault;
    std::vector<pasteboard::PasteboardItem> items_;
    // The types declared since the last clear, when types were declared.
    std::optional<std::vector<std::string>> declaredTypes_;
};

} // namespace platform::sim
