#pragma once

// Editable pieces the attribute, group and user tabs build on: the rename-delete context menu,
// text chips, the editable text, the image preview and the outlined card. Every text they show
// may come from the server and is shown as plain text.

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QFrame>
#include <QImage>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class Localization;
class QLabel;
class QLineEdit;
class QMenu;
class QMouseEvent;
class QPlainTextEdit;
class QStackedLayout;

// A secondary-click menu (170 wide) over a child: "rename" when a rename action is given,
// "delete" when a delete action is given. A choice closes the menu and runs its action.
class CustomContextMenu : public QWidget {
  Q_OBJECT

 public:
  static CustomContextMenu* renameDelete(QWidget* child, const Localization& localization,
                                         std::function<void()> deleteAction = {},
                                         std::function<void()> renameAction = {},
                                         QWidget* parent = nullptr);
  QWidget* child() const { return m_child; }
  // The menu a secondary click opens (made anew each time).
  QMenu* makeMenu();

 protected:
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  CustomContextMenu(QWidget* child, const Localization& localization,
                    std::function<void()> deleteAction, std::function<void()> renameAction,
                    QWidget* parent);
  QWidget* m_child;
  const Localization& m_localization;
  std::function<void()> m_delete;
  std::function<void()> m_rename;
};

// A rounded chip 40 high with a text. A tap inside selects it (when it has a select action); a
// tap outside deselects the selected chip — only that one listens, and the chip a tap selects
// stays selected. With a rename action a double tap or the menu's rename turns it into
// a field: Enter or a tap outside keeps the text and hands it to the action.
class TextChip : public QWidget {
  Q_OBJECT

 public:
  struct Actions {
    std::function<void(QString)> rename;
    std::function<void()> remove;
    std::function<void()> select;
    std::function<void()> deselect;
  };

  TextChip(QString text, const Localization& localization, Actions actions,
           std::optional<QColor> color = std::nullopt, QWidget* parent = nullptr);
  ~TextChip() override;

  QString text() const { return m_text; }
  bool isSelected() const { return m_selected; }
  bool isEditing() const { return m_editing; }
  QLineEdit* field() const { return m_field; }
  void startEditing();
  void finishEditing();

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Listens to taps anywhere only while selected or editing.
  void watchOutsideTaps();
  bool isInside(QObject* target, const QMouseEvent& press) const;

  QString m_text;
  const Localization& m_localization;
  Actions m_actions;
  std::optional<QColor> m_color;
  QLineEdit* m_field;
  bool m_selected = false;
  bool m_editing = false;
  bool m_watching = false;
};

// A compact rounded chip (radius 8) in the primary container colour: one line with an ellipsis,
// the whole text as its tooltip.
class SmallTextChip : public QWidget {
  Q_OBJECT

 public:
  explicit SmallTextChip(QString text, QWidget* parent = nullptr);
  QString text() const { return m_text; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString m_text;
};

// A full-width outlined text; a double tap makes it a multi-line field, and leaving the field
// (a tap outside, or Ctrl+Enter) hands its text to the change callback.
class CustomEditableText : public QFrame {
  Q_OBJECT

 public:
  CustomEditableText(QString text, std::function<void(QString)> onChange,
                     QWidget* parent = nullptr);
  ~CustomEditableText() override;
  QString text() const;
  bool isEditing() const { return m_editing; }
  // None before the first edit.
  QPlainTextEdit* field() const { return m_field; }
  void startEditing();
  void finishEditing();

 protected:
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  std::function<void(QString)> m_onChange;
  QStackedLayout* m_stack;
  QLabel* m_label;
  QPlainTextEdit* m_field = nullptr;
  bool m_editing = false;
};

// The image preview (named apart from the wire message of that name): a bordered square (the
// smaller of the available width and height, at most 500) showing a picture from bytes delivered
// later: a progress indicator until they come, a placeholder icon when there are none; decoded off
// the UI thread. An optional one-line label below.
class CCntrImagePreview : public QWidget {
  Q_OBJECT

 public:
  using Source = std::function<QCoro::Task<QByteArray>()>;
  CCntrImagePreview(Source source, QString label = {}, QWidget* parent = nullptr);

  // "progress", "picture" or "placeholder".
  QString shownKind() const { return m_kind; }
  QSize sizeHint() const override { return {250, 250}; }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QCoro::Task<void> load(Source source);
  QRect square() const;

  QString m_label;
  QImage m_picture;
  QString m_kind;
  QWidget* m_progress;
};

// A full-width bordered box with an optional title above its content.
class OutlinedCard : public QWidget {
  Q_OBJECT

 public:
  OutlinedCard(QWidget* content, QString title = {}, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
};
