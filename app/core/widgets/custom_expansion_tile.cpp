/*
 * Opens and closes a column of children under a header card by driving one number, m_progress,
 * from 0 to 1. A tap goes through toggle() and setExpanded(), which stores the new state, to
 * applyExpanded(), which builds the body and either animates or jumps to the target. Each
 * animation step reaches setProgress(), which limits the body's height and turns the arrow. The
 * body lives from the start of opening until closing has finished. restore() reads the stored
 * state once, as soon as a page storage can be found.
 */
#include "core/widgets/custom_expansion_tile.h"

#include "core/themes/icons.h"
#include "core/themes/theme.h"
#include "core/widgets/kestrova_list_card.h"
#include "core/widgets/page_storage.h"

#include <QEasingCurve>
#include <QEvent>
#include <QPainter>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace {

constexpr int kDurationMs = 200;
constexpr int kOuterMargin = 2;

// The default trailing element: an arrow that turns by half a turn as the tile opens.
class TurningArrow : public QWidget {
 public:
  explicit TurningArrow(QWidget* parent) : QWidget(parent) {
    setFixedSize(24, 24);
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }
  void setTurn(double turn) {
    m_turn = turn;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(width() / 2.0, height() / 2.0);
    painter.rotate(180.0 * m_turn);
    painter.translate(-width() / 2.0, -height() / 2.0);
    Icons::paint(painter, QRectF(rect()), QStringLiteral("expand_more"), 24,
                 KestrovaTheme::of(this)->scheme.onSurfaceVariant);
  }

 private:
  double m_turn = 0.0;
};

QEasingCurve easeIn() {
  QEasingCurve curve(QEasingCurve::BezierSpline);
  curve.addCubicBezierSegment(QPointF(0.42, 0.0), QPointF(1.0, 1.0), QPointF(1.0, 1.0));
  return curve;
}

}  // namespace

CustomExpansionTile::CustomExpansionTile(const QString& storageKey, ChildrenBuilder children,
                                         bool initiallyExpanded, QWidget* parent)
    : QWidget(parent),
      m_storageKey(storageKey),
      m_children(std::move(children)),
      m_initiallyExpanded(initiallyExpanded),
      m_header(new KestrovaListCard(this)),
      m_arrow(new TurningArrow(this)),
      m_layout(new QVBoxLayout(this)),
      m_animation(new QVariantAnimation(this)) {
  m_layout->setContentsMargins(kOuterMargin, kOuterMargin, kOuterMargin, kOuterMargin);
  m_layout->setSpacing(0);
  m_header->setInnerMargin(6);
  m_header->setOuterMargin(0);
  // The arrow sits in a row, so that an action can stand before it.
  auto* trailing = new QWidget;
  m_trailingRow = new QHBoxLayout(trailing);
  m_trailingRow->setContentsMargins(0, 0, 0, 0);
  m_trailingRow->setSpacing(2);
  m_trailingRow->addWidget(m_arrow);
  m_header->setTrailing(trailing);
  m_layout->addWidget(m_header);
  connect(m_header, &KestrovaListCard::tapped, this, &CustomExpansionTile::toggle);

  m_animation->setEasingCurve(easeIn());
  connect(m_animation, &QVariantAnimation::valueChanged, this,
          [this](const QVariant& v) { setProgress(v.toDouble()); });
  // Stopping the animation halfway does not emit finished, so a closing tile that is opened again
  // keeps its body. The check is needed because the end of an opening arrives here too.
  connect(m_animation, &QVariantAnimation::finished, this, [this] {
    if (!m_expanded) dropBody();
  });
  theming::bind(this, [this](const KestrovaTheme&) { update(); });

  applyExpanded(initiallyExpanded, false);
  restore();
}

void CustomExpansionTile::restore() {
  if (m_restored) return;
  PageStorage* storage = PageStorage::of(this);
  if (!storage) return;
  // Set at the first storage found, even if it has no entry for the key, so that a later move or
  // show does not read the state again.
  m_restored = true;
  if (storage->contains(m_storageKey)) applyExpanded(storage->read(m_storageKey).toBool(), false);
}

bool CustomExpansionTile::event(QEvent* event) {
  // The constructor may run before the tile has its place in a page, so a new parent is a second
  // chance. ParentChange comes only when the tile's own parent changes; when an ancestor is moved
  // instead, showEvent() makes up for it.
  if (event->type() == QEvent::ParentChange) restore();
  return QWidget::event(event);
}

void CustomExpansionTile::showEvent(QShowEvent* event) {
  restore();
  QWidget::showEvent(event);
}

void CustomExpansionTile::setDecoration(std::optional<BoxDecoration> decoration) {
  m_decoration = std::move(decoration);
  update();
}

void CustomExpansionTile::setExpandedColor(std::optional<QColor> color) {
  m_expandedColor = std::move(color);
  update();
}

void CustomExpansionTile::setCollapsedColor(std::optional<QColor> color) {
  m_collapsedColor = std::move(color);
  update();
}

void CustomExpansionTile::setThumbnail(QWidget* thumbnail) {
  m_header->setLeading(thumbnail);
}
void CustomExpansionTile::setTitle(const QString& title) {
  m_header->setTitle(title);
}
void CustomExpansionTile::setTitleWidget(QWidget* title) {
  m_header->setTitleWidget(title);
}
void CustomExpansionTile::setSubtitle(const QString& subtitle) {
  m_header->setSubtitle(subtitle);
}

void CustomExpansionTile::setTrailing(QWidget* trailing) {
  // setProgress() turns m_arrow only when it is a TurningArrow, so another widget set here stays
  // still. It must live as long as the tile points to it.
  m_arrow = trailing;
  m_trailingRow = nullptr;  // gone with the header's old trailing widget
  m_header->setTrailing(trailing);
}

void CustomExpansionTile::setTrailingAction(QWidget* action) {
  // Only beside the tile's own arrow; a trailing widget set in its place has no room for more.
  if (m_trailingRow) m_trailingRow->insertWidget(0, action);
}

bool CustomExpansionTile::isAnimating() const {
  return m_animation->state() == QAbstractAnimation::Running;
}

void CustomExpansionTile::toggle() {
  setExpanded(!m_expanded, true);
  // Sent when the change begins, not when the animation ends; a direct setExpanded() sends
  // nothing.
  Q_EMIT expansionChanged(m_expanded);
}

void CustomExpansionTile::setExpanded(bool expanded, bool animate) {
  if (PageStorage* storage = PageStorage::of(this)) storage->write(m_storageKey, expanded);
  applyExpanded(expanded, animate);
}

void CustomExpansionTile::applyExpanded(bool expanded, bool animate) {
  // Nothing to do only when state, animation and body all agree already. A running animation
  // always goes on, since it may have to be turned round or cut short.
  if (expanded == m_expanded && !isAnimating() && (m_body != nullptr) == expanded) return;
  m_expanded = expanded;
  if (expanded) buildBody();
  const double target = expanded ? 1.0 : 0.0;
  if (animate) {
    animateTo(target);
  } else {
    m_animation->stop();
    setProgress(target);
    if (!expanded) dropBody();
  }
  update();
}

void CustomExpansionTile::buildBody() {
  if (m_body) return;
  m_body = new QWidget(this);
  auto* column = new QVBoxLayout(m_body);
  column->setContentsMargins(6, 6, 6, 6);
  column->setSpacing(6);
  if (m_children) {
    for (QWidget* child : m_children()) column->addWidget(child);
  }
  m_body->setMaximumHeight(0);
  m_layout->addWidget(m_body);
}

void CustomExpansionTile::dropBody() {
  if (!m_body) return;
  m_layout->removeWidget(m_body);
  // deleteLater() waits for the event loop, so the body is hidden now; clearing m_body lets the
  // next opening build new children.
  m_body->hide();
  m_body->deleteLater();
  m_body = nullptr;
}

void CustomExpansionTile::animateTo(double target) {
  m_animation->stop();
  m_animation->setStartValue(m_progress);
  m_animation->setEndValue(target);
  // The time is cut to the distance left, so turning round halfway keeps the pace: from 0.25 back
  // to 1 it takes 200 * 0.75 = 150 ms. It is at least 1 ms.
  m_animation->setDuration(
      std::max(1, static_cast<int>(kDurationMs * std::abs(target - m_progress))));
  m_animation->start();
}

void CustomExpansionTile::setProgress(double progress) {
  m_progress = progress;
  if (auto* arrow = dynamic_cast<TurningArrow*>(m_arrow)) arrow->setTurn(progress);
  if (m_body) {
    if (progress >= 1.0) {
      // Fully open, the limit goes away, so children may grow later without being cut.
      m_body->setMaximumHeight(QWIDGETSIZE_MAX);
    } else {
      // Wrapped text needs a height that depends on the width, so the size hint serves only bodies
      // without such content. A body 120 high at progress 0.5 is limited to 60.
      const int full = m_body->hasHeightForWidth() ? m_body->heightForWidth(m_body->width())
                                                   : m_body->sizeHint().height();
      m_body->setMaximumHeight(static_cast<int>(full * progress));
    }
  }
  update();
}

void CustomExpansionTile::paintEvent(QPaintEvent*) {
  const KestrovaTheme& theme = *KestrovaTheme::of(this);
  BoxDecoration box = m_decoration.value_or(Decorations::rBoxS());
  // m_expanded is the target, so the fill changes as soon as the animation starts. Expanded, the
  // fill replaces the decoration's own; collapsed without a colour, the decoration's fill stays.
  const std::optional<QColor> fill =
      m_expanded ? std::optional<QColor>(m_expandedColor.value_or(theme.scheme.surfaceContainerLow))
                 : m_collapsedColor;
  if (fill) box.fill = fill;
  QPainter painter(this);
  box.paint(painter,
            QRectF(rect()).adjusted(kOuterMargin, kOuterMargin, -kOuterMargin, -kOuterMargin));
}
