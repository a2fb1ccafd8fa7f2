/*
 * Draws the chips, texts, picture and card, and reports what the user does through callbacks given
 * at construction. Chips and editable texts share one editing path: a double click opens a field
 * over the text, and a key or a press elsewhere closes it, copies the field's text back and then
 * calls the owner. Presses elsewhere are seen through an event filter on the application, so the
 * flags for editing and selection must stay in step with that filter. The picture preview instead
 * runs a coroutine that waits for bytes, decodes them and asks for a repaint.
 */
#include "features/control_center/ccntr_pieces.h"

#include "core/themes/icons.h"
#include "core/themes/theme.h"
#include "core/widgets/progress_indicator.h"
#include "translations/localization.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QStackedLayout>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>

#include <algorithm>

namespace {

constexpr int kMenuWidth = 170;
constexpr int kChipHeight = 40;
// Used by both heightForWidth and square, so the height asked for and the square drawn keep the
// same limit.
constexpr int kPreviewMaxSide = 500;

// Sets both roles because text fields draw with Text and labels with WindowText; the helper serves
// both kinds.
void setTextColor(QWidget* widget, const QColor& color) {
  QPalette palette = widget->palette();
  palette.setColor(QPalette::Text, color);
  palette.setColor(QPalette::WindowText, color);
  widget->setPalette(palette);
}

// The menu of rename and delete, each shown only when its action is given.
QMenu* renameDeleteMenu(QWidget* parent, const Localization& localization,
                        const std::function<void()>& onDelete,
                        const std::function<void()>& onRename) {
  // With nothing to offer the result is null rather than an empty menu, so callers must check it
  // before use.
  if (!onDelete && !onRename) return nullptr;
  auto* menu = new QMenu(parent);
  menu->setFixedWidth(kMenuWidth);
  const auto theme = KestrovaTheme::of(parent);
  if (onRename) {
    QAction* rename =
        menu->addAction(Icons::icon(QStringLiteral("edit"), 18, theme->scheme.onSurfaceVariant),
                        localization.tr(QStringLiteral("control_center.btn.rename")));
    // The parent is the connection's context: once it is destroyed, the action can no longer run.
    QObject::connect(rename, &QAction::triggered, parent, onRename);
  }
  if (onDelete) {
    QAction* remove =
        menu->addAction(Icons::icon(QStringLiteral("delete"), 18, theme->scheme.onSurfaceVariant),
                        localization.tr(QStringLiteral("control_center.btn.delete")));
    QObject::connect(remove, &QAction::triggered, parent, onDelete);
  }
  return menu;
}

// Runs on a worker thread, hence a free function without widget state and a QImage, which unlike
// QPixmap may be used there. Unreadable bytes give a null image.
QImage decode(const QByteArray& bytes) {
  return QImage::fromData(bytes);
}

}  // namespace

// CustomContextMenu

CustomContextMenu* CustomContextMenu::renameDelete(QWidget* child, const Localization& localization,
                                                   std::function<void()> deleteAction,
                                                   std::function<void()> renameAction,
                                                   QWidget* parent) {
  return new CustomContextMenu(child, localization, std::move(deleteAction),
                               std::move(renameAction), parent);
}

CustomContextMenu::CustomContextMenu(QWidget* child, const Localization& localization,
                                     std::function<void()> deleteAction,
                                     std::function<void()> renameAction, QWidget* parent)
    : QWidget(parent),
      m_child(child),
      m_localization(localization),
      m_delete(std::move(deleteAction)),
      m_rename(std::move(renameAction)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  // The layout makes the child a child of this widget, which then also destroys it.
  layout->addWidget(child);
}

QMenu* CustomContextMenu::makeMenu() {
  return renameDeleteMenu(this, m_localization, m_delete, m_rename);
}

void CustomContextMenu::contextMenuEvent(QContextMenuEvent* event) {
  QMenu* menu = makeMenu();
  if (!menu) return;
  // The menu is a child of this widget and a new one is made for each click; without deletion on
  // close they would pile up until the widget goes.
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->popup(event->globalPos());
}

// TextChip

TextChip::TextChip(QString text, const Localization& localization, Actions actions,
                   std::optional<QColor> color, QWidget* parent)
    : QWidget(parent),
      m_text(std::move(text)),
      m_localization(localization),
      m_actions(std::move(actions)),
      m_color(color),
      m_field(new QLineEdit(this)) {
  setFixedHeight(kChipHeight);
  // Long texts are cut to 2000 characters for the tooltip; m_text itself keeps the whole text.
  setToolTip(m_text.left(2000));
  m_field->hide();
  m_field->setFrame(true);
  connect(m_field, &QLineEdit::returnPressed, this, &TextChip::finishEditing);
}

TextChip::~TextChip() {
  if (m_watching) qApp->removeEventFilter(this);
}

// Call after every change of m_selected or m_editing. A selected chip that enters and leaves
// editing keeps its filter throughout, as one of the two flags stays true; deselecting it then
// removes the filter.
void TextChip::watchOutsideTaps() {
  // Only a chip that is selected or being edited has anything to undo on a tap elsewhere; the
  // others stay deaf to it, so one tap never sets a row of chips against each other.
  const bool needed = m_selected || m_editing;
  if (needed == m_watching) return;
  m_watching = needed;
  if (needed) {
    qApp->installEventFilter(this);
  } else {
    qApp->removeEventFilter(this);
  }
}

bool TextChip::isInside(QObject* target, const QMouseEvent& press) const {
  auto* widget = qobject_cast<QWidget*>(target);
  if (!widget) return false;
  // The edit field is a child of the chip, so presses in it count as inside and do not end the
  // editing.
  if (widget == this || isAncestorOf(widget)) return true;
  // A press this chip did not take travels on to its parents: where it lies still decides.
  return widget->window() == window() &&
         rect().contains(mapFromGlobal(press.globalPosition().toPoint()));
}

QSize TextChip::sizeHint() const {
  // The 32 covers the 12 of padding that paintEvent takes on either side, with 8 to spare. A text
  // 100 wide asks for 132; one 500 wide is held to 400 and gets an ellipsis.
  const int width = fontMetrics().horizontalAdvance(m_text) + 32;
  return {std::clamp(width, 60, 400), kChipHeight};
}

void TextChip::paintEvent(QPaintEvent*) {
  // The field covers the whole chip while editing, so there is nothing to draw beneath it.
  if (m_editing) return;
  const auto theme = KestrovaTheme::of(this);
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // A colour given by the owner wins over the selected fill; on such a chip only the text colour
  // shows the selection.
  const QColor fill = m_color      ? *m_color
                      : m_selected ? theme->scheme.surfaceTint
                                   : theme->scheme.primaryContainer;
  QPainterPath path;
  path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
  painter.fillPath(path, fill);
  painter.setPen(m_selected ? theme->scheme.onPrimary : theme->scheme.onSurfaceVariant);
  const QRect textRect = rect().adjusted(12, 0, -12, 0);
  painter.drawText(textRect, Qt::AlignCenter,
                   fontMetrics().elidedText(m_text, Qt::ElideRight, textRect.width()));
}

void TextChip::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && m_actions.select && !m_editing) {
    // The tap is this chip's: taken here, it travels no further, and whatever another chip did
    // on seeing it, this selection comes last and stands.
    event->accept();
    // The state is complete before the action runs, so an owner that asks isSelected from there
    // gets true. A press on a chip already selected runs the action again.
    m_selected = true;
    watchOutsideTaps();
    update();
    m_actions.select();
    return;
  }
  QWidget::mousePressEvent(event);
}

void TextChip::mouseDoubleClickEvent(QMouseEvent* event) {
  if (m_actions.rename) startEditing();
  // QWidget's handler forwards the double click to mousePressEvent. Once editing has begun, the
  // check there keeps it from selecting again.
  QWidget::mouseDoubleClickEvent(event);
}

void TextChip::contextMenuEvent(QContextMenuEvent* event) {
  std::function<void()> onRename;
  // The owner's rename action needs the new text, which exists only after editing, so the menu
  // entry merely opens the field. Without a rename action onRename stays empty and the entry is
  // left out.
  if (m_actions.rename) onRename = [this] { startEditing(); };
  QMenu* menu = renameDeleteMenu(this, m_localization, m_actions.remove, onRename);
  if (!menu) return;
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->popup(event->globalPos());
}

void TextChip::startEditing() {
  if (m_editing || !m_actions.rename) return;
  m_editing = true;
  m_field->setText(m_text);
  m_field->setGeometry(rect());
  setTextColor(m_field, KestrovaTheme::of(this)->scheme.error);
  m_field->show();
  m_field->setFocus();
  watchOutsideTaps();
  update();
}

void TextChip::finishEditing() {
  if (!m_editing) return;
  // Cleared first, so a second call during or after this one returns at once and the owner gets
  // one rename per edit. An emptied field is kept and handed on like any other text.
  m_editing = false;
  m_text = m_field->text();
  m_field->hide();
  setToolTip(m_text.left(2000));
  watchOutsideTaps();
  update();
  // Also when unchanged: the owner decides whether there is anything to send.
  if (m_actions.rename) m_actions.rename(m_text);
}

// Sees presses before their targets do, so the old chip is deselected before a newly pressed one
// selects itself. Presses on a top-level widget, such as a popup menu, are passed over.
bool TextChip::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonPress) {
    auto* target = qobject_cast<QWidget*>(watched);
    if (target && !target->isWindow() && !isInside(target, *static_cast<QMouseEvent*>(event))) {
      // Editing ends before the selection does, so the owner receives the rename before the
      // deselect.
      if (m_editing) finishEditing();
      if (m_selected) {
        m_selected = false;
        watchOutsideTaps();
        update();
        if (m_actions.deselect) m_actions.deselect();
      }
    }
  }
  // The base returns false, so the press still reaches the widget it was meant for.
  return QWidget::eventFilter(watched, event);
}

// SmallTextChip

SmallTextChip::SmallTextChip(QString text, QWidget* parent)
    : QWidget(parent), m_text(std::move(text)) {
  setToolTip(m_text.left(2000));
  // The size hint is the widest the chip gets; a layout may make it narrower, and the text is then
  // elided.
  setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
}

QSize SmallTextChip::sizeHint() const {
  return {fontMetrics().horizontalAdvance(m_text) + 12, fontMetrics().height() + 4};
}

void SmallTextChip::paintEvent(QPaintEvent*) {
  const auto theme = KestrovaTheme::of(this);
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath path;
  path.addRoundedRect(QRectF(rect()), 8, 8);
  painter.fillPath(path, theme->scheme.primaryContainer);
  painter.setPen(theme->scheme.onPrimaryContainer);
  const QRect textRect = rect().adjusted(6, 0, -6, 0);
  painter.drawText(textRect, Qt::AlignCenter,
                   fontMetrics().elidedText(m_text, Qt::ElideRight, textRect.width()));
}

// CustomEditableText

CustomEditableText::CustomEditableText(QString text, std::function<void(QString)> onChange,
                                       QWidget* parent)
    : QFrame(parent),
      m_onChange(std::move(onChange)),
      m_stack(new QStackedLayout(this)),
      m_label(new QLabel(text, this)) {
  setFrameShape(QFrame::StyledPanel);
  // Without this QLabel would guess the format and render text that looks like markup.
  m_label->setTextFormat(Qt::PlainText);
  m_label->setWordWrap(true);
  m_label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  m_stack->addWidget(m_label);
}

CustomEditableText::~CustomEditableText() {
  // m_editing is true exactly while the application filter is installed.
  if (m_editing) qApp->removeEventFilter(this);
}

QString CustomEditableText::text() const {
  return m_label->text();
}

void CustomEditableText::mouseDoubleClickEvent(QMouseEvent* event) {
  startEditing();
  QFrame::mouseDoubleClickEvent(event);
}

void CustomEditableText::startEditing() {
  if (m_editing) return;
  m_editing = true;
  // A tab shows many of these texts and edits one at a time: the field is made when first
  // needed, and taps elsewhere are watched only while it is open.
  if (!m_field) {
    m_field = new QPlainTextEdit(this);
    m_stack->addWidget(m_field);
    // Installed once, as the field is kept for later edits. It lets eventFilter take Ctrl+Enter
    // before the field does.
    m_field->installEventFilter(this);
  }
  qApp->installEventFilter(this);
  // Refilled from the label for each edit. Until finishEditing copies the text back, text() still
  // answers the old one.
  m_field->setPlainText(m_label->text());
  setTextColor(m_field, KestrovaTheme::of(this)->scheme.error);
  m_stack->setCurrentWidget(m_field);
  m_field->setFocus();
}

void CustomEditableText::finishEditing() {
  if (!m_editing) return;
  m_editing = false;
  qApp->removeEventFilter(this);
  m_label->setText(m_field->toPlainText());
  m_stack->setCurrentWidget(m_label);
  // Called last, and also when the text is unchanged; the owner has to compare if that matters.
  if (m_onChange) m_onChange(m_label->text());
}

bool CustomEditableText::eventFilter(QObject* watched, QEvent* event) {
  if (watched == m_field && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    // Key_Enter is the keypad's key and carries a keypad modifier as well, so Control is tested as
    // one flag rather than by equality. Enter alone goes on to the field and starts a new line.
    if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
        key->modifiers().testFlag(Qt::ControlModifier)) {
      finishEditing();
      // Swallows the key, so the field that was just closed does not handle it too.
      return true;
    }
  }
  if (m_editing && event->type() == QEvent::MouseButtonPress) {
    auto* target = qobject_cast<QWidget*>(watched);
    if (target && !target->isWindow() && target != this && !isAncestorOf(target)) finishEditing();
  }
  return QFrame::eventFilter(watched, event);
}

// CCntrImagePreview

CCntrImagePreview::CCntrImagePreview(Source source, QString label, QWidget* parent)
    : QWidget(parent), m_label(std::move(label)), m_progress(new ProgressIndicator(this)) {
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  if (!source) {
    m_kind = QStringLiteral("placeholder");
    m_progress->hide();
    return;
  }
  // Set before load, which starts running at once and could already reach its end, and its own
  // kind, within the call.
  m_kind = QStringLiteral("progress");
  load(std::move(source));
}

int CCntrImagePreview::heightForWidth(int width) const {
  // A width of 300 asks for 300 and a width of 800 for 500, plus a text line and 4 when there is a
  // label.
  return std::min(width, kPreviewMaxSide) + (m_label.isEmpty() ? 0 : fontMetrics().height() + 4);
}

QRect CCntrImagePreview::square() const {
  const int labelHeight = m_label.isEmpty() ? 0 : fontMetrics().height() + 4;
  // With a label taking 20, a widget of 400 by 320 gets a side of 300, starting at x = 50. A
  // widget lower than its label would give a negative side, which the return turns into 0.
  const int side = std::min({width(), height() - labelHeight, kPreviewMaxSide});
  return {(width() - side) / 2, 0, std::max(side, 0), std::max(side, 0)};
}

// The constructor drops the returned task, so the coroutine may outlive the widget and has to deal
// with its own failures. The source is taken by value to keep its captures alive across the waits.
QCoro::Task<void> CCntrImagePreview::load(Source source) {
  QPointer<CCntrImagePreview> self(this);
  QByteArray bytes;
  try {
    bytes = co_await source();
  } catch (...) {
    // A source that throws ends as one without bytes does: with the placeholder.
    bytes.clear();
  }
  // The widget may have been destroyed during the wait, so no member may be touched before this
  // check; the same holds after decoding.
  if (!self) co_return;
  QImage picture;
  if (!bytes.isEmpty()) {
    // Decoding is no work for the UI thread.
    picture = co_await QtConcurrent::run(decode, bytes);
    if (!self) co_return;
  }
  m_picture = picture;
  m_kind = picture.isNull() ? QStringLiteral("placeholder") : QStringLiteral("picture");
  m_progress->hide();
  update();
}

void CCntrImagePreview::paintEvent(QPaintEvent*) {
  const auto theme = KestrovaTheme::of(this);
  QPainter painter(this);
  const QRect box = square();
  // The indicator is not in a layout; moving it here keeps it centred when the size changes.
  if (m_progress->isVisible()) m_progress->move(box.center() - m_progress->rect().center());
  painter.setPen(theme->scheme.outline);
  // A one-pixel outline reaches one pixel past the rectangle's width and height, so both are
  // reduced to stay inside the box.
  painter.drawRect(box.adjusted(0, 0, -1, -1));
  if (!m_picture.isNull()) {
    // Leaves a pixel on each side for the border. In a box of 300, a picture of 800 by 400 becomes
    // 298 by 149; small pictures are enlarged too.
    const QSize fitted = m_picture.size().scaled(box.size() - QSize(2, 2), Qt::KeepAspectRatio);
    const QRect target(box.center() - QPoint(fitted.width() / 2, fitted.height() / 2), fitted);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, m_picture);
  } else if (m_kind == QLatin1String("placeholder")) {
    // A quarter of the box, but at least 16: 75 in a box of 300, 16 in a box of 40.
    Icons::paint(painter, box, QStringLiteral("image"), std::max(16, box.width() / 4),
                 theme->scheme.outlineVariant);
  }
  if (!m_label.isEmpty()) {
    painter.setPen(theme->scheme.onSurface);
    // QRect::bottom is the last row inside the box, so adding 2 leaves one empty row above the
    // label. The height reserved in square holds both.
    const QRect line(0, box.bottom() + 2, width(), fontMetrics().height());
    painter.drawText(line, Qt::AlignHCenter,
                     fontMetrics().elidedText(m_label, Qt::ElideRight, width()));
  }
}

// OutlinedCard

OutlinedCard::OutlinedCard(QWidget* content, QString title, QWidget* parent) : QWidget(parent) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(12, 8, 12, 12);
  if (!title.isEmpty()) {
    auto* heading = new QLabel(title, this);
    heading->setTextFormat(Qt::PlainText);
    const auto theme = KestrovaTheme::of(this);
    heading->setFont(theme->text.titleMedium.font);
    setTextColor(heading, theme->scheme.primary);
    column->addWidget(heading);
  }
  column->addWidget(content);
}

void OutlinedCard::paintEvent(QPaintEvent*) {
  const auto theme = KestrovaTheme::of(this);
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(theme->scheme.outlineVariant);
  // Half a pixel inwards puts the one-pixel line on whole pixels and keeps it from being clipped
  // at the edge.
  painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
}
