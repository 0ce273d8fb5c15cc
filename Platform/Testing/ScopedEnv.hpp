#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace platform::testing {

// Changes environment variables for one test and puts back what was there before, in
// reverse order, when it goes away.
class ScopedEnv {
public:
    ScopedEnv() = default;
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

    void set(const std::string& name, const std::string& value);
    void unset(const std::string& name);

private:
    void remember(const std::string& name);

    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

} // namespace platform::testing
