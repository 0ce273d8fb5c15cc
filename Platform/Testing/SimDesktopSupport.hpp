#pragma once

#include <string>

// Fixtures for tests that run against the simulated desktop.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <algorithm>
#include <mutex>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/Desktop/AXBackend.hpp"
#include "Platform/Sim/Desktop.hpp"

namespace platform::testing {

using sim::Desktop;


// A main queue the test drains by hand: deliveries run exactly when the test says so.
class ManualMainQueue {
public:
    Desktop::PostToMain poster() {
        return [this](std::function<void()> task) {
            {
                std::lock_guard lock(mutex_);
                tasks_.push_back(std::move(task));
            }
            changed_.notify_all();
        };
    }

    // Runs what has been posted so far (and what those tasks post); returns how many ran.
    int drain() {
        int ran = 0;
        while (true) {
            std::function<void()> task;
            {
                std::lock_guard lock(mutex_);
                if (tasks_.empty()) return ran;
                task = std::move(tasks_.front());
                tasks_.pop_front();
            }
            task();
            ++ran;
        }
    }

    // Waits (bounded, so a broken test fails rather than hangs) until something is posted.
    bool waitForTask(std::chrono::seconds limit = std::chrono::seconds(10)) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [&] { return !tasks_.empty(); });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::function<void()>> tasks_;
};

// The notifications of applications' elements, as a test hears them through a ManualMainQueue.
class HeardNotifications {
public:
    HeardNotifications(std::shared_ptr<platform::ax::Backend> ax, ManualMainQueue& queue)
        : ax_(std::move(ax)), queue_(queue) {}

    // Listens to `names` on the application element of `pid` (so to every element of it).
    void listen(std::int32_t pid, std::initializer_list<const char*> names) {
        auto observer = ax_->createObserver(pid, [this](const auto&, const platform::ax::ElementRef&,
                                                        const std::string& name, const auto&, void*) {
                                std::lock_guard lock(mutex_);
                                heard_.push_back(name);
                            }).observer;
        ASSERT_NE(observer, nullptr);
        observer->attachRunLoopSource();
        for (const char* name : names) {
            ASSERT_EQ(ax_->addNotification(observer, ax_->createApplication(pid), name, nullptr), 0);
        }
        observers_.push_back(observer);
    }
    std::int64_t count(const std::string& name) const {
        std::lock_guard lock(mutex_);
        return std::count(heard_.begin(), heard_.end(), name);
    }
    // Delivers what the desktop posts until `name` has been heard `times` times in all (bounded
    // by the queue's wait, so a broken test fails rather than hangs).
    bool waitFor(const std::string& name, std::int64_t times = 1) {
        queue_.drain();
        while (count(name) < times) {
            if (!queue_.waitForTask()) return false;
            queue_.drain();
        }
        return true;
    }

private:
    std::shared_ptr<platform::ax::Backend> ax_;
    ManualMainQueue& queue_;
    mutable std::mutex mutex_;
    std::vector<std::string> heard_;
    std::vector<std::shared_ptr<platform::ax::Observer>> observers_;
};

// A text editor: one document window with a text field, a secure field, a button that fills the
// field, a button that opens a panel, one that renames the window, and a menu bar with a File
// menu.
inline Desktop::AppSpec editorApp() {
    Desktop::NodeSpec field;
    field.name = "field";
    field.role = "AXTextField";
    field.frame = Rect(20, 40, 300, 24);
    field.text = "Hello";

    Desktop::NodeSpec secret;
    secret.name = "secret";
    secret.role = "AXTextField";
    secret.subrole = "AXSecureTextField";
    secret.frame = Rect(20, 80, 300, 24);
    secret.text = "hunter2";
    secret.secure = true;

    Desktop::NodeSpec fill;
    fill.name = "fill";
    fill.role = "AXButton";
    fill.title = "Fill";
    fill.frame = Rect(20, 120, 80, 30);
    fill.actions["AXPress"] = {Desktop::Effect::setAttribute("field", "AXValue", Value::string("Filled"))};

    Desktop::WindowSpec panel;
    panel.name = "panel";
    panel.title = "Panel";
    panel.frame = Rect(300, 300, 200, 100);

    Desktop::NodeSpec open;
    open.name = "open";
    open.role = "AXButton";
    open.title = "Open";
    open.frame = Rect(120, 120, 80, 30);
    open.actions["AXPress"] = {Desktop::Effect::openWindow(panel)};

    Desktop::NodeSpec rename;
    rename.name = "rename";
    rename.role = "AXButton";
    rename.title = "Rename";
    rename.frame = Rect(220, 120, 80, 30);
    rename.actions["AXPress"] = {Desktop::Effect::setAttribute("document", "AXTitle", Value::string("Renamed"))};

    Desktop::NodeSpec group;
    group.name = "group";
    group.role = "AXGroup";
    group.frame = Rect(10, 30, 400, 200);
    group.children = {field, secret, fill, open, rename};
    group.attributes["AXDescription"] = Value::null();
    group.attributesWithoutValue = {"AXHelp"};

    Desktop::WindowSpec document;
    document.name = "document";
    document.title = "Untitled";
    document.frame = Rect(100, 100, 600, 400);
    document.minSize = Size{200, 150};
    document.maxSize = Size{1000, 800};
    document.children = {group};

    Desktop::NodeSpec newItem;
    newItem.name = "newItem";
    newItem.role = "AXMenuItem";
    newItem.title = "New";
    newItem.frame = Rect(10, 25, 120, 20);
    newItem.attributes["AXMenuItemCmdChar"] = Value::string("N");
    newItem.attributes["AXMenuItemCmdModifiers"] = Value::integer(0x100000); // command-N
    newItem.actions["AXPress"] = {Desktop::Effect::setAttribute("field", "AXValue", Value::string(""))};

    Desktop::NodeSpec fileMenu;
    fileMenu.name = "fileMenu";
    fileMenu.role = "AXMenuBarItem";
    fileMenu.title = "File";
    fileMenu.frame = Rect(10, 0, 40, 24);
    fileMenu.menu = {newItem};

    Desktop::NodeSpec menuBar;
    menuBar.name = "menuBar";
    menuBar.role = "AXMenuBar";
    menuBar.frame = Rect(0, 0, 1440, 24);
    menuBar.children = {fileMenu};

    Desktop::AppSpec app;
    app.bundleIdentifier = "com.example.Editor";
    app.name = "Editor";
    app.bundlePath = "/Applications/Editor.app";
    app.executablePath = "/Applications/Editor.app/Contents/MacOS/Editor";
    app.windows = {document};
    app.menuBar = menuBar;
    return app;
}

// A second application with a slider and a checkbox in one window.
inline Desktop::AppSpec mixerApp() {
    Desktop::NodeSpec slider;
    slider.name = "volume";
    slider.role = "AXSlider";
    slider.frame = Rect(20, 40, 200, 20);
    slider.value = Value::real(50);
    slider.attributes["AXMinValue"] = Value::real(0);
    slider.attributes["AXMaxValue"] = Value::real(100);
    slider.attributes["AXValueIncrement"] = Value::real(5);

    Desktop::NodeSpec mute;
    mute.name = "mute";
    mute.role = "AXCheckBox";
    mute.frame = Rect(20, 80, 100, 20);
    mute.value = Value::integer(0);

    Desktop::WindowSpec window;
    window.name = "mixer";
    window.title = "Mixer";
    window.frame = Rect(400, 200, 300, 200);
    window.children = {slider, mute};

    Desktop::AppSpec app;
    app.bundleIdentifier = "com.example.Mixer";
    app.name = "Mixer";
    app.windows = {window};
    return app;
}

// A table named "table" of `rows` rows of `columns` cells, each cell named after its column and
// row ("c2r1"), in a window named "sheet".
inline Desktop::WindowSpec tableWindow(int rows, int columns, Rect tableFrame, Rect windowFrame) {
    Desktop::NodeSpec table;
    table.name = "table";
    table.role = "AXTable";
    table.frame = tableFrame;
    for (int row = 0; row < rows; ++row) {
        Desktop::NodeSpec rowSpec;
        rowSpec.role = "AXRow";
        for (int column = 0; column < columns; ++column) {
            Desktop::NodeSpec cell;
            cell.name = "c" + std::to_string(column) + "r" + std::to_string(row);
            cell.role = "AXCell";
            rowSpec.children.push_back(cell);
        }
        table.children.push_back(rowSpec);
    }
    Desktop::WindowSpec window;
    window.name = "sheet";
    window.frame = windowFrame;
    window.children = {table};
    return window;
}

// A desktop with the editor launched and in front, its deliveries on a queue the test
// drains, and the accessibility service to ask it with.
class EditorDesktopTest : public ::testing::Test {
protected:
    void SetUp() override {
        desktop.setPostToMain(queue.poster());
        editor = desktop.launch(editorApp());
        desktop.activate(editor);
        ax = desktop.backends().ax;
    }

    platform::ax::ElementRef el(const std::string& name) const { return *desktop.element(editor, name); }
    platform::ax::ElementRef window() const { return *desktop.windowElement(*desktop.windowID(editor, "document")); }
    platform::ax::AttributeRead read(const platform::ax::ElementRef& e, std::string_view name) const {
        return ax->copyAttributeValue(e, name);
    }

    ManualMainQueue queue;
    Desktop desktop;
    std::int32_t editor = 0;
    std::shared_ptr<platform::ax::Backend> ax;
};

} // namespace platform::testing
