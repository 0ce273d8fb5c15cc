#pragma once

// For tests: the simulated desktops the searches run on, a seam knob the simulator lacks, clocks
// the tests move themselves and readers of both logs.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Core/Log/Level.hpp"
#include "Platform/Desktop/AXError.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Sim/Scene.hpp"
#include "Platform/Testing/ForwardingAXBackend.hpp"
#include "Platform/Testing/LogCapture.hpp"
#include "Platform/Testing/SceneFiles.hpp"
#include "Platform/Testing/SimDesktopSupport.hpp"
#include "Ulmark/AccessibilityElementCore/Element.hpp"
#include "Ulmark/AccessibilityElementCore/ElementDomainTesting.hpp"
#include "Ulmark/AccessibilityVocabulary/AXLogCapture.hpp"

namespace ulmark::testing {

// The simulated accessibility service, with process ids that cannot be read for chosen elements
// and a count of the attribute reads of each element.
class SearchAXBackend final : public platform::testing::ForwardingAXBackend {
public:
    using ElementRef = platform::ax::ElementRef;
    using ForwardingAXBackend::ForwardingAXBackend;

    void hidePid(ElementRef element) {
        std::lock_guard lock(mutex_);
        hiddenPids_.push_back(std::move(element));
    }
    std::int64_t reads(const ElementRef& element, const std::string& attribute) const {
        std::lock_guard lock(mutex_);
        std::int64_t count = 0;
        for (const auto& [read, name] : reads_)
            count += read == element && name == attribute ? 1 : 0;
        return count;
    }

    platform::ax::AttributeRead copyAttributeValue(const ElementRef& element, std::string_view attribute) override {
        {
            std::lock_guard lock(mutex_);
            reads_.emplace_back(element, std::string(attribute));
        }
        return ForwardingAXBackend::copyAttributeValue(element, attribute);
    }
    platform::ax::Result<std::int32_t> getPid(const ElementRef& element) override {
        {
            std::lock_guard lock(mutex_);
            for (const auto& hidden : hiddenPids_) {
                if (hidden == element)
                    return {platform::ax::error::failure, std::nullopt};
            }
        }
        return ForwardingAXBackend::getPid(element);
    }

private:
    mutable std::mutex mutex_;
    std::vector<ElementRef> hiddenPids_;
    std::vector<std::pair<ElementRef, std::string>> reads_;
};

// A clock for walk budgets: it reads `start` until it has been read `stillReadings` times, then
// one second later on every reading.
class SteppingClock {
public:
    explicit SteppingClock(std::int64_t stillReadings = -1) : stillReadings_(stillReadings) {}
    std::function<double()> function() {
        return [this] {
            ++readings_;
            if (stillReadings_ < 0 || readings_ <= stillReadings_)
                return 100.0;
            return 100.0 + static_cast<double>(readings_ - stillReadings_);
        };
    }
    std::int64_t readings() const { return readings_; }

private:
    std::int64_t stillReadings_;
    std::int64_t readings_ = 0;
};

// The TextEditor scene with a static text below its Save button, which only a search that
// descends into every role reaches.
inline platform::sim::Scene textEditorSearchScene() {
    auto scene = platform::sim::Scene::load(platform::testing::sceneFile("TextEditor.json"));
    for (auto& node : scene.apps.at(0).spec.windows.at(0).children) {
        if (node.name != "save")
            continue;
        platform::sim::Desktop::NodeSpec badge;
        badge.name = "saveBadge";
        badge.role = "AXStaticText";
        badge.title = "Unsaved";
        badge.frame = platform::Rect(0, 0, 10, 10);
        node.children.push_back(badge);
    }
    return scene;
}

// Shapes the TextEditor lacks, in one window "shapes" of the application "Shapes":
//   deep ── b ── c ── d ── shared ── below ── leaf ("Leaf")
//   near ── via (its AXContents: shared)
//   loop ── loopInner ("A" in a child, AXContents: loop) ; loop ── loopB (value "B")
//   button ("Go") ── buttonChild ("Inside")
// and in the window "catalog" the attribute values the criteria read.
inline constexpr const char* kSearchShapesScene = R"({
  "apps": [{
    "name": "Shapes", "bundleIdentifier": "com.example.Shapes",
    "windows": [
      {"name": "shapes", "title": "Shapes", "frame": [[0, 0], [800, 600]], "chrome": false, "children": [
        {"name": "deep", "role": "AXGroup", "frame": [[0, 0], [10, 10]], "children": [
          {"name": "b", "role": "AXGroup", "frame": [[0, 0], [10, 10]], "children": [
            {"name": "c", "role": "AXGroup", "frame": [[0, 0], [10, 10]], "children": [
              {"name": "d", "role": "AXGroup", "frame": [[0, 0], [10, 10]], "children": [
                {"name": "shared", "role": "AXGroup", "frame": [[0, 0], [10, 10]], "children": [
                  {"name": "below", "role": "AXGroup", "frame": [[0, 0], [10, 10]], "children": [
                    {"name": "leaf", "role": "AXStaticText", "title": "Leaf", "frame": [[0, 0], [10, 10]]}
                  ]}
                ]}
              ]}
            ]}
          ]}
        ]},
        {"name": "near", "role": "AXGroup", "frame": [[0, 0], [10, 10]], "children": [
          {"name": "via", "role": "AXGroup", "frame": [[0, 0], [10, 10]],
           "attributes": {"AXContents": [{"element": "shared"}]}}
        ]},
        {"name": "loop", "role": "AXGroup", "frame": [[0, 0], [10, 10]], "children": [
          {"name": "loopInner", "role": "AXGroup", "frame": [[0, 0], [10, 10]],
           "attributes": {"AXContents": [{"element": "loop"}]}, "children": [
            {"name": "loopA", "role": "AXStaticText", "value": "A", "frame": [[0, 0], [10, 10]]}
          ]},
          {"name": "loopB", "role": "AXStaticText", "value": "B", "frame": [[0, 0], [10, 10]]}
        ]},
        {"name": "button", "role": "AXButton", "title": "Go", "frame": [[0, 0], [10, 10]], "children": [
          {"name": "buttonChild", "role": "AXStaticText", "title": "Inside", "frame": [[0, 0], [10, 10]]}
        ]}
      ]},
      {"name": "catalog", "title": "Catalog", "frame": [[0, 0], [800, 600]], "chrome": false, "children": [
        {"name": "listClasses", "role": "AXGroup", "frame": [[0, 0], [10, 10]],
         "attributes": {"AXDOMClassList": ["btn", "btn-primary"]}},
        {"name": "textClasses", "role": "AXGroup", "frame": [[0, 0], [10, 10]],
         "attributes": {"AXDOMClassList": "btn  btn-primary"}},
        {"name": "numberClasses", "role": "AXGroup", "frame": [[0, 0], [10, 10]],
         "attributes": {"AXDOMClassList": 7}},
        {"name": "domIdentified", "role": "AXGroup", "frame": [[0, 0], [10, 10]],
         "attributes": {"AXDOMClassList": ["card"], "AXDOMIdentifier": "hero"}},
        {"name": "identified", "role": "AXGroup", "frame": [[0, 0], [10, 10]],
         "attributes": {"AXDOMClassList": ["card"], "AXIdentifier": "Save"}},
        {"name": "hiddenText", "role": "AXStaticText", "title": "Hidden", "frame": [[0, 0], [10, 10]],
         "attributes": {"AXHidden": true}},
        {"name": "search", "role": "AXTextField", "subrole": "AXSearchField", "title": "Search", "text": "abc",
         "frame": [[0, 0], [10, 10]], "attributes": {"AXSelected": true}},
        {"name": "volume", "role": "AXSlider", "title": "Volume", "value": 5, "frame": [[0, 0], [10, 10]]},
        {"name": "popUp", "role": "AXPopUpButton", "frame": [[0, 0], [10, 10]]},
        {"name": "noPid", "role": "AXStaticText", "title": "Orphan", "frame": [[0, 0], [10, 10]]}
      ]}
    ]
  }]
})";

// A simulated desktop behind the search backend, running the TextEditor search scene and the
// shapes scene, with both logs captured at every level.
class SearchDesktop {
public:
    SearchDesktop()
        : ax(std::make_shared<SearchAXBackend>(desktop.backends().ax)), backends_(withSearchBackend()),
          editor(textEditorSearchScene().apply(desktop).at(0)),
          shapes(platform::sim::Scene::parse(kSearchShapesScene).apply(desktop).at(0)) {
        ax->hidePid(ref(shapes, "noPid"));
    }

    platform::ax::ElementRef ref(std::int32_t pid, const std::string& name) const {
        if (auto window = desktop.windowID(pid, name))
            return *desktop.windowElement(*window);
        return *desktop.element(pid, name);
    }
    Element element(std::int32_t pid, const std::string& name) const { return Element(ref(pid, name)); }
    Element shape(const std::string& name) const { return element(shapes, name); }
    Element application(std::int32_t pid) const {
        return Element(desktop.backends().ax->createApplication(pid));
    }
    std::vector<Element> shapeList(const std::vector<std::string>& names) const {
        std::vector<Element> result;
        for (const auto& name : names)
            result.push_back(shape(name));
        return result;
    }
    std::string brief(const Element& element) const {
        return testing::outsideEveryDomain([&] { return element.briefDescription(ValueFormatOption::smart); });
    }

    // The accessibility log's messages that start with `tag`.
    std::vector<std::string> axMessages(const std::string& tag) const {
        std::vector<std::string> result;
        for (auto& message : axLog.messages()) {
            if (message.starts_with(tag))
                result.push_back(std::move(message));
        }
        return result;
    }
    // The messages of one named logger of the search layer, with their levels.
    std::vector<std::pair<platform::log::Level, std::string>> searchRecords(const std::string& category) const {
        std::vector<std::pair<platform::log::Level, std::string>> result;
        for (const auto& record : searchLog.records()) {
            if (record.subsystem == "app.tovik.ulmark" && record.category == category)
                result.emplace_back(record.level, record.message);
        }
        return result;
    }
    std::vector<std::string> searchMessages(const std::string& category, const std::string& tag = "") const {
        std::vector<std::string> result;
        for (auto& [level, message] : searchRecords(category)) {
            if (message.starts_with(tag))
                result.push_back(std::move(message));
        }
        return result;
    }

    platform::testing::Desktop desktop;
    std::shared_ptr<SearchAXBackend> ax;

private:
    platform::Backends withSearchBackend() const {
        auto backends = desktop.backends();
        backends.ax = ax;
        return backends;
    }
    platform::ScopedBackends backends_;

public:
    const std::int32_t editor;
    const std::int32_t shapes;
    ScopedAXLogCapture axLog;
    platform::testing::LogCapture searchLog{platform::log::Level::debug};
};

} // namespace ulmark::testing
