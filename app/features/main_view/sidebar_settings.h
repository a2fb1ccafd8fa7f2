#pragma once

#include <algorithm>
#include <chrono>

// The limits of the draggable split between the sidebar (bar and tab page) and the scene area.
struct SidebarSplitSettings {
  static constexpr int kMinWidth = 200;
  static constexpr int kMaxWidth = 500;
  static constexpr int kInitialWidth = 400;

  // The largest sidebar a window of `windowWidth` allows: 500, or half the window when that is
  // less, but never below 200.
  static constexpr int upperLimit(int windowWidth) {
    return std::max(kMinWidth, std::min(kMaxWidth, windowWidth / 2));
  }
  static constexpr int clamp(int width, int windowWidth) {
    return std::clamp(width, kMinWidth, upperLimit(windowWidth));
  }
};

// The sidebar's fixed measures.
struct SidebarSettings {
  static constexpr int kBarWidth = 50;
  static constexpr int kIconSize = 25;
  static constexpr int kButtonPadding = 10;
  static constexpr std::chrono::milliseconds kTooltipDelay{1000};
  static constexpr int kMarkWidth = 4;
  static constexpr int kMarkHeight = 45;
  static constexpr int kDividerWidth = 8;
};
