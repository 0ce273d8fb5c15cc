#pragma once

#include <cstdint>
#include <optional>

namespace platform::testing {

// Makes platform::realUserID() answer `uid` for one test, as in a process whose real and
// effective users differ (a set-user-id program), and puts back what it answered before.
class ScopedRealUserID {
public:
    explicit ScopedRealUserID(std::uint32_t uid);
    ~ScopedRealUserID();
    ScopedRealUserID(const ScopedRealUserID&) = delete;
    ScopedRealUserID& operator=(const ScopedRealUserID&) = delete;

private:
    std::optional<std::uint32_t> previous_;
};

} // namespace platform::testing
