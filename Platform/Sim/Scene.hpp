#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Sim/Desktop.hpp"

namespace platform::sim {

// A desktop described in JSON: permissions, bundles, window templates and running applications
// with their windows, element trees, menu bars and faults. Parsing checks the whole document
// (an unknown key fails with a decoding error that names it); applying launches the
// applications into a desktop, allocating pids and window ids the scene leaves out.
//
//     {
//       "permissions": {"accessibility": true, "screenRecording": true, "postEvents": true},
//       "screenLocked": false,
//       "bundles": [{"path": "/Applications/Editor.app", "bundleIdentifier": "com.example.Editor"}],
//       "windowTemplates": {"panel": {"title": "Panel", "frame": [[0, 0], [200, 100]]}},
//       "apps": [{"name": "Editor", "frontmost": true, "windows": [{"template": "panel"}],
//                 "faults": {"latencyMs": 0, "hung": false, "observer": "none"}}]
//     }
//
// Windows: "template" (app windows only), "id", "name", "title", "frame", "layer", "alpha",
// "sharingState", "onScreen", "minimized", "minSize", "maxSize", "subrole", "chrome", "children".
// Elements: "name", "role", "subrole", "title", "frame" [[x, y], [w, h]] (relative to the
// window), "text", "secure", "value", "attributes" (a null value reads as "no value"),
// "attributesWithoutValue", "settable", "actions" {name: [effect]}, "children", "menu".
// Values: JSON scalars and arrays, or {"point": [x, y]}, {"size": [w, h]}, {"rect": ...},
// {"range": [location, length]}, {"url": "..."}. Effects: {"setAttribute": {"target",
// "attribute", "value"}}, {"openWindow": "<template>"}, {"closeWindow": {}}, {"focus": "<name>"},
// {"destroy": "<name>"}.
class Scene {
public:
    struct Faults {
        std::chrono::nanoseconds latency{0};
        bool hung = false;
        Desktop::ObserverFault observer = Desktop::ObserverFault::none;
    };
    struct App {
        Desktop::AppSpec spec;
        Faults faults;
        bool frontmost = false;
    };

    // Throws json::DecodingError for text that is not a valid scene.
    static Scene parse(std::string_view json);
    // Reads and parses a scene file; throws FileError when it cannot be read.
    static Scene load(const std::string& path);

    // Launches the scene's applications; returns their pids in scene order.
    std::vector<std::int32_t> apply(Desktop& desktop) const;

    std::optional<bool> accessibility;
    std::optional<bool> screenRecording;
    std::optional<bool> postEvents;
    std::optional<bool> screenLocked;
    std::map<std::string, Desktop::BundleSpec> bundles;
    std::map<std::string, Desktop::WindowSpec> windowTemplates;
    std::vector<App> apps;
};

} // namespace platform::sim
