#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Desktop/ProcessBackend.hpp"

namespace platform::testing {

// A process seam that passes every question to another one; tests override the facts whose
// answers they change or count.
class ForwardingProcessBackend : public process::Backend {
public:
    explicit ForwardingProcessBackend(std::shared_ptr<process::Backend> inner) : inner_(std::move(inner)) {}

    std::optional<std::uint64_t> startIdentity(std::int32_t pid) override {
        return inner_->startIdentity(pid);
    }
    process::StartIdentityObservation startIdentityObservation(std::int32_t pid) override {
        return inner_->startIdentityObservation(pid);
    }
    std::optional<std::uint64_t> uniqueIdentity(std::int32_t pid) override {
        return inner_->uniqueIdentity(pid);
    }
    bool isAlive(std::int32_t pid) override { return inner_->isAlive(pid); }
    std::optional<bool> presence(std::int32_t pid) override { return inner_->presence(pid); }
    std::optional<std::string> executablePath(std::int32_t pid) override {
        return inner_->executablePath(pid);
    }
    std::optional<std::uint32_t> effectiveUserID(std::int32_t pid) override {
        return inner_->effectiveUserID(pid);
    }
    std::vector<std::int32_t> allProcessIdentifiers() override { return inner_->allProcessIdentifiers(); }
    std::int32_t parentOfCurrentProcess() override { return inner_->parentOfCurrentProcess(); }
    std::int32_t currentProcessIdentifier() override { return inner_->currentProcessIdentifier(); }
    std::vector<std::string> currentProcessArguments() override { return inner_->currentProcessArguments(); }
    std::optional<Bundle> mainBundle() override { return inner_->mainBundle(); }

protected:
    process::Backend& inner() const { return *inner_; }

private:
    std::shared_ptr<process::Backend> inner_;
};

} // namespace platform::testing
