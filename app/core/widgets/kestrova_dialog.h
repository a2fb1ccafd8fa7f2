#pragma once

#include "core/global_settings/global_settings.h"

#include <QDialog>
#include <QPixmap>

#include <functional>

class ElidedLabel;
class IconButton;
class Localization;
class QGridLayout;
class QMenu;
class QScrollArea;
class QVBoxLayout;

// Widest a dialog may grow.
enum class KestrovaDialogWidth { narrow = 400, normal = 500, wide = 700, extraWide = 1000 };

// One of several contents a dialog can switch between: the translation key of its label in the
// switch menu, and how to build it.
struct DialogSwitchableContent {
  QString labelKey;
  std::function<QWidget*()> builder;
};

// Which content is shown: the position of a setting's value in its enumeration. Reading and
// writing go through the setting, so the choice is stored.
struct DialogContentBinding {
  GlobalSettings* settings = nullptr;
  std::function<int()> index;
  std::function<void(int)> setIndex;
};

// Binds a dialog's contents to an enumeration setting whose members are numbered by position.
template <typename E>
DialogContentBinding bindContentToSetting(GlobalSettings& settings, Property<E>& property) {
  return {&settings, [&property] { return static_cast<int>(property.value()); },
          [&property](int index) { property.setValue(static_cast<E>(index)); }};
}

// The app's dialog frame: a header (close button at the left, the title centred with an optional
// picture and icon, and a menu of contents when there are several) above a centred, scrollable
// body, on the high surface container colour, at most `width` wide. Open it with open(); it
// deletes itself when closed.
class KestrovaDialog : public QDialog {
  Q_OBJECT

 public:
  struct Options {
    QString title;     // shown as given …
    QString titleKey;  // … or the translation of this key, kept in the current language
    QString iconName;  // an icon of the icon font, size 25, before the title
    QPixmap leading;   // a picture before the icon
    KestrovaDialogWidth width = KestrovaDialogWidth::normal;
    bool showCloseButton = true;
  };

  // A dialog with one content and an optional header block above it.
  static KestrovaDialog* singleContent(QWidget* content, const Localization& localization,
                                       Options options, QWidget* header = nullptr,
                                       QWidget* parent = nullptr);
  // A dialog whose shown content follows a setting; picking a label in the menu writes the member
  // at that position to the setting.
  static KestrovaDialog* switchable(QList<DialogSwitchableContent> contents,
                                    DialogContentBinding binding, const Localization& localization,
                                    Options options, QWidget* parent = nullptr);

  QWidget* content() const { return m_content; }
  int currentContentIndex() const { return m_contentIndex; }
  int contentCount() const { return static_cast<int>(m_contents.size()); }
  // Does what picking the label at `index` in the menu does.
  void pickContent(int index);
  QString title() const;
  IconButton* closeButton() const { return m_closeButton; }
  IconButton* switchButton() const { return m_switchButton; }
  QMenu* switchMenu() const { return m_switchMenu; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  KestrovaDialog(const Localization& localization, Options options, QWidget* parent);
  void buildHeader();
  void setBody(QWidget* content);
  void showBoundContent();
  void fillSwitchMenu();

  const Localization& m_localization;
  Options m_options;
  QVBoxLayout* m_layout;
  QGridLayout* m_header;
  ElidedLabel* m_title = nullptr;
  IconButton* m_closeButton = nullptr;
  IconButton* m_switchButton = nullptr;
  QMenu* m_switchMenu = nullptr;
  QScrollArea* m_scroll = nullptr;
  QWidget* m_content = nullptr;
  QList<DialogSwitchableContent> m_contents;
  DialogContentBinding m_binding;
  int m_contentIndex = -1;
  QPoint m_dragOffset;
  bool m_dragging = false;
};
