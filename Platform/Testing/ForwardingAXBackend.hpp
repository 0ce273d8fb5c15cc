#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Platform/Desktop/AXBackend.hpp"

namespace platform::testing {

// An accessibility service that passes every call to another one; tests override the calls
// whose answers they change or count.
class ForwardingAXBackend : public ax::Backend {
public:
    explicit ForwardingAXBackend(std::shared_ptr<ax::Backend> inner) : inner_(std::move(inner)) {}

    ax::ElementRef createApplication(std::int32_t pid) override { return inner_->createApplication(pid); }
    ax::ElementRef createSystemWide() override { return inner_->createSystemWide(); }
    ax::AttributeRead copyAttributeValue(const ax::ElementRef& e, std::string_view a) override {
        return inner_->copyAttributeValue(e, a);
    }
    ax::Result<Value::Array> copyMultipleAttributeValues(const ax::ElementRef& e, const std::vector<std::string>& a,
                                                         std::uint32_t o) override {
        return inner_->copyMultipleAttributeValues(e, a, o);
    }
    ax::Result<std::int64_t> getAttributeValueCount(const ax::ElementRef& e, std::string_view a) override {
        return inner_->getAttributeValueCount(e, a);
    }
    ax::Result<Value::Array> copyAttributeValues(const ax::ElementRef& e, std::string_view a, std::int64_t i,
                                                 std::int64_t n) override {
        return inner_->copyAttributeValues(e, a, i, n);
    }
    std::int32_t setAttributeValue(const ax::ElementRef& e, std::string_view a, const Value& v) override {
        return inner_->setAttributeValue(e, a, v);
    }
    ax::Result<bool> isAttributeSettable(const ax::ElementRef& e, std::string_view a) override {
        return inner_->isAttributeSettable(e, a);
    }
    ax::Result<std::vector<std::string>> copyAttributeNames(const ax::ElementRef& e) override {
        return inner_->copyAttributeNames(e);
    }
    ax::Result<std::vector<std::string>> copyParameterizedAttributeNames(const ax::ElementRef& e) override {
        return inner_->copyParameterizedAttributeNames(e);
    }
    ax::AttributeRead copyParameterizedAttributeValue(const ax::ElementRef& e, std::string_view a,
                                                      const Value& p) override {
        return inner_->copyParameterizedAttributeValue(e, a, p);
    }
    ax::Result<std::vector<std::string>> copyActionNames(const ax::ElementRef& e) override {
        return inner_->copyActionNames(e);
    }
    std::int32_t performAction(const ax::ElementRef& e, std::string_view a) override {
        return inner_->performAction(e, a);
    }
    ax::Result<ax::ElementRef> copyElementAtPosition(const ax::ElementRef& e, float x, float y) override {
        return inner_->copyElementAtPosition(e, x, y);
    }
    ax::Result<std::int32_t> getPid(const ax::ElementRef& e) override { return inner_->getPid(e); }
    ax::Result<std::uint32_t> getWindow(const ax::ElementRef& e) override { return inner_->getWindow(e); }
    std::int32_t setMessagingTimeout(const ax::ElementRef& e, float s) override {
        return inner_->setMessagingTimeout(e, s);
    }
    ax::ObserverCreation createObserver(std::int32_t pid, ax::ObserverCallback c) override {
        return inner_->createObserver(pid, std::move(c));
    }
    std::int32_t addNotification(const std::shared_ptr<ax::Observer>& o, const ax::ElementRef& e, std::string_view n,
                                 void* r) override {
        return inner_->addNotification(o, e, n, r);
    }
    std::int32_t removeNotification(const std::shared_ptr<ax::Observer>& o, const ax::ElementRef& e,
                                    std::string_view n) override {
        return inner_->removeNotification(o, e, n);
    }
    bool isProcessTrusted() override { return inner_->isProcessTrusted(); }
    bool isProcessTrustedWithOptions(bool prompt) override { return inner_->isProcessTrustedWithOptions(prompt); }

protected:
    std::shared_ptr<ax::Backend> inner_;
};

} // namespace platform::testing
