#include "TovikFoundation/SharedVocabulary/JSONCoding.hpp"

namespace tovik {

const JSONCoding::Encoder& JSONCoding::encoder() {
    static const Encoder shared = makeEncoder();
    return shared;
}

const JSONCoding::Decoder& JSONCoding::decoder() {
    static const Decoder shared = makeDecoder();
    return shared;
}

} // namespace tovik
