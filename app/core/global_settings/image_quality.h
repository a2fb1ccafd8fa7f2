#pragma once

#include <array>

// Tile quality asked of the server, lowest first; stored and sent as the member's position.
enum class ImageQuality { vlq = 0, lq = 1, mq = 2, hq = 3, uhq = 4 };

inline constexpr std::array kImageQualities{ImageQuality::vlq, ImageQuality::lq, ImageQuality::mq,
                                            ImageQuality::hq, ImageQuality::uhq};
