/*
 * Builds a frameless modal dialog from a header and a scrolling body. The constructor lays out the
 * header, and the two factories then fill the body through setBody(), which replaces the old
 * content and resizes the dialog. In a switchable dialog a pick is written through the binding,
 * and the settings' changed signal leads to showBoundContent(). m_contentIndex records what is on
 * show, so the direct answer in pickContent() and the later signal do not build the same content
 * twice.
 */
#include "core/widgets/kestrova_dialog.h"

#include "core/themes/icons.h"
#include "core/themes/theme.h"
#include "core/widgets/elided_label.h"
#include "core/widgets/icon_button.h"
#include "core/widgets/window_surface.h"
#include "translations/localization.h"
#include "translations/text_binding.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace {

constexpr int kMargin = 12;
constexpr int kBodyGap = 8;

// A scroll area as large as its content, up to the room the dialog has.
class BodyScrollArea : public QScrollArea {
 public:
  explicit BodyScrollArea(QWidget* parent) : QScrollArea(parent) {
    // The content follows the viewport's width, which matters because there is no horizontal
    // scroll bar to reach a part cut off at the side.
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setAutoFillBackground(false);
  }

  QSize sizeHint() const override {
    if (!widget()) return {0, 0};
    const QSize content = widget()->sizeHint();
    const int room = availableHeight();
    // A vertical bar takes its width from the viewport, so content taller than the room asks for
    // that much more.
    const int scrollBar = content.height() > room ? verticalScrollBar()->sizeHint().width() : 0;
    return {content.width() + scrollBar, std::min(content.height(), room)};
  }

 private:
  int availableHeight() const {
    const QWidget* host =
        window() && window()->parentWidget() ? window()->parentWidget()->window() : nullptr;
    // The room is the height of the window that owns the dialog less 160, but at least 120: an
    // owner 700 high gives 540, one 200 high gives 120. Without an owner the screen's free height
    // is used.
    int height = host ? host->height() : 0;
    if (height <= 0 && screen()) height = screen()->availableGeometry().height();
    return std::max(120, height - 160);
  }
};

// The button's delayed tooltip in the current language.
void bindToolTipText(IconButton* button, const Localization& localization, const QString& key) {
  // The callback holds a reference to `localization`, which must therefore outlive the button.
  onLanguageChanged(button, localization,
                    [button, &localization, key] { button->setToolTipText(localization.tr(key)); });
}

// Centres the content horizontally inside the scroll area.
QWidget* centred(QWidget* content) {
  auto* holder = new QWidget();
  auto* row = new QHBoxLayout(holder);
  row->setContentsMargins(0, 0, 0, 0);
  row->addStretch(1);
  // The factors 1, 100, 1 give the content nearly all the width, about 500 of 510. If its maximum
  // width is smaller, the rest is split evenly between both sides.
  row->addWidget(content, 100);
  row->addStretch(1);
  return holder;
}

}  // namespace

KestrovaDialog::KestrovaDialog(const Localization& localization, Options options, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint),
      m_localization(localization),
      m_options(std::move(options)),
      m_layout(new QVBoxLayout(this)),
      m_header(new QGridLayout()) {
  // Closing deletes the dialog, so a pointer kept by the caller dangles afterwards unless it is a
  // QPointer.
  setAttribute(Qt::WA_DeleteOnClose);
  setModal(true);
  // The enumeration's numbers are the widths themselves: `normal` gives a maximum of 500.
  setMaximumWidth(static_cast<int>(m_options.width));
  m_layout->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
  m_layout->setSpacing(kBodyGap);
  m_layout->addLayout(m_header);
  buildHeader();
  theming::bind(this, [this](const KestrovaTheme&) { update(); });
}

KestrovaDialog* KestrovaDialog::singleContent(QWidget* content, const Localization& localization,
                                              Options options, QWidget* header, QWidget* parent) {
  auto* dialog = new KestrovaDialog(localization, std::move(options), parent);
  // This must come before setBody(), which appends the scroll area on its first call; the other
  // way round the header block would end up below the body.
  if (header) dialog->m_layout->addWidget(header);
  dialog->setBody(content);
  return dialog;
}

KestrovaDialog* KestrovaDialog::switchable(QList<DialogSwitchableContent> contents,
                                           DialogContentBinding binding,
                                           const Localization& localization, Options options,
                                           QWidget* parent) {
  auto* dialog = new KestrovaDialog(localization, std::move(options), parent);
  dialog->m_contents = std::move(contents);
  dialog->m_binding = std::move(binding);
  // With fewer than two contents there is nothing to switch, so switchButton() and switchMenu()
  // stay null.
  if (dialog->m_contents.size() >= 2) {
    dialog->m_switchButton = new IconButton(QStringLiteral("more_vert"), 20, dialog);
    bindToolTipText(dialog->m_switchButton, localization, QStringLiteral("dialogs.switch_content"));
    dialog->m_switchMenu = new QMenu(dialog);
    connect(dialog->m_switchButton, &IconButton::clicked, dialog, [dialog] {
      // Filling the menu at each opening keeps its labels in the current language and the check
      // mark on the content shown now.
      dialog->fillSwitchMenu();
      const QPoint below =
          dialog->m_switchButton->mapToGlobal(QPoint(0, dialog->m_switchButton->height()));
      dialog->m_switchMenu->popup(below);
    });
    dialog->m_header->addWidget(dialog->m_switchButton, 0, 2, Qt::AlignRight | Qt::AlignVCenter);
  }
  if (dialog->m_binding.settings) {
    // The dialog is the receiver, so Qt drops the connection when the dialog is deleted.
    connect(dialog->m_binding.settings, &GlobalSettings::changed, dialog,
            &KestrovaDialog::showBoundContent);
  }
  // m_contentIndex is still -1 here, so the first content is built even when the setting's index
  // is 0.
  dialog->showBoundContent();
  return dialog;
}

void KestrovaDialog::buildHeader() {
  m_header->setContentsMargins(0, 0, 0, 0);
  m_header->setHorizontalSpacing(10);
  // The side columns are equally wide, so the title stays centred.
  m_header->setColumnMinimumWidth(0, 36);
  m_header->setColumnMinimumWidth(2, 36);
  m_header->setColumnStretch(1, 1);
  if (m_options.showCloseButton) {
    m_closeButton = new IconButton(QStringLiteral("close"), 18, this);
    bindToolTipText(m_closeButton, m_localization, QStringLiteral("dialogs.close"));
    connect(m_closeButton, &IconButton::clicked, this, &QDialog::reject);
    m_header->addWidget(m_closeButton, 0, 0, Qt::AlignLeft | Qt::AlignVCenter);
  }

  auto* titleRow = new QWidget(this);
  auto* row = new QHBoxLayout(titleRow);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(10);
  // Equal stretches at both ends centre picture, icon and title as one group.
  row->addStretch(1);
  if (!m_options.leading.isNull()) {
    auto* leading = new QLabel(titleRow);
    leading->setPixmap(m_options.leading);
    row->addWidget(leading, 0, Qt::AlignVCenter);
  }
  if (!m_options.iconName.isEmpty()) {
    auto* icon = new QLabel(titleRow);
    const QString name = m_options.iconName;
    // The pixmap has the theme's colour baked in, so it is made again when the theme changes.
    // `name` is copied because the callback outlives this method.
    theming::bind(icon, [icon, name](const KestrovaTheme& theme) {
      icon->setPixmap(Icons::pixmap(name, 25, theme.iconColor, icon->devicePixelRatioF()));
    });
    row->addWidget(icon, 0, Qt::AlignVCenter);
  }
  m_title = new ElidedLabel(m_options.title, TextRole::titleLarge, titleRow);
  m_title->setMaxLines(1);
  m_title->setAlignment(Qt::AlignCenter);
  if (!m_options.titleKey.isEmpty()) bindText(m_title, m_localization, m_options.titleKey);
  row->addWidget(m_title, 0, Qt::AlignVCenter);
  row->addStretch(1);
  m_header->addWidget(titleRow, 0, 1);
  if (!m_options.titleKey.isEmpty() || !m_options.title.isEmpty()) {
    setWindowTitle(m_title->text());
  }
}

QString KestrovaDialog::title() const {
  return m_title ? m_title->text() : QString();
}

void KestrovaDialog::setBody(QWidget* content) {
  if (!m_scroll) {
    m_scroll = new BodyScrollArea(this);
    m_layout->addWidget(m_scroll, 1);
  }
  // takeWidget() hands the old holder back, and deleting it deletes the content inside. This waits
  // for the event loop because the switch may have been started by a signal from that very
  // content.
  if (QWidget* old = m_scroll->takeWidget()) old->deleteLater();
  m_content = content;
  if (content) {
    QWidget* holder = centred(content);
    m_scroll->setWidget(holder);
    // The body shows the dialog's own colour.
    holder->setAutoFillBackground(false);
  }
  // The scroll area's size hint depends on its content, so the layout has to drop the old hint
  // before adjustSize() measures the dialog.
  m_scroll->updateGeometry();
  adjustSize();
}

void KestrovaDialog::showBoundContent() {
  if (m_contents.isEmpty()) return;
  int index = m_binding.index ? m_binding.index() : 0;
  // A stored index that fits no content falls back to the first: 3 with two contents shows 0.
  if (index < 0 || index >= m_contents.size()) index = 0;
  // A signal that leaves the index as it was keeps the built widget and its state. If the builder
  // gave null last time, it is tried again.
  if (index == m_contentIndex && m_content) return;
  m_contentIndex = index;
  const auto& builder = m_contents[index].builder;
  setBody(builder ? builder() : nullptr);
}

void KestrovaDialog::pickContent(int index) {
  if (index < 0 || index >= m_contents.size()) return;
  if (m_binding.setIndex) m_binding.setIndex(index);
  // The setting tells its listeners on a later turn; the dialog answers the pick at once.
  if (!m_binding.index || m_binding.index() == index) {
    // If setIndex() already led to showBoundContent(), the index matches by now and nothing is
    // built twice.
    if (index != m_contentIndex) {
      m_contentIndex = index;
      setBody(m_contents[index].builder ? m_contents[index].builder() : nullptr);
    }
  }
}

void KestrovaDialog::fillSwitchMenu() {
  m_switchMenu->clear();
  for (int i = 0; i < m_contents.size(); ++i) {
    QAction* action = m_switchMenu->addAction(m_localization.tr(m_contents[i].labelKey));
    action->setCheckable(true);
    action->setChecked(i == m_contentIndex);
    // `i` is captured by value, so each action keeps its own position after the loop has moved on.
    connect(action, &QAction::triggered, this, [this, i] { pickContent(i); });
  }
}

void KestrovaDialog::paintEvent(QPaintEvent*) {
  const KestrovaTheme& theme = *KestrovaTheme::of(this);
  QPainter painter(this);
  WindowSurface::paint(painter, rect(), theme.scheme.surfaceContainerHigh,
                       theme.scheme.outlineVariant);
}

// The dialog has no window frame: it is moved by dragging its header or margins.
void KestrovaDialog::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    m_dragging = true;
    // The offset from the window's corner to the pointer stays fixed during a drag. A press at
    // (310, 220) on a window at (300, 200) stores (10, 20); moving to (350, 260) puts the corner
    // at (340, 240).
    m_dragOffset = event->globalPosition().toPoint() - frameGeometry().topLeft();
    event->accept();
    return;
  }
  QDialog::mousePressEvent(event);
}

void KestrovaDialog::mouseMoveEvent(QMouseEvent* event) {
  // Checking the held buttons as well stops the window from following the pointer if the release
  // never arrived here.
  if (m_dragging && (event->buttons() & Qt::LeftButton)) {
    move(event->globalPosition().toPoint() - m_dragOffset);
    event->accept();
    return;
  }
  QDialog::mouseMoveEvent(event);
}

void KestrovaDialog::mouseReleaseEvent(QMouseEvent* event) {
  m_dragging = false;
  QDialog::mouseReleaseEvent(event);
}
