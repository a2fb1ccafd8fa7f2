#pragma once

#include "translations/localization.h"

#include <QString>

#include <concepts>
#include <functional>

class QLineEdit;
class QWidget;

// Keeping texts in the current language. Each helper applies the text at once and again after
// every change of language, for as long as the widget lives (the connection dies with it):
//
//   auto* title = new QLabel(this);
//   bindText(title, localization, QStringLiteral("settings.settings"));
//   bindToolTip(closeButton, localization, QStringLiteral("dialogs.close"));
//   onLanguageChanged(this, localization, [=] { count->setText(localization.plural("images", n));
//   });
//
// A screen whose texts are composed, or whose layout depends on them, rebuilds itself from
// onLanguageChanged (or connects to Localization::languageChanged directly).

// Runs `apply` now and after every change of language while `context` lives.
void onLanguageChanged(QObject* context, const Localization& localization,
                       std::function<void()> apply);

// The widget's text (a label, a button — anything with setText) is the translation of `key`.
template <typename W>
requires std::derived_from<W, QObject> && requires(W* w, const QString& text) {
  w->setText(text);
}
void bindText(W* widget, const Localization& localization, const QString& key) {
  onLanguageChanged(widget, localization,
                    [widget, &localization, key] { widget->setText(localization.tr(key)); });
}

void bindToolTip(QWidget* widget, const Localization& localization, const QString& key);
void bindPlaceholderText(QLineEdit* field, const Localization& localization, const QString& key);
