#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "Platform/Desktop/InputGate.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"

namespace tovik::automation {

// The roads that name what an input lands on, and the evidence each takes for its identity, are
// listed at the head of GlobalPointerHitProof.hpp.
//
// The gate of input posted to one process (platform::cg::InputGate::process): right before each
// event, the process still runs in its generation, the one `generation` names or else the one
// running when the gate is made, and `also` (the caller's own check of the receiver) holds; a
// release goes only to that generation. A process whose generation cannot be read when the gate
// is made gets nothing.
struct ProcessInputGate {
    using GenerationOf = std::function<std::optional<std::uint64_t>(std::int32_t pid)>;

    static platform::cg::InputGate make(std::int32_t pid, platform::cg::InputGate::ProcessPost how,
                                        std::optional<std::uint64_t> generation = std::nullopt,
                                        platform::cg::InputGate::Proof also = nullptr,
                                        platform::cg::InputGate::Sink substitute = nullptr,
                                        GenerationOf generationOf = nullptr);

    // Returns when `run` posted everything; otherwise throws, for keys typed into `pid`: before
    // any event the refusal of a process not running (`typedTargetGone`), after one the
    // indeterminate error.
    static void requireTyped(platform::cg::InputGate::Run run, const platform::cg::InputGate& gate,
                             std::int32_t pid);

    // What keys typed into `pid` are refused for when it is found before the first of them went
    // out: the process no longer runs (or not in the generation meant; `cause` says what was
    // found), or its events could not be made (`error`'s words). Nothing was sent.
    static DesktopActionFailure typedTargetGone(std::int32_t pid, std::optional<std::string> cause);
    static DesktopActionFailure typedEventsUnmade(const std::string& error);

    // The process's start identity from the process table; nothing for a pid below 1.
    static std::optional<std::uint64_t> liveGeneration(std::int32_t pid);
};

} // namespace tovik::automation
