#pragma once

#include <string>

#include "Platform/Core/Bytes.hpp"
#include "TovikAutomationKit/Clipboard/ClipboardFilesContents.hpp"
#include "TovikAutomationKit/Clipboard/ClipboardImageContents.hpp"
#include "TovikAutomationKit/Clipboard/ClipboardTextContents.hpp"
#include "TovikBridge/BridgeClientConnection/TovikBridgeClient.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeClipboardImageWriteResult.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeClipboardTextWriteResult.hpp"

namespace zef::client {

// The bridge calls a `clipboard` run may make, at most one per run. The command sees the host
// only through these, so every road of a run can be driven without a host.
class ClipboardBridge {
public:
    virtual ~ClipboardBridge() = default;

    virtual tovik::automation::ClipboardTextContents clipboardTextRead() = 0;
    virtual tovik::automation::ClipboardImageContents clipboardImageRead() = 0;
    virtual tovik::automation::ClipboardFilesContents clipboardFilesRead() = 0;
    virtual tovik::bridge::TovikBridgeClipboardTextWriteResult
    clipboardTextWrite(const std::string& text) = 0;
    virtual tovik::bridge::TovikBridgeClipboardImageWriteResult
    clipboardImageWrite(const platform::Bytes& image) = 0;
};

// The calls made through one negotiated bridge client, unchanged.
class ClipboardBridgeClient final : public ClipboardBridge {
public:
    explicit ClipboardBridgeClient(tovik::bridge::TovikBridgeClient& client) : client_(client) {}

    tovik::automation::ClipboardTextContents clipboardTextRead() override {
        return client_.clipboardTextRead();
    }
    tovik::automation::ClipboardImageContents clipboardImageRead() override {
        return client_.clipboardImageRead();
    }
    tovik::automation::ClipboardFilesContents clipboardFilesRead() override {
        return client_.clipboardFilesRead();
    }
    tovik::bridge::TovikBridgeClipboardTextWriteResult clipboardTextWrite(const std::string& text) override {
        return client_.clipboardTextWrite(text);
    }
    tovik::bridge::TovikBridgeClipboardImageWriteResult
    clipboardImageWrite(const platform::Bytes& image) override {
        return client_.clipboardImageWrite(image);
    }

private:
    tovik::bridge::TovikBridgeClient& client_;
};

} // namespace zef::client
