#pragma once

#include <QWidget>

class ElidedLabel;
class QHBoxLayout;

// A page's title: text in the large title style, centred, at most two lines (or any widget), with
// an optional icon before it, 10 apart.
class PageHeader : public QWidget {
  Q_OBJECT

 public:
  explicit PageHeader(const QString& title, const QString& iconName = {},
                      QWidget* parent = nullptr);
  explicit PageHeader(QWidget* title, const QString& iconName = {}, QWidget* parent = nullptr);

  void setTitle(const QString& title);
  QString title() const;
  // Translatable screens bind to this (bindText).
  void setText(const QString& title) { setTitle(title); }

 private:
  void build(QWidget* title, const QString& iconName);

  QHBoxLayout* m_layout;
  ElidedLabel* m_label = nullptr;
};

// A page below its header, with margins of 20 left and right and 8 at the top.
class PageWithHeader : public QWidget {
  Q_OBJECT

 public:
  PageWithHeader(PageHeader* header, QWidget* content, QWidget* parent = nullptr);

  PageHeader* header() const { return m_header; }
  QWidget* content() const { return m_content; }

 private:
  PageHeader* m_header;
  QWidget* m_content;
};
