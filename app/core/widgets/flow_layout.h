#pragma once

#include <QLayout>
#include <QList>

// Lays its items out left to right and wraps to a new row when the next one does not fit, with
// `spacing` between items and rows. Hidden items take no place, so a filter can hide and show
// widgets without making them again.
class FlowLayout : public QLayout {
 public:
  explicit FlowLayout(QWidget* parent = nullptr, int spacing = 8);
  ~FlowLayout() override;

  void addItem(QLayoutItem* item) override;
  int count() const override { return int(m_items.size()); }
  QLayoutItem* itemAt(int index) const override { return m_items.value(index); }
  QLayoutItem* takeAt(int index) override;
  // Puts the widgets in this order (all must be in the layout already).
  void reorder(const QList<QWidget*>& widgets);

  Qt::Orientations expandingDirections() const override { return {}; }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override { return minimumSize(); }
  QSize minimumSize() const override;
  void setGeometry(const QRect& rect) override;

 private:
  int doLayout(const QRect& rect, bool apply) const;

  QList<QLayoutItem*> m_items;
  int m_gap;
};
