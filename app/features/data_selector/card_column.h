#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>

// A column of cards as wide as itself, stacked top to bottom, for long lists inside a scroll area
// (which keeps its width equal to the viewport's and lets it choose its own height).
//
// A box layout measures every card again on each change of the list, and wrapped texts make that
// measuring costly: with hundreds of cards each added card costs as much as all before it. Here
// each card's height is measured once per width and kept until the card itself changes (its own
// layout asks to be redone), so adding cards or changing one card costs only what changed.
class CardColumn : public QWidget {
  Q_OBJECT

 public:
  explicit CardColumn(QWidget* parent = nullptr);

  // Adds `card` at the end and shows it.
  void append(QWidget* card);
  QList<QWidget*> cards() const;

  void setSpacing(int spacing);
  void setMargins(const QMargins& margins);

  QSize sizeHint() const override;

 protected:
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  struct Entry {
    QPointer<QWidget> card;
    int width = -1;  // the width `height` was measured at; -1 when it must be measured again
    int height = 0;
  };

  int measure(Entry& entry, int width);
  void requestLayout();
  void layoutCards();

  QList<Entry> m_entries;
  int m_spacing = 0;
  int m_nextY = 0;  // where the next card goes
  QMargins m_margins;
  bool m_layoutRequested = false;
};
