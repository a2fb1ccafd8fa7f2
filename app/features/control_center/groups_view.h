#pragma once

#include "core/data_repo/records.h"

#include <QList>
#include <QPointer>
#include <QWidget>

#include <optional>

class AddButton;
class CCntrDatasetSelector;
class CCntrGroupsCubit;
class CCntrImagePreview;
class CCntrLoadStack;
class ImageChipList;
class Localization;
class QMenu;
class QScrollArea;
class QVBoxLayout;
class TextChip;
struct CCntrGroupsStateLoaded;

// One group of the groups card: its name chip (rename; delete after a puzzle), its images as chips
// (a tap selects one, the menu removes it from the group at once) and the button that opens the
// searchable menu of the ungrouped images.
class GroupRowView : public QWidget {
  Q_OBJECT

 public:
  GroupRowView(CCntrGroupsCubit& cubit, records::ImageGroup group, QList<records::ImagePtr> images,
               QList<records::ImagePtr> ungrouped, bool enabled, const Localization& localization,
               QWidget* parent = nullptr);

  const records::ImageGroup& group() const { return m_group; }
  TextChip* nameChip() const { return m_name; }
  ImageChipList* imageList() const { return m_images; }
  AddButton* addImageButton() const { return m_add; }
  // The searchable menu of the ungrouped images (what the add button opens), shown.
  QWidget* openAddMenu();
  // The menu of one of the group's images (what a secondary click opens).
  QMenu* imageMenu(const records::ImagePtr& image);
  // The confirmation of the group's deletion (what the name chip's delete opens), shown.
  QWidget* openDeleteConfirmation();
  // Whether the row shows this group with these images as they are (no name being edited, none
  // handed on that the holder has not answered yet).
  bool shows(const records::ImageGroup& group, const QList<records::ImagePtr>& images) const;
  // What the add menu offers.
  void setUngrouped(QList<records::ImagePtr> ungrouped);

 Q_SIGNALS:
  // The name chip handed a new name to the holder.
  void renamed();

 private:
  QPointer<CCntrGroupsCubit> m_cubit;
  records::ImageGroup m_group;
  QList<records::ImagePtr> m_ungrouped;
  bool m_enabled;
  const Localization& m_localization;
  TextChip* m_name;
  ImageChipList* m_images;
  AddButton* m_add;
};

// The groups card's content: the groups sorted by name, each a row, then the add button.
class GroupsControlView : public QWidget {
  Q_OBJECT

 public:
  GroupsControlView(CCntrGroupsCubit& cubit, const Localization& localization,
                    QWidget* parent = nullptr);

  // Rows that still show their group as it is are kept; the others are built a few at a time,
  // one batch a turn, so that a hundred groups never hold the screen still. rows() holds those
  // placed so far.
  void setContent(const CCntrGroupsStateLoaded& state, const QList<records::ImagePtr>& ungrouped);
  void setSelectedId(int imageId);
  QList<GroupRowView*> rows() const { return m_rows; }
  AddButton* addGroupButton() const { return m_add; }

 Q_SIGNALS:
  void renamed();

 private:
  // A row to place: one kept from before (`reuse`) or one to build.
  struct PendingRow {
    records::ImageGroup group;
    QList<records::ImagePtr> images;
    GroupRowView* reuse = nullptr;
  };
  void buildRows(int generation);

  CCntrGroupsCubit& m_cubit;
  const Localization& m_localization;
  QScrollArea* m_scroll;
  QWidget* m_content;
  QVBoxLayout* m_rowsLayout;
  AddButton* m_add;
  QList<GroupRowView*> m_rows;
  QList<PendingRow> m_pending;
  QList<records::ImagePtr> m_ungroupedShown;
  int m_generation = 0;
  int m_selectedId = -1;
};

// The ungrouped images card's content: the images of no group as chips; a tap selects one, its
// menu adds it to one of the groups.
class UngroupedImagesView : public QWidget {
  Q_OBJECT

 public:
  UngroupedImagesView(CCntrGroupsCubit& cubit, const Localization& localization,
                      QWidget* parent = nullptr);

  void setContent(const CCntrGroupsStateLoaded& state, const QList<records::ImagePtr>& ungrouped);
  ImageChipList* imageList() const { return m_list; }
  // The menu of one image: "add to group <name>" for every group by name; none without groups.
  QMenu* imageMenu(const records::ImagePtr& image);

 private:
  QPointer<CCntrGroupsCubit> m_cubit;
  const Localization& m_localization;
  ImageChipList* m_list;
  QList<records::ImageGroup> m_groups;
  bool m_enabled = false;
};

// The groups tab: a progress indicator while loading, the error's text, or the dataset selector
// above two columns (3 : 2): the groups card over the ungrouped images card on the left, the
// preview of the selected image on the right.
class DatasetGroupsView : public QWidget {
  Q_OBJECT

 public:
  DatasetGroupsView(CCntrGroupsCubit& cubit, const Localization& localization,
                    QWidget* parent = nullptr);

  CCntrDatasetSelector* selector() const { return m_selector; }
  GroupsControlView* groupsView() const { return m_groups; }
  UngroupedImagesView* ungroupedView() const { return m_ungrouped; }
  CCntrImagePreview* preview() const { return m_preview; }
  QString errorText() const;

 protected:
  void mousePressEvent(QMouseEvent* event) override;

 private:
  void render();
  void renderContent(const CCntrGroupsStateLoaded& state);

  CCntrGroupsCubit& m_cubit;
  const Localization& m_localization;
  CCntrLoadStack* m_faces;
  QVBoxLayout* m_selectorSlot;
  CCntrDatasetSelector* m_selector = nullptr;
  GroupsControlView* m_groups;
  UngroupedImagesView* m_ungrouped;
  QVBoxLayout* m_previewSlot;
  CCntrImagePreview* m_preview = nullptr;
  bool m_selectorShown = false;
  QList<records::DatasetPtr> m_shownDatasets;
  records::DatasetPtr m_shownDataset;
  // What the cards show now: the content is built again only when one of these changes.
  bool m_contentShown = false;
  std::shared_ptr<const records::ImagesMap> m_shownImages;
  QList<records::ImageGroup> m_shownGroups;
  bool m_shownReady = false;
  std::optional<records::ImagePtr> m_shownSelection;
};
