#pragma once

#include "features/multi_scene/split_type.h"

#include <QAbstractButton>
#include <QColor>
#include <QImage>
#include <QList>
#include <QWidget>

class KestrovaDialog;
class Localization;
class MultiSceneCubit;
class RiverStreams;

// One layout in the layout selector: its picture at 70 × 70, tinted with the primary colour when
// the layout fits the window and greyed otherwise, in an outlined button drawn as selected for the
// current layout. UI thread.
class SplitViewCard : public QAbstractButton {
  Q_OBJECT

 public:
  static constexpr int kPicture = 70;
  static constexpr int kPadding = 12;

  SplitViewCard(SplitType type, bool available, bool selected, QWidget* parent = nullptr);

  SplitType splitType() const { return m_type; }
  bool available() const { return m_available; }
  bool selected() const { return m_selected; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  SplitType m_type;
  bool m_available;
  bool m_selected;
  QImage m_picture;
  QColor m_primary;
  QColor m_muted;
  QColor m_outline;
  QColor m_selectedFill;
};

// The layout selector: every layout's card, centred and wrapped, at most 700 px wide. Pressing an
// available card changes the layout and closes the dialog; an unavailable one does nothing.
class MultiSceneSelectorDialog : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kSpacing = 20;
  static constexpr int kMaxWidth = 700;

  MultiSceneSelectorDialog(MultiSceneCubit& msCubit, RiverStreams& river,
                           QWidget* parent = nullptr);
  const QList<SplitViewCard*>& cards() const { return m_cards; }

  // Opens the selector in a dialog over `parent`.
  static KestrovaDialog* open(MultiSceneCubit& msCubit, RiverStreams& river,
                              const Localization& localization, QWidget* parent);

 Q_SIGNALS:
  void picked(SplitType type);

 private:
  QList<SplitViewCard*> m_cards;
};
