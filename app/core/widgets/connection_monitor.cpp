/*
 * Turns connection events into one of two looks of a wrapped screen. Each event ends in present(),
 * which keeps the state in m_disconnected and switches the bar, the opacity effect and the pointer
 * shield together. paintEvent() puts the surface colour behind the faded body, and eventFilter()
 * keeps the shield as large as the body. A change from disconnected to connected also starts
 * closeNextDialog(), which queues itself again until no open dialog or menu is left.
 */
#include "core/widgets/connection_monitor.h"

#include "core/stable_connection/connection_events.h"
#include "core/themes/theme.h"
#include "translations/text_binding.h"

#include <QApplication>
#include <QDialog>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace {

constexpr int kBarHeight = 30;
constexpr double kInactiveOpacity = 0.7;

// The bar's small spinner: an on-primary ring with a turning arc in the primary colour.
class BarSpinner : public QWidget {
 public:
  explicit BarSpinner(QWidget* parent) : QWidget(parent), m_turn(new QVariantAnimation(this)) {
    setFixedSize(18, 18);
    m_turn->setStartValue(0);
    m_turn->setEndValue(360);
    m_turn->setDuration(1200);
    m_turn->setLoopCount(-1);
    connect(m_turn, &QVariantAnimation::valueChanged, this, [this](const QVariant& angle) {
      m_angle = angle.toInt();
      update();
    });
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    const ThemePtr theme = KestrovaTheme::of(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF ring = QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5);
    painter.setPen(QPen(theme->scheme.onPrimary, 3.0));
    painter.drawEllipse(ring);
    painter.setPen(QPen(theme->scheme.primary, 3.0, Qt::SolidLine, Qt::FlatCap));
    // Qt counts arcs in sixteenths of a degree, counter-clockwise from three o'clock, so the minus
    // sign turns the arc clockwise. At m_angle 90 the quarter arc starts at six o'clock and
    // reaches to three.
    painter.drawArc(ring, -m_angle * 16, 90 * 16);
  }
  void showEvent(QShowEvent*) override { m_turn->start(); }
  void hideEvent(QHideEvent*) override { m_turn->stop(); }

 private:
  QVariantAnimation* m_turn;
  int m_angle = 0;
};

}  // namespace

ConnectionMonitor::ConnectionMonitor(QWidget* child, RiverStreams& river,
                                     const Localization& localization, QWidget* parent)
    : QWidget(parent),
      m_child(child),
      m_bar(new QWidget(this)),
      m_text(new QLabel(m_bar)),
      m_body(new QWidget(this)),
      m_shield(new QWidget(m_body)),
      m_fade(new QGraphicsOpacityEffect(m_body)) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(m_bar);
  column->addWidget(m_body, 1);

  m_bar->setFixedHeight(kBarHeight);
  m_bar->setAutoFillBackground(true);
  auto* row = new QHBoxLayout(m_bar);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(10);
  row->addStretch(1);
  row->addWidget(new BarSpinner(m_bar), 0, Qt::AlignVCenter);
  row->addWidget(m_text, 0, Qt::AlignVCenter);
  row->addStretch(1);
  bindText(m_text, localization, QStringLiteral("connection.no_connection"));
  theming::bind(m_bar, [this](const KestrovaTheme& theme) {
    QPalette bar = m_bar->palette();
    bar.setColor(QPalette::Window, theme.scheme.primary);
    m_bar->setPalette(bar);
    m_text->setFont(theme.text.bodyLarge.font);
    QPalette text = m_text->palette();
    text.setColor(QPalette::WindowText, theme.scheme.onPrimary);
    m_text->setPalette(text);
  });

  auto* body = new QVBoxLayout(m_body);
  body->setContentsMargins(0, 0, 0, 0);
  body->addWidget(m_child);
  m_fade->setOpacity(kInactiveOpacity);
  m_body->setGraphicsEffect(m_fade);
  // Over the screen while inactive: takes every pointer event so that none reaches the screen.
  m_shield->setAttribute(Qt::WA_NoSystemBackground);
  m_body->installEventFilter(this);

  m_subscription = river.stream<ConnectionEvent>().listen(
      [this](const std::shared_ptr<const ConnectionEvent>& event) {
        present(dynamic_cast<const ConnectionOff*>(event.get()) != nullptr);
      });
  // m_disconnected is still false here, so this only hides the bar and the shield and turns the
  // fade off; no dialogs are closed.
  present(false);
}

void ConnectionMonitor::present(bool disconnected) {
  // Only the change from lost to back counts: a second ConnectionOff, or two good events in a row,
  // leaves this false.
  const bool returned = m_disconnected && !disconnected;
  m_disconnected = disconnected;
  m_bar->setVisible(disconnected);
  m_fade->setEnabled(disconnected);
  m_shield->setGeometry(m_body->rect());
  m_shield->setVisible(disconnected);
  // The wrapped screen joined m_body after the shield was made and so lies above it; raised, the
  // shield gets the pointer events first.
  m_shield->raise();
  update();
  // After this frame: dialogs opened before or during the loss belong to a state that is gone.
  if (returned) QTimer::singleShot(0, this, &ConnectionMonitor::closeNextDialog);
}

void ConnectionMonitor::closeNextDialog() {
  // The call was queued, so the connection may be lost again or the monitor hidden by now; either
  // ends the chain.
  if (!isVisible() || m_disconnected) return;
  for (QWidget* top : QApplication::topLevelWidgets()) {
    if (!top->isVisible()) continue;
    if (auto* dialog = qobject_cast<QDialog*>(top)) {
      dialog->reject();
    } else if (auto* menu = qobject_cast<QMenu*>(top)) {
      menu->close();
    } else {
      continue;
    }
    // One window per call with a fresh list each time, because closing a window can run code that
    // destroys others whose pointers are still in this list. With one dialog and one menu open,
    // the third call finds nothing and stops.
    QTimer::singleShot(0, this, &ConnectionMonitor::closeNextDialog);
    return;
  }
}

void ConnectionMonitor::paintEvent(QPaintEvent*) {
  if (!m_disconnected) return;
  QPainter painter(this);
  // The body is drawn over this at 0.7 opacity, so the surface colour makes up the other 0.3.
  painter.fillRect(m_body->geometry(), KestrovaTheme::of(this)->scheme.surface);
}

bool ConnectionMonitor::eventFilter(QObject* watched, QEvent* event) {
  // The shield is in no layout, so its size must follow the body by hand, or a resize would leave
  // part of the screen open to the pointer.
  if (watched == m_body && event->type() == QEvent::Resize) m_shield->setGeometry(m_body->rect());
  return QWidget::eventFilter(watched, event);
}
