#include "TovikBridge/BridgeClientConnection/TovikBridgeClient.hpp"
#include "TovikBridge/BridgeClientOperations/TovikBridgeTypedOperation.hpp"

namespace tovik::bridge {

namespace {

using ClipboardReply = TovikBridgeResponse;

} // namespace

automation::ClipboardTextContents TovikBridgeClient::clipboardTextRead() {
    return TovikBridgeTypedOperation{"Unexpected clipboard read response"}
        .read<ClipboardReply::ClipboardText>(*this, TovikBridgeRequest::clipboardTextRead());
}

TovikBridgeClipboardTextWriteResult TovikBridgeClient::clipboardTextWrite(const std::string& text) {
    return TovikBridgeTypedOperation{"Unexpected clipboard write response"}
        .read<ClipboardReply::ClipboardTextWrite>(*this, TovikBridgeRequest::clipboardTextWrite(text));
}

automation::ClipboardImageContents TovikBridgeClient::clipboardImageRead() {
    return TovikBridgeTypedOperation{"Unexpected clipboard image response"}
        .read<ClipboardReply::ClipboardImage>(*this, TovikBridgeRequest::clipboardImageRead());
}

TovikBridgeClipboardImageWriteResult TovikBridgeClient::clipboardImageWrite(const platform::Bytes& image) {
    return TovikBridgeTypedOperation{"Unexpected clipboard image write response"}
        .read<ClipboardReply::ClipboardImageWrite>(*this, TovikBridgeRequest::clipboardImageWrite(image));
}

automation::ClipboardFilesContents TovikBridgeClient::clipboardFilesRead() {
    return TovikBridgeTypedOperation{"Unexpected clipboard files response"}
        .read<ClipboardReply::ClipboardFiles>(*this, TovikBridgeRequest::clipboardFilesRead());
}

} // namespace tovik::bridge
