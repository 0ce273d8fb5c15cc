#include "Platform/Sim/SimDockTools.hpp"

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Sim/DesktopModel.hpp"

namespace platform::sim {

namespace {

using process::Termination;
using DockFault = Desktop::DockToolFault;

// Serves both as the preferences domain on the command line and as the bundle identifier by which
// killall recognises the Dock.
constexpr std::string_view kDockDomain = "com.apple.dock";

// How a faulty tool ends before doing its work; nothing when it goes on (a flood is written
// first). A tool without effect goes on too: each tool knows what it would have changed.
std::optional<Termination> dockToolFaultEnding(const DockFault& fault, SimProgramRun& run) {
    switch (fault.kind) {
    case DockFault::Kind::exitStatus:
        run.writeStandardError(fault.standardError);
        return Termination::exited(fault.status);
    case DockFault::Kind::outputFlood: {
        const std::string kibibyte(1024, 'x');
        // Writes up to 100 KiB to each of the two streams, alternating, so a reader that drains
        // just one of them still has the other filling up. The check for an ended run stops the
        // flood early once the program has been ended.
        for (std::int64_t written = 0; written < 100 && !run.isEnded(); ++written) {
            run.writeStandardOutput(kibibyte);
            run.writeStandardError(kibibyte);
        }
        return std::nullopt;
    }
    case DockFault::Kind::hang:
    // Both kinds wait here without a deadline. They differ in the reaction to a terminate request,
    // which dockToolProgram sets from the fault.
    case DockFault::Kind::ignoreTerminate:
        run.waitUntilEnded(Deadline::never());
        return Termination::exited(0);
    case DockFault::Kind::none:
    case DockFault::Kind::noEffect:
        return std::nullopt;
    }
    return Termination::exited(1);
}

Termination dockToolUsage(SimProgramRun& run, const std::string& message) {
    run.writeStandardError(message);
    return Termination::exited(1);
}

// The five entities a property-list string escapes, decoded in one pass.
std::optional<std::string> decodedPlistText(std::string_view text) {
    // Decoding once, left to right, matters for text that was escaped twice: "&amp;lt;" becomes
    // "&lt;" and not "<".
    static const std::pair<std::string_view, char> entities[] = {
        {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
    std::string decoded;
    for (std::size_t at = 0; at < text.size();) {
        if (text[at] != '&') {
            decoded += text[at++];
            continue;
        }
        bool known = false;
        for (const auto& [entity, character] : entities) {
            // Near the end of the text substr yields fewer characters, so a cut-off entity such as
            // "&am" matches nothing.
            if (text.substr(at, entity.size()) == entity) {
                decoded += character;
                at += entity.size();
                known = true;
                break;
            }
        }
        // An ampersand that starts none of the five entities makes the whole text invalid, numeric
        // references such as "&#38;" included.
        if (!known)
            return std::nullopt;
    }
    return decoded;
}

// The `_CFURLString` of a tile dictionary; nothing when the tile holds none.
std::optional<std::string> tileURLString(std::string_view tile) {
    // Finds the value by searching the text, not by parsing XML, so the tags must be spelled
    // exactly like this and the first such key counts.
    constexpr std::string_view key = "<key>_CFURLString</key>";
    constexpr std::string_view open = "<string>";
    constexpr std::string_view close = "</string>";
    const std::size_t keyAt = tile.find(key);
    if (keyAt == std::string_view::npos)
        return std::nullopt;
    const std::size_t openAt = tile.find(open, keyAt + key.size());
    // Only white space may stand between the key and its string. Without this check a key with
    // another kind of value would pick up the string of some later key.
    if (openAt == std::string_view::npos ||
        tile.substr(keyAt + key.size(), openAt - keyAt - key.size()).find_first_not_of(" \t\r\n") !=
            std::string_view::npos)
        return std::nullopt;
    const std::size_t start = openAt + open.size();
    const std::size_t end = tile.find(close, start);
    if (end == std::string_view::npos)
        return std::nullopt;
    return decodedPlistText(tile.substr(start, end - start));
}

// The comparison is exact, so "YES" or "True" is refused.
std::optional<bool> defaultsBoolean(const std::string& text) {
    if (text == "true" || text == "yes" || text == "1")
        return true;
    if (text == "false" || text == "no" || text == "0")
        return false;
    return std::nullopt;
}

// What one "write" asks of the preferences; nothing for a command line the tool refuses.
using DockPreferencesEdit = std::function<void(Desktop::DockPreferences&)>;
// Parses the command line without touching the preferences and hands back the edit, which the
// caller applies under the model's mutex. An accepted example is: write com.apple.dock autohide
// -bool true.
std::optional<DockPreferencesEdit> defaultsWrite(const std::vector<std::string>& arguments) {
    if (arguments.size() != 5 || arguments[0] != "write" || arguments[1] != kDockDomain)
        return std::nullopt;
    const std::string& key = arguments[2];
    if (key == "autohide" && arguments[3] == "-bool") {
        const auto value = defaultsBoolean(arguments[4]);
        if (!value)
            return std::nullopt;
        return [value](Desktop::DockPreferences& preferences) { preferences.autohide = *value; };
    }
    if ((key == "persistent-apps" || key == "persistent-others") && arguments[3] == "-array-add") {
        auto path = tileURLString(arguments[4]);
        if (!path)
            return std::nullopt;
        const bool apps = key == "persistent-apps";
        // The path is moved into the closure because the edit runs after this function has
        // returned. It is appended without a look at existing entries, so writing the same tile
        // twice stores it twice.
        return [apps, path = std::move(*path)](Desktop::DockPreferences& preferences) {
            (apps ? preferences.persistentApps : preferences.persistentOthers).push_back(path);
        };
    }
    return std::nullopt;
}

// A Dock tool: its fault first, then `work` over the desktop's model while it lives.
using DockToolWork = std::function<Termination(SimProgramRun&, DesktopModel&)>;
// The program holds the model weakly, so a program that is kept around does not keep the desktop
// alive.
SimProgram dockToolProgram(std::weak_ptr<DesktopModel> model, Desktop::DockToolFault fault,
                           DockToolWork work) {
    SimProgram program;
    program.onTerminate = fault.kind == DockFault::Kind::ignoreTerminate
                              ? SimProgram::TerminateReaction::ignores
                              : SimProgram::TerminateReaction::ends;
    program.run = [model = std::move(model), fault,
                   work = std::move(work)](SimProgramRun& run) -> Termination {
        // A fault that ends the tool returns before the model is touched. After a flood, the
        // normal work still follows.
        if (auto ending = dockToolFaultEnding(fault, run))
            return *ending;
        // The strong reference lasts until the work returns, so the model cannot disappear
        // halfway. If it is already gone, the tool exits with status 1.
        const auto shared = model.lock();
        return shared ? work(run, *shared) : Termination::exited(1);
    };
    return program;
}

} // namespace

SimProgram makeDefaultsProgram(std::weak_ptr<DesktopModel> model, Desktop::DockToolFault fault) {
    // Read before the fault is moved from. A tool without effect still parses its arguments,
    // refuses bad ones and answers reads; it merely skips the edit and reports success.
    const bool effective = fault.kind != DockFault::Kind::noEffect;
    return dockToolProgram(
        std::move(model), std::move(fault), [effective](SimProgramRun& run, DesktopModel& desktop) {
            const auto& arguments = run.arguments();
            if (arguments.size() == 3 && arguments[0] == "read" && arguments[1] == kDockDomain &&
                arguments[2] == "autohide") {
                std::optional<bool> autohide;
                {
                    // The value is copied out under the lock, and the output is written after its
                    // release. A preference that was never set differs from false: it gives the
                    // error and status 1.
                    std::lock_guard lock(desktop.mutex);
                    autohide = desktop.dockPreferences.autohide;
                }
                if (!autohide)
                    return dockToolUsage(
                        run, "\nThe domain/default pair of (com.apple.dock, autohide) does not exist\n");
                run.writeStandardOutput(*autohide ? "1\n" : "0\n");
                return Termination::exited(0);
            }
            const auto edit = defaultsWrite(arguments);
            if (!edit)
                return dockToolUsage(run,
                                     "Command line interface to a user's defaults: unsupported arguments\n");
            if (effective) {
                std::lock_guard lock(desktop.mutex);
                (*edit)(desktop.dockPreferences);
            }
            return Termination::exited(0);
        });
}

SimProgram makeKillallProgram(std::weak_ptr<DesktopModel> model, Desktop::DockToolFault fault) {
    const bool effective = fault.kind != DockFault::Kind::noEffect;
    return dockToolProgram(
        std::move(model), std::move(fault), [effective](SimProgramRun& run, DesktopModel& desktop) {
            const auto& arguments = run.arguments();
            if (arguments.size() != 1)
                return dockToolUsage(run, "usage: killall procname\n");
            // A killall without effect reports success even for a name that no process has.
            if (!effective)
                return Termination::exited(0);
            const bool ended = change(desktop, [&](Batch& batch) {
                // The matching pids are gathered first, so the walk over livePids is over before
                // quit is called. Names must match exactly, and several processes may share one.
                std::vector<std::int32_t> named;
                for (const auto& [pid, unique] : desktop.livePids)
                    if (desktop.processes.at(unique).name == arguments[0])
                        named.push_back(pid);
                bool dockEnded = false;
                for (const std::int32_t pid : named) {
                    Process* process = desktop.liveProcess(pid);
                    // Looks at the bundle identifier, not the name, so another process that is
                    // merely called like the Dock does not bring about a restart. It is read
                    // before quit is given the process, and once true it stays true for the rest
                    // of the loop.
                    dockEnded =
                        dockEnded || process->bundleIdentifier == std::optional<std::string>(kDockDomain);
                    desktop.quit(*process, batch);
                }
                // The system starts the Dock again at once, reading its preferences anew.
                if (dockEnded && desktop.dockApplication)
                    desktop.launch(desktop.restartedDock(), batch);
                // An empty match changes nothing and becomes the error message and status 1 below.
                return !named.empty();
            });
            if (!ended)
                return dockToolUsage(run, "No matching processes belonging to you were found\n");
            return Termination::exited(0);
        });
}

} // namespace platform::sim
