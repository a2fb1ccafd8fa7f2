/*
 * Assembles the main screen from a button bar, an optional page beside it and the scene area. A
 * click on a tab button only changes the sidebar cubit; its stateChanged signal leads to
 * showSidebar, which marks the buttons, opens or closes the split and swaps the page. buildEntries
 * remakes the tabs and buttons when the app mode changes and ends in showSidebar as well. The bar
 * and the scene area are kept throughout and move between the plain layout and a splitter, while
 * the splitter, the sidebar and its page are made anew for each opening. The sidebar's width is
 * kept in m_width across openings.
 */
#include "features/main_view/main_view_full.h"

#include "core/global_settings/global_settings.h"
#include "core/stable_connection/connection_controller.h"
#include "core/widgets/kestrova_dialog.h"
#include "features/annotation/space/anno_space_views.h"
#include "features/annotation/toolset/tool_shortcuts.h"
#include "features/annotation/toolset/toolset_views.h"
#include "features/app_modes/app_mode_selector.h"
#include "features/benchmark/benchmark_menu_view.h"
#include "features/benchmark/multi_scene_benchmark_cubit.h"
#include "features/content_navigator/content_navigation_cubit.h"
#include "features/data_selector/data_selector_view.h"
#include "features/main_view/pending_view.h"
#include "features/main_view/sidebar_cubit.h"
#include "features/main_view/sidebar_settings.h"
#include "features/multi_scene/multi_scene_selector_dialog.h"
#include "features/multi_scene/multi_scene_view.h"
#include "features/scene/controllers/keyboard_detector.h"
#include "features/scene/views/scene_view_services.h"
#include "features/settings/person_info.h"
#include "features/settings/settings_view.h"
#include "platform/clipboard.h"
#include "translations/localization.h"
#include "translations/text_binding.h"

#include <QCoreApplication>
#include <QPointer>

#include <QHBoxLayout>
#include <QSplitter>
#include <QVBoxLayout>

// The settings, the localization and the sidebar cubit must be set, as they are dereferenced on
// every construction. The services tested below are optional; without them the scene area stays
// empty.
MainViewFull::MainViewFull(const AppServices& app, const SessionServices& session, QWidget* parent)
    : QWidget(parent),
      m_app(app),
      m_session(session),
      m_mode(app.settings->appMode()),
      m_layout(new QHBoxLayout(this)),
      m_bar(new SidebarBar(this)),
      m_sceneArea(new QWidget(this)),
      m_width(SidebarSplitSettings::kInitialWidth) {
  m_layout->setContentsMargins(0, 0, 0, 0);
  m_layout->setSpacing(0);
  // The multi-scene view (and, in the annotation mode, the toolset panel above it) fill this area.
  m_sceneArea->setAutoFillBackground(true);
  m_sceneArea->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  auto* sceneLayout = new QVBoxLayout(m_sceneArea);
  sceneLayout->setContentsMargins(0, 0, 0, 0);
  if (m_app.tileProcessor && m_app.tilePictures && m_app.river && m_session.msCubit &&
      m_session.keyboardCtrl) {
    SceneViewServices scenes =
        sceneViewServices(m_session, *m_app.tileProcessor, *m_app.tilePictures, *m_app.river,
                          m_app.localization, m_app.settings);
    scenes.mouseCursor = m_app.mouseCursor;
    m_scenes = new MultiSceneView(scenes, m_sceneArea);
    if (m_session.toolsetBloc && m_session.annoSpacesCubit && m_app.localization) {
      m_toolsetPanel = new ToolsetPanel(*m_session.toolsetBloc, *m_session.annoSpacesCubit,
                                        *m_session.msCubit, *m_app.localization, m_sceneArea);
      // The panel is created in every mode and only hidden outside annotation, so a mode change
      // just toggles it. It is added before the scenes and so lies above them.
      m_toolsetPanel->setVisible(m_mode == AppMode::annotation);
      sceneLayout->addWidget(m_toolsetPanel);
    }
    sceneLayout->addWidget(m_scenes);
    // Keys act on the active scene while no text field has the focus.
    new KeyboardDetector(*this, *m_session.keyboardCtrl, this);
    if (m_session.toolsetBloc && m_app.settings)
      new ToolShortcuts(*m_sceneArea, *m_session.toolsetBloc, *m_app.settings, this);
  }

  // Built directly once, because the signals connected below report only later changes.
  buildEntries();
  connect(m_session.sidebarCubit, &StateHolder::stateChanged, this, &MainViewFull::showSidebar);
  connect(m_app.settings, &GlobalSettings::changed, this, [this] {
    // The signal does not say which setting changed. Without this test another setting's change
    // would rebuild the tabs and replace the open page.
    if (m_app.settings->appMode() == m_mode) return;
    m_mode = m_app.settings->appMode();
    if (m_toolsetPanel) m_toolsetPanel->setVisible(m_mode == AppMode::annotation);
    buildEntries();
  });
}

// Keys are positions in m_tabs, whose length depends on mode and rights. Annotation with benchmark
// access has four tabs; without annotation two remain, so a key of 3 left in the cubit counts as
// no open tab.
std::optional<int> MainViewFull::openTab() const {
  const std::optional<int> key = m_session.sidebarCubit->state().key;
  if (key && *key >= 0 && *key < m_tabs.size()) return key;
  return std::nullopt;
}

void MainViewFull::buildEntries() {
  const AuthCredentials& user = m_session.credentials;
  // The lambdas below capture this reference, and with it the Localization object rather than the
  // local name. The object must therefore outlive the view, but the lambdas may run long after
  // this call.
  const Localization& localization = *m_app.localization;
  m_tabs.clear();
  // An entry holds an icon, a function that makes the page and a label key. The page is made only
  // when showSidebar opens the tab, so building the entries creates no pages.
  m_tabs.append({QStringLiteral("dataset"),
                 [this, &localization] {
                   const SessionServices& s = m_session;
                   auto* view = new DataSelectorView(*s.dataSelectorBloc, *s.msCubit, *s.dataRepo,
                                                     *m_app.settings, localization,
                                                     s.tagFilterCubit, s.dsStorageCubit);
                   view->setBenchmark(s.benchmarkCubit);
                   return view;
                 },
                 QStringLiteral("sidebar.data")});
  if (m_mode == AppMode::annotation) {
    m_tabs.append({QStringLiteral("layers"),
                   [this, &localization]() -> QWidget* {
                     if (!m_session.annoSpacesCubit)
                       return new PendingView(QStringLiteral("sidebar.annotation_spaces"),
                                              localization);
                     return new AnnoSpacesView(*m_session.annoSpacesCubit, localization);
                   },
                   QStringLiteral("sidebar.annotation_spaces")});
    m_tabs.append({QStringLiteral("history"), [] { return new HistoryPage; },
                   QStringLiteral("sidebar.history")});
  }
  if (user.accessBenchmark()) {
    m_tabs.append(
        {QStringLiteral("speed"),
         [this, &localization] {
           GlobalSettings* settings = m_app.settings;
           // The page keeps these functions, so the controller is held through a QPointer: once it
           // is destroyed, the server version is simply left out.
           QPointer<ConnectionController> watch = m_app.connectionController;
           auto conditions = [settings, watch](BenchmarkConditions& c) {
             // The setting's integer value is the index, 0 for "VLQ" up to 4 for "UHQ", so order
             // and length must follow the quality enumeration.
             static const char* const names[] = {"VLQ", "LQ", "MQ", "HQ", "UHQ"};
             c.quality = QString::fromLatin1(names[int(settings->imageQuality().value())]);
             c.appVersion = QCoreApplication::applicationVersion();
             if (watch) c.serverVersion = watch->serverVersion();
           };
           engine::Engine* engine = m_app.engine;
           // The engine pointer is captured by itself; without an engine, copying does nothing.
           auto copy = [engine](const QString& text) {
             if (engine) platform::Clipboard(*engine).setText(text);
           };
           return new BenchmarkMenuView(*m_session.benchmarkCubit, localization, conditions, copy);
         },
         QStringLiteral("settings.benchmark")});
  }

  m_quickButtons.clear();
  if (user.accessControlCenter()) {
    m_quickButtons.append({QStringLiteral("admin_panel_settings"),
                           [this] { m_session.contentNavigation->moveToControlCenter(); },
                           QStringLiteral("sidebar.control_center")});
  }
  m_quickButtons.append({QStringLiteral("person"),
                         [this] {
                           PersonInfo::openDialog(*m_app.sessionCubit, m_session.credentials,
                                                  *m_app.localization, this);
                         },
                         QStringLiteral("sidebar.user")});
  if (user.accessAppModes()) {
    m_quickButtons.append(
        {QStringLiteral("tune"),
         [this] { AppModeSelector::openDialog(*m_app.settings, *m_app.localization, this); },
         QStringLiteral("app_modes.app_mode")});
  }
  m_quickButtons.append({QStringLiteral("view_quilt"),
                         [this] {
                           MultiSceneSelectorDialog::open(*m_session.msCubit, *m_app.river,
                                                          *m_app.localization, this);
                         },
                         QStringLiteral("scenes.split_type_selector")});
  m_quickButtons.append({QStringLiteral("settings"),
                         [this] { SettingsView::openDialog(m_app, m_session, this); },
                         QStringLiteral("settings.settings")});

  QList<SidebarButton*> tabButtons;
  for (int i = 0; i < m_tabs.size(); ++i) {
    auto* button = new SidebarButton(m_tabs[i].icon);
    // Copied, not referenced: the next rebuild clears m_tabs, and the label function must not
    // depend on an entry in it.
    const QString key = m_tabs[i].labelKey;
    onLanguageChanged(button, localization,
                      [button, &localization, key] { button->setLabel(localization.tr(key)); });
    connect(button, &SidebarButton::clicked, this, [this, i] {
      SidebarCubit& sidebar = *m_session.sidebarCubit;
      // A click on the open tab closes it, any other click selects. With no tab open the
      // comparison is false for every index, so the click opens one.
      if (openTab() == i) {
        sidebar.fold();
      } else {
        sidebar.changeTabSelected(i);
      }
    });
    tabButtons.append(button);
  }
  QList<SidebarButton*> quick;
  for (const SidebarQuickButton& entry : m_quickButtons) {
    auto* button = new SidebarButton(entry.icon);
    const QString key = entry.labelKey;
    onLanguageChanged(button, localization,
                      [button, &localization, key] { button->setLabel(localization.tr(key)); });
    // The connection holds its own copy of the action, so it does not depend on m_quickButtons,
    // which a change of app mode clears.
    connect(button, &SidebarButton::clicked, this, [action = entry.action] { action(); });
    quick.append(button);
  }
  m_bar->setButtons(std::move(tabButtons), std::move(quick));
  // The tabs are new: the page is built again.
  m_shownTab.reset();
  showSidebar();
}

void MainViewFull::showSidebar() {
  const std::optional<int> tab = openTab();
  for (int i = 0; i < m_bar->tabButtons().size(); ++i) {
    // With no open tab the empty optional equals no index, so every button is deselected.
    m_bar->tabButtons()[i]->setSelected(tab == i);
  }
  // Must come before the page is swapped: opening creates the sidebar whose layout is used below,
  // and closing clears m_page and m_shownTab.
  setSplit(tab.has_value());
  // Stops when no tab is open or when its page is already up. After a fold and a reopening
  // m_shownTab is empty, so even the same tab gets a new page.
  if (!tab || (m_shownTab == tab && m_page)) return;
  // Another tab: only the page changes.
  QWidget* page = m_tabs[*tab].page();
  auto* sidebarLayout = static_cast<QHBoxLayout*>(m_sidebar->layout());
  if (m_page) {
    sidebarLayout->removeWidget(m_page);
    // Hidden at once, because deleteLater waits for the event loop and the old page would
    // otherwise stay visible beside the new one.
    m_page->hide();
    m_page->deleteLater();
  }
  m_page = page;
  sidebarLayout->addWidget(m_page, 1);
  m_page->show();
  m_shownTab = tab;
}

void MainViewFull::setSplit(bool open) {
  // A splitter exists exactly while the split is open, so this returns when nothing has to change
  // and showSidebar can call it every time.
  if (open == (m_splitter != nullptr)) return;
  m_layout->removeWidget(m_bar);
  m_layout->removeWidget(m_sceneArea);
  if (open) {
    m_sidebar = new QWidget;
    auto* sidebarLayout = new QHBoxLayout(m_sidebar);
    sidebarLayout->setContentsMargins(0, 0, 0, 0);
    sidebarLayout->setSpacing(0);
    sidebarLayout->addWidget(m_bar);
    m_splitter = new QSplitter(Qt::Horizontal, this);
    // Dragging stops at the sidebar's minimum width instead of folding it to zero.
    m_splitter->setChildrenCollapsible(false);
    m_splitter->setHandleWidth(SidebarSettings::kDividerWidth);
    m_splitter->addWidget(m_sidebar);
    m_splitter->addWidget(m_sceneArea);
    // Index 1 is the scene area: extra width goes to it and the sidebar keeps its own.
    m_splitter->setStretchFactor(1, 1);
    m_layout->addWidget(m_splitter);
    connect(m_splitter, &QSplitter::splitterMoved, this, [this] {
      // The split keeps the sidebar within its limits; its new width is kept.
      m_width = m_splitter->sizes().value(0, m_width);
    });
    applyWidth();
  } else {
    // The splitter deletes its children, so the bar and the scene area must return to this view
    // before it goes.
    m_bar->setParent(this);
    m_sceneArea->setParent(this);
    m_layout->addWidget(m_bar);
    m_layout->addWidget(m_sceneArea, 1);
    // setParent hides a widget, so both have to be shown again.
    m_bar->show();
    m_sceneArea->show();
    // The sidebar and its page are children of the splitter and go with it; only the pointers are
    // cleared here, which makes the next opening start afresh.
    m_splitter->deleteLater();
    m_splitter = nullptr;
    m_sidebar = nullptr;
    m_page = nullptr;
    m_shownTab.reset();
  }
}

void MainViewFull::applyWidth() {
  // Before the first resize width() is not the real width, and clamping to it would overwrite the
  // initial sidebar width.
  if (!m_sized) return;
  const int total = width();
  // Clamped even while the split is closed, so the next opening starts from a width that suits the
  // view.
  m_width = SidebarSplitSettings::clamp(m_width, total);
  if (!m_splitter) return;
  // The same limits bind the user's dragging, so they are renewed whenever the view's width
  // changes.
  m_sidebar->setMinimumWidth(SidebarSplitSettings::kMinWidth);
  m_sidebar->setMaximumWidth(SidebarSplitSettings::upperLimit(total));
  // A split made just now has no size of its own yet; it fills the view.
  m_splitter->resize(size());
  // Sidebar, divider and scene area add up to the total. The lower bound of 0 keeps the scene's
  // share from turning negative in a very narrow view.
  m_splitter->setSizes({m_width, std::max(0, total - m_width - SidebarSettings::kDividerWidth)});
}

void MainViewFull::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // A tab opened during construction has skipped applyWidth; the call below then gives its split
  // the first real sizes.
  m_sized = true;
  applyWidth();
}
