#pragma once

#include <QHash>
#include <QObject>
#include <QVariant>

class QWidget;

// Small pieces of view state (an expanded card, a scroll offset) kept by a page, so that the
// widgets inside it find them again when they are rebuilt. Attach one to a page; the widgets below
// find it with of().
class PageStorage : public QObject {
  Q_OBJECT

 public:
  // Attached to `page` and destroyed with it.
  explicit PageStorage(QWidget* page);

  // The storage of the nearest page that encloses `widget` (the widget itself included), or none.
  static PageStorage* of(const QWidget* widget);

  QVariant read(const QString& key) const { return m_values.value(key); }
  void write(const QString& key, const QVariant& value) { m_values.insert(key, value); }
  bool contains(const QString& key) const { return m_values.contains(key); }

 private:
  QHash<QString, QVariant> m_values;
};
