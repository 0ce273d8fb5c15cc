#include <algorithm>

#include <fmt/format.h>

#include "Platform/Core/Checked.hpp"
#include "Platform/Sim/DesktopModel.hpp"

// Spaces and window levels, read half: one user Space per display that mirrors no other, each
// with an id kept for the life of the desktop. A window belongs to the Space of the display
// holding most of its area (the main display's when none holds any of it); its level is its
// layer.

namespace platform::sim {

namespace {

constexpr std::uint32_t kConnection = 0x5A03;

class SimSpaces final : public cgs::Backend {
public:
    explicit SimSpaces(std::shared_ptr<DesktopModel> model) : model_(std::move(model)) {}

    std::uint32_t defaultConnection() override {
        std::lock_guard lock(model_->mutex);
        return model_->spacesConnection ? kConnection : 0;
    }

    std::uint64_t getActiveSpace(std::uint32_t connection) override {
        std::lock_guard lock(model_->mutex);
        if (!connected(connection)) return 0;
        const auto spaces = userSpaces();
        return spaces.empty() ? 0 : spaces.front().space;
    }

    std::optional<Value> copySpaces(std::uint32_t connection, std::int32_t) override {
        std::lock_guard lock(model_->mutex);
        if (!connected(connection) || !model_->spaceList) return std::nullopt;
        Value::Array entries;
        for (const auto& space : userSpaces()) entries.push_back(entry(space.space));
        return Value::array(std::move(entries));
    }

    std::optional<Value> copySpacesForWindows(std::uint32_t connection, std::int32_t, const Value& windowIDs) override {
        std::lock_guard lock(model_->mutex);
        const Value::Array* ids = windowIDs.arrayValue();
        if (!connected(connection) || ids == nullptr) return std::nullopt;
        const auto spaces = userSpaces();
        std::vector<std::uint64_t> found;
        for (const Value& id : *ids) {
            const auto number = id.uint64Value();
            const auto windowID = number ? narrow<std::uint32_t>(*number) : std::nullopt;
            const auto window = windowID ? model_->windows.find(*windowID) : model_->windows.end();
            if (window == model_->windows.end()) continue;
            const auto space = spaceOf(window->second, spaces);
            if (space != 0 && std::find(found.begin(), found.end(), space) == found.end()) found.push_back(space);
        }
        Value::Array entries;
        for (std::uint64_t space : found) entries.push_back(entry(space));
        return Value::array(std::move(entries));
    }

    std::optional<Value> copyManagedDisplaySpaces(std::uint32_t connection) override {
        std::lock_guard lock(model_->mutex);
        if (!connected(connection)) return std::nullopt;
        Value::Array displays;
        for (const auto& space : userSpaces()) {
            const auto described = [&] {
                return Value::dictionary({
                    {Value::string("ManagedSpaceID"), Value::unsignedInteger(space.space)},
                    {Value::string("id64"), Value::unsignedInteger(space.space)},
                    {Value::string("type"), Value::integer(cgs::kCGSSpaceUser)},
                    {Value::string("uuid"), Value::string(nameOf(space.space))},
                });
            };
            displays.push_back(Value::dictionary({
                {Value::string(std::string(cgs::kCGSDisplayIdentifier)),
                 Value::string(model_->displays->displayIdentifier(space.display).value_or(""))},
                {Value::string(std::string(cgs::kCGSCurrentSpace)), described()},
                {Value::string(std::string(cgs::kCGSSpaces)), Value::array({described()})},
            }));
        }
        return Value::array(std::move(displays));
    }

    std::int32_t spaceGetType(std::uint32_t connection, std::uint64_t space) override {
        std::lock_guard lock(model_->mutex);
        return connected(connection) && known(space) ? cgs::kCGSSpaceUser : -1;
    }

    std::optional<std::string> spaceCopyName(std::uint32_t connection, std::uint64_t space) override {
        std::lock_guard lock(model_->mutex);
        if (!connected(connection) || !known(space)) return std::nullopt;
        return nameOf(space);
    }

    std::optional<Value> spaceCopyOwners(std::uint32_t connection, std::uint64_t space) override {
        std::lock_guard lock(model_->mutex);
        if (!connected(connection) || !known(space)) return std::nullopt;
        return Value::array({}); // user Spaces belong to no process
    }

    LevelRead getWindowLevel(std::uint32_t connection, std::uint32_t windowID) override {
        std::lock_guard lock(model_->mutex);
        if (!connected(connection)) return {cgs::kCGErrorFailure, std::nullopt};
        const auto window = model_->windows.find(windowID);
        if (window == model_->windows.end()) return {cgs::kCGErrorIllegalArgument, std::nullopt};
        // A layer outside the level range is no level the window server could report.
        const auto level = narrow<std::int32_t>(window->second.layer);
        if (!level) return {cgs::kCGErrorFailure, std::nullopt};
        return {cgs::kCGErrorSuccess, *level};
    }

private:
    struct DisplaySpace {
        std::uint32_t display;
        std::uint64_t space;
        Rect bounds;
    };

    bool connected(std::uint32_t connection) const { return model_->spacesConnection && connection == kConnection; }

    // The user Space of each display that mirrors none, the main display's first (lock held).
    std::vector<DisplaySpace> userSpaces() {
        std::vector<DisplaySpace> spaces;
        for (const auto& display : model_->displays->activeDisplays()) {
            if (model_->displays->mirrorsDisplay(display.id) != 0) continue;
            auto [it, added] = model_->spaceIDs.try_emplace(display.id, model_->nextSpaceID);
            if (added) ++model_->nextSpaceID;
            spaces.push_back({display.id, it->second, display.bounds});
        }
        return spaces;
    }

    bool known(std::uint64_t space) {
        const auto spaces = userSpaces();
        return std::any_of(spaces.begin(), spaces.end(), [&](const DisplaySpace& s) { return s.space == space; });
    }

    static std::uint64_t spaceOf(const Window& window, const std::vector<DisplaySpace>& spaces) {
        if (spaces.empty()) return 0;
        std::uint64_t best = spaces.front().space;
        double largest = 0;
        for (const auto& space : spaces) {
            const Rect overlap = space.bounds.intersection(window.frame);
            const double area = overlap.isNull() ? 0 : overlap.width() * overlap.height();
            if (area > largest) {
                largest = area;
                best = space.space;
            }
        }
        return best;
    }

    Value entry(std::uint64_t space) const {
        const Value id = Value::unsignedInteger(space);
        const auto keyed = [&](const char* key) { return Value::dictionary({{Value::string(key), id}}); };
        switch (model_->spaceEntryShape) {
        case Desktop::SpaceEntryShape::number: return id;
        case Desktop::SpaceEntryShape::managedSpaceID: return keyed("ManagedSpaceID");
        case Desktop::SpaceEntryShape::id64: return keyed("id64");
        case Desktop::SpaceEntryShape::id: return keyed("id");
        }
        return id;
    }

    static std::string nameOf(std::uint64_t space) { return fmt::format("5A1D5BAC-0000-4000-8000-{:012X}", space); }

    std::shared_ptr<DesktopModel> model_;
};

} // namespace

std::shared_ptr<cgs::Backend> makeSpaces(std::shared_ptr<DesktopModel> model) {
    return std::make_shared<SimSpaces>(std::move(model));
}

void Desktop::setSpaceEntryShape(SpaceEntryShape shape) {
    std::lock_guard lock(model_->mutex);
    model_->spaceEntryShape = shape;
}

void Desktop::setSpacesConnectionAvailable(bool available) {
    std::lock_guard lock(model_->mutex);
    model_->spacesConnection = available;
}

void Desktop::setSpaceListAvailable(bool available) {
    std::lock_guard lock(model_->mutex);
    model_->spaceList = available;
}

} // namespace platform::sim
