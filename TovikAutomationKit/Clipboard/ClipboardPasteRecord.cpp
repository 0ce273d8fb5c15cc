#include "TovikAutomationKit/Clipboard/ClipboardPasteRecord.hpp"

#include "Platform/Core/Json/Coding.hpp"

namespace tovik::automation {

bool ClipboardPasteRecord::isValid() const {
    return version == 1 && pid >= 1 && processStartIdentity != 0 && windowID >= 1 && (!stage || *stage == keptStage);
}

void ClipboardPasteRecord::encode(platform::json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("version", version);
    object.encode("id", id);
    object.encode("pid", pid);
    object.encode("processStartIdentity", processStartIdentity);
    object.encode("windowID", windowID);
    object.encodeIfPresent("pasteboardChangeCount", pasteboardChangeCount);
    object.encodeIfPresent("holderPid", holderPid);
    object.encodeIfPresent("holderProcessStartIdentity", holderProcessStartIdentity);
    object.encodeIfPresent("priorClipboardKept", priorClipboardKept);
    object.encodeIfPresent("stage", stage);
    object.encodeIfPresent("priorChangeCount", priorChangeCount);
    object.encodeIfPresent("putBackFrom", putBackFrom);
}

ClipboardPasteRecord ClipboardPasteRecord::decode(const platform::json::Decoder& decoder) {
    auto object = decoder.object();
    ClipboardPasteRecord record;
    record.version = object.decode<std::int64_t>("version");
    record.id = object.decode<platform::UUID>("id");
    record.pid = object.decode<std::int32_t>("pid");
    record.processStartIdentity = object.decode<std::uint64_t>("processStartIdentity");
    record.windowID = object.decode<std::int64_t>("windowID");
    record.pasteboardChangeCount = object.decodeIfPresent<std::int64_t>("pasteboardChangeCount");
    record.holderPid = object.decodeIfPresent<std::int32_t>("holderPid");
    record.holderProcessStartIdentity = object.decodeIfPresent<std::uint64_t>("holderProcessStartIdentity");
    record.priorClipboardKept = object.decodeIfPresent<bool>("priorClipboardKept");
    record.stage = object.decodeIfPresent<std::string>("stage");
    record.priorChangeCount = object.decodeIfPresent<std::int64_t>("priorChangeCount");
    record.putBackFrom = object.decodeIfPresent<std::int64_t>("putBackFrom");
    return record;
}

} // namespace tovik::automation
