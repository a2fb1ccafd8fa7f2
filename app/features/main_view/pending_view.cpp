/*
 * Two simple pages, each a single centred label in a layout of its own. The pending page ties its
 * title to a translation key and a theme text style, while the history page has a fixed text and
 * paints its own background.
 */
#include "features/main_view/pending_view.h"

#include "core/themes/colors.h"
#include "core/themes/theme.h"
#include "translations/text_binding.h"

#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

PendingView::PendingView(const QString& titleKey, const Localization& localization, QWidget* parent)
    : QWidget(parent), m_titleKey(titleKey) {
  // With both axes ignored, the title's size hint does not count and the page takes whatever room
  // its container gives.
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
  auto* layout = new QVBoxLayout(this);
  auto* title = new QLabel(this);
  title->setAlignment(Qt::AlignCenter);
  title->setWordWrap(true);
  theming::bindTextStyle(title, TextRole::titleMedium);
  bindText(title, localization, titleKey);
  layout->addWidget(title);
}

HistoryPage::HistoryPage(QWidget* parent) : QWidget(parent) {
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
  auto* layout = new QVBoxLayout(this);
  auto* text = new QLabel(QStringLiteral("Time machine!"), this);
  text->setAlignment(Qt::AlignCenter);
  // The text stays readable on the light green in the dark theme too.
  QPalette p = text->palette();
  p.setColor(QPalette::WindowText, Qt::black);
  text->setPalette(p);
  layout->addWidget(text);
}

// A widget paints before its children, so this fill lies under the label.
void HistoryPage::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), material_swatches::green200);
}
