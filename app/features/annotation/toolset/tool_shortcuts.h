#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

class GlobalSettings;
class ToolsetBloc;

// The toolset's keys: A adds a registration point series and X deletes the active one. They act
// while the annotation mode shows the scene area `scope`, the registration tool is open with the
// scenes showing one group, and no text field of the window has the focus (where A and X are
// typing). Watches the window's key presses through the application. UI thread.
class ToolShortcuts : public QObject {
  Q_OBJECT

 public:
  ToolShortcuts(QWidget& scope, ToolsetBloc& toolset, GlobalSettings& settings,
                QObject* parent = nullptr);
  ~ToolShortcuts() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool active() const;

  QPointer<QWidget> m_scope;
  QPointer<ToolsetBloc> m_toolset;
  GlobalSettings& m_settings;
};
