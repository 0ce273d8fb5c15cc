#include <algorithm>
#include <cwctype>

#include "Platform/Core/Precondition.hpp"
#include "Platform/Sim/DesktopModel.hpp"

// Input routing: how the simulated window server hands clicks and keys to applications.

namespace platform::sim {

namespace {

constexpr std::uint64_t kFlagShift = 0x20000;
constexpr std::uint64_t kFlagCommand = 0x100000;

constexpr std::uint16_t kKeyA = 0;
constexpr std::uint16_t kKeyC = 8;
constexpr std::uint16_t kKeyX = 7;
constexpr std::uint16_t kKeyV = 9;
constexpr std::uint16_t kKeyReturn = 36;
constexpr std::uint16_t kKeyDelete = 51;
constexpr std::uint16_t kKeyForwardDelete = 117;
constexpr std::uint16_t kKeyLeft = 123;
constexpr std::uint16_t kKeyRight = 124;

bool isSurrogatePair(const std::u16string& text, std::int64_t at) {
    const auto i = static_cast<std::size_t>(at);
    return i + 1 < text.size() && text[i] >= 0xD800 && text[i] < 0xDC00 && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000;
}

// The menu item (as specified, menus need not be open) whose key equivalent is `key`.
const Desktop::NodeSpec* menuItemFor(const std::vector<Desktop::NodeSpec>& items, char16_t key) {
    for (const auto& item : items) {
        auto equivalent = item.attributes.find("AXMenuItemCmdChar");
        if (equivalent != item.attributes.end() && equivalent->second.stringValue() != nullptr) {
            const std::u16string text = utf16(*equivalent->second.stringValue());
            if (text.size() == 1 && std::towlower(text[0]) == std::towlower(key)) return &item;
        }
        if (const auto* nested = menuItemFor(item.menu, key)) return nested;
        if (const auto* nested = menuItemFor(item.children, key)) return nested;
    }
    return nullptr;
}

} // namespace

void DesktopModel::replaceSelection(Node& node, const std::u16string& text, Batch& batch) {
    node.text.replace(static_cast<std::size_t>(node.selection.location), static_cast<std::size_t>(node.selection.length),
                      text);
    node.selection = {node.selection.location + static_cast<std::int64_t>(text.size()), 0};
    const ElementKey key = ElementKey::of(refOf(node));
    notify(key, "AXValueChanged", batch);
    notify(key, "AXSelectedTextChanged", batch);
}

void DesktopModel::mouse(Desktop::MousePhase phase, Point location, std::uint32_t button, Batch& batch) {
    const auto hit = hitTest(std::nullopt, location);
    if (phase == Desktop::MousePhase::up) {
        const std::uint64_t pressed = std::exchange(pressedNode, 0);
        if (button != 0 || !hit || *hit != pressed) return;
        Node& node = nodes.at(*hit);
        Process* process = liveProcess(node.pid);
        const auto actions = actionNames(process, &node);
        if (process != nullptr && std::find(actions.begin(), actions.end(), "AXPress") != actions.end()) {
            perform(*process, node, "AXPress", batch);
        }
        return;
    }
    if (!hit) return;
    Node& node = nodes.at(*hit);
    Process* process = liveProcess(node.pid);
    if (process == nullptr) return;
    const std::uint64_t id = node.id;
    if (frontmost != process->pid) activate(*process, batch);
    if (node.window != 0) raiseWindow(windows.at(node.window), batch);
    Node& target = nodes.at(id);
    if (button == 0) {
        pressedNode = id;
        if (target.hasText) focusNode(*process, id, batch);
    } else if (button == 1 && !target.menu.empty()) {
        openMenu(target, batch);
    }
}

DesktopModel::KeyOutcome DesktopModel::keyDown(std::uint16_t keyCode, std::uint64_t flags,
                                               const std::u16string& characters, std::optional<std::int32_t> pid,
                                               Batch& batch) {
    KeyOutcome outcome;
    Process* process = pid ? liveProcess(*pid) : (frontmost ? liveProcess(*frontmost) : nullptr);
    if (process == nullptr) return outcome;

    if ((flags & kFlagCommand) != 0 && !characters.empty() && process->menuBar != 0) {
        // Key equivalents of menu items come first, as in the application's menu handling.
        const Node& bar = nodes.at(process->menuBar);
        const Desktop::NodeSpec* item = nullptr;
        for (std::uint64_t child : bar.children) {
            if ((item = menuItemFor(nodes.at(child).menu, characters[0])) != nullptr) break;
        }
        if (item != nullptr) {
            auto effects = item->actions.find("AXPress");
            if (effects != item->actions.end()) {
                // The item acts for the key window (a "Close" item closes it).
                Node standIn;
                standIn.pid = process->pid;
                standIn.window = process->keyWindow;
                const auto copy = effects->second;
                runEffects(*process, standIn, copy, batch);
            }
            return outcome;
        }
    }

    if (process->focused == 0) return outcome;
    Node& node = nodes.at(process->focused);
    if (!node.hasText) return outcome;
    const auto length = static_cast<std::int64_t>(node.text.size());
    const ElementKey key = ElementKey::of(refOf(node));
    if ((flags & kFlagCommand) != 0) {
        switch (keyCode) {
        case kKeyA:
            node.selection = {0, length};
            notify(key, "AXSelectedTextChanged", batch);
            break;
        case kKeyC:
        case kKeyX:
            // A secure field never gives its text away.
            if (node.secure || node.selection.length == 0) break;
            outcome.copied = utf8(node.text.substr(static_cast<std::size_t>(node.selection.location),
                                                   static_cast<std::size_t>(node.selection.length)));
            if (keyCode == kKeyX) replaceSelection(node, u"", batch);
            break;
        case kKeyV:
            outcome.paste = true;
            outcome.target = node.id;
            break;
        default: break;
        }
        return outcome;
    }
    switch (keyCode) {
    case kKeyDelete:
        if (node.selection.length == 0 && node.selection.location > 0) {
            const std::int64_t width = node.selection.location >= 2 && isSurrogatePair(node.text, node.selection.location - 2) ? 2 : 1;
            node.selection = {node.selection.location - width, width};
        }
        if (node.selection.length > 0) replaceSelection(node, u"", batch);
        return outcome;
    case kKeyForwardDelete:
        if (node.selection.length == 0 && node.selection.location < length) {
            node.selection.length = isSurrogatePair(node.text, node.selection.location) ? 2 : 1;
        }
        if (node.selection.length > 0) replaceSelection(node, u"", batch);
        return outcome;
    case kKeyLeft:
    case kKeyRight: {
        const bool left = keyCode == kKeyLeft;
        const bool extend = (flags & kFlagShift) != 0;
        Range next = node.selection;
        if (!extend && next.length > 0) {
            next = {left ? next.location : next.location + next.length, 0};
        } else if (left && next.location > 0) {
            const std::int64_t width = next.location >= 2 && isSurrogatePair(node.text, next.location - 2) ? 2 : 1;
            next = extend ? Range{next.location - width, next.length + width} : Range{next.location - width, 0};
        } else if (!left && next.location + next.length < length) {
            const std::int64_t end = next.location + next.length;
            const std::int64_t width = isSurrogatePair(node.text, end) ? 2 : 1;
            next = extend ? Range{next.location, next.length + width} : Range{end + width, 0};
        }
        if (next != node.selection) {
            node.selection = next;
            notify(key, "AXSelectedTextChanged", batch);
        }
        return outcome;
    }
    case kKeyReturn:
        if (node.role == "AXTextArea") replaceSelection(node, u"\n", batch);
        return outcome;
    default: break;
    }
    // Other keys type what they produce; control characters (tab, escape, function keys) type
    // nothing here.
    if (!characters.empty() && std::none_of(characters.begin(), characters.end(), [](char16_t c) {
            return c < 0x20 || c == 0x7F || (c >= 0xF700 && c <= 0xF8FF);
        })) {
        replaceSelection(node, characters, batch);
    }
    return outcome;
}

// ---------------------------------------------------------------------------------------------

void Desktop::mouse(MousePhase phase, Point location, std::uint32_t button) {
    Batch batch;
    {
        std::lock_guard lock(model_->mutex);
        model_->mouse(phase, location, button, batch);
    }
    model_->commit(batch);
}

void Desktop::keyDown(std::uint16_t keyCode, std::uint64_t flags, const std::u16string& characters,
                      std::optional<std::int32_t> pid) {
    Batch batch;
    DesktopModel::KeyOutcome outcome;
    ClipboardRead read;
    ClipboardWrite write;
    {
        std::lock_guard lock(model_->mutex);
        outcome = model_->keyDown(keyCode, flags, characters, pid, batch);
        read = model_->clipboardRead;
        write = model_->clipboardWrite;
    }
    model_->commit(batch);
    // The clipboard belongs to another part of the system: never called under the model lock.
    if (outcome.copied && write) write(*outcome.copied);
    if (outcome.paste && read) {
        const auto text = read();
        if (!text) return;
        Batch pasted;
        {
            std::lock_guard lock(model_->mutex);
            auto it = model_->nodes.find(outcome.target);
            if (it != model_->nodes.end()) model_->replaceSelection(it->second, utf16(*text), pasted);
        }
        model_->commit(pasted);
    }
}

void Desktop::setClipboard(ClipboardRead read, ClipboardWrite write) {
    std::lock_guard lock(model_->mutex);
    model_->clipboardRead = std::move(read);
    model_->clipboardWrite = std::move(write);
}

} // namespace platform::sim
