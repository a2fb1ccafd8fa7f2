#pragma once

// Small pieces the control center's tabs share: the faces of a loading tab, the status indicator,
// the dataset selector, the reload, add and copy buttons, and the confirmation of dangerous
// actions.

#include "core/data_repo/records.h"
#include "core/widgets/icon_button.h"
#include "core/widgets/toolset_button.h"

#include <QCoro/QCoroTask>
#include <QDialog>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>

class CCntrStatusCubit;
class Localization;
class QComboBox;
class QLabel;
class QPushButton;
class QStackedLayout;
namespace platform {
class Clipboard;
}

// A label for text that may come from the server or from other users: never read as markup.
// Word wrap is optional, since tables and single-line rows keep their text on one line.
QLabel* plainLabel(const QString& text, QWidget* parent, bool wordWrap = false);

// The status of the control center's operations, at the title bar's right: the status icon in
// the primary colour (nothing done yet) or the default one (done), a progress indicator while
// working, the error's text in the error colour.
// A tab's three faces while its holder loads: a centred spinner, the error (plain text, after the
// catalogue's "error" word), and the loaded content, whose layout the tab fills.
class CCntrLoadStack : public QWidget {
  Q_OBJECT
 public:
  explicit CCntrLoadStack(const Localization& localization, QWidget* parent = nullptr);

  QWidget* loaded() const { return m_loaded; }
  void showProgress();
  void showError(const QString& message);
  void showLoaded();
  // The error shown, or empty while another face shows.
  QString errorText() const;

 private:
  const Localization& m_localization;
  QStackedLayout* m_stack;
  QWidget* m_progress;
  QLabel* m_error;
  QWidget* m_loaded;
};

class CCntrStatusIndicator : public QWidget {
  Q_OBJECT

 public:
  CCntrStatusIndicator(CCntrStatusCubit& status, QWidget* parent = nullptr);

  // What is shown: "initial", "loading", "loaded" or "error".
  QString shownKind() const { return m_kind; }
  QString errorText() const;

 private:
  void render();

  CCntrStatusCubit& m_status;
  QStackedLayout* m_stack;
  QLabel* m_icon;
  QWidget* m_progress;
  QLabel* m_error;
  QString m_kind;
};

// The dataset selector (named apart from the data selector's own): "Dataset: " and a drop-down of
// the given datasets by name, the current one selected. Choosing
// one calls `onSelect`; without a dataset the drop-down is empty and disabled.
class CCntrDatasetSelector : public QWidget {
  Q_OBJECT

 public:
  CCntrDatasetSelector(QList<records::DatasetPtr> datasets, records::DatasetPtr current,
                       std::function<void(records::DatasetPtr)> onSelect,
                       const Localization& localization, bool withLabel = true,
                       QWidget* parent = nullptr);

  QComboBox* comboBox() const { return m_combo; }

 private:
  QList<records::DatasetPtr> m_datasets;
  QComboBox* m_combo;
};

class ReloadButton : public ToolsetButton {
  Q_OBJECT
 public:
  ReloadButton(std::function<void()> onReload, const Localization& localization,
               QWidget* parent = nullptr);
};

class AddButton : public ToolsetButton {
  Q_OBJECT
 public:
  AddButton(const QString& tooltipKey, std::function<void()> onAdd,
            const Localization& localization, QWidget* parent = nullptr);
};

// A copy icon that puts its text on the system clipboard.
class CopyToClipboardButton : public IconButton {
  Q_OBJECT
 public:
  CopyToClipboardButton(QString text, int size, platform::Clipboard* clipboard,
                        const Localization& localization, QWidget* parent = nullptr);
};

// Four distinct numbers from 0 to 99 and the one of them that confirms.
struct NumberPuzzle {
  QList<int> numbers;
  int answer = 0;
  static NumberPuzzle random();
};

// Asks before a dangerous action: a title, a description (delivered later: a progress indicator
// until then, the failure's text if it fails), a close button, and either a confirm button or a
// number puzzle whose right number confirms and whose wrong one draws a new puzzle. Enter and
// Escape never confirm. Deletes itself when closed.
class DangerousAction : public QDialog {
  Q_OBJECT

 public:
  using Description = std::function<QCoro::Task<QString>()>;

  static DangerousAction* confirm(Description description, std::function<void()> action,
                                  const Localization& localization, QWidget* parent = nullptr);
  static DangerousAction* puzzle(Description description, std::function<void()> action,
                                 const Localization& localization, QWidget* parent = nullptr);
  // A description known at once.
  static Description text(QString description);

  const NumberPuzzle& currentPuzzle() const { return m_puzzle; }
  QList<QPushButton*> puzzleButtons() const { return m_puzzleButtons; }
  QPushButton* confirmButton() const { return m_confirm; }
  QString descriptionText() const;

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  DangerousAction(bool withPuzzle, Description description, std::function<void()> action,
                  const Localization& localization, QWidget* parent);
  QCoro::Task<void> loadDescription(Description description);
  void drawPuzzle();
  void choose(int number);

  const Localization& m_localization;
  std::function<void()> m_action;
  QStackedLayout* m_descriptionStack = nullptr;
  QLabel* m_description = nullptr;
  QLabel* m_puzzleLine = nullptr;
  QPushButton* m_confirm = nullptr;
  QList<QPushButton*> m_puzzleButtons;
  NumberPuzzle m_puzzle;
};
