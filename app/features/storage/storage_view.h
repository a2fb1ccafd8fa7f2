#pragma once

#include "features/storage/ds_storage_cubit.h"

#include <QFutureWatcher>
#include <QHash>
#include <QImage>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include "core/widgets/icon_button.h"
#include "core/widgets/toolset_button.h"

class AuthCredentials;
class ElidedLabel;
class FlowLayout;
class KestrovaDialog;
class Localization;
class QBoxLayout;
class QScrollArea;
class QStackedLayout;
class QVBoxLayout;

// The favourite mark of a dataset (35 × 35): a filled heart for a favourite, an outlined one
// otherwise; pressing it adds or removes the favourite.
class LikeButton : public IconButton {
  Q_OBJECT

 public:
  LikeButton(DsStorageCubit& cubit, records::DatasetPtr dataset, const Localization& localization,
             QWidget* parent = nullptr);
  void refresh();

 private:
  DsStorageCubit& m_cubit;
  records::DatasetPtr m_dataset;
  const Localization& m_localization;
};

// The access of a dataset at a card's top right: the control center icon for a privileged access,
// else the expiry date (dd.MM.yyyy) or "Forever", after an open lock for a limited access.
class AccessLabel : public QWidget {
  Q_OBJECT

 public:
  explicit AccessLabel(const records::AccessStruct& access, QWidget* parent = nullptr);
  QString text() const { return m_text; }
  QString iconName() const { return m_icon; }
  static QString dateText(const records::AccessStruct& access);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString m_text;
  QString m_icon;
};

// A dataset's preview tile (the name DatasetPreview is the wire message's): the picture scaled to
// cover it (a placeholder icon until it is there, or when there is none), the image count, the
// gigapixels and the access label over it.
class DatasetPreviewTile : public QWidget {
  Q_OBJECT

 public:
  DatasetPreviewTile(const records::Dataset& dataset, const Localization& localization,
                     QWidget* parent = nullptr);
  bool hasPicture() const { return !m_picture.isNull(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void decode(const QByteArray& bytes);

  QImage m_source;
  QImage m_picture;
  QFutureWatcher<QImage> m_decoding;
  QWidget* m_watermark = nullptr;
};

// One dataset of the storage: the preview tile above the name (with the favourite button) and the
// short description in at most three lines. A double click toggles the favourite.
class StorageDatasetCard : public QWidget {
  Q_OBJECT

 public:
  StorageDatasetCard(DsStorageCubit& cubit, records::DatasetPtr dataset,
                     const Localization& localization, QWidget* parent = nullptr);
  const records::DatasetPtr& dataset() const { return m_dataset; }
  LikeButton* likeButton() const { return m_like; }
  QString nameText() const;
  void setCompact(bool compact);
  QSize sizeHint() const override;

 protected:
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  DsStorageCubit& m_cubit;
  records::DatasetPtr m_dataset;
  ElidedLabel* m_name;
  LikeButton* m_like;
  bool m_compact = false;
};

// The name filter: a search field whose every edit goes to the holder; emptied when the holder's
// filter is (a reset).
class NameFilterBar : public QLineEdit {
  Q_OBJECT

 public:
  NameFilterBar(DsStorageCubit& cubit, const Localization& localization, QWidget* parent = nullptr);
};

// The storage dialog's content: the controls above the cards of the holder's state. Cards are made
// once per dataset record and only shown, hidden and reordered as the filters change.
class StorageView : public QWidget {
  Q_OBJECT

 public:
  StorageView(DsStorageCubit& cubit, const AuthCredentials& credentials,
              const Localization& localization, QWidget* parent = nullptr);

  // The cards shown, in their order.
  QList<StorageDatasetCard*> shownCards() const;
  // "Error: …", "no datasets found" or empty.
  QString message() const;
  bool isSpinning() const;
  NameFilterBar* nameFilter() const { return m_filter; }
  ToolsetButton* privilegesButton() const { return m_privileges; }
  ToolsetButton* favouritesButton() const { return m_favs; }
  ToolsetButton* sortButton() const { return m_sort; }
  ToolsetButton* reloadButton() const { return m_reload; }
  // Cards made so far (all kept, shown or not).
  int madeCards() const { return int(m_cards.size()); }
  QScrollArea* cardScroll() const { return m_scroll; }

  // Opens the storage in a dialog (1200 wide); closing it resets the holder.
  static KestrovaDialog* openDialog(DsStorageCubit& cubit, const AuthCredentials& credentials,
                                    const Localization& localization, QWidget* parent);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void render();
  // The filter beside the buttons, or above them in a narrow view.
  void arrangeControls();
  // The card area is as high as the window the storage opened over, less the dialog's frame.
  void fitCardArea();
  StorageDatasetCard* cardFor(const records::DatasetPtr& dataset);
  void showCards(const QList<records::DatasetPtr>& datasets);
  // Places the cards of `m_pending`, making at most a few new ones per turn of the event loop.
  void placeCards();

  DsStorageCubit& m_cubit;
  const Localization& m_localization;
  bool m_mayUsePrivileges;
  ToolsetButton* m_privileges = nullptr;
  ToolsetButton* m_favs;
  ToolsetButton* m_sort;
  ToolsetButton* m_reload;
  NameFilterBar* m_filter;
  QWidget* m_buttons;
  QBoxLayout* m_controls;
  QPointer<QWidget> m_host;
  QWidget* m_cardArea;
  FlowLayout* m_flow;
  QScrollArea* m_scroll;
  ElidedLabel* m_message;
  QWidget* m_spinner;
  QHash<const records::Dataset*, StorageDatasetCard*> m_cards;
  QList<StorageDatasetCard*> m_shown;
  QList<records::DatasetPtr> m_pending;
  QTimer* m_placeTimer;
};
