#pragma once

#include "core/data_repo/records.h"

#include <QList>
#include <QWidget>

class AddButton;
class CCntrDatasetSelector;
class CCntrImagePreview;
class CCntrImgAttrCubit;
class CCntrLoadStack;
class CustomEditableText;
class DangerousAction;
class IconButton;
class Localization;
class QComboBox;
class QMenu;
class QScrollArea;
class QVBoxLayout;
class TextChip;

// The current image's field values: one card per field, titled with its name, holding the value
// as an editable text; finishing an edit sends the value for that field of the current image.
class ImageFieldsControlView : public QWidget {
  Q_OBJECT

 public:
  ImageFieldsControlView(CCntrImgAttrCubit& cubit, const records::FieldValues& values,
                         const Localization& localization, QWidget* parent = nullptr);

  QList<CustomEditableText*> texts() const { return m_texts; }

 private:
  QList<CustomEditableText*> m_texts;
};

// The current image's tags: per family of the dataset, sorted by name, the family's chip, the
// image's tags of that family as chips sorted by name (delete behind a confirmation), and, when
// the family has tags the image lacks, a button that offers them.
class TagsControlView : public QWidget {
  Q_OBJECT

 public:
  TagsControlView(CCntrImgAttrCubit& cubit, QList<records::TagFamily> families,
                  const records::ImageTags& imageTags, QString imageName,
                  const Localization& localization, QWidget* parent = nullptr);

  struct FamilyRow {
    records::TagFamily family;
    TextChip* familyChip = nullptr;
    QList<TextChip*> tagChips;
    QList<records::Tag> tags;     // the image's, sorted by name
    QList<records::Tag> missing;  // the family's tags the image lacks, sorted by name
    AddButton* add = nullptr;     // none when nothing is missing
  };
  const QList<FamilyRow>& rows() const { return m_rows; }
  // The menu of the tags of row `row` that the image lacks; choosing one adds it.
  QMenu* addMenu(int row);
  DangerousAction* confirmRemove(const records::TagFamily& family, const records::Tag& tag);

 private:
  CCntrImgAttrCubit& m_cubit;
  QString m_imageName;
  const Localization& m_localization;
  QList<FamilyRow> m_rows;
};

// The image attributes tab: a progress indicator while loading, the error's text, or, scrollable,
// the dataset selector and the image selector (previous, the images by name, next) above two
// columns (3 : 2): the image's fields and tags on the left, its preview on the right. The
// selectors are made again only when the datasets or images change, the preview when the image
// changes, the fields and tags for every loaded state.
class ImagesAttrView : public QWidget {
  Q_OBJECT

 public:
  ImagesAttrView(CCntrImgAttrCubit& cubit, const Localization& localization,
                 QWidget* parent = nullptr);

  QString errorText() const;
  CCntrDatasetSelector* datasetSelector() const { return m_datasetSelector; }
  QComboBox* imageSelector() const { return m_images; }
  IconButton* prevButton() const { return m_prev; }
  IconButton* nextButton() const { return m_next; }
  ImageFieldsControlView* fieldsView() const { return m_fields; }
  TagsControlView* tagsView() const { return m_tags; }
  CCntrImagePreview* preview() const { return m_preview; }

 private:
  void render();
  void renderSelectors();

  CCntrImgAttrCubit& m_cubit;
  const Localization& m_localization;
  CCntrLoadStack* m_faces;
  QScrollArea* m_scroll;
  QVBoxLayout* m_column;
  QWidget* m_selectorRow = nullptr;
  CCntrDatasetSelector* m_datasetSelector = nullptr;
  QComboBox* m_images = nullptr;
  IconButton* m_prev = nullptr;
  IconButton* m_next = nullptr;
  QVBoxLayout* m_left;
  QVBoxLayout* m_right;
  QWidget* m_attributes = nullptr;
  ImageFieldsControlView* m_fields = nullptr;
  TagsControlView* m_tags = nullptr;
  CCntrImagePreview* m_preview = nullptr;
  // What the selectors and the preview were made for.
  QList<records::DatasetPtr> m_shownDatasets;
  records::DatasetPtr m_shownDataset;
  QList<records::ImagePtr> m_shownImages;
  records::ImagePtr m_shownImage;
  bool m_selectorsShown = false;
  bool m_previewShown = false;
};
