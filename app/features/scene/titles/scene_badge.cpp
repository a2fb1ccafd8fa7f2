/*
 * Shows a pill with a padlock, a scene number or both, and turns a click into a request to toggle
 * the tools lock. refresh() caches in m_lockMode and m_multi what there is to show, and size,
 * painting and clicks all depend on these flags. A click only sends an event; the padlock changes
 * when the presentation's state change calls refresh() again.
 */
#include "features/scene/titles/scene_badge.h"

#include "core/global_settings/app_mode.h"
#include "core/global_settings/global_settings.h"
#include "core/themes/icons.h"
#include "core/themes/theme.h"
#include "features/multi_scene/multi_scene_cubit.h"
#include "features/scene/state/presentation_bloc.h"
#include "translations/localization.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace {

// Used by both sizeHint() and paintEvent(), which must add up the same parts or the number is cut
// off.
constexpr int kPadding = 6;
constexpr int kGap = 3;

}  // namespace

SceneBadge::SceneBadge(int index, const SceneTitleServices& services,
                       PresentationBloc& presentation, bool highlighted, QWidget* parent)
    : QWidget(parent),
      m_index(index),
      m_services(services),
      m_presentation(presentation),
      m_highlighted(highlighted) {
  theming::bind(this, [this](const KestrovaTheme& theme) {
    // The font comes before the geometry update because sizeHint() measures the number with it.
    setFont(theme.text.titleSmall.font);
    updateGeometry();
    update();
  });
  connect(&presentation, &StateHolder::stateChanged, this, &SceneBadge::refresh);
  if (m_services.localization) {
    connect(m_services.localization, &Localization::languageChanged, this, &SceneBadge::refresh);
  }
  refresh();
}

bool SceneBadge::locked() const {
  return !m_presentation.state().toolsActive;
}

bool SceneBadge::hasContent() const {
  return m_lockMode || m_multi;
}

QString SceneBadge::number() const {
  return m_multi ? sceneIdToStr(m_index, false, m_services.localization) : QString();
}

void SceneBadge::refresh() {
  // Missing services count as "not in annotation mode" and "one scene", which leaves the badge
  // empty.
  m_lockMode = m_services.settings && m_services.settings->appMode() == AppMode::annotation;
  m_multi = m_services.msCubit && m_services.msCubit->numberOfScenes() > 1;
  if (m_lockMode && m_services.localization) {
    setToolTip(m_services.localization->tr(locked() ? QStringLiteral("unlock_scene")
                                                    : QStringLiteral("lock_scene")));
    setCursor(Qt::PointingHandCursor);
  } else {
    // Tooltip and cursor are taken back explicitly, so that a badge that no longer reacts to
    // clicks doesn't look clickable.
    setToolTip({});
    unsetCursor();
  }
  updateGeometry();
  update();
}

QSize SceneBadge::sizeHint() const {
  // Without content the width is zero but the height stays.
  if (!hasContent()) return {0, kHeight};
  int width = 2 * kPadding;
  if (m_lockMode) width += kIconSize;
  // The gap exists only between two parts. With both shown and a number 7 pixels wide, the width
  // is 12 + 12 + 3 + 7 = 34.
  if (m_lockMode && m_multi) width += kGap;
  if (m_multi) width += QFontMetrics(font()).horizontalAdvance(number());
  return {width, kHeight};
}

void SceneBadge::paintEvent(QPaintEvent*) {
  if (!hasContent()) return;
  const ThemePtr theme = KestrovaTheme::of(this);
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath box;
  box.addRoundedRect(QRectF(rect()), kHeight / 2.0, kHeight / 2.0);
  painter.fillPath(box,
                   m_highlighted ? theme->scheme.primaryContainer : theme->scheme.surfaceContainer);
  const QColor ink = m_highlighted ? theme->scheme.onPrimaryContainer : theme->scheme.onSurface;
  double x = kPadding;
  if (m_lockMode) {
    Icons::paint(painter, QRectF(x, 0, kIconSize, height()),
                 locked() ? QStringLiteral("lock") : QStringLiteral("lock_open"), kIconSize, ink);
    x += kIconSize + (m_multi ? kGap : 0);
  }
  if (m_multi) {
    painter.setPen(ink);
    painter.setFont(font());
    painter.drawText(QRectF(x, 0, width() - x, height()), Qt::AlignLeft | Qt::AlignVCenter,
                     number());
  }
}

void SceneBadge::mouseReleaseEvent(QMouseEvent* event) {
  // The release must still lie within the badge, so dragging off it before letting go cancels the
  // click.
  if (!m_lockMode || event->button() != Qt::LeftButton || !rect().contains(event->pos())) return;
  m_presentation.add<ToolsLockingButtonPressed>();
}
