/*
 * Lays out a page title with an optional icon, and a page below such a header. Both PageHeader
 * constructors end in build(); the text one also sets m_label, which setTitle() and title() work
 * through. With a caller's own title widget m_label stays null, so setTitle() does nothing and
 * title() is empty.
 */
#include "core/widgets/page_header.h"

#include "core/themes/icons.h"
#include "core/themes/theme.h"
#include "core/widgets/elided_label.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

PageHeader::PageHeader(const QString& title, const QString& iconName, QWidget* parent)
    : QWidget(parent), m_layout(new QHBoxLayout(this)) {
  m_label = new ElidedLabel(title, TextRole::titleLarge, this);
  m_label->setMaxLines(2);
  m_label->setAlignment(Qt::AlignCenter);
  build(m_label, iconName);
}

PageHeader::PageHeader(QWidget* title, const QString& iconName, QWidget* parent)
    : QWidget(parent), m_layout(new QHBoxLayout(this)) {
  build(title, iconName);
}

void PageHeader::build(QWidget* title, const QString& iconName) {
  m_layout->setContentsMargins(0, 0, 0, 0);
  m_layout->setSpacing(10);
  m_layout->addStretch(1);
  if (!iconName.isEmpty()) {
    auto* icon = new QLabel(this);
    // `iconName` is copied into the callback, which runs again on later theme changes when the
    // parameter is long gone.
    theming::bind(icon, [icon, iconName](const KestrovaTheme& theme) {
      icon->setPixmap(
          Icons::pixmap(iconName, theme.iconSize, theme.iconColor, icon->devicePixelRatioF()));
    });
    m_layout->addWidget(icon, 0, Qt::AlignVCenter);
  }
  m_layout->addWidget(title, 0, Qt::AlignVCenter);
  m_layout->addStretch(1);
}

void PageHeader::setTitle(const QString& title) {
  if (m_label) m_label->setText(title);
}

QString PageHeader::title() const {
  return m_label ? m_label->text() : QString();
}

PageWithHeader::PageWithHeader(PageHeader* header, QWidget* content, QWidget* parent)
    : QWidget(parent), m_header(header), m_content(content) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(20, 8, 20, 0);
  layout->setSpacing(8);
  layout->addWidget(header);
  // The stretch gives the content the spare height. Adding both widgets to the layout also makes
  // the page their parent.
  layout->addWidget(content, 1);
}
