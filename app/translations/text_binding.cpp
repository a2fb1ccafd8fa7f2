/*
 * Runs a text setter at once, then connects the same setter to languageChanged with the target as
 * context.
 */
#include "translations/text_binding.h"

#include <QLineEdit>
#include <QWidget>

void onLanguageChanged(QObject* context, const Localization& localization,
                       std::function<void()> apply) {
  // Must come before the connect, which moves `apply` away.
  apply();
  QObject::connect(&localization, &Localization::languageChanged, context, std::move(apply));
}

void bindToolTip(QWidget* widget, const Localization& localization, const QString& key) {
  // The key is copied, but the localization is held by reference; as the signal's sender, it is
  // alive whenever this runs again.
  onLanguageChanged(widget, localization,
                    [widget, &localization, key] { widget->setToolTip(localization.tr(key)); });
}

void bindPlaceholderText(QLineEdit* field, const Localization& localization, const QString& key) {
  onLanguageChanged(field, localization, [field, &localization, key] {
    field->setPlaceholderText(localization.tr(key));
  });
}
