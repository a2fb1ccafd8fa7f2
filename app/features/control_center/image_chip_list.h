#pragma once

// Images shown as chips in a virtualised list: thousands of them cost one view and a model, never
// a widget each. Used by the groups tab for a group's images, the ungrouped images and the
// searchable menu that adds an image to a group. Names are drawn as plain text. UI thread.

#include "core/data_repo/records.h"

#include <QAbstractListModel>
#include <QFrame>
#include <QListView>
#include <QStyledItemDelegate>

#include <functional>

class Localization;

// A tooltip that shows `text` as it is: a tooltip that looks like markup is otherwise read as
// markup. Long texts are cut.
QString plainToolTip(const QString& text);
class QLineEdit;
class QSortFilterProxyModel;

// Images in a fixed order, and the one the screen marks as selected.
class ImageChipModel : public QAbstractListModel {
  Q_OBJECT

 public:
  static constexpr int kSelectedRole = Qt::UserRole + 1;
  static constexpr int kIdRole = Qt::UserRole + 2;

  explicit ImageChipModel(QObject* parent = nullptr);

  void setImages(QList<records::ImagePtr> images);
  const QList<records::ImagePtr>& images() const { return m_images; }
  records::ImagePtr imageAt(int row) const;
  // None: no chip is marked.
  void setSelectedId(int imageId);

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;

 private:
  QList<records::ImagePtr> m_images;
  int m_selectedId = -1;
};

// A rounded chip with the image's name (elided; the whole name as its tooltip), in the surface
// tint while selected. Every chip is the same size, so that a long list lays out at once.
class ImageChipDelegate : public QStyledItemDelegate {
  Q_OBJECT

 public:
  static constexpr int kChipWidth = 160;
  static constexpr int kChipHeight = 32;

  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

// The chips of a list of images, wrapped into rows (`wrapping`) or in one scrolling line. A press
// on a chip chooses its image; a press beside the chips chooses none; a secondary click on a chip
// asks for its menu.
class ImageChipList : public QListView {
  Q_OBJECT

 public:
  explicit ImageChipList(bool wrapping, QWidget* parent = nullptr);

  ImageChipModel* chips() const { return m_model; }
  // The chip's rectangle in the viewport, e.g. to click it.
  QRect chipRect(int row) const;

 Q_SIGNALS:
  void imageChosen(records::ImagePtr image);
  void noneChosen();
  void menuRequested(records::ImagePtr image, QPoint globalPos);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  ImageChipModel* m_model;
};

// A popup menu of images with a search field above them: typing filters the list by name (any
// part, any case); a click on a name, or Enter for the first one shown, picks it and closes the
// popup. Deletes itself when closed.
class ImagePickerPopup : public QFrame {
  Q_OBJECT

 public:
  ImagePickerPopup(QList<records::ImagePtr> images, std::function<void(records::ImagePtr)> onPick,
                   const Localization& localization, QWidget* parent = nullptr);

  QLineEdit* searchField() const { return m_search; }
  QListView* list() const { return m_list; }
  // The names shown now, in order.
  QStringList shownNames() const;
  // Picks the image of the shown row.
  void pickRow(int row);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void pick(const QModelIndex& proxyIndex);

  std::function<void(records::ImagePtr)> m_onPick;
  ImageChipModel* m_model;
  QSortFilterProxyModel* m_filter;
  QLineEdit* m_search;
  QListView* m_list;
};
