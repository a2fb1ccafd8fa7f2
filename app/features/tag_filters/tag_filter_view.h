#pragma once

#include "features/tag_filters/tag_filter_cubit.h"

#include <QList>
#include <QPointer>
#include <QWidget>

#include "core/widgets/toolset_button.h"

class ElidedLabel;
class GlobalSettings;
class KestrovaDialog;
class Localization;
class QVBoxLayout;

// A small rounded label: the primary colour with its text colour when selected, else the highest
// surface container colour with the on-surface variant text. Pressing it emits tapped().
class TagChip : public QWidget {
  Q_OBJECT

 public:
  explicit TagChip(const QString& text, QWidget* parent = nullptr);
  QString text() const { return m_text; }
  bool isSelected() const { return m_selected; }
  void setSelected(bool selected);
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 Q_SIGNALS:
  void tapped();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  QString m_text;
  bool m_selected = false;
};

// One row of a family's open list: a check box icon (size 25) and the text, 40 high. Tapping it
// emits tapped(); the list stays open.
class TagMenuItem : public QWidget {
  Q_OBJECT

 public:
  explicit TagMenuItem(const QString& text, QWidget* parent = nullptr);
  QString text() const { return m_text; }
  bool isTicked() const { return m_ticked; }
  void setTicked(bool ticked);
  QSize sizeHint() const override { return {360, 40}; }

 Q_SIGNALS:
  void tapped();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  QString m_text;
  bool m_ticked = false;
};

// What both layouts share: they follow the holder's state, build their rows once per dataset and
// only update the ticks and marks on a change of the picks.
class TagFilterLayoutBase : public QWidget {
  Q_OBJECT

 public:
  TagFilterLayoutBase(TagFilterCubit& cubit, const Localization& localization,
                      QWidget* parent = nullptr);

 protected:
  void render();
  virtual void build(const TagFiltersApplied& applied, QVBoxLayout* column) = 0;
  virtual void applyPicks(const TagFiltersApplied& applied) = 0;

  TagFilterCubit& m_cubit;
  const Localization& m_localization;

 private:
  void clear();

  QVBoxLayout* m_layout;
  QWidget* m_body = nullptr;
  std::optional<int> m_builtFor;
};

// One heading per family, an "all" chip, then one chip per tag sorted by name.
class TagFilterChipView : public TagFilterLayoutBase {
  Q_OBJECT

 public:
  TagFilterChipView(TagFilterCubit& cubit, const Localization& localization,
                    QWidget* parent = nullptr);
  // The chips of a family: "all" first (empty when the family is not shown).
  QList<TagChip*> chips(int familyId) const;

 protected:
  void build(const TagFiltersApplied& applied, QVBoxLayout* column) override;
  void applyPicks(const TagFiltersApplied& applied) override;

 private:
  struct Family {
    int id;
    TagChip* all;
    QList<QPair<int, TagChip*>> tags;
  };
  QList<Family> m_families;
};

class TagFamilyDropDown;

// One label and one drop-down per family.
class TagFilterColumnView : public TagFilterLayoutBase {
  Q_OBJECT

 public:
  TagFilterColumnView(TagFilterCubit& cubit, const Localization& localization,
                      QWidget* parent = nullptr);
  QString labelText(int familyId) const;
  TagFamilyDropDown* dropDown(int familyId) const;

 protected:
  void build(const TagFiltersApplied& applied, QVBoxLayout* column) override;
  void applyPicks(const TagFiltersApplied& applied) override;

 private:
  struct Family {
    int id;
    QString name;
    ElidedLabel* label;
    TagFamilyDropDown* dropDown;
  };
  QList<Family> m_families;
};

// A family's drop-down: its face shows the picked tags' names (or "no filters"); its list holds
// "all" and the tags by name, and stays open while rows are tapped.
class TagFamilyDropDown : public QWidget {
  Q_OBJECT

 public:
  TagFamilyDropDown(TagFilterCubit& cubit, const records::TagFamily& family,
                    const Localization& localization, QWidget* parent = nullptr);
  ~TagFamilyDropDown() override;
  void applyPicks(const TagFiltersApplied& applied);
  QString faceText() const;
  // Opens the list (the face's tap does the same); its rows, "all" first.
  void openList();
  QList<TagMenuItem*> rows() const;
  bool isListOpen() const { return !m_list.isNull(); }

 private:
  void updateRows();

  TagFilterCubit& m_cubit;
  records::TagFamily m_family;  // tags sorted by name
  const Localization& m_localization;
  ElidedLabel* m_face;
  QPointer<QWidget> m_list;
  TagFiltersApplied m_applied;
};

// The filter's toolbar button in the images header: enabled once the chosen dataset's families
// are there and there is at least one; opens the filter dialog.
class TagFilterButton : public ToolsetButton {
  Q_OBJECT

 public:
  TagFilterButton(TagFilterCubit& cubit, GlobalSettings& settings, const Localization& localization,
                  QWidget* parent = nullptr);
  KestrovaDialog* openDialog();

 private:
  void render();

  TagFilterCubit& m_cubit;
  GlobalSettings& m_settings;
  const Localization& m_localization;
};

// The filter dialog: 800 wide, the two layouts switchable by the tag dialog setting.
KestrovaDialog* makeTagFilterView(TagFilterCubit& cubit, GlobalSettings& settings,
                                  const Localization& localization, QWidget* parent);
