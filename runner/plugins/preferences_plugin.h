#pragma once

#include <engine/plugin.h>

#include <QString>

namespace plugins {

// The preferences store: an INI file read and written through QSettings.
//
// INI keeps no types: QSettings reads every scalar back as text. So that each value comes back
// with the type it was stored with, ints, bools and doubles are written as plain text that
// reads back unambiguously (a double always has a '.', an exponent, "inf" or "nan"), and strings
// are written as UTF-8 byte arrays ("@ByteArray(…)"), which QSettings tags in the file. Plain text
// that a person typed into the file reads as int, bool, double or, failing those, string.
//
// Keys are escaped before QSettings sees them, because it treats '/' and '\' as group separators
// and drops empty groups ("a//b" would come back as "a/b").
//
// Each call opens the file afresh: QSettings keeps the first error it meets for its lifetime.
class PreferencesPlugin : public engine::Plugin {
 public:
  // The store's usual file: ~/.config/Kestrova/kestrova.ini (XDG_CONFIG_HOME honoured).
  static QString defaultFilePath();

  explicit PreferencesPlugin(QString filePath = defaultFilePath());

  QString name() const override;
  void registerWith(engine::PluginRegistrar& registrar) override;

 private:
  QString m_filePath;
};

}  // namespace plugins
