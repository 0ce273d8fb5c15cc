#include "Platform/Sim/SimMainActorCalls.hpp"

#include <cstdio>
#include <iterator>
#include <mutex>
#include <unordered_map>

#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Precondition.hpp"
#include "Platform/Sim/SimStackSymbols.hpp"

namespace platform::sim {

namespace {

constexpr SimMainActorCalls::KnownCaller kKnownMainActorCallers[] = {
    // Ulmark's main-domain interfaces that no path of the system calls.
    {"ulmark::Ulmark::",
     "Ulmark's command layer (no path of the system calls it), which runs its commands in the main domain"},
    {"ulmark::RunningApplicationHelper::",
     "Ulmark's running-application helpers (no path of the system calls them), which read the workspace's "
     "applications in the main domain"},

    // Typing and input drivers (TypingAndInputDrivers/).
    // The hot keys' prepared-paste test reads Viewer's key window in a hook that the hotkey
    // service calls on the main actor; it had passed only because the drivers' entry matched a
    // parameter type of the hotkey service's (PointerKeyboardAndGestureInput/).
    {"PreparedPasteOnTheDemoDesktop_", "hot keys: the prepared-paste test's own read of the key window"},

    // Clicks and background input: the background input driver's own tests, which press and read
    // the desktop through the driver on the main actor (TypingAndInputDrivers/).
    {"BackgroundClickTest", "clicks: the background click tests' own reads"},
    {"BackgroundHitTestSceneTest_", "clicks: the background hit-test tests' own reads"},

    // Pointer, keyboard and gesture input (PointerKeyboardAndGestureInput/, ExactWindowPointerPrimitives/).
    {"HeldPointerDemoSlider_", "held pointer: the held-pointer tests' own reads"},

    // Window management (WindowManagementAndFocus/): a window of this very process, which only its
    // main domain answers (no other application is asked there).
    {"tovik::automation::(anonymous namespace)::inThisProcessMainDomain",
     "window management: a window of this very process, answered by its own main domain"},

};

// Whether `function` holds the pieces of `pattern` between its '*'s, in their order.
bool matchesPattern(std::string_view function, std::string_view pattern) {
    std::size_t from = 0;
    while (true) {
        const std::size_t star = pattern.find('*');
        const std::string_view piece = pattern.substr(0, star);
        const std::size_t at = function.find(piece, from);
        if (at == std::string_view::npos)
            return false;
        from = at + piece.size();
        if (star == std::string_view::npos)
            return true;
        pattern.remove_prefix(star + 1);
    }
}

// The frames worth showing: the system's own functions, not the standard library's.
bool showsInReport(const std::string& function) {
    return !function.starts_with("std::") && !function.starts_with("void std::") &&
           !function.starts_with("__") && !function.starts_with("testing::");
}

} // namespace

std::span<const SimMainActorCalls::KnownCaller> SimMainActorCalls::knownCallers() {
    return {std::begin(kKnownMainActorCallers), std::end(kKnownMainActorCallers)};
}

bool SimMainActorCalls::matches(std::string_view function, std::string_view pattern) {
    return matchesPattern(function, pattern);
}

std::optional<SimMainActorCalls::KnownCaller>
SimMainActorCalls::knownCaller(const std::vector<std::string>& functions) {
    for (const std::string& function : functions)
        for (const KnownCaller& known : knownCallers())
            if (matchesPattern(function, known.function))
                return known;
    return std::nullopt;
}

void SimMainActorCalls::require(std::string_view call, std::int32_t pid, std::string_view detail) {
    if (!MainActor::isCurrent())
        return;
    // What each code address was found to be, so that a caller in a loop is named only once.
    static std::mutex lock;
    static auto* known = new std::unordered_map<const void*, bool>(); // never destroyed
    for (const void* address : SimStackSymbols::addresses()) {
        std::optional<bool> listed;
        {
            std::lock_guard guard(lock);
            if (const auto found = known->find(address); found != known->end())
                listed = found->second;
        }
        if (!listed) {
            const auto name = SimStackSymbols::nameAt(address);
            listed = name && knownCaller({*name}).has_value();
            std::lock_guard guard(lock);
            known->emplace(address, *listed);
        }
        if (*listed)
            return;
    }
    std::fprintf(stderr,
                 "A call that application PID %d answers itself was made on the main actor: %.*s %.*s\n",
                 static_cast<int>(pid), static_cast<int>(call.size()), call.data(),
                 static_cast<int>(detail.size()), detail.data());
    for (const std::string& function : SimStackSymbols::current())
        if (showsInReport(function))
            std::fprintf(stderr, "    in %s\n", function.c_str());
    PLATFORM_PRECONDITION(false, "no call that an application answers itself is made on the main actor");
}

} // namespace platform::sim
