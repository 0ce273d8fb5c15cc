#pragma once

#include <cstdint>
#include <optional>

#include "TovikAutomationKit/AutomationVocabulary/ApplicationProcessIdentity.hpp"

namespace tovik::automation {

// This host's own input into an application (keys, typing, value writes, actions, selections,
// pointer input) while a paste of this host may be pending. A paste stands until its receiver's
// field shows the edit it makes (ClipboardPasteKeyProof), the receiver ends, the clipboard moves
// past its payload, or its bound has passed (ClipboardPasteTransactionGate::standingPasteBound);
// any input of this host into that receiver could make its field show the payload without the key
// (an accessibility write of it, the payload typed again by an agent told the key may be pending,
// the receiver's own Paste command), and the late key would then paste the user's clipboard. So
// input into the receiver of a paste that stands is refused, and input that cannot name its
// receiver is refused while any paste stands. Admitted input is counted until it ends: a paste key
// is sent only while no input of this host may still reach its receiver (the input waits for its
// lanes behind the paste, and would run after it).
class ClipboardPasteInput {
public:
    // Refuses, with a pre-dispatch DesktopActionFailure naming the paste and how it ends, input
    // into the process `pid` (into whichever process takes it when nothing names one) while a
    // paste this host knows of stands there, or one another host of the user keeps standing in
    // the lock file this host took up at its start; otherwise admits it until the value is
    // dropped. Main domain for the check; the value may be dropped anywhere.
    [[nodiscard]] static ClipboardPasteInput admit(std::optional<std::int32_t> pid);
    [[nodiscard]] static ClipboardPasteInput admit(const std::optional<ApplicationProcessIdentity>& process) {
        return admit(process ? std::optional<std::int32_t>(process->processIdentifier) : std::nullopt);
    }
    [[nodiscard]] static ClipboardPasteInput admit(std::int32_t pid) { return admit(std::optional<std::int32_t>(pid)); }
    // Input that names no receiver: whichever process takes it.
    [[nodiscard]] static ClipboardPasteInput admitUnnamed() { return admit(std::optional<std::int32_t>()); }

    // Refuses (a pre-dispatch DesktopActionFailure) while any admitted input of this host may
    // still reach the process `pid`: a paste key sent now would be handled before it.
    static void requireNoneUnderWay(std::int32_t pid);

    ClipboardPasteInput(ClipboardPasteInput&& other) noexcept : pid_(other.pid_), admitted_(other.admitted_) {
        other.admitted_ = false;
    }
    ClipboardPasteInput& operator=(ClipboardPasteInput&&) = delete;
    ClipboardPasteInput(const ClipboardPasteInput&) = delete;
    ClipboardPasteInput& operator=(const ClipboardPasteInput&) = delete;
    ~ClipboardPasteInput();

private:
    explicit ClipboardPasteInput(std::optional<std::int32_t> pid) : pid_(pid), admitted_(true) {}

    std::optional<std::int32_t> pid_;
    bool admitted_;
};

} // namespace tovik::automation
