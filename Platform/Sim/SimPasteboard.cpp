#include "Platform/Sim/SimPasteboard.hpp"

#include <algorithm>

namespace platform::sim {

SimPasteboard::SimPasteboard(std::string name) : name_(std::move(name)) {}

std::string SimPasteboard::name() const { return name_; }

std::int64_t SimPasteboard::changeCount() const {
    const std::lock_guard lock(mutex_);
    return changeCount_;
}

std::int64_t SimPasteboard::accessBehavior() const {
    const std::lock_guard lock(mutex_);
    return accessBehavior_;
}

void SimPasteboard::setAccessBehavior(std::int64_t rawValue) {
    const std::lock_guard lock(mutex_);
    accessBehavior_ = rawValue;
}

std::int64_t SimPasteboard::clearContents() {
    const std::lock_guard lock(mutex_);
    items_.clear();
    declaredTypes_.reset();
    return ++changeCount_;
}

std::int64_t SimPasteboard::declareTypes(const std::vector<std::string>& types) {
    const std::lock_guard lock(mutex_);
    std::vector<std::string> declared;
    std::vector<pasteboard::PasteboardItem::Representation> representations;
    for (const std::string& type : types) {
        if (std::find(declared.begin(), declared.end(), type) != declared.end()) continue;
        declared.push_back(type);
        representations.push_back({type, std::nullopt});
    }
    items_.assign(1, pasteboard::PasteboardItem(std::move(representations)));
    declaredTypes_ = std::move(declared);
    return ++changeCount_;
}

std::optional<std::vector<pasteboard::PasteboardItem>> SimPasteboard::items() const {
    const std::lock_guard lock(mutex_);
    return items_;
}

std::optional<std::vector<std::string>> SimPasteboard::types() const {
    const std::lock_guard lock(mutex_);
    if (items_.empty()) return std::vector<std::string>{};
    return items_.front().types();
}

std::optional<Bytes> SimPasteboard::data(std::string_view type) const {
    const std::lock_guard lock(mutex_);
    if (items_.empty()) return std::nullopt;
    return items_.front().data(type);
}

bool SimPasteboard::setData(Bytes data, std::string_view type) {
    const std::lock_guard lock(mutex_);
    if (declaredTypes_ && std::find(declaredTypes_->begin(), declaredTypes_->end(), type) == declaredTypes_->end()) {
        return false;
    }
    if (items_.empty()) items_.emplace_back();
    items_.front().setData(std::move(data), type);
    return true;
}

bool SimPasteboard::writeItems(std::vector<pasteboard::PasteboardItem> items) {
    const std::lock_guard lock(mutex_);
    for (auto& item : items) items_.push_back(std::move(item));
    return true;
}

} // namespace platform::sim
