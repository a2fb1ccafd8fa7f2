#pragma once

#include "features/annotation/space/anno_space.h"

#include <QComboBox>
#include <QPointer>
#include <QWidget>

#include <functional>

class AnnoSpacesCubit;
class ElidedLabel;
class KestrovaListCard;
class Localization;
class ProgressIndicator;
class QStackedLayout;
class QVBoxLayout;

// The screens of the annotation spaces. Each follows the spaces' holder; names, owners and
// descriptions are shown as plain text.

// The space selector: nothing while loading; loaded: the header "Annotations" over a drop-down of
// the spaces ("name (owner)"), a divider and the add item, with the selected space's info button
// beside it; any other state but the initial one: the unknown-error text.
class AnnoSpaceSelector : public QWidget {
  Q_OBJECT

 public:
  AnnoSpaceSelector(AnnoSpacesCubit& spaces, const Localization& localization,
                    QWidget* parent = nullptr);
  QComboBox* dropDown() const { return m_dropDown; }
  // Nothing at all is shown (while the spaces load).
  bool showsNothing() const { return m_body->isHidden(); }

 private:
  void rebuild();
  // Opens the (empty) dialogs of the add and info buttons.
  void openAddDialog();
  void openInfoDialog();

  QPointer<AnnoSpacesCubit> m_spaces;
  const Localization& m_localization;
  QWidget* m_body;
  ElidedLabel* m_header;
  QComboBox* m_dropDown;
  QWidget* m_info;
  ElidedLabel* m_error;
  bool m_filling = false;
};

// One class of the selected space: its name, description, colour swatch and the "Ctrl + 1" chip;
// tapping opens the class's (empty) information dialog.
class AnnoClassCard : public QWidget {
  Q_OBJECT

 public:
  AnnoClassCard(const AnnoClass& annoClass, const Localization& localization,
                QWidget* parent = nullptr);
  KestrovaListCard* card() const { return m_card; }

 private:
  KestrovaListCard* m_card;
};

// The class list: "Classes (N)" (the background not counted) over the cards of the selected
// space's classes and the add card; a progress indicator until the spaces are loaded.
class AnnoClassesView : public QWidget {
  Q_OBJECT

 public:
  AnnoClassesView(AnnoSpacesCubit& spaces, const Localization& localization,
                  QWidget* parent = nullptr);
  QString headerText() const;
  int cardCount() const;

 private:
  void rebuild();

  QPointer<AnnoSpacesCubit> m_spaces;
  const Localization& m_localization;
  ElidedLabel* m_header;
  QWidget* m_list;
  QVBoxLayout* m_listLayout;
  ProgressIndicator* m_progress;
  QStackedLayout* m_stack;
};

// The sidebar tab of the annotation mode: the space selector above the class list.
class AnnoSpacesView : public QWidget {
  Q_OBJECT

 public:
  AnnoSpacesView(AnnoSpacesCubit& spaces, const Localization& localization,
                 QWidget* parent = nullptr);
  AnnoSpaceSelector* selector() const { return m_selector; }
  AnnoClassesView* classes() const { return m_classes; }

 private:
  AnnoSpaceSelector* m_selector;
  AnnoClassesView* m_classes;
};

// The compact space label at the left of the toolset panel: the selected space's name in a
// rounded box; a progress indicator while loading; nothing otherwise.
class AnnoSpaceCompactView : public QWidget {
  Q_OBJECT

 public:
  explicit AnnoSpaceCompactView(AnnoSpacesCubit& spaces, QWidget* parent = nullptr);
  QString shownName() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void rebuild();

  QPointer<AnnoSpacesCubit> m_spaces;
  ElidedLabel* m_name;
  ProgressIndicator* m_progress;
};

// The compact class selector of the tool panels: a drop-down of all classes of the selected space
// (background first, shown as " - " with a transparent swatch), the given class selected when the
// space has it. A choice is handed to the callback.
class AnnoClassCompactSelector : public QWidget {
  Q_OBJECT

 public:
  AnnoClassCompactSelector(AnnoSpacesCubit& spaces, std::function<void(const AnnoClass&)> chosen,
                           QWidget* parent = nullptr);
  void setSelectedClass(const AnnoClass& annoClass);
  QComboBox* dropDown() const { return m_dropDown; }

 private:
  void rebuild();

  QPointer<AnnoSpacesCubit> m_spaces;
  std::function<void(const AnnoClass&)> m_chosen;
  AnnoClass m_selected;
  QList<AnnoClass> m_classes;
  QComboBox* m_dropDown;
  ProgressIndicator* m_progress;
  bool m_filling = false;
};
