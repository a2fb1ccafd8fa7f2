#pragma once

#include "server/slides/rgb_image.h"

#include <optional>
#include <string>

namespace kestrova::server::slides {

// The JPEG quality of each wire `ImageQuality` value (VLQ 30, LQ 50, MQ 70, HQ 85, UHQ 95);
// nullopt for a value outside the enumeration.
std::optional<int> jpegQualityFor(int imageQuality);

// Encodes with TurboJPEG; safe on any thread (each thread keeps its own encoder). Throws
// std::runtime_error when the encoder fails.
std::string encodeJpeg(const RgbImage& image, int quality);

// Decodes a JPEG to RGB; nullopt when the bytes are not a JPEG. For tests and checks.
std::optional<RgbImage> decodeJpeg(const std::string& bytes);

}  // namespace kestrova::server::slides
