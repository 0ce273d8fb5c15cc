#include "TovikAutomationKit/Clipboard/ClipboardPasteInput.hpp"

#include <fcntl.h>

#include <map>
#include <mutex>
#include <string>

#include "Platform/Core/Bytes.hpp"
#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Files/FileRequirements.hpp"
#include "Platform/Core/Files/SafeRead.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/Pasteboard.hpp"
#include "Platform/Desktop/PasteboardServer.hpp"
#include "TovikAutomationKit/Clipboard/ClipboardPasteGateState.hpp"
#include "TovikAutomationKit/Clipboard/ClipboardPasteLockFile.hpp"
#include "TovikAutomationKit/Clipboard/ClipboardPasteRecord.hpp"
#include "TovikAutomationKit/Clipboard/ClipboardPasteSettlement.hpp"
#include "TovikAutomationKit/Clipboard/ClipboardPasteWatch.hpp"

namespace tovik::automation {

namespace {

// The input of this host admitted and not yet ended, by the process it is meant for.
struct PasteInputUnderWay {
    std::mutex mutex;
    std::map<std::int32_t, std::int64_t> byProcess;
    // Input that names no process: it may reach any.
    std::int64_t unnamed = 0;
};

PasteInputUnderWay& pasteInputUnderWay() {
    // Never destroyed: input may end on a detached thread while the process exits.
    static auto* const made = new PasteInputUnderWay;
    return *made;
}

// A paste another host of the user keeps standing in the lock file this host took up, whose key
// may be pending or about to go: read without the lock (a rewrite leaves the record before it
// whole), and only while its receiver lives and the clipboard still holds its payload. Nothing when
// the file cannot be read: a record no host can read names no receiver to keep input from.
std::optional<ClipboardPasteRecord> pasteStandingInLockFile(const std::string& path) {
    ClipboardPasteRecordFile::Contents contents;
    try {
        contents = ClipboardPasteRecordFile::read(platform::stringOf(platform::fs::readFileCapped(
            AT_FDCWD, path, ClipboardPasteRecordFile::maximumFileBytes, platform::fs::FileRequirements::userFile())));
    } catch (...) {
        return std::nullopt;
    }
    if (contents.record)
        paste_gate::noteFirstLookWithoutLock(path, *contents.record);
    if (!contents.record || contents.record->isKept() ||
        paste_gate::generationEnded(contents.record->pid, contents.record->processStartIdentity) ||
        paste_gate::standingPasteLapsed(*contents.record))
        return std::nullopt;
    if (contents.record->pasteboardChangeCount) {
        const std::shared_ptr<platform::pasteboard::PasteboardServer> pasteboards =
            platform::installedBackends()->pasteboards;
        const std::shared_ptr<platform::pasteboard::Pasteboard> board = pasteboards ? pasteboards->general() : nullptr;
        if (board && board->changeCount() != *contents.record->pasteboardChangeCount)
            return std::nullopt;
    }
    return contents.record;
}

// The paste that stands in the way of input into `pid` (of any paste, when nothing names the
// process): this host's own reservation, one an earlier host left that it watches, or one another
// host of the user keeps in the lock file they share.
std::optional<ClipboardPasteRecord> pasteStandingBeforeInput(std::optional<std::int32_t> pid) {
    paste_gate::State& state = paste_gate::state();
    // Past its bound a paste holds nothing up, whether a look has let it go yet or not.
    const auto standsFor = [&](const ClipboardPasteRecord& record) {
        return (!pid || record.pid == *pid) && !paste_gate::standingPasteLapsed(record);
    };
    if (state.pendingProof && standsFor(state.pendingProof->record))
        return state.pendingProof->record;
    if (state.watch && state.watch->record && standsFor(*state.watch->record))
        return state.watch->record;
    if (state.installedLockPath) {
        const std::string path = *state.installedLockPath;
        const std::optional<ClipboardPasteRecord> shared = pasteStandingInLockFile(path);
        if (!shared)
            return std::nullopt;
        // Watched from now on, as one met at a request is, so that it is let go as soon as a look can
        // tell (a host that left it may be gone), never left refusing input until a request comes.
        paste_gate::watchPendingPaste(*shared, path);
        if (standsFor(*shared))
            return shared;
    }
    return std::nullopt;
}

} // namespace

ClipboardPasteInput ClipboardPasteInput::admit(std::optional<std::int32_t> pid) {
    return platform::MainActor::run([&] {
        if (const std::optional<ClipboardPasteRecord> standing = pasteStandingBeforeInput(pid))
            throw paste_gate::refusal(
                "A clipboard paste to process " + std::to_string(standing->pid) + ", window " +
                    std::to_string(standing->windowID) + " may still be pending, so no input was sent to " +
                    (pid ? "that process." : "a receiver this request does not name."),
                paste_gate::howTheStandingPasteEnds() + " Observe the receiver before another input.");
        PasteInputUnderWay& underWay = pasteInputUnderWay();
        const std::lock_guard lock(underWay.mutex);
        if (pid)
            ++underWay.byProcess[*pid];
        else
            ++underWay.unnamed;
        return ClipboardPasteInput(pid);
    });
}

void ClipboardPasteInput::requireNoneUnderWay(std::int32_t pid) {
    PasteInputUnderWay& underWay = pasteInputUnderWay();
    {
        const std::lock_guard lock(underWay.mutex);
        if (underWay.unnamed == 0 && underWay.byProcess.count(pid) == 0)
            return;
    }
    throw paste_gate::refusal("Other input of this host to process " + std::to_string(pid) +
                                  " is under way; the paste key was not sent.",
                              "Submit the insertion again once that input has ended.");
}

ClipboardPasteInput::~ClipboardPasteInput() {
    if (!admitted_)
        return;
    PasteInputUnderWay& underWay = pasteInputUnderWay();
    const std::lock_guard lock(underWay.mutex);
    if (!pid_) {
        --underWay.unnamed;
        return;
    }
    const auto found = underWay.byProcess.find(*pid_);
    if (found != underWay.byProcess.end() && --found->second == 0)
        underWay.byProcess.erase(found);
}

} // namespace tovik::automation
