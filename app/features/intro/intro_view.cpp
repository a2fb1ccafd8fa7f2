/*
 * Draws the frame around a screen's content and keeps it placed while the window changes. The
 * geometry is computed in relayout, which runs at the end of construction, on the view's own
 * resizes, on show and reparenting, and through an event filter on the top-level window. It stores
 * the area and the wide and border flags, from which formRect, illustrationRect and paintEvent
 * derive the rest. The illustration arrives through a callback and is kept unscaled; its scaled
 * copy is a cache that paintEvent fills and that relayout or a new picture empties.
 */
#include "features/intro/intro_view.h"

#include "core/themes/decorations.h"
#include "core/themes/theme.h"
#include "core/themes/theme_switcher_button.h"
#include "core/widgets/asset_pictures.h"
#include "core/widgets/gui_utils.h"
#include "core/app_services.h"
#include "translations/popup_language_menu.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace {

constexpr int kLogoSize = 44;
constexpr int kFormPadding = 24;
constexpr int kMinimumMargin = 12;
constexpr int kCornerMargin = 12;

// `picture` scaled to cover `target` completely, cut to its centre.
QPixmap coverScaled(const QPixmap& picture, QSize target, qreal dpr) {
  if (picture.isNull() || target.isEmpty()) return {};
  // Works in device pixels. For a 100 × 100 target at ratio 2 the device size is 200 × 200; a 400
  // × 200 picture already covers it, and the cut starts at x = (400 - 200) / 2 = 100.
  const QSize device = target * dpr;
  QPixmap scaled = picture.scaled(device, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
  const QRect crop(
      QPoint((scaled.width() - device.width()) / 2, (scaled.height() - device.height()) / 2),
      device);
  QPixmap out = scaled.copy(crop);
  out.setDevicePixelRatio(dpr);
  return out;
}

}  // namespace

// Both pointers are dereferenced, so the services must have settings and localization.
IntroView::IntroView(QWidget* content, const AppServices& services, bool tall, QWidget* parent)
    : IntroView(content, *services.settings, *services.localization, tall, parent) {}

// Members are initialised in the order the class declares them, so m_form and m_corner must stay
// declared before the widgets that take them as parents.
IntroView::IntroView(QWidget* content, GlobalSettings& settings, Localization& localization,
                     bool tall, QWidget* parent)
    : QWidget(parent),
      m_content(content),
      m_tall(tall),
      m_form(new QWidget(this)),
      m_logo(new QLabel(m_form)),
      m_corner(new QWidget(this)),
      m_themeSwitcher(new ThemeSwitcherButton(settings, m_corner)),
      m_languageMenu(new PopupLanguageMenu(localization, m_corner)) {
  // The title: logo and name, 10 apart.
  auto* titleRow = new QWidget(m_form);
  auto* title = new QHBoxLayout(titleRow);
  title->setContentsMargins(0, 0, 0, 0);
  title->setSpacing(10);
  m_logo->setFixedSize(kLogoSize, kLogoSize);
  auto* name = new QLabel(QStringLiteral("Kestrova"), titleRow);
  theming::bindTextStyle(name, TextRole::headlineLarge);
  title->addStretch(1);
  title->addWidget(m_logo);
  title->addWidget(name);
  title->addStretch(1);

  // Title and content spread evenly over the form's height.
  auto* column = new QVBoxLayout(m_form);
  column->setContentsMargins(kFormPadding, kFormPadding, kFormPadding, kFormPadding);
  column->setSpacing(0);
  // The three stretches have equal weight: 90 spare pixels become 30 above the title, 30 between
  // title and content and 30 below.
  column->addStretch(1);
  column->addWidget(titleRow);
  column->addStretch(1);
  if (m_content) column->addWidget(m_content);
  column->addStretch(1);

  auto* corner = new QVBoxLayout(m_corner);
  corner->setContentsMargins(0, 0, 0, 0);
  corner->setSpacing(4);
  corner->addWidget(m_themeSwitcher, 0, Qt::AlignHCenter);
  corner->addWidget(m_languageMenu, 0, Qt::AlignHCenter);

  // paintEvent fills the whole rectangle itself.
  setAutoFillBackground(false);
  theming::bind(this, [this](const KestrovaTheme&) { update(); });

  AssetPictures::load(kLogoPath, this, [this](const QPixmap& logo) {
    if (logo.isNull()) return;
    const qreal dpr = devicePixelRatioF();
    // At ratio 2 the logo is scaled to fit 88 × 88 pixels, then tagged with the ratio so that it
    // still measures 44.
    QPixmap scaled = logo.scaled(QSize(kLogoSize, kLogoSize) * dpr, Qt::KeepAspectRatio,
                                 Qt::SmoothTransformation);
    scaled.setDevicePixelRatio(dpr);
    m_logo->setPixmap(scaled);
  });
  AssetPictures::load(kIllustrationPath, this, [this](const QPixmap& picture) {
    m_illustration = picture;
    m_illustrationScaled = QPixmap();
    update();
  });
  relayout();
}

// The top-level window decides between wide and narrow, not this view, which may be smaller.
// Without a parent, window() is the view itself.
int IntroView::windowWidth() const {
  const QWidget* w = window();
  return w ? w->width() : width();
}

QRect IntroView::formRect() const {
  if (!m_wide) return m_area;
  // The right half takes the odd pixel: an area 921 wide splits into 460 and 461, with no gap.
  return QRect(m_area.left() + m_area.width() / 2, m_area.top(),
               m_area.width() - m_area.width() / 2, m_area.height());
}

QRect IntroView::illustrationRect() const {
  if (!m_wide) return {};
  const QRect half(m_area.topLeft(), QSize(m_area.width() / 2, m_area.height()));
  // A half of 460 × 580 leaves 420 × 540. A half 40 or less in width or height leaves an empty
  // rectangle, for which coverScaled answers a null pixmap.
  return half.adjusted(kIllustrationMargin, kIllustrationMargin, -kIllustrationMargin,
                       -kIllustrationMargin);
}

void IntroView::relayout() {
  m_wide = GUIUtils::wideAuth(windowWidth());
  QSize form = m_wide ? kWideSize : kBaseSize;
  if (m_tall) form.setHeight(kTallHeight);
  const QSize wanted(m_wide ? 2 * form.width() : form.width(), form.height());
  const int slack = m_wide ? 75 : 100;
  // Wide and not tall, the area is 920 × 580, so the border needs a view wider than 995 and higher
  // than 655. Narrow, 420 × 540 needs more than 520 and 640.
  m_bordered = width() - wanted.width() > slack && height() - wanted.height() > slack;
  // A window smaller than the area squeezes it, keeping a small margin.
  const QSize room(std::max(0, width() - 2 * kMinimumMargin),
                   std::max(0, height() - 2 * kMinimumMargin));
  // A view 400 wide has room for 376, so a 420 area shrinks to that and starts at x = 12.
  const QSize area = wanted.boundedTo(room);
  m_area = QRect(QPoint((width() - area.width()) / 2, (height() - area.height()) / 2), area);
  m_form->setGeometry(formRect());
  m_illustrationScaled = QPixmap();
  // Sized before it is moved, since its x depends on its width; raised because a small window lets
  // the form reach under it.
  m_corner->adjustSize();
  m_corner->move(width() - m_corner->width() - kCornerMargin, kCornerMargin);
  m_corner->raise();
  update();
}

void IntroView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  relayout();
}

bool IntroView::event(QEvent* event) {
  // The layout follows the window's width, which may change without this view resizing.
  if (event->type() == QEvent::ParentChange || event->type() == QEvent::Show) {
    QWidget* w = window();
    if (w != m_watchedWindow) {
      if (m_watchedWindow) m_watchedWindow->removeEventFilter(this);
      // A view that is its own window needs no filter: resizeEvent already covers it.
      m_watchedWindow = w != this ? w : nullptr;
      if (m_watchedWindow) m_watchedWindow->installEventFilter(this);
    }
    relayout();
  }
  return QWidget::event(event);
}

bool IntroView::eventFilter(QObject* watched, QEvent* event) {
  // The window's geometry is already new when its resize event is delivered, so relayout reads the
  // current width. The event is not consumed.
  if (watched == m_watchedWindow && event->type() == QEvent::Resize) relayout();
  return QWidget::eventFilter(watched, event);
}

void IntroView::paintEvent(QPaintEvent*) {
  const KestrovaTheme& theme = *KestrovaTheme::of(this);
  QPainter painter(this);
  painter.fillRect(rect(), theme.scheme.surface);
  painter.setRenderHint(QPainter::Antialiasing);
  if (m_wide && !m_illustration.isNull()) {
    const QRect target = illustrationRect();
    if (m_illustrationScaled.isNull() ||
        m_illustrationScaled.deviceIndependentSize().toSize() != target.size()) {
      m_illustrationScaled = coverScaled(m_illustration, target.size(), devicePixelRatioF());
    }
    QPainterPath clip;
    clip.addRoundedRect(QRectF(target), kIllustrationRadius, kIllustrationRadius);
    // The clip is undone before the border is painted, which runs outside the illustration.
    painter.save();
    painter.setClipPath(clip);
    painter.drawPixmap(target.topLeft(), m_illustrationScaled);
    painter.restore();
  }
  if (m_bordered) {
    Decorations::rBoxXL(std::nullopt, theme.scheme.outline).paint(painter, QRectF(m_area));
  }
}
