#pragma once

#include <memory>

#include "Platform/Desktop/WorkspaceRunningApplication.hpp"

namespace platform::sim {

struct DesktopModel;

// A simulated process generation as the workspace shows it; reads the model live.
class SimRunningApplication final : public workspace::RunningApplication {
public:
    SimRunningApplication(std::weak_ptr<DesktopModel> model, std::uint64_t process, std::int32_t pid)
        : model_(std::move(model)), process_(process), pid_(pid) {}

    std::int32_t processIdentifier() const override { return pid_; }
    std::optional<std::string> bundleIdentifier() const override;
    std::optional<std::string> localizedName() const override;
    std::optional<std::string> bundlePath() const override;
    std::optional<std::string> executablePath() const override;
    workspace::ActivationPolicy activationPolicy() const override;
    bool isActive() const override;
    bool isHidden() const override;
    bool isTerminated() const override;
    bool isFinishedLaunching() const override;
    bool activate(std::uint32_t options) override;
    bool hide() override;
    bool unhide() override;
    bool terminate() override;
    bool forceTerminate() override;
    std::shared_ptr<workspace::Observation> observeFinishedLaunching(std::function<void(bool)> handler) override;
    std::uint64_t identity() const override { return process_; }

private:
    // A property the application answers itself, named `property`; `late`: the read answers
    // once the process's name latency has passed.
    template <typename T, typename F>
    T read(const char* property, T fallback, F&& f, bool late = false) const;
    template <typename F>
    bool change(F&& f);

    std::weak_ptr<DesktopModel> model_;
    std::uint64_t process_;
    std::int32_t pid_;
};

} // namespace platform::sim
