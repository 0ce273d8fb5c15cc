#pragma once

// Test support for the observation worker's tests: a simulated desktop whose accessibility
// service answers through a scripted backend, and a clock of the test's own.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "Platform/Desktop/AXError.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Testing/ForwardingAXBackend.hpp"
#include "Platform/Testing/SimDesktopSupport.hpp"
#include "TovikAutomationKit/AccessibilityReading/ManualDetectionClock.hpp"

namespace tovik::automation::testing {

// Records the calls it passes on; moves the test's clock while chosen calls are answered; lets
// a test act in the middle of a traversal (on the child read of one element); makes every
// window report one id.
class ScriptedAXBackend final : public platform::testing::ForwardingAXBackend {
public:
    ScriptedAXBackend(std::shared_ptr<platform::ax::Backend> inner, std::shared_ptr<ManualDetectionClock> clock)
        : ForwardingAXBackend(inner), inner_(std::move(inner)), clock_(std::move(clock)) {}

    platform::ax::AttributeRead copyAttributeValue(const platform::ax::ElementRef& element,
                                                   std::string_view attribute) override {
        record("copy " + std::string(attribute));
        if (attribute == slowAttribute)
            clock_->advance(slowBy);
        return ForwardingAXBackend::copyAttributeValue(element, attribute);
    }
    platform::ax::Result<platform::Value::Array> copyMultipleAttributeValues(const platform::ax::ElementRef& element,
                                                                             const std::vector<std::string>& attributes,
                                                                             std::uint32_t options) override {
        record("batch");
        if (onChildrenOf && element == *onChildrenOf && attributes.front() == "AXChildren" && duringTraversal)
            std::exchange(duringTraversal, nullptr)(*inner_);
        clock_->advance(attributes.front() == "AXPosition" ? descriptorTakes : batchTakes);
        return ForwardingAXBackend::copyMultipleAttributeValues(element, attributes, options);
    }
    platform::ax::Result<bool> isAttributeSettable(const platform::ax::ElementRef& element,
                                                   std::string_view attribute) override {
        record("settable " + std::string(attribute));
        return ForwardingAXBackend::isAttributeSettable(element, attribute);
    }
    platform::ax::Result<std::uint32_t> getWindow(const platform::ax::ElementRef& element) override {
        if (everyWindowReports)
            return {platform::ax::error::success, *everyWindowReports};
        return ForwardingAXBackend::getWindow(element);
    }
    std::int32_t setMessagingTimeout(const platform::ax::ElementRef& element, float seconds) override {
        record("timeout " + std::to_string(seconds));
        return ForwardingAXBackend::setMessagingTimeout(element, seconds);
    }

    std::vector<std::string> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    void clear() {
        std::lock_guard lock(mutex_);
        calls_.clear();
    }

    std::string slowAttribute;
    std::chrono::nanoseconds slowBy{0};
    // Every descriptor batch, every other batch.
    std::chrono::nanoseconds descriptorTakes{0};
    std::chrono::nanoseconds batchTakes{0};
    std::optional<platform::ax::ElementRef> onChildrenOf;
    std::function<void(platform::ax::Backend&)> duringTraversal;
    std::optional<std::uint32_t> everyWindowReports;

private:
    void record(std::string call) {
        std::lock_guard lock(mutex_);
        calls_.push_back(std::move(call));
    }
    std::shared_ptr<platform::ax::Backend> inner_;
    std::shared_ptr<ManualDetectionClock> clock_;
    mutable std::mutex mutex_;
    std::vector<std::string> calls_;
};

class ScriptedDesktopTest : public ::testing::Test {
protected:
    platform::testing::Desktop desktop;
    std::shared_ptr<ManualDetectionClock> clock = std::make_shared<ManualDetectionClock>();
    std::shared_ptr<ScriptedAXBackend> backend = std::make_shared<ScriptedAXBackend>(desktop.backends().ax, clock);
    platform::ScopedBackends backends = platform::ScopedBackends([this] {
        auto seams = desktop.backends();
        seams.ax = backend;
        return seams;
    }());
};

inline platform::testing::Desktop::NodeSpec node(std::string name, std::string role, platform::Rect frame) {
    platform::testing::Desktop::NodeSpec spec;
    spec.name = std::move(name);
    spec.role = std::move(role);
    spec.frame = frame;
    return spec;
}

} // namespace tovik::automation::testing
