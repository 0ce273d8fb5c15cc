#include "Ulmark/AccessibilityCommandLayer/HandlerResponse.hpp"

#include "Platform/Core/PayloadEnum.hpp"

namespace ulmark {

HandlerResponse::HandlerResponse(const AXResponse& from)
    : HandlerResponse(from.visit(platform::Overloaded{
          [](const AXResponse::Success& success) { return HandlerResponse::success(success.payload); },
          [](const AXResponse::Error& failure) {
              return HandlerResponse({}, failure.message, failure.code);
          },
      })) {}

void HandlerResponse::encode(platform::json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encodeIfPresent("data", data);
    object.encodeIfPresent("error", error);
    object.encodeIfPresent("errorCode", errorCode);
}

HandlerResponse HandlerResponse::decode(const platform::json::Decoder& decoder) {
    const auto object = decoder.object();
    return HandlerResponse(object.decodeIfPresent<AnyCodable>("data"), object.decodeIfPresent<std::string>("error"),
                           object.decodeIfPresent<AXErrorCode>("errorCode"));
}

void DetailedError::encode(platform::json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("code", code);
    object.encode("message", message);
    object.encodeIfPresent("underlyingError", underlyingError);
}

DetailedError DetailedError::decode(const platform::json::Decoder& decoder) {
    const auto object = decoder.object();
    return DetailedError{object.decode<std::int64_t>("code"), object.decode<std::string>("message"),
                         object.decodeIfPresent<std::string>("underlyingError")};
}

} // namespace ulmark
