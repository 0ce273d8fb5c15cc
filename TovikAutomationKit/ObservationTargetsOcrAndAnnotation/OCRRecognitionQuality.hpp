/*
 * Declares the choice between accurate and fast recognition, pairing each case with a string.
 */
#pragma once

#include "Platform/Core/Enum.hpp"

namespace tovik::automation {

#define TOVIK_OCR_RECOGNITION_QUALITY_CASES(X) X(accurate, "accurate") X(fast, "fast")
PLATFORM_ENUM(OCRRecognitionQuality, TOVIK_OCR_RECOGNITION_QUALITY_CASES)
#undef TOVIK_OCR_RECOGNITION_QUALITY_CASES

} // namespace tovik::automation
