#pragma once

#include "core/data_repo/records.h"

#include <QList>
#include <QWidget>

#include <optional>

class AddButton;
class CCntrDatasetSelector;
class CCntrDsAttrCubit;
class CCntrLoadStack;
class CustomEditableText;
class DangerousAction;
class Localization;
class QScrollArea;
class TextChip;

// The dataset's fields as chips sorted by name (rename; delete behind a puzzle that says how
// many values go with the field) and a button that adds one. Without a dataset the button is
// disabled.
class FieldsControlView : public QWidget {
  Q_OBJECT

 public:
  FieldsControlView(CCntrDsAttrCubit& cubit, QList<records::Field> fields, bool enabled,
                    const Localization& localization, QWidget* parent = nullptr);

  QList<TextChip*> chips() const { return m_chips; }
  AddButton* addButton() const { return m_add; }
  // Opens the confirmation of deleting the field of this chip.
  DangerousAction* confirmDelete(int fieldId);

 private:
  CCntrDsAttrCubit& m_cubit;
  const Localization& m_localization;
  QList<TextChip*> m_chips;
  AddButton* m_add;
};

// One tag family: its chip (rename; delete behind a puzzle counting the tagged images), its tags
// as chips sorted by name (rename; delete behind a puzzle counting their images) and a button
// that adds a tag.
class TagFamilyView : public QWidget {
  Q_OBJECT

 public:
  TagFamilyView(CCntrDsAttrCubit& cubit, records::TagFamily family,
                const Localization& localization, QWidget* parent = nullptr);

  const records::TagFamily& family() const { return m_family; }
  TextChip* familyChip() const { return m_familyChip; }
  QList<TextChip*> tagChips() const { return m_tagChips; }
  AddButton* addButton() const { return m_add; }
  DangerousAction* confirmDeleteFamily();
  DangerousAction* confirmDeleteTag(int tagId);

 private:
  CCntrDsAttrCubit& m_cubit;
  records::TagFamily m_family;
  const Localization& m_localization;
  TextChip* m_familyChip;
  QList<TextChip*> m_tagChips;
  AddButton* m_add;
};

// The card of the dataset's tag families, sorted by name, and a button that adds a family.
class TagFamiliesControlView : public QWidget {
  Q_OBJECT

 public:
  TagFamiliesControlView(CCntrDsAttrCubit& cubit, QList<records::TagFamily> families, bool enabled,
                         const Localization& localization, QWidget* parent = nullptr);

  QList<TagFamilyView*> families() const { return m_families; }
  AddButton* addButton() const { return m_add; }

 private:
  QList<TagFamilyView*> m_families;
  AddButton* m_add;
};

// A description card: its title and the text, which a double tap makes editable; finishing the
// edit sends the text.
class DsDescriptionShort : public QWidget {
  Q_OBJECT
 public:
  DsDescriptionShort(CCntrDsAttrCubit& cubit, QString text, const Localization& localization,
                     QWidget* parent = nullptr);
  CustomEditableText* text() const { return m_text; }

 private:
  CustomEditableText* m_text;
};

class DsDescriptionDetailed : public QWidget {
  Q_OBJECT
 public:
  DsDescriptionDetailed(CCntrDsAttrCubit& cubit, QString text, const Localization& localization,
                        QWidget* parent = nullptr);
  CustomEditableText* text() const { return m_text; }

 private:
  CustomEditableText* m_text;
};

// The dataset attributes tab: a progress indicator while loading, the error's text, or, scrollable,
// the dataset selector above two columns (3 : 2): the fields and tag families on the left, the
// descriptions on the right. Every loaded state builds the content anew (an edit in progress is
// dropped).
class DatasetsAttrView : public QWidget {
  Q_OBJECT

 public:
  DatasetsAttrView(CCntrDsAttrCubit& cubit, const Localization& localization,
                   QWidget* parent = nullptr);

  QString errorText() const;
  CCntrDatasetSelector* selector() const { return m_selector; }
  FieldsControlView* fieldsView() const { return m_fields; }
  TagFamiliesControlView* familiesView() const { return m_families; }
  DsDescriptionShort* shortDescription() const { return m_short; }
  DsDescriptionDetailed* detailedDescription() const { return m_detailed; }

 private:
  void render();

  CCntrDsAttrCubit& m_cubit;
  const Localization& m_localization;
  CCntrLoadStack* m_faces;
  QScrollArea* m_scroll;
  CCntrDatasetSelector* m_selector = nullptr;
  FieldsControlView* m_fields = nullptr;
  TagFamiliesControlView* m_families = nullptr;
  DsDescriptionShort* m_short = nullptr;
  DsDescriptionDetailed* m_detailed = nullptr;
};
