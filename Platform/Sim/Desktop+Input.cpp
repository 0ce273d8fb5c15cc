#include <algorithm>

#include "Platform/Core/Precondition.hpp"
#include "Platform/Core/Text/Text.hpp"
#include "Platform/Desktop/EventFlags.hpp"
#include "Platform/Desktop/KeyboardKeyCodes.hpp"
#include "Platform/Desktop/MenuItemModifiers.hpp"
#include "Platform/Desktop/Pasteboard.hpp"
#include "Platform/Sim/DesktopModel.hpp"

// Input routing: how the simulated window server hands clicks and keys to applications.

namespace platform::sim {

namespace {

// The UTF-16 width of the scalar that ends at `offset` (1, or 2 for a surrogate pair).
std::int64_t widthBefore(const std::string& text, std::int64_t offset) {
    return text::utf8Offset(text, offset - 1) ? 1 : 2;
}

// The UTF-16 width of the scalar that starts at `offset`.
std::int64_t widthAfter(const std::string& text, std::int64_t offset) {
    return text::utf8Offset(text, offset + 1) ? 1 : 2;
}

// Text that types nothing into a field: control characters (tab, escape, the function keys'
// code) and the function keys' private-use characters U+F700 to U+F8FF (EF 9C 80 to EF A3 BF).
bool isControlText(std::string_view characters) {
    for (std::size_t i = 0; i < characters.size(); ++i) {
        const auto byte = static_cast<unsigned char>(characters[i]);
        if (byte < 0x20 || byte == 0x7F) return true;
        if (byte == 0xEF && i + 1 < characters.size()) {
            const auto next = static_cast<unsigned char>(characters[i + 1]);
            if (next >= 0x9C && next <= 0xA3) return true;
        }
    }
    return false;
}

// The modifiers a key equivalent needs, read from the item's "AXMenuItemCmdModifiers" exactly as
// the item reports it to accessibility clients, so the chord that runs an item is the one its
// readers show. An item that gives no whole number there needs no modifier.
cg::EventFlags equivalentModifiers(const Desktop::NodeSpec& item) {
    const auto modifiers = item.attributes.find("AXMenuItemCmdModifiers");
    if (modifiers == item.attributes.end())
        return {};
    return ax::menuItemModifierFlags(modifiers->second.int64Value().value_or(0));
}

// The modifiers of a key event that choose a key equivalent (caps lock, fn and the keypad's
// flag do not).
cg::EventFlags equivalentModifiers(std::uint64_t flags) {
    return cg::EventFlags(flags) & (cg::EventFlags::shift() | cg::EventFlags::alternate() |
                                    cg::EventFlags::control() | cg::EventFlags::command());
}

// The menu item (as specified, menus need not be open) whose key equivalent is `key` with
// exactly the modifiers `flags` hold, so "Close" (command-W) and "Close Window"
// (shift-command-W) are two items.
const Desktop::NodeSpec* menuItemFor(const std::vector<Desktop::NodeSpec>& items, const std::string& key,
                                     cg::EventFlags flags) {
    for (const auto& item : items) {
        auto equivalent = item.attributes.find("AXMenuItemCmdChar");
        if (equivalent != item.attributes.end() && equivalent->second.stringValue() != nullptr &&
            text::caseInsensitiveEquals(*equivalent->second.stringValue(), key) &&
            equivalentModifiers(item) == flags) {
            return &item;
        }
        if (const auto* nested = menuItemFor(item.menu, key, flags))
            return nested;
        if (const auto* nested = menuItemFor(item.children, key, flags))
            return nested;
    }
    return nullptr;
}

// What a receiver that changes the text it pastes puts in the field.
std::string pastedAsTheReceiverChangesIt(const std::string& text, Desktop::PasteBehaviour::Change change) {
    switch (change) {
    case Desktop::PasteBehaviour::Change::none: return text;
    case Desktop::PasteBehaviour::Change::upperCase: return text::uppercased(text);
    case Desktop::PasteBehaviour::Change::trim: return text::trimmingWhitespacesAndNewlines(text);
    case Desktop::PasteBehaviour::Change::formatNumber: {
        // Each run of digits that is no fraction (after a point) grouped in threes from its end.
        std::string formatted;
        std::size_t index = 0;
        while (index < text.size()) {
            const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
            if (!isDigit(text[index]) || (index > 0 && text[index - 1] == '.')) {
                formatted += text[index];
                ++index;
                continue;
            }
            std::size_t end = index;
            while (end < text.size() && isDigit(text[end])) ++end;
            for (std::size_t digit = index; digit < end; ++digit) {
                if (digit > index && (end - digit) % 3 == 0) formatted += ',';
                formatted += text[digit];
            }
            index = end;
        }
        return formatted;
    }
    }
    return text;
}

} // namespace

void DesktopModel::setText(Node& node, std::string_view text) {
    node.text = text::repairingUTF8(text);
    node.selection = {text::utf16Length(node.text), 0};
}

void DesktopModel::replaceSelection(Node& node, std::string_view text, Batch& batch) {
    // Selections never split a surrogate pair, so both ends have byte offsets.
    const auto begin = static_cast<std::size_t>(*text::utf8Offset(node.text, node.selection.location));
    const auto end =
        static_cast<std::size_t>(*text::utf8Offset(node.text, node.selection.location + node.selection.length));
    const std::string inserted = text::repairingUTF8(text);
    node.text.replace(begin, end - begin, inserted);
    node.selection = {node.selection.location + text::utf16Length(inserted), 0};
    const ElementKey key = ElementKey::of(refOf(node));
    notify(key, "AXValueChanged", batch);
    notify(key, "AXSelectedTextChanged", batch);
}

void DesktopModel::mouse(Desktop::MousePhase phase, Point location, std::uint32_t button,
                         std::optional<std::int32_t> pid, Batch& batch) {
    const auto hit = hitTest(pid, location);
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
    // A click addressed to one process reaches it where it is, without bringing it forward.
    // A click on the Dock's tiles leaves the front application where it is.
    if (!pid && !process->contextMenusOnly) {
        if (frontmost != process->pid) activate(*process, batch);
        if (node.window != 0) raiseWindow(windows.at(node.window), batch);
    }
    Node& target = nodes.at(id);
    if (button == 0) {
        pressedNode = id;
        if (target.hasText) focusNode(*process, id, batch);
    } else if (button == 1 && !target.menu.empty()) {
        openMenu(target, batch);
    }
}

DesktopModel::KeyOutcome DesktopModel::keyDown(std::uint16_t keyCode, std::uint64_t flags,
                                               const std::string& characters, std::optional<std::int32_t> pid,
                                               Batch& batch) {
    KeyOutcome outcome;
    Process* process = pid ? liveProcess(*pid) : (frontmost ? liveProcess(*frontmost) : nullptr);
    if (process == nullptr) return outcome;
    if (filePanelKey(*process, keyCode, flags, batch)) return outcome;

    const bool command = cg::EventFlags(flags).contains(cg::EventFlags::command());
    if (keyCode == keyboard::keycode::escape && !command && pressEscape(*process, batch)) return outcome;
    // The key an equivalent names: what the key types, or, with option or control (which type
    // nothing here), its character without modifiers, so such a chord can still reach its item.
    std::string equivalentKey = characters;
    if (equivalentKey.empty() && keyboardLayout) {
        if (const auto plain = keyboardLayout->translate(keyCode, 0))
            equivalentKey = text::fromUTF16(plain->text);
    }
    if (command && !equivalentKey.empty() && process->menuBar != 0) {
        // Key equivalents of menu items come first, as in the application's menu handling.
        const Node& bar = nodes.at(process->menuBar);
        const Desktop::NodeSpec* item = nullptr;
        const cg::EventFlags held = equivalentModifiers(flags);
        for (std::uint64_t child : bar.children) {
            if ((item = menuItemFor(nodes.at(child).menu, equivalentKey, held)) != nullptr)
                break;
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
                return outcome;
            }
            // An item with no action of its own is a standard edit command (Copy, Paste, Select
            // All): the key goes on to the focused text, as the responder chain sends it there.
        }
    }

    if (process->focused == 0) return outcome;
    Node& node = nodes.at(process->focused);
    if (!node.hasText) return outcome;
    const std::int64_t length = text::utf16Length(node.text);
    const ElementKey key = ElementKey::of(refOf(node));
    if (command) {
        switch (keyCode) {
        case keyboard::keycode::a:
            node.selection = {0, length};
            notify(key, "AXSelectedTextChanged", batch);
            break;
        case keyboard::keycode::c:
        case keyboard::keycode::x:
            // A secure field never gives its text away.
            if (node.secure || node.selection.length == 0) break;
            outcome.copied = text::substringUTF16(node.text, node.selection.location, node.selection.length);
            if (keyCode == keyboard::keycode::x) replaceSelection(node, "", batch);
            break;
        case keyboard::keycode::v:
            switch (process->paste.kind) {
            case Desktop::PasteBehaviour::Kind::atOnce:
                outcome.paste = true;
                outcome.target = node.id;
                outcome.pasteChange = process->paste.change;
                break;
            case Desktop::PasteBehaviour::Kind::afterDelay:
                later(process->paste.delay, [target = node.id, change = process->paste.change](DesktopModel& model,
                                                                                              Batch& landed) {
                    // What the pasteboard holds now, not when the key came.
                    auto found = model.nodes.find(target);
                    if (found == model.nodes.end()) return;
                    const auto text = model.pasteboards->general()->string(pasteboard::stringType);
                    if (text) model.replaceSelection(found->second, pastedAsTheReceiverChangesIt(*text, change), landed);
                });
                break;
            case Desktop::PasteBehaviour::Kind::never: break;
            }
            break;
        default: break;
        }
        return outcome;
    }
    switch (keyCode) {
    case keyboard::keycode::delete_:
        if (node.selection.length == 0 && node.selection.location > 0) {
            const std::int64_t width = widthBefore(node.text, node.selection.location);
            node.selection = {node.selection.location - width, width};
        }
        if (node.selection.length > 0) replaceSelection(node, "", batch);
        return outcome;
    case keyboard::keycode::forwardDelete:
        if (node.selection.length == 0 && node.selection.location < length) {
            node.selection.length = widthAfter(node.text, node.selection.location);
        }
        if (node.selection.length > 0) replaceSelection(node, "", batch);
        return outcome;
    case keyboard::keycode::leftArrow:
    case keyboard::keycode::rightArrow: {
        const bool left = keyCode == keyboard::keycode::leftArrow;
        const bool extend = cg::EventFlags(flags).contains(cg::EventFlags::shift());
        Range next = node.selection;
        if (!extend && next.length > 0) {
            next = {left ? next.location : next.location + next.length, 0};
        } else if (left && next.location > 0) {
            const std::int64_t width = widthBefore(node.text, next.location);
            next = extend ? Range{next.location - width, next.length + width} : Range{next.location - width, 0};
        } else if (!left && next.location + next.length < length) {
            const std::int64_t end = next.location + next.length;
            const std::int64_t width = widthAfter(node.text, end);
            next = extend ? Range{next.location, next.length + width} : Range{end + width, 0};
        }
        if (next != node.selection) {
            node.selection = next;
            notify(key, "AXSelectedTextChanged", batch);
        }
        return outcome;
    }
    case keyboard::keycode::return_:
        if (node.role == "AXTextArea") replaceSelection(node, "\n", batch);
        return outcome;
    default: break;
    }
    // Other keys type what they produce; control characters (tab, escape, function keys) type
    // nothing here.
    if (!characters.empty() && !isControlText(characters)) replaceSelection(node, characters, batch);
    return outcome;
}

bool DesktopModel::pressEscape(Process& process, Batch& batch) {
    const auto window = windows.find(process.keyWindow);
    if (window == windows.end()) return false;
    const Node& root = nodes.at(window->second.root);
    const bool dialog = window->second.sheetParent != 0 || root.role == "AXDialog" || root.subrole == "AXDialog" ||
                        root.subrole == "AXSystemDialog";
    if (!dialog) return false;
    if (escapeIgnored.count(window->first) != 0) return true;
    // The cancel button by identifier first, then by title, each in tree order.
    std::optional<std::uint64_t> byTitle;
    std::vector<std::uint64_t> stack{root.id};
    while (!stack.empty()) {
        const Node& node = nodes.at(stack.back());
        stack.pop_back();
        const auto identifier = node.attributes.find("AXIdentifier");
        if (identifier != node.attributes.end() && identifier->second.stringValue() != nullptr &&
            *identifier->second.stringValue() == "CancelButton") {
            perform(process, nodes.at(node.id), "AXPress", batch);
            return true;
        }
        if (!byTitle && node.role == "AXButton" && node.title == "Cancel") byTitle = node.id;
        for (auto child = node.children.rbegin(); child != node.children.rend(); ++child) stack.push_back(*child);
    }
    if (byTitle) perform(process, nodes.at(*byTitle), "AXPress", batch);
    return true;
}

std::function<void()> DesktopModel::countInput() {
    if (!inputHook || --inputHookCountdown > 0) return nullptr;
    return std::exchange(inputHook, nullptr);
}

void Desktop::setEscapeIgnored(std::uint32_t windowID, bool ignored) {
    std::lock_guard lock(model_->mutex);
    if (ignored) {
        model_->escapeIgnored.insert(windowID);
    } else {
        model_->escapeIgnored.erase(windowID);
    }
}

void Desktop::setInputHook(std::int64_t count, std::function<void()> callback) {
    std::lock_guard lock(model_->mutex);
    model_->inputHookCountdown = count;
    model_->inputHook = std::move(callback);
}

void Desktop::setEventRecordingFault(cg::EventType type, EventRecordingFault fault) {
    std::lock_guard lock(model_->mutex);
    if (fault.kind == EventRecordingFault::Kind::none) {
        model_->eventRecordingFaults.erase(type);
    } else {
        model_->eventRecordingFaults.insert_or_assign(type, std::pair{fault, std::int64_t{0}});
    }
}

Desktop::EventRecordingFault DesktopModel::eventRecordingFault(cg::EventType type) {
    const auto found = eventRecordingFaults.find(type);
    if (found == eventRecordingFaults.end()) return {};
    auto& [fault, seen] = found->second;
    return ++seen > fault.unaffected ? fault : Desktop::EventRecordingFault{};
}

void DesktopModel::click(Desktop::MousePhase phase, Point location, std::uint32_t button,
                         std::optional<std::int32_t> pid) {
    // The pointer is where the window server delivers a click; one addressed to a process
    // leaves it alone.
    if (!pid) displays->setCursor(location);
    Batch batch;
    {
        std::lock_guard lock(mutex);
        mouse(phase, location, button, pid, batch);
    }
    commit(batch);
}

void DesktopModel::pressKey(std::uint16_t keyCode, std::uint64_t flags, const std::string& characters,
                            std::optional<std::int32_t> pid) {
    Batch batch;
    KeyOutcome outcome;
    {
        std::lock_guard lock(mutex);
        outcome = keyDown(keyCode, flags, characters, pid, batch);
    }
    commit(batch);
    const auto general = pasteboards->general();
    if (outcome.copied) {
        general->clearContents();
        general->setString(*outcome.copied, pasteboard::stringType);
    }
    if (outcome.paste) {
        const auto text = general->string(pasteboard::stringType);
        if (!text) return;
        Batch pasted;
        {
            std::lock_guard lock(mutex);
            auto it = nodes.find(outcome.target);
            if (it != nodes.end()) replaceSelection(it->second, pastedAsTheReceiverChangesIt(*text, outcome.pasteChange), pasted);
        }
        commit(pasted);
    }
}

// ---------------------------------------------------------------------------------------------

void Desktop::mouse(MousePhase phase, Point location, std::uint32_t button, std::optional<std::int32_t> pid) {
    model_->click(phase, location, button, pid);
}

void Desktop::keyDown(std::uint16_t keyCode, std::uint64_t flags, const std::string& characters,
                      std::optional<std::int32_t> pid) {
    model_->pressKey(keyCode, flags, characters, pid);
}

void Desktop::setPasteBehaviour(std::int32_t pid, PasteBehaviour behaviour) {
    std::lock_guard lock(model_->mutex);
    requireLive(*model_, pid).paste = behaviour;
}

void Desktop::setClipboard(std::string_view text) {
    const auto general = model_->pasteboards->general();
    general->clearContents();
    general->setString(text, pasteboard::stringType);
}

} // namespace platform::sim
