/*
 * Shows a list of images by name, either as painted chips or as rows of a searchable popup, both
 * fed by the same kind of list model. The chip view keeps no selection of its own: a left press
 * only emits the image, and the mark moves when someone calls setSelectedId on the model. In the
 * popup a filter proxy sits between model and list, so row numbers there count the filtered rows
 * and are mapped back before an image is looked up. Clicks, Enter and pickRow all end in one pick
 * function, which closes the popup and then runs the callback.
 */
#include "features/control_center/image_chip_list.h"

#include "core/themes/theme.h"
#include "translations/localization.h"
#include "translations/text_binding.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QSortFilterProxyModel>
#include <QTextDocument>
#include <QVBoxLayout>

namespace {

constexpr int kSpacing = 4;
constexpr int kToolTipLength = 2000;
constexpr QSize kPopupSize{320, 380};

}  // namespace

QString plainToolTip(const QString& text) {
  // Cut before escaping, so that the cut cannot split an entity such as &lt; in two.
  const QString cut = text.left(kToolTipLength);
  if (!Qt::mightBeRichText(cut)) return cut;
  // Once escaped, a name like <b>x</b> shows as those eight characters. The pre-wrap style keeps
  // line breaks and runs of spaces, which rich text would otherwise fold.
  return QStringLiteral("<p style='white-space:pre-wrap'>") + cut.toHtmlEscaped() +
         QStringLiteral("</p>");
}

// ImageChipModel

ImageChipModel::ImageChipModel(QObject* parent) : QAbstractListModel(parent) {}

void ImageChipModel::setImages(QList<records::ImagePtr> images) {
  // The reset makes attached views drop their indexes. The selected id survives it, so an image
  // with that id is marked again in the new list.
  beginResetModel();
  m_images = std::move(images);
  endResetModel();
}

records::ImagePtr ImageChipModel::imageAt(int row) const {
  return row >= 0 && row < m_images.size() ? m_images[row] : nullptr;
}

void ImageChipModel::setSelectedId(int imageId) {
  if (imageId == m_selectedId) return;
  const int before = m_selectedId;
  // Stored before the signals go out, because views answer dataChanged by reading kSelectedRole
  // again.
  m_selectedId = imageId;
  // Only the chips that change are drawn again.
  for (int row = 0; row < m_images.size(); ++row) {
    // Entries must not be null here. Going from id 5 to id 8 signals the rows holding 5 and 8; the
    // loop runs to the end, so repeated ids are covered too.
    const int id = m_images[row]->id();
    if (id == before || id == imageId) {
      const QModelIndex at = index(row);
      Q_EMIT dataChanged(at, at, {kSelectedRole});
    }
  }
}

int ImageChipModel::rowCount(const QModelIndex& parent) const {
  // A flat list: only the invisible root has rows, an image has no children.
  return parent.isValid() ? 0 : int(m_images.size());
}

QVariant ImageChipModel::data(const QModelIndex& index, int role) const {
  const records::ImagePtr image = index.isValid() ? imageAt(index.row()) : nullptr;
  if (!image) return {};
  switch (role) {
    case Qt::DisplayRole:
      return image->name();
    case Qt::ToolTipRole:
      return plainToolTip(image->name());
    case kSelectedRole:
      return image->id() == m_selectedId;
    case kIdRole:
      return image->id();
    default:
      return {};
  }
}

// ImageChipDelegate

void ImageChipDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const {
  const auto theme = KestrovaTheme::of(qobject_cast<const QWidget*>(option.widget));
  const bool selected = index.data(ImageChipModel::kSelectedRole).toBool();
  const bool hovered = option.state.testFlag(QStyle::State_MouseOver);
  // The view paints its items with one painter, so the pen and render hint set here must not leak
  // into the next chip.
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);
  QPainterPath path;
  // Inset by 1.5 on each side, so a 160 by 32 item gets a 157 by 29 chip and its edge stays inside
  // the item.
  path.addRoundedRect(QRectF(option.rect).adjusted(1.5, 1.5, -1.5, -1.5), 10, 10);
  QColor fill = selected ? theme->scheme.surfaceTint : theme->scheme.primaryContainer;
  if (hovered && !selected) fill = fill.darker(106);
  painter->fillPath(path, fill);
  painter->setPen(selected ? theme->scheme.onPrimary : theme->scheme.onSurfaceVariant);
  // Ten pixels are kept free on both sides; a 160 wide chip leaves 140 for the name, and the name
  // is elided to that same width.
  const QRect textRect = option.rect.adjusted(10, 0, -10, 0);
  // drawText with a plain string never reads markup.
  painter->drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft,
                    option.fontMetrics.elidedText(index.data(Qt::DisplayRole).toString(),
                                                  Qt::ElideRight, textRect.width()));
  painter->restore();
}

QSize ImageChipDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
  return {kChipWidth, kChipHeight};
}

// ImageChipList

ImageChipList::ImageChipList(bool wrapping, QWidget* parent)
    : QListView(parent), m_model(new ImageChipModel(this)) {
  setModel(m_model);
  setItemDelegate(new ImageChipDelegate(this));
  setViewMode(QListView::ListMode);
  setFlow(QListView::LeftToRight);
  setWrapping(wrapping);
  setResizeMode(QListView::Adjust);
  // Holds only while the delegate's sizeHint is the same for every row.
  setUniformItemSizes(true);
  setSpacing(kSpacing / 2);
  // The view's own selection stays off, since the mark comes from the model's kSelectedRole.
  setSelectionMode(QAbstractItemView::NoSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setMouseTracking(true);
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  if (!wrapping) {
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  }
  viewport()->setAutoFillBackground(false);
}

// Empty for a row out of range; for a chip scrolled away it can lie outside the viewport.
QRect ImageChipList::chipRect(int row) const {
  return visualRect(m_model->index(row));
}

// Left presses never reach QListView, so they start none of its own current item or drag handling.
// The choice is made on the press, not on the release.
void ImageChipList::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    const QModelIndex at = indexAt(event->position().toPoint());
    if (const records::ImagePtr image = at.isValid() ? m_model->imageAt(at.row()) : nullptr) {
      Q_EMIT imageChosen(image);
    } else {
      Q_EMIT noneChosen();
    }
    event->accept();
    return;
  }
  QListView::mousePressEvent(event);
}

void ImageChipList::mouseDoubleClickEvent(QMouseEvent* event) {
  // A double press is two presses; nothing edits a chip.
  mousePressEvent(event);
}

void ImageChipList::contextMenuEvent(QContextMenuEvent* event) {
  const QModelIndex at = indexAt(event->pos());
  if (const records::ImagePtr image = at.isValid() ? m_model->imageAt(at.row()) : nullptr) {
    Q_EMIT menuRequested(image, event->globalPos());
    event->accept();
    return;
  }
  // Beside the chips the event is passed on, so a parent may answer it.
  event->ignore();
}

// ImagePickerPopup

ImagePickerPopup::ImagePickerPopup(QList<records::ImagePtr> images,
                                   std::function<void(records::ImagePtr)> onPick,
                                   const Localization& localization, QWidget* parent)
    : QFrame(parent, Qt::Popup),
      m_onPick(std::move(onPick)),
      m_model(new ImageChipModel(this)),
      m_filter(new QSortFilterProxyModel(this)),
      m_search(new QLineEdit(this)),
      m_list(new QListView(this)) {
  // Closing destroys the popup, so it must be created with new and not be used after a pick.
  setAttribute(Qt::WA_DeleteOnClose);
  setFrameShape(QFrame::StyledPanel);
  resize(kPopupSize);
  m_model->setImages(std::move(images));
  m_filter->setSourceModel(m_model);
  m_filter->setFilterCaseSensitivity(Qt::CaseInsensitive);
  m_filter->setFilterRole(Qt::DisplayRole);

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(6, 6, 6, 6);
  column->setSpacing(4);
  bindPlaceholderText(m_search, localization,
                      QStringLiteral("control_center.section.groups.search_images"));
  m_search->setClearButtonEnabled(true);
  m_search->installEventFilter(this);
  column->addWidget(m_search);

  m_list->setModel(m_filter);
  m_list->setUniformItemSizes(true);
  m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
  m_list->setSelectionMode(QAbstractItemView::SingleSelection);
  // Names are data: a long one is elided, never wrapped, and no markup is read.
  m_list->setTextElideMode(Qt::ElideRight);
  m_list->setWordWrap(false);
  column->addWidget(m_list, 1);

  connect(m_search, &QLineEdit::textChanged, this, [this](const QString& text) {
    // The text is matched literally: a dot finds only a dot, and an empty field shows every name.
    m_filter->setFilterFixedString(text);
    if (m_filter->rowCount() > 0) m_list->setCurrentIndex(m_filter->index(0, 0));
  });
  connect(m_search, &QLineEdit::returnPressed, this, [this] {
    const QModelIndex current = m_list->currentIndex();
    // With no match index(0, 0) is invalid, pick ignores it and the popup stays open.
    pick(current.isValid() ? current : m_filter->index(0, 0));
  });
  connect(m_list, &QListView::clicked, this, &ImagePickerPopup::pick);
  connect(m_list, &QListView::activated, this, &ImagePickerPopup::pick);
  if (m_filter->rowCount() > 0) m_list->setCurrentIndex(m_filter->index(0, 0));
  m_search->setFocus();
}

QStringList ImagePickerPopup::shownNames() const {
  QStringList names;
  for (int row = 0; row < m_filter->rowCount(); ++row) {
    names << m_filter->index(row, 0).data(Qt::DisplayRole).toString();
  }
  return names;
}

// Counts the filtered rows; a row out of range does nothing.
void ImagePickerPopup::pickRow(int row) {
  pick(m_filter->index(row, 0));
}

void ImagePickerPopup::pick(const QModelIndex& proxyIndex) {
  if (!proxyIndex.isValid()) return;
  // With cat, dog and Doe, typing "do" leaves two rows, 0 and 1, which map to model rows 1 and 2.
  const records::ImagePtr image = m_model->imageAt(m_filter->mapToSource(proxyIndex).row());
  if (!image) return;
  // Copied because close() schedules the popup's deletion, and the callback must not depend on a
  // member of it while running.
  const auto onPick = m_onPick;
  close();
  if (onPick) onPick(image);
}

bool ImagePickerPopup::eventFilter(QObject* watched, QEvent* event) {
  // Up and down in the search field move through the names, so the keyboard never leaves it.
  if (watched == m_search && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Down || key == Qt::Key_Up) {
      const int rows = m_filter->rowCount();
      // Also guards the clamp below, whose upper bound would be -1 without rows.
      if (rows == 0) return true;
      const int current = m_list->currentIndex().isValid() ? m_list->currentIndex().row() : -1;
      // Stops at both ends without wrapping: with three rows, Down on row 2 gives 3, clamped to 2.
      // With no current row (-1) both keys lead to row 0.
      const int next = std::clamp(current + (key == Qt::Key_Down ? 1 : -1), 0, rows - 1);
      m_list->setCurrentIndex(m_filter->index(next, 0));
      return true;
    }
  }
  return QFrame::eventFilter(watched, event);
}
