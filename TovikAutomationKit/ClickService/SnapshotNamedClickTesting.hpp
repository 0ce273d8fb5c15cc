#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Platform/Sim/Desktop.hpp"
#include "TovikAutomationKit/AutomationVocabulary/InputDeliveryIndeterminateError.hpp"
#include "TovikAutomationKit/ClickService/ClickSceneTesting.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"

namespace tovik::automation::testing {

using Sim = platform::sim::Desktop;

// A snapshot of Mail's inbox naming one element, the change the application makes once it was
// taken, and a click of that element by its id on each route a click can take.
inline constexpr const char* kSnapshotNamedSnapshot = "ps1_0000000000000000000000000000b2d0";
inline const platform::Rect kSnapshotNamedPlace(20, 40, 96, 28);

// A control of the scene whose press writes `pressed` into the status line.
inline Sim::NodeSpec snapshotNamedControl(std::string name, std::string role, std::optional<std::string> title,
                                          platform::Rect frame, std::string pressed) {
    Sim::NodeSpec node{.name = std::move(name), .role = std::move(role), .title = std::move(title), .frame = frame};
    node.actions["AXPress"] = {Sim::Effect::setAttribute("status", "AXValue", platform::Value::string(pressed))};
    return node;
}

inline Sim::NodeSpec snapshotNamedIdentified(Sim::NodeSpec node, std::string identifier) {
    node.attributes["AXIdentifier"] = platform::Value::string(std::move(identifier));
    return node;
}

inline Sim::NodeSpec snapshotNamedArriving(Sim::NodeSpec node) {
    node.hidden = true;
    return node;
}

struct SnapshotNamedRoute {
    const char* name;
    UIInputStrategy strategy;
    ClickType type;
    bool background;
};

inline const std::vector<SnapshotNamedRoute>& snapshotNamedRoutes() {
    static const auto* routes = new std::vector<SnapshotNamedRoute>{
        {"actionFirst single", UIInputStrategy::actionFirst, ClickType::single, false},
        {"actionOnly single", UIInputStrategy::actionOnly, ClickType::single, false},
        {"synthOnly single", UIInputStrategy::synthOnly, ClickType::single, false},
        {"synthOnly double", UIInputStrategy::synthOnly, ClickType::double_, false},
        {"actionFirst long press", UIInputStrategy::actionFirst, ClickType::longPress, false},
        {"pinned actionFirst single", UIInputStrategy::actionFirst, ClickType::single, true},
        {"pinned synthOnly single", UIInputStrategy::synthOnly, ClickType::single, true},
    };
    return *routes;
}

// What the snapshot recorded of its element: its role, and its words where it held any.
struct SnapshotNamedRecord {
    std::string node; // the scene's node the snapshot saw
    ElementType type;
    std::string role;
    std::optional<std::string> title;
    std::optional<std::string> identifier;
    // The label detection gave it, where it differs from its title (the texts inside it).
    std::optional<std::string> label = std::nullopt;
};

// A scene, the change the application makes once the snapshot was taken (its "changer" button
// pressed: controls revealed, others destroyed, attributes written), and what a click must do.
struct SnapshotNamedCase {
    const char* name;
    std::vector<Sim::NodeSpec> controls;
    SnapshotNamedRecord record;
    std::vector<Sim::Effect> change;
    // The status a click writes; nothing: the click is refused with nothing sent.
    std::optional<std::string> pressed;
    // The snapshot's other elements.
    std::vector<SnapshotNamedRecord> others = {};
    // Whether a refusal with nothing sent is as sound as `pressed` (a route whose events would
    // land on something inside the element).
    bool mayRefuse = false;
    // What a refusal names as lying in the element's place now.
    std::optional<std::string> refusalNames = std::nullopt;
    // Whether pointer events land on an element inside the named one, which the simulated
    // application does not pass on to it: such a click goes out, unrefused, and presses nothing
    // else.
    bool landsInside = false;
};

class SnapshotNamedClickScene : public MailInboxClickScene {
protected:
    void launch(const SnapshotNamedCase& row) {
        launchInbox(row.controls, row.change);
        inspect(detection(row.record, row.others), kSnapshotNamedSnapshot);
        pressChange();
    }

    DetectedElement detected(const std::string& id, const SnapshotNamedRecord& record) const {
        DetectedElement element;
        element.id = id;
        element.type = record.type;
        element.label = record.label ? *record.label : record.title.value_or("");
        element.bounds = frameOf(record.node);
        element.isEnabled = true;
        element.attributes = {{"role", record.role}, {"isActionable", "true"}};
        if (record.title)
            element.attributes["title"] = *record.title;
        if (record.identifier)
            element.attributes["identifier"] = *record.identifier;
        return element;
    }

    DetectedElements detection(const SnapshotNamedRecord& record,
                               const std::vector<SnapshotNamedRecord>& others) const {
        DetectedElements elements;
        (record.type == ElementType::button ? elements.buttons : elements.groups)
            .push_back(detected("named", record));
        for (std::size_t at = 0; at < others.size(); ++at)
            elements.buttons.push_back(detected("other" + std::to_string(at), others[at]));
        return elements;
    }

    // The status the click wrote, or the refusal's message when it refused.
    struct Ending {
        std::optional<std::string> refusal;
        std::string status;
        bool sentNothing = false;
    };
    Ending click(const SnapshotNamedRoute& route) {
        const auto clicks = clickService(route.strategy);
        const auto posted = desktop.postedEvents().size();
        Ending ending;
        try {
            (void)clickIn(*clicks, ClickTarget::elementId("named"), route.type, kSnapshotNamedSnapshot,
                          route.background);
        } catch (const DesktopActionFailure& failure) {
            if (failure.outcome().state() == DesktopActionOutcome::State::refused)
                ending.refusal = failure.message();
            else
                ending.refusal = "not a refusal: " + failure.message();
        } catch (const InputDeliveryIndeterminateError& error) {
            ending.refusal = "not a refusal: " + error.causeDescription().value_or("indeterminate");
        }
        ending.status = status();
        ending.sentNothing =
            desktop.postedEvents().size() == posted && desktop.windowEventLog(windowID).empty();
        return ending;
    }

    void expectEachRoute(const SnapshotNamedCase& row) {
        for (const auto& route : snapshotNamedRoutes()) {
            SCOPED_TRACE(std::string(row.name) + ", " + route.name);
            launch(row);
            const Ending ending = click(route);
            if (row.pressed && !(row.mayRefuse && ending.refusal)) {
                EXPECT_FALSE(ending.refusal) << *ending.refusal;
                if (row.landsInside && ending.status.empty()) {
                    EXPECT_FALSE(ending.sentNothing);
                } else {
                    EXPECT_EQ(ending.status, *row.pressed);
                }
            } else {
                ASSERT_TRUE(ending.refusal) << "pressed: " << ending.status;
                EXPECT_FALSE(ending.refusal->starts_with("not a refusal")) << *ending.refusal;
                if (row.refusalNames) {
                    EXPECT_NE(ending.refusal->find(*row.refusalNames), std::string::npos) << *ending.refusal;
                }
                EXPECT_EQ(ending.status, "") << "something was pressed";
                EXPECT_TRUE(ending.sentNothing);
            }
        }
    }
};

} // namespace tovik::automation::testing
