#include "Platform/Sim/SimMainActorCalls.hpp"

#include <cstdio>
#include <iterator>

#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Precondition.hpp"
#include "Platform/Sim/SimStackSymbols.hpp"

namespace platform::sim {

namespace {

constexpr SimMainActorCalls::KnownCaller kKnownMainActorCallers[] = {
    {"ulmark::(anonymous namespace)::*_Test::TestBody",
     "Ulmark's own tests: the element operations are bound to the main domain (Element::requireMainActor), "
     "and the tests make them there"},
};

// Whether `function` holds the pieces of `pattern` between its '*'s, in their order.
bool holds(std::string_view function, std::string_view pattern) {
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

std::optional<SimMainActorCalls::KnownCaller>
SimMainActorCalls::knownCaller(const std::vector<std::string>& functions) {
    for (const std::string& function : functions)
        for (const KnownCaller& known : knownCallers())
            if (holds(function, known.function))
                return known;
    return std::nullopt;
}

void SimMainActorCalls::require(std::string_view call, std::int32_t pid, std::string_view detail) {
    if (!MainActor::isCurrent())
        return;
    const std::vector<std::string> stack = SimStackSymbols::current();
    if (knownCaller(stack))
        return;
    std::fprintf(stderr,
                 "A call that application PID %d answers itself was made on the main actor: %.*s %.*s\n",
                 static_cast<int>(pid), static_cast<int>(call.size()), call.data(),
                 static_cast<int>(detail.size()), detail.data());
    for (const std::string& function : stack)
        if (showsInReport(function))
            std::fprintf(stderr, "    in %s\n", function.c_str());
    PLATFORM_PRECONDITION(false, "no call that an application answers itself is made on the main actor");
}

} // namespace platform::sim
