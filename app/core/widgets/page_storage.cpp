/*
 * Attaches itself to a page as a dynamic property, so that of() can climb from a widget through
 * its parents to the nearest storage, or return null.
 */
#include "core/widgets/page_storage.h"

#include <QWidget>

namespace {
constexpr char kProperty[] = "kestrovaPageStorage";
}

PageStorage::PageStorage(QWidget* page) : QObject(page) {
  page->setProperty(kProperty, QVariant::fromValue(static_cast<QObject*>(this)));
}

PageStorage* PageStorage::of(const QWidget* widget) {
  for (const QWidget* w = widget; w; w = w->parentWidget()) {
    const QVariant v = w->property(kProperty);
    if (v.isValid()) {
      if (auto* storage = qobject_cast<PageStorage*>(v.value<QObject*>())) return storage;
    }
  }
  return nullptr;
}
