/*
 * Lays the scene views out in the current layout's rectangles and reports the widget's size to the
 * multi-scene holder. A layout change or a resize leads to arrange(), which adds the views still
 * lacking, places those in use and hides the rest. A resize also offers the size: the first usable
 * one at once, later ones through a single-shot timer.
 */
#include "features/multi_scene/multi_scene_view.h"

#include "core/themes/theme.h"
#include "features/multi_scene/multi_scene_cubit.h"
#include "features/scene/views/single_scene_view.h"

#include <QPainter>

namespace {

// Rows of cells: every row shares the height equally and every cell its row's width.
QList<QRectF> rows(const QRectF& area, const QList<QList<int>>& rowsOfScenes) {
  // Only the row lengths count: rectangles come out in reading order whatever the numbers say, so
  // scenes must be listed in that order.
  QList<QRectF> rects;
  const double h = area.height() / rowsOfScenes.size();
  for (int r = 0; r < rowsOfScenes.size(); ++r) {
    const double w = area.width() / rowsOfScenes[r].size();
    for (int c = 0; c < rowsOfScenes[r].size(); ++c)
      rects.append(QRectF(area.left() + c * w, area.top() + r * h, w, h));
  }
  return rects;
}

}  // namespace

MultiSceneView::MultiSceneView(const SceneViewServices& services, QWidget* parent)
    : QWidget(parent), m_services(services) {
  m_sizeSettle.setSingleShot(true);
  m_sizeSettle.setInterval(kSizeSettleMs);
  connect(&m_sizeSettle, &QTimer::timeout, this, &MultiSceneView::offerSize);
  theming::bind(this, [this](const KestrovaTheme& theme) {
    m_surface = theme.scheme.surface;
    update();
  });
  // Only a new layout moves the scenes; the active scene's frame is the scene views' own.
  connect(services.msCubit, &StateHolder::stateChanged, this, [this] {
    const MultiSceneLoaded* layout = m_services.msCubit->loaded();
    const SplitType type = layout ? layout->splitType : SplitType::single;
    if (type != m_arranged) arrange();
  });
  // Makes the first views before any resize; while no state is loaded that is scene 0 alone.
  arrange();
}

MultiSceneView::~MultiSceneView() = default;

SingleSceneView* MultiSceneView::sceneView(int index) const {
  return index >= 0 && index < m_views.size() ? m_views[index] : nullptr;
}

QList<QRectF> MultiSceneView::arrangement(SplitType type, const QRectF& a) {
  const double w2 = a.width() / 2;
  const double h2 = a.height() / 2;
  switch (type) {
    case SplitType::single:
      return {a};
    case SplitType::twoInRow:
      return rows(a, {{0, 1}});
    case SplitType::twoInCol:
      return rows(a, {{0}, {1}});
    case SplitType::threeInRow:
      return rows(a, {{0, 1, 2}});
    case SplitType::twoInRowPlusOne:
      return rows(a, {{0, 1}, {2}});
    case SplitType::onePlusTwoInRow:
      return rows(a, {{0}, {1, 2}});
    case SplitType::twoInColPlusOne:
      // A cell spanning both rows cannot come from rows(), so it is written out: scenes 0 and 1
      // stack on the left, scene 2 fills the right half.
      return {QRectF(a.left(), a.top(), w2, h2), QRectF(a.left(), a.top() + h2, w2, h2),
              QRectF(a.left() + w2, a.top(), w2, a.height())};
    case SplitType::onePlusTwoInCol:
      return {QRectF(a.left(), a.top(), w2, a.height()), QRectF(a.left() + w2, a.top(), w2, h2),
              QRectF(a.left() + w2, a.top() + h2, w2, h2)};
    case SplitType::twoByTwo:
      return rows(a, {{0, 1}, {2, 3}});
    case SplitType::twoByThree:
      return rows(a, {{0, 1, 2}, {3, 4, 5}});
    case SplitType::twoByFour:
      return rows(a, {{0, 1, 2, 3}, {4, 5, 6, 7}});
  }
  return {a};
}

void MultiSceneView::arrange() {
  const MultiSceneLoaded* layout = m_services.msCubit->loaded();
  const SplitType type = layout ? layout->splitType : SplitType::single;
  m_arranged = type;
  const int count = splitInfo(type).scenes;
  // Views are only appended, so a view's position in the list stays its scene index.
  while (m_views.size() < count) {
    auto* view = new SingleSceneView(int(m_views.size()), m_services, this);
    m_views.append(view);
  }
  const QRectF area = count > 1 ? QRectF(rect()).adjusted(kFrame, kFrame, -kFrame, -kFrame)
                                : QRectF(rect());
  const QList<QRectF> rects = arrangement(type, area);
  for (int i = 0; i < m_views.size(); ++i) {
    SingleSceneView* view = m_views[i];
    if (i >= count) {
      view->hide();
      continue;
    }
    // Whole pixels that meet without gaps: each edge rounded on its own.
    const QRectF& r = rects[i];
    // A widget 109 wide leaves 101 for two scenes in a row; their shared edge at 54.5 rounds to 55
    // for both, giving widths of 51 and 50.
    const QPoint topLeft(qRound(r.left()), qRound(r.top()));
    const QPoint bottomRight(qRound(r.right()), qRound(r.bottom()));
    // QRect takes its bottom-right corner as the last pixel inside, hence the step back by one.
    view->setGeometry(QRect(topLeft, bottomRight - QPoint(1, 1)));
    view->setShowWatermark(splitInfo(type).topRight == i);
    view->show();
  }
  update();
}

void MultiSceneView::resizeEvent(QResizeEvent*) {
  arrange();
  if (width() <= 0 || height() <= 0) return;
  // The first size is taken at once; later ones once they have held.
  if (!m_sizeOffered) {
    offerSize();
    return;
  }
  // Starting a running timer begins the wait again, so the offer comes 150 ms after the last
  // resize.
  m_sizeSettle.start();
}

void MultiSceneView::offerSize() {
  // Checked again because the widget may have collapsed to nothing while the timer ran.
  if (width() <= 0 || height() <= 0) return;
  m_sizeOffered = true;
  m_services.msCubit->updateMultiSceneSize(false, height(), width());
}

void MultiSceneView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), m_surface);
}
