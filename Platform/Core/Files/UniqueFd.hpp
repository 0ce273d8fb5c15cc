#pragma once

#include <cstdint>

namespace platform::fs {

// The directory argument of the *At functions that stands for the working directory.
inline constexpr std::int32_t atCurrentDirectory = -100;

// Owns one file descriptor and closes it when it goes away. Move-only: a descriptor has exactly
// one owner, so no lock held through it is released early by a stray copy.
class UniqueFd {
public:
    UniqueFd() noexcept = default;
    explicit UniqueFd(std::int32_t fd) noexcept : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd();

    std::int32_t get() const noexcept { return fd_; }
    bool valid() const noexcept { return fd_ >= 0; }
    explicit operator bool() const noexcept { return valid(); }

    // Hands the descriptor to the caller, who now closes it.
    [[nodiscard]] std::int32_t release() noexcept;
    // Closes the held descriptor (if any) and takes `fd`.
    void reset(std::int32_t fd = -1) noexcept;

private:
    std::int32_t fd_ = -1;
};

} // namespace platform::fs
