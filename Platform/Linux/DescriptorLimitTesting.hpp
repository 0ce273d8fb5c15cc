#pragma once

#include <sys/resource.h>

#include <cstdint>
#include <stdexcept>
#include <string>

#include "Platform/Testing/ForkedChild.hpp"

// For tests: runs `describe` in a forked child whose open-file soft limit is `softLimit` and
// returns the text it answers. The limit binds a whole process, so it is lowered only there;
// a child that cannot lower it, or whose `describe` throws, answers "failed".

namespace platform::linux_::testing {

template <typename F> std::string describeUnderDescriptorLimit(std::uint64_t softLimit, F describe) {
    platform::testing::ForkedChild child([&](platform::testing::ChildChannel& channel) {
        rlimit limit{};
        if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_max < softLimit)
            throw std::runtime_error("cannot lower the limit");
        limit.rlim_cur = static_cast<rlim_t>(softLimit);
        if (::setrlimit(RLIMIT_NOFILE, &limit) != 0)
            throw std::runtime_error("cannot lower the limit");
        const std::string text = describe();
        for (const char byte : text)
            channel.send(byte);
    });
    std::string text;
    for (char byte = child.receive(); byte != '\0'; byte = child.receive())
        text += byte;
    return child.wait() == 0 ? text : "failed";
}

} // namespace platform::linux_::testing
