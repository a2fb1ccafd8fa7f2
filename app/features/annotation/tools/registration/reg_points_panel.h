#pragma once

#include "features/annotation/store/annotation_records.h"

#include <QFrame>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <tuple>

class AnnotationRepository;
class Localization;
class ObservableAnnotations;
class PointToolBloc;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QStackedLayout;
class QVBoxLayout;
class ToolsetButton;

// One series in the series list: its name field and a mark per image it spans, red without a
// point there and green with one. Hovering it marks the series on the scenes.
class PointSeriesDropdownItem : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kHeight = 50;

  PointSeriesDropdownItem(PointToolBloc& points, const RegPointSeries& series, int64_t number,
                          const Localization& localization, QWidget* parent = nullptr);

  int64_t number() const { return m_number; }
  QLineEdit* field() const { return m_field; }
  // Per spanned image, in the series' order: whether it has a point.
  const QList<bool>& marks() const { return m_marks; }

 Q_SIGNALS:
  // The item (outside its name field) was clicked.
  void chosen(int64_t number);

 protected:
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  QPointer<PointToolBloc> m_points;
  int64_t m_number;
  QLineEdit* m_field;
  QList<bool> m_marks;
};

// The drop-down of the displayed series: shows the current series number and opens the list of
// items; choosing an item makes its series the active one.
class PointSeriesDropdownList : public QWidget {
  Q_OBJECT

 public:
  PointSeriesDropdownList(PointToolBloc& points, const Localization& localization,
                          QWidget* parent = nullptr);

  // The series shown, in order.
  void setSeries(QList<std::shared_ptr<RegPointSeries>> series);
  // Active index + 1, or with none active 1 when there are series and 0 when there are none.
  int64_t currentValue() const;
  // Makes series number `value` the active one.
  void choose(int64_t value);
  // Opens the list of items (built afresh).
  void openList();
  QList<PointSeriesDropdownItem*> items() const;
  QFrame* popup() const { return m_popup; }

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  QSize sizeHint() const override;

 private:
  QPointer<PointToolBloc> m_points;
  const Localization& m_localization;
  QList<std::shared_ptr<RegPointSeries>> m_series;
  QList<std::tuple<int64_t, QString, QList<bool>>> m_shown;
  QPointer<QFrame> m_popup;
};

// The registration points' statistics: the dataset's series and completed series, and the same
// for each image group. Loads them on construction.
class PointsAnnotationInfoCard : public QWidget {
  Q_OBJECT

 public:
  PointsAnnotationInfoCard(AnnotationRepository& repository, int64_t datasetId,
                           const Localization& localization, QWidget* parent = nullptr);
  // Opens the card in a dialog over `parent`.
  static QWidget* open(AnnotationRepository& repository, int64_t datasetId,
                       const Localization& localization, QWidget* parent);

  bool loading() const;
  bool failed() const;
  // The two dataset lines, then per group its name and its line.
  QStringList texts() const;

 private:
  void showStatistics(const PointsAnnotationStatistics& stats);
  void showError();

  const Localization& m_localization;
  QStackedLayout* m_stack;
  QWidget* m_progress;
  QLabel* m_error;
  QWidget* m_area;
  QStringList m_texts;
};

// The registration tool's panel: the series list, add, delete and statistics buttons, and, while
// the scenes do not show one group, why the tool is off.
class RegPointsPanel : public QWidget {
  Q_OBJECT

 public:
  RegPointsPanel(PointToolBloc& points, const Localization& localization,
                 QWidget* parent = nullptr);

  PointSeriesDropdownList* seriesList() const { return m_list; }
  ToolsetButton* addButton() const { return m_add; }
  ToolsetButton* deleteButton() const { return m_delete; }
  ToolsetButton* infoButton() const { return m_info; }
  // The reason the tool is off, or empty.
  QString problemText() const;

 private:
  void refresh();
  void observe();

  QPointer<PointToolBloc> m_points;
  const Localization& m_localization;
  PointSeriesDropdownList* m_list;
  ToolsetButton* m_add;
  ToolsetButton* m_delete;
  ToolsetButton* m_info;
  QLabel* m_problem;
  QPointer<ObservableAnnotations> m_observed;
  QMetaObject::Connection m_observedConnection;
};
