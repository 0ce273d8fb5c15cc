#include <fcntl.h>

#include <algorithm>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Platform/Core/Files/AtomicWrite.hpp"
#include "Platform/Core/Files/FileStatus.hpp"
#include "Platform/Core/Files/Path.hpp"
#include "Platform/Core/Files/RemoveTree.hpp"
#include "Platform/Core/Files/SafeOpen.hpp"
#include "Platform/Core/Precondition.hpp"
#include "Platform/Core/Url.hpp"
#include "Platform/Desktop/AXError.hpp"
#include "Platform/Desktop/EventFlags.hpp"
#include "Platform/Desktop/KeyboardKeyCodes.hpp"
#include "Platform/Sim/DesktopModel.hpp"

// The scripted open and save panels: what their controls and keys do, and the one place the
// simulated desktop writes real files (only below the directory the panel was given).

namespace platform::sim {

namespace {

constexpr double kFilePanelWidth = 500;
constexpr double kFilePanelCollapsedHeight = 200;
constexpr double kFilePanelExpandedHeight = 400;

} // namespace

struct FilePanelState {
    Desktop::FilePanelSpec spec;
    std::int32_t pid = 0;
    std::uint64_t generation = 0;
    std::uint32_t window = 0;      // the panel's own window; a sheet has one of its own too
    std::uint32_t ownerWindow = 0; // whose "AXDocument" a save sets, and that holds a sheet
    std::uint64_t root = 0;        // the panel element
    std::uint64_t nameField = 0;
    std::uint64_t disclosure = 0;
    std::uint64_t ok = 0;
    std::uint64_t cancel = 0;
    std::uint64_t pathField = 0;
    std::uint64_t goToSheet = 0;
    std::uint64_t goToField = 0;
    std::uint64_t replaceSheet = 0;
    std::uint32_t replaceWindow = 0;
    std::uint64_t replaceCancel = 0;
    std::vector<std::uint64_t> replaceButtons;
    std::string target; // the file a confirmation is about
    std::string directory;
    bool expanded = false;
};

// A save a panel closed on that its application has yet to write.
struct HeldFilePanelWrite {
    std::string path;
    std::uint32_t ownerWindow = 0;
    bool setsDocument = true;
};

struct FilePanels {
    std::vector<FilePanelState> open;
    std::vector<HeldFilePanelWrite> held;
};

namespace {

Desktop::NodeSpec filePanelNode(const std::string& name, std::string role, Rect frame) {
    return Desktop::NodeSpec{.name = name, .role = std::move(role), .frame = frame};
}

Desktop::NodeSpec filePanelButton(const std::string& name, const std::string& title,
                                  std::optional<std::string> identifier, Rect frame) {
    Desktop::NodeSpec button = filePanelNode(name, "AXButton", frame);
    button.title = title;
    if (identifier)
        button.attributes.emplace("AXIdentifier", Value::string(*identifier));
    button.actions["AXPress"] = {};
    return button;
}

Desktop::NodeSpec filePanelField(const std::string& name, const std::string& identifier, std::string text,
                                 Rect frame) {
    Desktop::NodeSpec field = filePanelNode(name, "AXTextField", frame);
    field.attributes.emplace("AXIdentifier", Value::string(identifier));
    field.text = std::move(text);
    return field;
}

std::string filePanelResolved(const std::string& path) {
    return fs::resolvingSymlinksInPath(fs::standardizedPath(path));
}

bool filePanelIsDirectory(const std::string& path) {
    try {
        return fs::statusFollowingLinks(path).type == fs::FileType::directory;
    } catch (...) {
        return false;
    }
}

// The entry itself is a folder (a link to one is not).
bool filePanelEntryIsDirectory(const std::string& path) {
    try {
        return fs::statusAt(AT_FDCWD, path).type == fs::FileType::directory;
    } catch (...) {
        return false;
    }
}

// Only the root itself and what lies below it once links are resolved.
bool filePanelMayWrite(const FilePanelState& panel, const std::string& directory) {
    if (panel.spec.root.empty())
        return false;
    const std::string root = filePanelResolved(panel.spec.root);
    const std::string resolved = filePanelResolved(directory);
    return resolved == root || resolved.starts_with(root == "/" ? root : root + "/");
}

std::string numberedFileName(const std::string& name) {
    const auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0)
        return name + " 2";
    return name.substr(0, dot) + " 2" + name.substr(dot);
}

} // namespace

std::uint32_t Desktop::openFilePanel(std::int32_t pid, FilePanelSpec panel) {
    return change(*model_, [&](Batch& batch) {
        DesktopModel& model = *model_;
        Process& process = requireLive(model, pid);
        if (!model.filePanels)
            model.filePanels = std::make_shared<FilePanels>();
        std::uint32_t owner = process.mainWindow;
        if (!panel.owner.empty()) {
            const auto named =
                std::find_if(process.windows.begin(), process.windows.end(),
                             [&](std::uint32_t id) { return model.windows.at(id).name == panel.owner; });
            PLATFORM_PRECONDITION(named != process.windows.end(), "the owner window exists");
            owner = *named;
        }
        PLATFORM_PRECONDITION(owner != 0, "the panel has an owner window");
        const std::string& n = panel.name;
        const bool save = panel.kind == FilePanelSpec::Kind::save;
        WindowSpec spec;
        spec.name = n;
        spec.title = save ? "Save" : "Open";
        spec.subrole = "AXDialog";
        spec.chrome = false;
        const Rect ownerFrame = model.windows.at(owner).frame;
        const double height = panel.expanded ? kFilePanelExpandedHeight : kFilePanelCollapsedHeight;
        spec.frame =
            Rect(ownerFrame.midX() - kFilePanelWidth / 2, ownerFrame.minY() + 28, kFilePanelWidth, height);
        if (save) {
            spec.children.push_back(filePanelField(n + ".nameField", "saveAsNameTextField", panel.fileName,
                                                   Rect(90, 20, 300, 22)));
            spec.children.back().title = "Save As:";
        }
        NodeSpec tags = filePanelField(n + ".tagsField", "tagsTextField", "", Rect(90, 50, 300, 22));
        tags.attributes.emplace("AXPlaceholderValue", Value::string("Tags"));
        spec.children.push_back(std::move(tags));
        NodeSpec disclosure = filePanelNode(n + ".disclosure", "AXDisclosureTriangle", Rect(400, 20, 22, 22));
        disclosure.title = panel.expanded ? "Hide Details" : "Show Details";
        disclosure.attributes.emplace("AXIdentifier", Value::string("DisclosureTriangle"));
        disclosure.actions["AXPress"] = {};
        spec.children.push_back(std::move(disclosure));
        spec.children.push_back(
            filePanelButton(n + ".cancel", "Cancel", "CancelButton", Rect(310, 90, 80, 24)));
        spec.children.push_back(filePanelButton(
            n + ".ok", !panel.okTitle.empty() ? panel.okTitle : save ? "Save" : "Open",
            panel.okMarked ? std::optional<std::string>("OKButton") : std::nullopt, Rect(400, 90, 80, 24)));
        if (panel.okMarked)
            spec.children.back().attributes.emplace("AXDefault", Value::boolean(true));

        const std::uint32_t window = panel.presentation == FilePanelSpec::Presentation::sheet
                                         ? model.openSheet(process, model.windows.at(owner), spec, batch)
                                         : model.openWindow(process, spec, true, batch);
        FilePanelState state;
        state.spec = panel;
        state.pid = pid;
        state.generation = process.uniqueID;
        state.window = window;
        state.ownerWindow = owner;
        state.root = model.windows.at(window).root;
        const auto id = [&](const std::string& suffix) {
            const Node* node = model.findNode(process, n + suffix);
            return node != nullptr ? node->id : 0;
        };
        state.nameField = id(".nameField");
        state.disclosure = id(".disclosure");
        state.ok = id(".ok");
        state.cancel = id(".cancel");
        state.directory = panel.directory;
        state.expanded = panel.expanded;
        model.filePanels->open.push_back(std::move(state));
        FilePanelState& added = model.filePanels->open.back();
        if (added.expanded) {
            NodeSpec path =
                filePanelField(n + ".pathField", "PathTextField", added.directory, Rect(20, 130, 460, 22));
            if (panel.pathFieldRefusesWrite)
                path.faults.writes["AXValue"] = ChangeFault{ax::error::failure};
            added.pathField = model.addNode(process, window, added.root, path);
            model.nodes.at(added.root).children.push_back(added.pathField);
        }
        if (added.nameField != 0)
            model.focusNode(process, added.nameField, batch);
        // A sheet is listed by the window it hangs from, which is the one callers act on.
        return panel.presentation == FilePanelSpec::Presentation::sheet ? owner : window;
    });
}

namespace {

// A panel whose window was closed from outside (the desktop's controls, its application quitting)
// is gone with it.
void forgetClosedFilePanels(DesktopModel& model) {
    if (!model.filePanels)
        return;
    std::erase_if(model.filePanels->open,
                  [&](const FilePanelState& panel) { return model.nodes.count(panel.root) == 0; });
}

} // namespace

std::optional<std::string> Desktop::filePanelDirectory(std::int32_t pid) const {
    std::lock_guard lock(model_->mutex);
    forgetClosedFilePanels(*model_);
    if (!model_->filePanels)
        return std::nullopt;
    for (const auto& panel : model_->filePanels->open) {
        if (panel.pid == pid)
            return panel.directory;
    }
    return std::nullopt;
}

namespace {

FilePanelState* filePanelOf(DesktopModel& model, const Process& process,
                            const std::function<bool(const FilePanelState&)>& holds) {
    forgetClosedFilePanels(model);
    if (!model.filePanels)
        return nullptr;
    for (auto& panel : model.filePanels->open) {
        if (panel.pid == process.pid && panel.generation == process.uniqueID && holds(panel))
            return &panel;
    }
    return nullptr;
}

void closeFilePanel(DesktopModel& model, const FilePanelState& panel, Batch& batch) {
    const std::uint32_t window = panel.window;
    const std::uint32_t replaceWindow = panel.replaceWindow;
    std::erase_if(model.filePanels->open, [&](const FilePanelState& open) { return open.window == window; });
    if (replaceWindow != 0)
        model.closeWindow(replaceWindow, batch);
    model.closeWindow(window, batch);
}

void dismissReplace(DesktopModel& model, FilePanelState& panel, Batch& batch) {
    if (panel.replaceSheet != 0)
        model.destroyNode(panel.replaceSheet, batch);
    if (panel.replaceWindow != 0)
        model.closeWindow(panel.replaceWindow, batch);
    panel.replaceSheet = 0;
    panel.replaceWindow = 0;
    panel.replaceCancel = 0;
    panel.replaceButtons.clear();
}

// The extension of a rich-text document package, which its editor saves as a folder of its own.
constexpr std::string_view kFilePanelPackageExtension = ".rtfd";

// Writes the document at `path` (a package when a folder stands there, or when its name is a
// package's) and points the owner's document at it; false when it could not be written.
bool writeSavedDocument(DesktopModel& model, const HeldFilePanelWrite& save) {
    try {
        const std::string text = "saved by the simulated desktop\n";
        const Bytes contents(text.begin(), text.end());
        if (filePanelEntryIsDirectory(save.path) || save.path.ends_with(kFilePanelPackageExtension)) {
            if (fs::itemExists(save.path))
                fs::removeTree(save.path);
            fs::createDirectories(save.path, 0700);
            fs::writeFileAtomically(fs::join(save.path, "contents"), contents, 0600);
        } else {
            fs::writeFileAtomically(save.path, contents, 0600);
        }
    } catch (...) {
        return false;
    }
    if (save.setsDocument) {
        if (auto owner = model.windows.find(save.ownerWindow); owner != model.windows.end())
            model.nodes.at(owner->second.root).attributes["AXDocument"] =
                Value::string(Url::fileURL(save.path).absoluteString());
    }
    return true;
}

// Writes `path` and closes the panel (a failed write leaves it open), or, for an application
// that writes later, closes it and holds the save.
void writeFromPanel(DesktopModel& model, FilePanelState& panel, const std::string& path, Batch& batch) {
    const HeldFilePanelWrite save{path, panel.ownerWindow, panel.spec.setsDocument};
    if (panel.spec.writeFails)
        return;
    if (panel.spec.holdsWrites)
        model.filePanels->held.push_back(save);
    else if (!writeSavedDocument(model, save))
        return;
    closeFilePanel(model, panel, batch);
}

void showReplace(DesktopModel& model, Process& process, FilePanelState& panel, Batch& batch) {
    const std::string n = panel.spec.name + ".replace";
    Desktop::NodeSpec holder = filePanelNode(n + ".dialog", "AXSheet", Rect(40, 120, 420, 70));
    holder.children.push_back(filePanelNode(n + ".text", "AXStaticText", Rect(10, 8, 400, 20)));
    holder.children.back().value = Value::string("“" + fs::lastPathComponent(panel.target) +
                                                 "” already exists. Do you want to replace it?");
    holder.children.push_back(filePanelButton(n + ".cancel", "Cancel", std::nullopt, Rect(230, 36, 80, 24)));
    std::vector<Desktop::NodeSpec> buttons;
    for (std::int64_t index = 0; index < panel.spec.replaceButtons; ++index) {
        Desktop::NodeSpec button =
            filePanelButton(n + ".button" + std::to_string(index), panel.spec.replaceTitle, std::nullopt,
                            Rect(320, 36, 80, 24));
        if (panel.spec.replaceDisabled)
            button.attributes.emplace("AXEnabled", Value::boolean(false));
        buttons.push_back(std::move(button));
    }
    if (panel.spec.replaceNested) {
        Desktop::NodeSpec nested = filePanelNode(n + ".nested", "AXSheet", Rect(300, 30, 110, 36));
        nested.children = std::move(buttons);
        holder.children.push_back(std::move(nested));
    } else {
        for (auto& button : buttons)
            holder.children.push_back(std::move(button));
    }
    if (panel.spec.replaceSeparateWindow) {
        Desktop::WindowSpec window;
        window.name = n + ".window";
        window.title = "Replace";
        window.subrole = "AXDialog";
        window.chrome = false;
        const Rect frame = model.windows.at(panel.window).frame;
        window.frame = Rect(frame.minX() + 40, frame.minY() + 120, 420, 70);
        window.children = holder.children;
        panel.replaceWindow = model.openWindow(process, window, true, batch);
    } else {
        panel.replaceSheet = model.addNode(process, panel.window, panel.root, holder);
        model.nodes.at(panel.root).children.push_back(panel.replaceSheet);
    }
    for (const auto& [id, node] : model.nodes) {
        if (node.pid != process.pid || node.generation != process.uniqueID)
            continue;
        if (node.name == n + ".cancel")
            panel.replaceCancel = id;
        if (node.name.starts_with(n + ".button"))
            panel.replaceButtons.push_back(id);
    }
}

// A name the shown directory can hold as one entry of its own: no separator (which would reach
// another directory, "../x" one outside the root), not the directory itself or its parent, and
// no NUL (which would cut the name short when the file is opened).
bool filePanelNamesOneEntry(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

void pressSave(DesktopModel& model, Process& process, FilePanelState& panel, Batch& batch) {
    if (panel.replaceSheet != 0 || panel.replaceWindow != 0)
        return;
    const Node& field = model.nodes.at(panel.nameField);
    if (!filePanelNamesOneEntry(field.text) || !filePanelMayWrite(panel, panel.directory) ||
        !filePanelIsDirectory(panel.directory))
        return;
    std::string name = field.text;
    if (!panel.spec.completesExtension.empty() && name.find('.', 1) == std::string::npos)
        name += "." + panel.spec.completesExtension;
    const std::string path = fs::join(panel.directory, name);
    if (fs::itemExists(path)) {
        panel.target = path;
        showReplace(model, process, panel, batch);
        return;
    }
    writeFromPanel(model, panel, path, batch);
}

void pressReplace(DesktopModel& model, FilePanelState& panel, Batch& batch) {
    if (panel.spec.replaceWritesNothing) {
        dismissReplace(model, panel, batch);
        closeFilePanel(model, panel, batch);
        return;
    }
    const std::string path = panel.spec.replaceWritesNumbered
                                 ? fs::join(fs::deletingLastPathComponent(panel.target),
                                            numberedFileName(fs::lastPathComponent(panel.target)))
                                 : panel.target;
    dismissReplace(model, panel, batch);
    writeFromPanel(model, panel, path, batch);
}

void toggleDetails(DesktopModel& model, Process& process, FilePanelState& panel, Batch& batch) {
    panel.expanded = !panel.expanded;
    Node& disclosure = model.nodes.at(panel.disclosure);
    disclosure.title = panel.expanded ? "Hide Details" : "Show Details";
    if (panel.expanded) {
        Desktop::NodeSpec path = filePanelField(panel.spec.name + ".pathField", "PathTextField",
                                                panel.directory, Rect(20, 130, 460, 22));
        if (panel.spec.pathFieldRefusesWrite)
            path.faults.writes["AXValue"] = ChangeFault{ax::error::failure};
        panel.pathField = model.addNode(process, panel.window, panel.root, path);
        model.nodes.at(panel.root).children.push_back(panel.pathField);
    } else if (panel.pathField != 0) {
        model.destroyNode(panel.pathField, batch);
        panel.pathField = 0;
    }
    Window& window = model.windows.at(panel.window);
    model.applyGeometry(
        window, std::nullopt,
        Size{kFilePanelWidth, panel.expanded ? kFilePanelExpandedHeight : kFilePanelCollapsedHeight}, batch);
}

void navigatePanel(FilePanelState& panel, const std::string& requested) {
    const std::string resolved = filePanelResolved(requested);
    if (!panel.spec.staysInDirectory && filePanelIsDirectory(resolved))
        panel.directory = resolved;
}

void commitPathField(DesktopModel& model, FilePanelState& panel, Batch& batch) {
    Node& field = model.nodes.at(panel.pathField);
    switch (panel.spec.pathFieldShows) {
    case Desktop::FilePanelSpec::PathFieldShows::directory:
        navigatePanel(panel, field.text);
        DesktopModel::setText(field, panel.directory);
        break;
    case Desktop::FilePanelSpec::PathFieldShows::other:
        DesktopModel::setText(field, panel.spec.otherDirectory);
        break;
    case Desktop::FilePanelSpec::PathFieldShows::empty:
        navigatePanel(panel, field.text);
        DesktopModel::setText(field, "");
        break;
    }
    model.notify(ElementKey::of(model.refOf(field)), "AXValueChanged", batch);
}

void openGoToFolder(DesktopModel& model, Process& process, FilePanelState& panel, Batch& batch) {
    const std::string n = panel.spec.name + ".goTo";
    Desktop::NodeSpec sheet = filePanelNode(n + ".sheet", "AXSheet", Rect(50, 10, 400, 70));
    sheet.title = "Go to Folder";
    sheet.children.push_back(filePanelField(n + ".field", "GoToFolderField", "", Rect(10, 25, 380, 22)));
    panel.goToSheet = model.addNode(process, panel.window, panel.root, sheet);
    model.nodes.at(panel.root).children.push_back(panel.goToSheet);
    panel.goToField = model.findNode(process, n + ".field")->id;
    model.focusNode(process, panel.goToField, batch);
}

void commitGoToFolder(DesktopModel& model, Process& process, FilePanelState& panel, Batch& batch) {
    navigatePanel(panel, model.nodes.at(panel.goToField).text);
    if (panel.pathField != 0)
        DesktopModel::setText(model.nodes.at(panel.pathField), panel.directory);
    model.destroyNode(panel.goToSheet, batch);
    panel.goToSheet = 0;
    panel.goToField = 0;
    model.focusNode(process, panel.nameField, batch);
}

} // namespace

std::optional<std::int32_t> DesktopModel::filePanelPerform(Process& process, Node& node,
                                                           const std::string& action, Batch& batch) {
    if (action != "AXPress")
        return std::nullopt;
    const std::uint64_t id = node.id;
    FilePanelState* panel = filePanelOf(*this, process, [id](const FilePanelState& open) {
        return open.ok == id || open.cancel == id || open.disclosure == id || open.replaceCancel == id ||
               std::find(open.replaceButtons.begin(), open.replaceButtons.end(), id) !=
                   open.replaceButtons.end();
    });
    if (panel == nullptr)
        return std::nullopt;
    if (id == panel->disclosure) {
        toggleDetails(*this, process, *panel, batch);
    } else if (id == panel->cancel) {
        closeFilePanel(*this, *panel, batch);
    } else if (id == panel->replaceCancel) {
        dismissReplace(*this, *panel, batch);
    } else if (id == panel->ok) {
        if (panel->spec.kind == Desktop::FilePanelSpec::Kind::save)
            pressSave(*this, process, *panel, batch);
        else
            closeFilePanel(*this, *panel, batch);
    } else if (node.attributes.count("AXEnabled") == 0 ||
               node.attributes.at("AXEnabled") != Value::boolean(false)) {
        pressReplace(*this, *panel, batch);
    }
    return ax::error::success;
}

bool DesktopModel::filePanelKey(Process& process, std::uint16_t keyCode, std::uint64_t flags, Batch& batch) {
    const std::uint64_t focusedNode = process.focused;
    FilePanelState* panel = filePanelOf(*this, process, [&](const FilePanelState& open) {
        const auto focused = nodes.find(focusedNode);
        return focused != nodes.end() && focused->second.window == open.window;
    });
    if (panel == nullptr)
        return false;
    const cg::EventFlags modifiers(flags);
    const bool command = modifiers.contains(cg::EventFlags::command());
    const bool shift = modifiers.contains(cg::EventFlags::shift());
    if (command && shift && keyCode == keyboard::keycode::g) {
        if (panel->goToSheet == 0)
            openGoToFolder(*this, process, *panel, batch);
        return true;
    }
    if (command || keyCode != keyboard::keycode::return_)
        return false;
    if (focusedNode != 0 && focusedNode == panel->goToField) {
        commitGoToFolder(*this, process, *panel, batch);
        return true;
    }
    if (focusedNode != 0 && focusedNode == panel->pathField) {
        commitPathField(*this, *panel, batch);
        return true;
    }
    return false;
}

std::int64_t Desktop::completeHeldFilePanelWrites() {
    return change(*model_, [&](Batch&) {
        if (!model_->filePanels)
            return std::int64_t{0};
        const std::vector<HeldFilePanelWrite> held = std::exchange(model_->filePanels->held, {});
        for (const auto& save : held)
            writeSavedDocument(*model_, save);
        return static_cast<std::int64_t>(held.size());
    });
}

} // namespace platform::sim
