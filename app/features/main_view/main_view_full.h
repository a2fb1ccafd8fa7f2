#pragma once

#include "core/app_services.h"
#include "core/global_settings/app_mode.h"
#include "features/main_view/sidebar.h"
#include "features/session/session_services.h"

#include <QWidget>

class MultiSceneView;
class ToolsetPanel;
class QHBoxLayout;
class QSplitter;

// The main view: the sidebar bar on the left, the open tab's page beside it, and the scene area
// filling the rest. Which tabs and quick buttons there are follows the user's role and the app
// mode. While a tab is open the sidebar (bar and page) and the scene area share a split whose
// divider the user drags; the sidebar's width is kept while the view lives, starting at 400, and
// held between 200 and the smaller of 500 and half the view's width.
class MainViewFull : public QWidget {
  Q_OBJECT

 public:
  MainViewFull(const AppServices& app, const SessionServices& session, QWidget* parent = nullptr);

  const QList<SidebarTab>& tabs() const { return m_tabs; }
  const QList<SidebarQuickButton>& quickButtons() const { return m_quickButtons; }
  SidebarBar* bar() const { return m_bar; }
  // The open tab's page and the split, while a tab is open.
  QWidget* tabPage() const { return m_page; }
  QSplitter* splitter() const { return m_splitter; }
  QWidget* sceneArea() const { return m_sceneArea; }
  // The scenes, or null in a session without the viewer's services (some tests).
  MultiSceneView* scenes() const { return m_scenes; }
  // Above the scenes in the annotation mode; null without a session's toolset.
  ToolsetPanel* toolsetPanel() const { return m_toolsetPanel; }
  // The sidebar's width (bar and page) as it is kept.
  int sidebarWidth() const { return m_width; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void buildEntries();
  void showSidebar();
  void setSplit(bool open);
  void applyWidth();
  std::optional<int> openTab() const;

  AppServices m_app;
  SessionServices m_session;
  AppMode m_mode;
  QList<SidebarTab> m_tabs;
  QList<SidebarQuickButton> m_quickButtons;
  QHBoxLayout* m_layout;
  SidebarBar* m_bar;
  QWidget* m_sceneArea;
  MultiSceneView* m_scenes = nullptr;
  ToolsetPanel* m_toolsetPanel = nullptr;
  QWidget* m_sidebar = nullptr;
  QSplitter* m_splitter = nullptr;
  QWidget* m_page = nullptr;
  std::optional<int> m_shownTab;
  int m_width;
  // The kept width is held to the limits only once the view has its real size.
  bool m_sized = false;
};
