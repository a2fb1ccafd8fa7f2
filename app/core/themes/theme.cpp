#include "core/themes/theme.h"

KestrovaTheme KestrovaTheme::make(bool dark, const QColor& mainColor) {
  KestrovaTheme t;
  t.dark = dark;
  t.primary = dark ? mainColor.lighter(140) : mainColor;
  t.onPrimary = dark ? QColor(0x1B, 0x1B, 0x1F) : QColor(Qt::white);
  t.surface = dark ? QColor(0x1B, 0x1B, 0x1F) : QColor(0xFE, 0xFB, 0xFF);
  t.onSurface = dark ? QColor(0xE4, 0xE1, 0xE6) : QColor(0x1B, 0x1B, 0x1F);
  return t;
}

QPalette KestrovaTheme::palette() const {
  QPalette p;
  p.setColor(QPalette::Window, surface);
  p.setColor(QPalette::Base, surface);
  p.setColor(QPalette::WindowText, onSurface);
  p.setColor(QPalette::Text, onSurface);
  p.setColor(QPalette::Button, surface);
  p.setColor(QPalette::ButtonText, primary);
  p.setColor(QPalette::Highlight, primary);
  p.setColor(QPalette::HighlightedText, onPrimary);
  p.setColor(QPalette::Link, primary);
  return p;
}
