#pragma once

#include <memory>
#include <mutex>

#include "Platform/Desktop/AXBackend.hpp"

namespace platform::sim {

struct Batch;
struct DesktopModel;

// An observer of the simulated desktop; its registrations live in the model.
class SimObserver final : public ax::Observer {
public:
    SimObserver(std::weak_ptr<DesktopModel> model, std::uint64_t id, std::int32_t pid);
    ~SimObserver() override;
    std::int32_t pid() const override { return pid_; }
    void attachRunLoopSource() override;
    void detachRunLoopSource() override;
    void invalidateRunLoopSource() override;
    bool isRunLoopSourceAttached() const override;
    std::uint64_t id() const { return id_; }

private:
    void setSource(bool attached, bool invalidate);
    std::weak_ptr<DesktopModel> model_;
    std::uint64_t id_;
    std::int32_t pid_;
};

// The accessibility service of the simulated desktop.
class SimAccessibility final : public ax::Backend {
public:
    static constexpr float kPlatformDefaultTimeout = 6.0F;

    explicit SimAccessibility(std::shared_ptr<DesktopModel> model);

    ax::ElementRef createApplication(std::int32_t pid) override;
    ax::ElementRef createSystemWide() override;
    ax::AttributeRead copyAttributeValue(const ax::ElementRef& element, std::string_view attribute) override;
    ax::Result<std::int64_t> getAttributeValueCount(const ax::ElementRef& element, std::string_view attribute) override;
    ax::Result<Value::Array> copyAttributeValues(const ax::ElementRef& element, std::string_view attribute,
                                                 std::int64_t index, std::int64_t maxValues) override;
    ax::Result<Value::Array> copyMultipleAttributeValues(const ax::ElementRef& element,
                                                         const std::vector<std::string>& attributes,
                                                         std::uint32_t options) override;
    std::int32_t setAttributeValue(const ax::ElementRef& element, std::string_view attribute,
                                   const Value& value) override;
    ax::Result<bool> isAttributeSettable(const ax::ElementRef& element, std::string_view attribute) override;
    ax::Result<std::vector<std::string>> copyAttributeNames(const ax::ElementRef& element) override;
    ax::Result<std::vector<std::string>>
    copyParameterizedAttributeNames(const ax::ElementRef& element) override;
    ax::AttributeRead copyParameterizedAttributeValue(const ax::ElementRef& element,
                                                      std::string_view attribute,
                                                      const Value& parameter) override;
    ax::Result<std::vector<std::string>> copyActionNames(const ax::ElementRef& element) override;
    std::int32_t performAction(const ax::ElementRef& element, std::string_view action) override;
    ax::Result<ax::ElementRef> copyElementAtPosition(const ax::ElementRef& element, float x,
                                                     float y) override;
    ax::Result<std::int32_t> getPid(const ax::ElementRef& element) override;
    ax::Result<std::uint32_t> getWindow(const ax::ElementRef& element) override;
    std::int32_t setMessagingTimeout(const ax::ElementRef& element, float seconds) override;
    ax::ObserverCreation createObserver(std::int32_t pid, ax::ObserverCallback callback) override;
    std::int32_t addNotification(const std::shared_ptr<ax::Observer>& observer, const ax::ElementRef& element,
                                 std::string_view notification, void* refcon) override;
    std::int32_t removeNotification(const std::shared_ptr<ax::Observer>& observer,
                                    const ax::ElementRef& element, std::string_view notification) override;
    bool isProcessTrusted() override;
    bool isProcessTrustedWithOptions(bool prompt) override;

private:
    // Waits as the target process makes the caller wait (latency, hang) and answers 0 when the
    // call goes ahead; otherwise the code the caller gets (-25211, -25204). A late effect runs
    // when a delay beyond the time-out has passed. Called with the model locked. `call` and
    // `detail` name the message (the function and its attribute, action or notification) for
    // the main-actor rule (SimMainActorCalls).
    std::int32_t deliver(std::unique_lock<std::mutex>& lock, std::int32_t pid, float timeout,
                         const std::function<void()>& lateEffect, std::string_view call,
                         std::string_view detail);
    // A change as the application performs it: now, or, when a delay outlasts the caller's
    // time-out, after the caller has given up. The call is recorded under `function`; `detail`
    // names the attribute written or the action performed.
    std::int32_t change(const ax::ElementRef& element, const char* function, const std::string& detail, bool isAction,
                        const std::function<std::int32_t(DesktopModel&, Batch&)>& apply);
    ax::AttributeRead read(std::unique_lock<std::mutex>& lock, const ax::ElementRef& element,
                           const std::string& attribute, std::string_view call);
    // The batch read under the lock; what it changed goes into `batch`.
    ax::Result<Value::Array> multipleAttributeValues(std::unique_lock<std::mutex>& lock, const ax::ElementRef& element,
                                                     const std::vector<std::string>& attributes, std::uint32_t options,
                                                     Batch& batch);
    // A read of an attribute whose value must be an array (-25201 when it is not).
    ax::Result<Value::Array> arrayRead(std::unique_lock<std::mutex>& lock, const ax::ElementRef& element,
                                       const std::string& attribute, std::string_view call);
    std::int32_t changeRegistration(const std::shared_ptr<ax::Observer>& observer,
                                    const ax::ElementRef& element, std::string_view notification,
                                    void* refcon, bool add);

    std::shared_ptr<DesktopModel> model_;
};

} // namespace platform::sim
