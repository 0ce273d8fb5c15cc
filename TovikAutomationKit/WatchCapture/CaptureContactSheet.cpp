#include "TovikAutomationKit/WatchCapture/CaptureContactSheet.hpp"

#include "Platform/Core/Json/Coding.hpp"

namespace tovik::automation {

void CaptureContactSheet::encode(platform::json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("path", path);
    object.encode("file", file);
    object.encode("columns", columns);
    object.encode("rows", rows);
    object.encode("thumbSize", thumbSize);
    object.encode("sampledFrameIndexes", sampledFrameIndexes);
    object.encodeIfPresent("sha256", sha256);
}

CaptureContactSheet CaptureContactSheet::decode(const platform::json::Decoder& decoder) {
    auto object = decoder.object();
    CaptureContactSheet sheet;
    sheet.path = object.decode<std::string>("path");
    sheet.file = object.decode<std::string>("file");
    sheet.columns = object.decode<std::int64_t>("columns");
    sheet.rows = object.decode<std::int64_t>("rows");
    sheet.thumbSize = object.decode<platform::Size>("thumbSize");
    sheet.sampledFrameIndexes = object.decode<std::vector<std::int64_t>>("sampledFrameIndexes");
    sheet.sha256 = object.decodeIfPresent<std::string>("sha256");
    return sheet;
}

} // namespace tovik::automation
