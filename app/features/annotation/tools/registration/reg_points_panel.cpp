/*
 * Builds the registration tool's panel: a drop-down of series, buttons to add, delete and show
 * statistics, and the reason the tool is off. User actions go to PointToolBloc as events, and the
 * widgets do not change the series themselves. Results come back through the bloc's state or the
 * observed series of the first shown image, and both lead to RegPointsPanel::refresh(), which
 * feeds the drop-down. The statistics card stands apart: it loads its data once in a coroutine and
 * switches between waiting, error and result pages. Series numbers in the widgets are 1-based,
 * indices in the events mostly 0-based.
 */
#include "features/annotation/tools/registration/reg_points_panel.h"

#include "core/async/errors.h"
#include "core/themes/colors.h"
#include "core/themes/theme.h"
#include "core/widgets/kestrova_dialog.h"
#include "core/widgets/progress_indicator.h"
#include "core/widgets/toolset_button.h"
#include "features/annotation/store/annotation_repository.h"
#include "features/annotation/tools/registration/point_tool_bloc.h"
#include "translations/localization.h"
#include "translations/text_binding.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QStackedLayout>
#include <QVBoxLayout>

#include <tuple>

namespace {

// Plain text is forced because QLabel otherwise guesses the format and would render markup found
// in a name. The label has no parent until a layout takes it.
QLabel* plainLabel(const QString& text = {}) {
  auto* label = new QLabel(text);
  label->setTextFormat(Qt::PlainText);
  return label;
}

// Loads the statistics and hands them to the card, unless the card is gone by then.
QCoro::Task<void> loadStatistics(AnnotationRepository* repository, int64_t datasetId,
                                 QPointer<PointsAnnotationInfoCard> card,
                                 std::function<void(const PointsAnnotationStatistics&)> done,
                                 std::function<void()> failed) {
  // Kept in the coroutine's frame, so after the wait it tells whether the repository still exists.
  QPointer<AnnotationRepository> alive(repository);
  try {
    const PointsAnnotationStatistics stats =
        co_await repository->getPointsAnnotationStatistics(datasetId);
    if (card && alive) done(stats);
  } catch (...) {
    // The task is started without being awaited, so a failure has to be handled here. An exception
    // thrown by `done` ends up here as well.
    if (card) failed();
  }
}

}  // namespace

// `number` is the 1-based position in the list. Name and marks are read once here, so an item does
// not follow later changes of its series; the list closes and is built again instead.
PointSeriesDropdownItem::PointSeriesDropdownItem(PointToolBloc& points,
                                                 const RegPointSeries& series, int64_t number,
                                                 const Localization& localization, QWidget* parent)
    : QWidget(parent), m_points(&points), m_number(number), m_field(new QLineEdit) {
  setFixedHeight(kHeight);
  setMinimumWidth(170);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(10, 4, 10, 13);
  column->setSpacing(0);
  m_field->setFixedSize(150, 30);
  // A nameless series shows the translated prefix and its number as real field text, not as a
  // placeholder, so Return sends that text as the name even if it was not edited.
  m_field->setText(series.name.isEmpty() ? localization.tr(QStringLiteral("points.series_name")) +
                                               QString::number(number)
                                         : series.name);
  column->addWidget(m_field);
  column->addStretch(1);
  for (const auto& entry : series.points) m_marks.append(entry.second.has_value());
  // Return is what commits a name; leaving the field sends nothing.
  connect(m_field, &QLineEdit::returnPressed, this, [this] {
    if (m_points) m_points->add<SeriesNameChangedEvent>(m_field->text(), m_number);
  });
}

// The event takes a 0-based index, so item 1 reports 0. Moving from one item to the next first
// sends -1 from the old one, then the new index.
void PointSeriesDropdownItem::enterEvent(QEnterEvent*) {
  if (m_points) m_points->add<HoveredSeriesChangedEvent>(m_number - 1);
}

void PointSeriesDropdownItem::leaveEvent(QEvent*) {
  if (m_points) m_points->add<HoveredSeriesChangedEvent>(-1);
}

void PointSeriesDropdownItem::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) Q_EMIT chosen(m_number);
}

void PointSeriesDropdownItem::paintEvent(QPaintEvent*) {
  // The marks under the field: 5 × 5, red without a point and green with one.
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  // Measured from the field's geometry so that the marks follow it wherever the layout puts it.
  // With the field at y = 4 and 30 px high, bottom() is 33 and the marks start at 37.
  const int top = m_field->geometry().bottom() + 4;
  int left = m_field->geometry().left();
  for (bool placed : m_marks) {
    painter.setBrush(placed ? QColor(Qt::green) : QColor(Qt::red));
    painter.drawEllipse(QRectF(left, top, 5, 5));
    // 5 px of mark and a 2 px gap, so the third mark starts 14 px from the field's left edge.
    left += 7;
  }
}

PointSeriesDropdownList::PointSeriesDropdownList(PointToolBloc& points,
                                                 const Localization& localization, QWidget* parent)
    : QWidget(parent), m_points(&points), m_localization(localization) {
  setCursor(Qt::PointingHandCursor);
  setFixedHeight(40);
}

namespace {

// What the list shows of the series: ids, names and which images have points.
QList<std::tuple<int64_t, QString, QList<bool>>> shownOf(
    const QList<std::shared_ptr<RegPointSeries>>& series) {
  QList<std::tuple<int64_t, QString, QList<bool>>> out;
  for (const auto& one : series) {
    QList<bool> marks;
    // Only the presence of a point counts, so moving an existing point gives equal marks and does
    // not close an open list.
    for (const auto& entry : one->points) marks.append(entry.second.has_value());
    out.append({one->id, one->name, marks});
  }
  return out;
}

}  // namespace

void PointSeriesDropdownList::setSeries(QList<std::shared_ptr<RegPointSeries>> series) {
  // The open list stays while what it shows stays (a hover or a new active series changes only
  // the current value).
  const bool changed = shownOf(series) != m_shown;
  // Replaced even when nothing visible changed, so that the next opening uses the latest records.
  // `series` is empty after the move, which is why m_shown is rebuilt from m_series.
  m_series = std::move(series);
  if (changed) {
    m_shown = shownOf(m_series);
    // The open items carry numbers and marks of the old list; after a deletion, a click on one
    // could pick a different series.
    if (m_popup) m_popup->close();
  }
  // Repaints in either case, because the number shown comes from the bloc's state and can change
  // while the series stay the same.
  update();
}

// With the bloc gone this falls back to the same result as no active series.
int64_t PointSeriesDropdownList::currentValue() const {
  const std::optional<int64_t> active =
      m_points ? m_points->state().activeAnnotationIdx : std::nullopt;
  if (active) return *active + 1;
  return m_series.isEmpty() ? 0 : 1;
}

void PointSeriesDropdownList::choose(int64_t value) {
  // Called from a signal of an item inside the popup. WA_DeleteOnClose deletes through the event
  // loop, so the item outlives its own handler.
  if (m_popup) m_popup->close();
  // Valid values are 1 to the list size; with three series, 3 becomes index 2, while 0 and 4 send
  // nothing.
  if (m_points && value >= 1 && value <= m_series.size())
    m_points->add<ActiveSeriesChangedEvent>(value - 1);
}

void PointSeriesDropdownList::openList() {
  // A previous popup is removed even if the list turns out to be empty and no new one opens.
  if (m_popup) m_popup->deleteLater();
  if (!m_points || m_series.isEmpty()) return;
  auto* popup = new QFrame(this, Qt::Popup);
  // Closing destroys the popup, which resets the m_popup pointer, so a null check is enough to
  // know whether a list exists.
  popup->setAttribute(Qt::WA_DeleteOnClose);
  popup->setFrameShape(QFrame::StyledPanel);
  auto* column = new QVBoxLayout(popup);
  column->setContentsMargins(4, 4, 4, 4);
  column->setSpacing(0);
  for (qsizetype i = 0; i < m_series.size(); ++i) {
    auto* row = new QWidget;
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(6, 0, 0, 0);
    auto* number = plainLabel(QString::number(i + 1));
    number->setMinimumWidth(20);
    line->addWidget(number);
    // Adding the item to the row's layout, and the row to the popup's, gives them parents, so they
    // are destroyed with the popup.
    auto* item = new PointSeriesDropdownItem(*m_points, *m_series[i], i + 1, m_localization);
    connect(item, &PointSeriesDropdownItem::chosen, this, &PointSeriesDropdownList::choose);
    line->addWidget(item);
    column->addWidget(row);
  }
  m_popup = popup;
  popup->adjustSize();
  // A popup is a window of its own, so it is placed in global coordinates, with its top-left
  // corner at this widget's bottom-left.
  popup->move(mapToGlobal(QPoint(0, height())));
  popup->show();
}

QList<PointSeriesDropdownItem*> PointSeriesDropdownList::items() const {
  if (!m_popup) return {};
  // The search is recursive, which is needed because the items sit inside row widgets.
  return m_popup->findChildren<PointSeriesDropdownItem*>();
}

void PointSeriesDropdownList::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) openList();
}

QSize PointSeriesDropdownList::sizeHint() const {
  return {72, 40};
}

void PointSeriesDropdownList::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const auto theme = KestrovaTheme::of(this);
  painter.setPen(Qt::NoPen);
  painter.setBrush(theme->scheme.primaryContainer);
  painter.drawRoundedRect(QRectF(rect()), 12, 12);
  painter.setPen(theme->scheme.onPrimaryContainer);
  // The 24 px kept free on the right hold the arrow: at a width of 72 the text ends at 48 and the
  // arrow spans 54 to 62.
  const QRect text = rect().adjusted(12, 0, -24, 0);
  painter.drawText(text, Qt::AlignVCenter | Qt::AlignLeft, QString::number(currentValue()));
  // The drop-down arrow.
  const QPointF c(width() - 14, height() / 2.0);
  painter.setBrush(theme->scheme.onPrimaryContainer);
  painter.setPen(Qt::NoPen);
  painter.drawPolygon(QPolygonF({c + QPointF(-4, -2), c + QPointF(4, -2), c + QPointF(0, 3)}));
}

PointsAnnotationInfoCard::PointsAnnotationInfoCard(AnnotationRepository& repository,
                                                   int64_t datasetId,
                                                   const Localization& localization,
                                                   QWidget* parent)
    : QWidget(parent),
      m_localization(localization),
      m_stack(new QStackedLayout(this)),
      m_progress(new ProgressIndicator),
      m_error(plainLabel(localization.tr(QStringLiteral("errors.error")))),
      m_area(new QWidget) {
  m_area->setFixedSize(300, 300);
  auto* waiting = new QWidget;
  auto* centre = new QHBoxLayout(waiting);
  centre->addWidget(m_progress, 0, Qt::AlignCenter);
  // The order of the pages matters: 0 is waiting, 1 the error, 2 the statistics. loading(),
  // failed() and the show methods use these numbers.
  m_stack->addWidget(waiting);
  m_stack->addWidget(m_error);
  m_stack->addWidget(m_area);
  m_stack->setCurrentIndex(0);
  QPointer<PointsAnnotationInfoCard> self(this);
  // Comes last because the coroutine starts running at once and may call back before the
  // constructor returns; the pages must be in the stack by then. The callbacks hold a guarded
  // pointer, as the card can be closed during the load.
  loadStatistics(
      &repository, datasetId, self,
      [self](const PointsAnnotationStatistics& stats) {
        if (self) self->showStatistics(stats);
      },
      [self] {
        if (self) self->showError();
      });
}

QWidget* PointsAnnotationInfoCard::open(AnnotationRepository& repository, int64_t datasetId,
                                        const Localization& localization, QWidget* parent) {
  KestrovaDialog::Options options;
  options.titleKey = QStringLiteral("points.infocard.title");
  // Loading begins with this construction, so the dialog can open while the card still shows its
  // progress page.
  auto* card = new PointsAnnotationInfoCard(repository, datasetId, localization);
  KestrovaDialog* dialog =
      KestrovaDialog::singleContent(card, localization, options, nullptr, parent);
  dialog->open();
  return dialog;
}

bool PointsAnnotationInfoCard::loading() const {
  return m_stack->currentIndex() == 0;
}

bool PointsAnnotationInfoCard::failed() const {
  return m_stack->currentIndex() == 1;
}

QStringList PointsAnnotationInfoCard::texts() const {
  return m_texts;
}

void PointsAnnotationInfoCard::showError() {
  m_stack->setCurrentIndex(1);
}

// Expects to run once per card, since m_area can take one layout only. The single load in the
// constructor keeps to that.
void PointsAnnotationInfoCard::showStatistics(const PointsAnnotationStatistics& stats) {
  const Localization& l = m_localization;
  auto* column = new QVBoxLayout(m_area);
  column->setContentsMargins(0, 0, 0, 0);
  m_texts = {
      l.tr(QStringLiteral("points.infocard.number")) + QString::number(stats.total),
      l.tr(QStringLiteral("points.infocard.completed")) + QString::number(stats.fullyAnnotated)};
  // m_texts holds just the two dataset lines at this point; the group lines appended below go into
  // the cards instead.
  for (const QString& line : std::as_const(m_texts)) column->addWidget(plainLabel(line));
  auto* scroll = new QScrollArea;
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  auto* list = new QWidget;
  auto* cards = new QVBoxLayout(list);
  cards->setContentsMargins(0, 0, 0, 0);
  for (const GroupStatistics& group : stats.groups) {
    // Two translated fragments, each followed by its count: 4 series with 1 completed gives the
    // first fragment, 4, the second fragment, 1.
    const QString line = l.tr(QStringLiteral("points.infocard.numberInGroup")) +
                         QString::number(group.series) +
                         l.tr(QStringLiteral("points.infocard.completedInGroup")) +
                         QString::number(group.fullyAnnotated);
    m_texts << group.groupName << line;
    auto* card = new QFrame;
    card->setFrameShape(QFrame::StyledPanel);
    card->setFixedHeight(50);
    auto* rows = new QVBoxLayout(card);
    rows->setContentsMargins(8, 2, 8, 2);
    rows->setSpacing(0);
    rows->addWidget(plainLabel(group.groupName));  // the server's text, never markup
    rows->addWidget(plainLabel(line));
    cards->addWidget(card);
  }
  // Takes up the spare height, so a few cards stay at the top instead of spreading out.
  cards->addStretch(1);
  scroll->setWidget(list);
  column->addWidget(scroll, 1);
  // Switched after everything is built, so loading() stays true until the content is complete.
  m_stack->setCurrentIndex(2);
}

RegPointsPanel::RegPointsPanel(PointToolBloc& points, const Localization& localization,
                               QWidget* parent)
    : QWidget(parent),
      m_points(&points),
      m_localization(localization),
      m_list(new PointSeriesDropdownList(points, localization)),
      m_add(new ToolsetButton(QStringLiteral("add"))),
      m_delete(new ToolsetButton(QStringLiteral("delete"))),
      m_info(new ToolsetButton(QStringLiteral("info"))),
      m_problem(plainLabel()) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(8);
  row->addWidget(m_list);
  row->addWidget(m_add);
  row->addWidget(m_delete);
  row->addWidget(m_info);
  m_problem->setWordWrap(true);
  row->addWidget(m_problem, 1);
  // The problem text is translated when refresh() runs, so a new language needs a refresh besides
  // the new tooltips.
  onLanguageChanged(this, localization, [this] {
    m_add->setToolTipText(m_localization.tr(QStringLiteral("points.add")));
    m_delete->setToolTipText(m_localization.tr(QStringLiteral("points.delete")));
    m_info->setToolTipText(m_localization.tr(QStringLiteral("points.info")));
    refresh();
  });
  connect(m_add, &ToolsetButton::pressed, this, [this] {
    if (m_points) m_points->add<AddRegPointSeriesEvent>();
  });
  connect(m_delete, &ToolsetButton::pressed, this, [this] {
    if (m_points) m_points->add<DeleteRegPointSeriesEvent>();
  });
  connect(m_info, &ToolsetButton::pressed, this, [this] {
    // Read at the moment of the click, so the card covers the dataset selected then; with none
    // selected the button does nothing.
    const std::optional<int64_t> dataset = m_points ? m_points->datasetId() : std::nullopt;
    if (dataset)
      PointsAnnotationInfoCard::open(m_points->annotationRepository(), *dataset, m_localization,
                                     window());
  });
  // A state change can come with another first image, so the subscription is brought up to date
  // before the widgets are.
  connect(&points, &StateHolder::stateChanged, this, [this] {
    observe();
    refresh();
  });
  // The signal reports later changes only, so the present state is taken over here.
  observe();
  refresh();
}

QString RegPointsPanel::problemText() const {
  // isHidden() looks at the label's own flag. isVisible() would also be false while the panel
  // itself is not on screen.
  return m_problem->isHidden() ? QString() : m_problem->text();
}

void RegPointsPanel::observe() {
  // The series of the first shown image change with every add, rename, delete and point.
  ObservableAnnotations* wanted = nullptr;
  const std::optional<int64_t> dataset = m_points ? m_points->datasetId() : std::nullopt;
  const std::optional<int64_t> first = m_points ? m_points->firstShownImage() : std::nullopt;
  if (dataset && first)
    wanted =
        m_points->annotationRepository().getListenableAnnotations<RegPointSeries>(*dataset, *first);
  // State changes are frequent, as every hover is one; the connection is left alone while the list
  // is the same, or while there is still none.
  if (wanted == m_observed) return;
  // Past this point the old list no longer counts, even when no new one follows because the
  // dataset or the shown image is gone.
  disconnect(m_observedConnection);
  m_observed = wanted;
  if (wanted)
    m_observedConnection =
        connect(wanted, &ObservableAnnotations::valueChanged, this, &RegPointsPanel::refresh);
}

void RegPointsPanel::refresh() {
  if (!m_points) return;
  const PointToolState& s = m_points->state();
  // The drop-down appears as soon as a slot shows an image, even when the one-group rule is not
  // met; it is then given no series, and a popup listing some closes.
  m_list->setVisible(m_points->firstShownImage().has_value());
  m_list->setSeries(s.scenesFromOneGroup ? m_points->displayedSeries()
                                         : QList<std::shared_ptr<RegPointSeries>>{});
  m_add->setEnabled(s.scenesFromOneGroup);
  // The statistics button is left out here, because it depends on the selected dataset and not on
  // the scenes.
  m_delete->setEnabled(s.scenesFromOneGroup);
  // A closed tool gives no reason, and neither does an open one whose state carries no key yet.
  const bool off = s.toolSelected && !s.scenesFromOneGroup && !s.groupRuleProblem.isEmpty();
  m_problem->setText(off ? m_localization.tr(s.groupRuleProblem) : QString());
  m_problem->setHidden(!off);
}
