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

    // Window management (WindowManagementAndFocus/): a window of this very process, which only its
    // main domain answers (no other application is asked there).
    {"tovik::automation::(anonymous namespace)::inThisProcessMainDomain",
     "window management: a window of this very process, answered by its own main domain"},

};

// `function` without its parameter list (and whatever follows it), so that a parameter's type
// never passes for the function: the text before the first '(' outside template arguments that
// does not open "(anonymous namespace)".
std::string_view nameOf(std::string_view function) {
    constexpr std::string_view anonymous = "(anonymous namespace)";
    int depth = 0;
    for (std::size_t at = 0; at < function.size(); ++at) {
        const char c = function[at];
        if (c == '<')
            ++depth;
        else if (c == '>' && depth > 0)
            --depth;
        else if (c == '(' && depth == 0) {
            if (function.substr(at).starts_with(anonymous))
                at += anonymous.size() - 1;
            else
                return function.substr(0, at);
        }
    }
    return function;
}

// Whether the name of `function` holds the pieces of `pattern` between its '*'s, in their order.
bool matchesPattern(std::string_view function, std::string_view pattern) {
    function = nameOf(function);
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
