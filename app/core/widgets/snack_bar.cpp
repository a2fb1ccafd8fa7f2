/*
 * Shows a message bar as a child of a window, keeps it centred at the bottom when the window is
 * resized, and fades it out when its time is up. showSnackBar() retires the bars the window
 * already has and builds a new one. The constructor then binds the theme, watches the window's
 * events, places the bar and starts the timer that leads to the fade and the deletion.
 */
#include "core/widgets/snack_bar.h"

#include "core/themes/theme.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPropertyAnimation>
#include <QTimer>

namespace {
constexpr int kMargin = 16;
constexpr int kMaxWidth = 560;
}  // namespace

SnackBar::SnackBar(QWidget* window, const QString& text, std::chrono::milliseconds duration)
    : QWidget(window), m_label(new QLabel(text, this)) {
  setObjectName(QStringLiteral("kestrovaSnackBar"));
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(16, 12, 16, 12);
  layout->addWidget(m_label);
  m_label->setWordWrap(true);
  theming::bind(this, [this](const KestrovaTheme& theme) {
    m_label->setFont(theme.text.bodyMedium.font);
    QPalette p;
    p.setColor(QPalette::WindowText, theme.scheme.onInverseSurface);
    m_label->setPalette(p);
    update();
  });
  window->installEventFilter(this);
  place();
  show();
  raise();

  auto* effect = new QGraphicsOpacityEffect(this);
  effect->setOpacity(1.0);
  setGraphicsEffect(effect);
  // The bar is the timer's context object, so nothing fires if the bar is destroyed first.
  QTimer::singleShot(duration, this, [this, effect] {
    auto* fade = new QPropertyAnimation(effect, "opacity", this);
    fade->setDuration(150);
    fade->setEndValue(0.0);
    connect(fade, &QPropertyAnimation::finished, this, &QObject::deleteLater);
    fade->start();
  });
}

QString SnackBar::text() const {
  return m_label->text();
}

void SnackBar::place() {
  QWidget* window = parentWidget();
  const int width = std::min(kMaxWidth, window->width() - 2 * kMargin);
  // 32 and 24 are the layout's horizontal and vertical margins added up; the label wraps at the
  // width it really gets. In a window 400 wide the bar is 368 and the label 336.
  const int height = m_label->heightForWidth(width - 32) + 24;
  setGeometry((window->width() - width) / 2, window->height() - height - kMargin, width, height);
}

bool SnackBar::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parentWidget() && event->type() == QEvent::Resize) place();
  return false;
}

void SnackBar::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(KestrovaTheme::of(this)->scheme.inverseSurface);
  painter.drawRoundedRect(QRectF(rect()), 4, 4);
}

SnackBar* showSnackBar(QWidget* context, const QString& text, std::chrono::milliseconds duration) {
  if (!context) return nullptr;
  QWidget* window = context->window();
  for (SnackBar* old : window->findChildren<SnackBar*>(Qt::FindDirectChildrenOnly)) {
    // deleteLater() waits for the event loop, so the old bar is hidden at once to keep two from
    // overlapping.
    old->hide();
    old->deleteLater();
  }
  return new SnackBar(window, text, duration);
}
