// The session's content: content navigation by role and setting, every page following a theme
// change, the mode cards' room for their descriptions, the main view's sidebar (tabs and quick
// buttons by role and mode, the draggable split and its limits), and the person-information and
// settings screens. Real widgets on the offscreen platform; plug-ins faked on their channels.

#include "auth_fixture.h"

#include "core/app_services.h"
#include "core/connection/connection_config.h"
#include "core/global_settings/global_settings.h"
#include "core/river_bloc/river_streams.h"
#include "core/themes/app_theme.h"
#include "core/themes/colors.h"
#include "core/utils/constants.h"
#include "core/widgets/connection_monitor.h"
#include "core/widgets/custom_expansion_tile.h"
#include "core/widgets/elided_label.h"
#include "core/widgets/kestrova_dialog.h"
#include "features/app_modes/app_mode_card.h"
#include "features/app_modes/app_mode_selector.h"
#include "features/auth/auth_repository.h"
#include "features/benchmark/benchmark_menu_view.h"
#include "features/content_navigator/app_content_navigator.h"
#include "features/content_navigator/content_navigation_cubit.h"
#include "features/main_view/main_view_full.h"
#include "features/main_view/pending_view.h"
#include "features/main_view/sidebar_cubit.h"
#include "features/main_view/sidebar_settings.h"
#include "features/session/session_cubit.h"
#include "features/session/session_scope.h"
#include "features/settings/about_info.h"
#include "features/settings/color_picker.h"
#include "features/settings/person_info.h"
#include "features/settings/settings_view.h"
#include "features/settings/toggle_switch.h"
#include "features/settings/website_url.h"
#include "platform/url_launcher.h"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QSplitter>
#include <QVBoxLayout>

#include <cmath>

using namespace std::chrono_literals;
using testing_support::AuthPlatform;
using testing_support::fakeChannel;
using testing_support::waitUntil;

// QTest::addColumn and QFETCH pass values through Qt's meta-type system, which is what lets the
// two enums be columns of the tables below.
Q_DECLARE_METATYPE(UserRole)
Q_DECLARE_METATYPE(AppMode)

namespace {

// One logged-in session's world: the process-wide services the screens use (no server is asked:
// there is no stored token and nothing here calls the auth service but the sign-out, which may
// fail quietly) and the session's services.
struct SessionWorld {
  // The settings get the credentials, the mode and the start-up question before the scope and the
  // navigation cubit are made from them. The order matters: theFirstContentFollowsRoleAndSetting
  // reads the navigation state right after construction, with no later change to correct it.
  explicit SessionWorld(UserRole role, AppMode mode = AppMode::view, bool askForMode = false) {
    namespace ch = engine::channels;
    // The About test reads this version back as "Kestrova 1.4.2".
    fakeChannel(
        platform.engine, QString::fromLatin1(ch::kPackageInfo), [](const engine::MethodCall&) {
          return engine::MethodResult::success(QVariantMap{{QStringLiteral("version"), "1.4.2"}});
        });
    fakeChannel(platform.engine, QString::fromLatin1(ch::kUrlLauncher),
                [this](const engine::MethodCall& call) {
                  // Records the address and reports success, so a click on a link opens no browser
                  // during the run.
                  launched << call.arguments.toMap().value(QStringLiteral("url")).toString();
                  return engine::MethodResult::success(true);
                });
    credentials.email = QStringLiteral("ann@lab.org");
    credentials.fullname = QStringLiteral("Lee Ann");
    credentials.role = role;
    credentials.sid = QStringLiteral("sid-main");
    settings().setCredentials(credentials);
    settings().setAppMode(mode);
    settings().showAppModeSelectorOnStart().setValue(askForMode);
    // Starts the cubit inside a session without a login; quickButtonsOpenTheirScreens later
    // expects the sign-out to turn this state into Unauthenticated.
    session.showSession(credentials);

    // These are addresses of this object's own members, so a view made from app must be gone
    // before the world is. The tests get that by declaring the world first and the views after it.
    app.engine = &platform.engine;
    app.urlLauncher = &urlLauncher;
    app.river = &river;
    app.localization = platform.localization.get();
    app.settings = platform.settings.get();
    app.connectionConfig = &config;
    app.authRepository = &auth;
    app.sessionCubit = &session;
    scope = std::make_unique<SessionScope>(settings(), credentials, config, river);
    navigation = std::make_unique<ContentNavigationCubit>(credentials, settings());
    // The member is a copy, so adding the navigation cubit on the next line changes what the tests
    // hand to the views and not what the scope holds.
    services = scope->services();
    services.contentNavigation = navigation.get();
  }

  GlobalSettings& settings() { return *platform.settings; }

  // Members are built in the order they stand here: urlLauncher needs the engine in platform, auth
  // needs config and platform, and session needs auth, river and the settings. Moving one up could
  // bind a reference to something not yet built. On the way out the navigation and the scope go
  // first, before the settings and streams they were made from.
  AuthPlatform platform;
  RiverStreams river;
  platform::UrlLauncher urlLauncher{platform.engine};
  ConnectionConfig config{QStringLiteral("localhost"),
                          {{QStringLiteral("auth"), 1},
                           {QStringLiteral("info"), 2},
                           {QStringLiteral("control"), 3},
                           {QStringLiteral("image"), 4}}};
  AuthRepository auth{config.authService(), 2s, platform.secureStore, platform.deviceInfo};
  SessionCubit session{auth, river, *platform.settings};
  AuthCredentials credentials;
  AppServices app;
  // Held by pointer, like the navigation below, because it can be made only once the constructor's
  // body has filled in the settings and credentials.
  std::unique_ptr<SessionScope> scope;
  std::unique_ptr<ContentNavigationCubit> navigation;
  SessionServices services;
  // Addresses in the order they were asked for; the About test compares the whole list, so an
  // extra launch seen by then fails it.
  QStringList launched;
};

// Keeps the order and drops the rest, so the tables can compare tabs by translation key, whatever
// the current language is.
QStringList labelKeys(const QList<SidebarTab>& tabs) {
  QStringList keys;
  for (const auto& tab : tabs) keys << tab.labelKey;
  return keys;
}
QStringList labelKeys(const QList<SidebarQuickButton>& buttons) {
  QStringList keys;
  for (const auto& button : buttons) keys << button.labelKey;
  return keys;
}

// Drags the split's divider by `dx` as the pointer would.
void dragDivider(QSplitter* splitter, int dx) {
  // Handle 0 of a QSplitter is hidden; handle 1 is the divider between the first two widgets.
  QSplitterHandle* handle = splitter->handle(1);
  const QPoint start(handle->width() / 2, handle->height() / 2);
  // sendEvent returns after the handle has dealt with the event, so a caller can read the new
  // width straight after the drag. The global position is given too, as the handle itself moves
  // while it is dragged.
  const auto send = [&](QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
    QMouseEvent event(type, at, handle->mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(handle, &event);
  };
  send(QEvent::MouseButtonPress, start, Qt::LeftButton);
  send(QEvent::MouseMove, start + QPoint(dx, 0), Qt::LeftButton);
  // A release carries the buttons still held after it, hence none.
  send(QEvent::MouseButtonRelease, start + QPoint(dx, 0), Qt::NoButton);
}

// Relative luminance and the contrast ratio of two colours, as the accessibility guidelines define
// them: 1 for the same colour, 21 for black on white.
double luminance(const QColor& c) {
  // Undoes the sRGB encoding of a channel between 0 and 1: a straight line near black, a power
  // curve above it. 1 stays 1, so white sums to 0.2126 + 0.7152 + 0.0722 = 1, and black to 0.
  const auto linear = [](double v) {
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
}
double contrastRatio(const QColor& a, const QColor& b) {
  const double la = luminance(a);
  const double lb = luminance(b);
  // The 0.05 keeps the divisor above zero for black and sets the top of the scale: 1.05 / 0.05 =
  // 21. With max over min, the order of the arguments does not matter.
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// How well the text in `area` of a picture reads: the contrast of its strongest pixel against the
// colour that fills most of the area, the background behind the text.
double textContrast(const QImage& picture, const QRect& area) {
  // Counting by colour finds the background and also means that the contrast is worked out once
  // for each distinct colour and not for each pixel.
  QHash<QRgb, int> counts;
  // bottom() and right() of a QRect are the last row and column inside it, hence <=: an area 20
  // high from row 10 covers rows 10 to 29. The area must lie within the picture.
  for (int y = area.top(); y <= area.bottom(); ++y) {
    for (int x = area.left(); x <= area.right(); ++x) ++counts[picture.pixel(x, y)];
  }
  QRgb background = 0;
  int most = 0;
  for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
    if (it.value() > most) {
      most = it.value();
      background = it.key();
    }
  }
  // Starts at 1, the ratio of a colour with itself, so an area of one flat colour, where no text
  // can be seen, scores 1. Smoothed edge pixels lie between text and background, so the strongest
  // pixel is the one closest to the text's real colour.
  double best = 1.0;
  for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
    best = std::max(best, contrastRatio(QColor::fromRgb(it.key()), QColor::fromRgb(background)));
  }
  return best;
}

// The shown text widget (a label of ours or Qt's) under `root` that reads `text`.
QWidget* shownText(QWidget* root, const QString& text) {
  for (QWidget* w : root->findChildren<QWidget*>()) {
    // isVisible() is also false while a parent is hidden, so the same text on a page that is not
    // showing is passed over.
    if (!w->isVisible()) continue;
    const auto* elided = qobject_cast<ElidedLabel*>(w);
    const auto* label = qobject_cast<QLabel*>(w);
    if ((elided && elided->text() == text) || (label && label->text() == text)) return w;
  }
  return nullptr;
}

// Finds a dialog by the type of its content, so a test needs no pointer from the button press that
// opened it. Hidden dialogs are skipped, since a closed one may still exist for a while. The
// result is null when no visible dialog holds a T, and callers check that before using it.
template <typename T>
T* openDialogContent() {
  for (QWidget* top : QApplication::topLevelWidgets()) {
    if (auto* dialog = qobject_cast<KestrovaDialog*>(top); dialog && dialog->isVisible()) {
      if (auto* content = qobject_cast<T*>(dialog->content())) return content;
    }
  }
  return nullptr;
}

}  // namespace

// Each test makes its own SessionWorld, so role, mode and settings start afresh. A function ending
// in _data fills the table for its namesake, which QTest then runs once for each row. Many changes
// are told only when the event loop turns; waitUntil covers those, and a plain check after an
// action means the effect must be there at once.
class TestMainView : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // In these rows the selector needs both a role that may choose and the setting: basic and
  // advanced go to the main view although asked, and so does an expert who is not asked.
  void theFirstContentFollowsRoleAndSetting_data() {
    QTest::addColumn<UserRole>("role");
    QTest::addColumn<bool>("askForMode");
    QTest::addColumn<bool>("selector");
    QTest::newRow("basic, asked") << UserRole::basic << true << false;
    QTest::newRow("advanced, asked") << UserRole::advanced << true << false;
    QTest::newRow("expert, asked") << UserRole::expert << true << true;
    QTest::newRow("expert, not asked") << UserRole::expert << false << false;
    QTest::newRow("root, asked") << UserRole::root << true << true;
  }
  void theFirstContentFollowsRoleAndSetting() {
    QFETCH(UserRole, role);
    QFETCH(bool, askForMode);
    QFETCH(bool, selector);
    SessionWorld world(role, AppMode::annotation, askForMode);
    QCOMPARE(std::holds_alternative<ContentNavStateModeSelector>(world.navigation->state()),
             selector);
    QCOMPARE(std::holds_alternative<ContentNavStateMain>(world.navigation->state()), !selector);
    if (!selector) return;

    // A card of the selector page writes the mode and moves on to the main view.
    AppContentNavigator navigator(world.app, world.services);
    auto* page = navigator.currentContent()->findChild<AppModeSelector*>();
    QVERIFY(page);
    // The world began in annotation mode. Without this step the check after the click would pass
    // even if the card wrote nothing.
    world.settings().setAppMode(AppMode::view);
    page->cards().last()->click();
    QCOMPARE(world.settings().appMode(), AppMode::annotation);
    // Asked for again because the click has swapped the content; page belonged to the old one. The
    // main view comes wrapped in a ConnectionMonitor, so it is reached through child().
    auto* monitor = qobject_cast<ConnectionMonitor*>(navigator.currentContent());
    QVERIFY(monitor);
    QVERIFY(qobject_cast<MainViewFull*>(monitor->child()));
  }

  // Each title is a text the page shows in English. It serves twice: its appearance tells that the
  // page is up, and its place is where the contrast is measured.
  void everyPageFollowsTheThemeAtOnce_data() {
    QTest::addColumn<UserRole>("role");
    QTest::addColumn<bool>("askForMode");
    QTest::addColumn<bool>("controlCenter");
    QTest::addColumn<QString>("title");
    QTest::newRow("main view") << UserRole::basic << false << false << "Datasets";
    QTest::newRow("modes selector")
        << UserRole::expert << true << false << "Choose Kestrova app mode:";
    QTest::newRow("control center") << UserRole::admin << false << true << "Control center";
  }
  void everyPageFollowsTheThemeAtOnce() {
    QFETCH(UserRole, role);
    QFETCH(bool, askForMode);
    QFETCH(bool, controlCenter);
    QFETCH(QString, title);
    SessionWorld world(role, AppMode::view, askForMode);
    // As at start-up: the app's root, which paints the background behind every page, is made and
    // the theme applied before the root goes into the window.
    auto* root = new QWidget;
    root->setAutoFillBackground(true);
    auto* column = new QVBoxLayout(root);
    column->setContentsMargins(0, 0, 0, 0);
    AppTheme theme(world.settings());
    QWidget window;
    auto* frame = new QVBoxLayout(&window);
    frame->setContentsMargins(0, 0, 0, 0);
    frame->addWidget(root);
    column->addWidget(new AppContentNavigator(world.app, world.services));
    // Called once the navigator exists, so the navigator has to follow a change of state and not
    // just read the first one.
    if (controlCenter) world.navigation->moveToControlCenter();
    window.resize(1000, 700);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    // The root's own picture: the window's short cross-fade from the old look is not part of it.
    const auto contrast = [&] {
      QWidget* text = shownText(root, title);
      // A real ratio is at least 1, so 0 for a missing text fails the check below.
      if (!text) return 0.0;
      const QImage shot = root->grab().toImage();
      // Widget positions are logical and the picture's are device pixels. At a ratio of 2, a label
      // at (10, 20) sized 100 by 30 covers the area from (20, 40) sized 200 by 60.
      const qreal ratio = shot.devicePixelRatio();
      const QRect area(text->mapTo(root, QPoint(0, 0)) * ratio, text->size() * ratio);
      return textContrast(shot, area);
    };
    QVERIFY(waitUntil([&] { return shownText(root, title) != nullptr; }));
    // 4.5 is the least contrast that WCAG level AA asks of text in normal size.
    QVERIFY2(contrast() >= 4.5, qPrintable(QString::number(contrast())));
    // A new world starts light, so taking dark first makes both passes real changes, there and
    // back.
    for (const bool dark : {true, false}) {
      world.settings().darkMode().setValue(dark);
      QVERIFY(waitUntil([&] { return theme.current()->dark == dark; }));
      // There is no wait here: once the theme has turned, a page still in the old colours fails.
      QVERIFY2(contrast() >= 4.5,
               qPrintable(QStringLiteral("dark %1: %2").arg(dark).arg(contrast())));
    }
  }

  void modeCardsGrowToFitTheirDescriptions_data() {
    QTest::addColumn<QString>("language");
    QTest::addColumn<bool>("dialog");
    QTest::addColumn<int>("windowWidth");
    // Two languages, two widths, and page or dialog give eight rows, so both the length of the
    // text and the room for it vary.
    for (const QString language : {"en", "ru"}) {
      for (const int width : {600, 1400}) {
        QTest::addRow("%s, page, %d wide", qPrintable(language), width)
            << language << false << width;
        QTest::addRow("%s, dialog, %d wide", qPrintable(language), width)
            << language << true << width;
      }
    }
  }
  void modeCardsGrowToFitTheirDescriptions() {
    QFETCH(QString, language);
    QFETCH(bool, dialog);
    QFETCH(int, windowWidth);
    SessionWorld world(UserRole::expert, AppMode::view, true);
    world.platform.localization->setLanguage(language);
    AppContentNavigator navigator(world.app, world.services);
    navigator.resize(windowWidth, 800);
    navigator.show();
    QVERIFY(QTest::qWaitForWindowExposed(&navigator));
    auto* selector = navigator.currentContent()->findChild<AppModeSelector*>();
    QVERIFY(selector);
    // Stays null in the page rows, where the close at the end is then skipped. In the dialog rows
    // selector is pointed at the dialog's own cards, and the loop checks those.
    QPointer<KestrovaDialog> opened;
    if (dialog) {
      opened = AppModeSelector::openDialog(world.settings(), *world.app.localization, &navigator);
      selector = qobject_cast<AppModeSelector*>(opened->content());
      QVERIFY(QTest::qWaitForWindowExposed(opened));
    }
    QCOMPARE(selector->cards().size(), 2);
    for (AppModeCard* card : selector->cards()) {
      // The second ElidedLabel in a card is its description. value() gives null when there are
      // fewer, and the next check catches that.
      auto* description = card->findChildren<ElidedLabel*>().value(1);
      QVERIFY(description);
      QCOMPARE(description->text(), card->description());
      // Laid out, the whole description has room in its label and the label in its card.
      QVERIFY(waitUntil([&] {
        return description->height() >= description->heightForWidth(description->width()) &&
               card->rect().contains(description->geometry());
      }));
      QVERIFY(!description->isElided());
    }
    if (opened) opened->close();
  }

  // The data tab comes first for every role here. The two annotation tabs need both the mode and
  // the role, so basic in annotation mode still gets data alone; developer and root have the
  // benchmark tab at the end.
  void tabsAndQuickButtonsFollowRoleAndMode_data() {
    QTest::addColumn<UserRole>("role");
    QTest::addColumn<AppMode>("mode");
    QTest::addColumn<QStringList>("tabs");
    QTest::addColumn<QStringList>("buttons");
    const QString data = QStringLiteral("sidebar.data");
    const QStringList annotation{QStringLiteral("sidebar.annotation_spaces"),
                                 QStringLiteral("sidebar.history")};
    const QString benchmark = QStringLiteral("settings.benchmark");
    const QString center = QStringLiteral("sidebar.control_center");
    const QString user = QStringLiteral("sidebar.user");
    const QString modes = QStringLiteral("app_modes.app_mode");
    const QStringList always{QStringLiteral("scenes.split_type_selector"),
                             QStringLiteral("settings.settings")};
    QTest::newRow("basic") << UserRole::basic << AppMode::annotation << QStringList{data}
                           << QStringList{user} + always;
    QTest::newRow("advanced") << UserRole::advanced << AppMode::view << QStringList{data}
                              << QStringList{user} + always;
    QTest::newRow("expert, view") << UserRole::expert << AppMode::view << QStringList{data}
                                  << QStringList{center, user, modes} + always;
    QTest::newRow("expert, annotation")
        << UserRole::expert << AppMode::annotation << QStringList{data} + annotation
        << QStringList{center, user, modes} + always;
    QTest::newRow("developer, view")
        << UserRole::developer << AppMode::view << QStringList{data, benchmark}
        << QStringList{center, user, modes} + always;
    QTest::newRow("root, annotation") << UserRole::root << AppMode::annotation
                                      << QStringList{data} + annotation + QStringList{benchmark}
                                      << QStringList{center, user, modes} + always;
  }
  void tabsAndQuickButtonsFollowRoleAndMode() {
    QFETCH(UserRole, role);
    QFETCH(AppMode, mode);
    QFETCH(QStringList, tabs);
    QFETCH(QStringList, buttons);
    SessionWorld world(role, mode);
    MainViewFull view(world.app, world.services);
    QCOMPARE(labelKeys(view.tabs()), tabs);
    QCOMPARE(labelKeys(view.quickButtons()), buttons);
    // The keys above come from the view's lists; the counts here make sure that each list also
    // reached the bar as buttons.
    QCOMPARE(view.bar()->tabButtons().size(), tabs.size());
    QCOMPARE(view.bar()->quickButtons().size(), buttons.size());
    // Labels show in the current language after a rest of one second.
    QCOMPARE(view.bar()->tabButtons().first()->label(), QStringLiteral("Data"));
    QCOMPARE(view.bar()->tabButtons().first()->toolTipDelay(), 1000);
    QCOMPARE(view.bar()->tabButtons().first()->width(), SidebarSettings::kBarWidth);
  }

  void aModeChangeRebuildsTheTabs() {
    SessionWorld world(UserRole::expert, AppMode::view);
    MainViewFull view(world.app, world.services);
    QCOMPARE(view.tabs().size(), 1);
    world.settings().setAppMode(AppMode::annotation);
    QVERIFY(waitUntil([&] { return view.tabs().size() == 3; }));
    // The tabs are now data, annotation spaces and history, so 2 is the last one. The index is
    // valid only after the wait above, as view mode has a single tab for an expert.
    world.services.sidebarCubit->changeTabSelected(2);
    QVERIFY(qobject_cast<HistoryPage*>(view.tabPage()));
    QVERIFY(view.tabPage()->findChild<QLabel*>()->text() == QLatin1String("Time machine!"));
  }

  void theOpenTabFoldsAndReopensAtItsWidth() {
    SessionWorld world(UserRole::developer, AppMode::view);
    MainViewFull view(world.app, world.services);
    view.resize(1600, 900);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QVERIFY(view.splitter());
    QCOMPARE(view.splitter()->sizes().value(0), 400);
    QCOMPARE(view.splitter()->handleWidth(), 8);
    QVERIFY(view.bar()->tabButtons()[0]->isSelected());

    dragDivider(view.splitter(), 60);
    // 400 + 60 = 460, still below the 500 where theSidebarStaysWithinItsLimits stops a drag in a
    // window this wide.
    QCOMPARE(view.sidebarWidth(), 460);
    view.bar()->tabButtons()[0]->click();
    // A click on the selected tab folds the sidebar: no key stays selected and the splitter goes
    // away, so a splitter pointer must be fetched again after reopening.
    QCOMPARE(world.services.sidebarCubit->state().key, std::nullopt);
    QVERIFY(!view.splitter());
    QVERIFY(!view.bar()->tabButtons()[0]->isSelected());
    view.bar()->tabButtons()[0]->click();
    QVERIFY(view.splitter());
    // The new splitter starts from the dragged width and not from the 400 of a new view.
    QCOMPARE(view.splitter()->sizes().value(0), 460);

    // Another tab replaces only the page.
    QSplitter* split = view.splitter();
    QWidget* page = view.tabPage();
    view.bar()->tabButtons()[1]->click();
    QCOMPARE(view.splitter(), split);
    QVERIFY(view.tabPage() != page);
    QVERIFY(qobject_cast<BenchmarkMenuView*>(view.tabPage()));
  }

  // The rows pin down a range: at least 200, at most 500 or half the window if that is less. From
  // 400, a drag of 300 asks for 700 and gets 400 in a window of 800 and 500 in one of 1600; 50 in
  // a window of 1000 gives 450. Half of 300 is 150, and there the lower limit wins.
  void theSidebarStaysWithinItsLimits_data() {
    QTest::addColumn<int>("window");
    QTest::addColumn<int>("drag");
    QTest::addColumn<int>("width");
    QTest::newRow("800, dragged wide") << 800 << 300 << 400;
    QTest::newRow("800, dragged narrow") << 800 << -300 << 200;
    QTest::newRow("1600, dragged wide") << 1600 << 300 << 500;
    QTest::newRow("1600, dragged narrow") << 1600 << -300 << 200;
    QTest::newRow("1000, a little") << 1000 << 50 << 450;
    QTest::newRow("300, no room") << 300 << 0 << 200;
  }
  void theSidebarStaysWithinItsLimits() {
    QFETCH(int, window);
    QFETCH(int, drag);
    QFETCH(int, width);
    SessionWorld world(UserRole::basic);
    MainViewFull view(world.app, world.services);
    view.resize(window, 700);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    if (drag != 0) dragDivider(view.splitter(), drag);
    QCOMPARE(view.sidebarWidth(), width);
    // The width the view reports and the one the splitter really has must agree; a limit applied
    // to only one of them shows here.
    QCOMPARE(view.splitter()->sizes().value(0), width);
  }

  void aNarrowerWindowShrinksTheSidebarToHalfButNotBelow200() {
    SessionWorld world(UserRole::basic);
    MainViewFull view(world.app, world.services);
    view.resize(1600, 700);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QCOMPARE(view.sidebarWidth(), 400);
    view.resize(700, 700);
    QVERIFY(waitUntil([&] { return view.sidebarWidth() == 350; }));
    QCOMPARE(view.splitter()->sizes().value(0), 350);
    // Half of 700 was 350, less than the 400 held before, so the sidebar shrank to it. Half of 330
    // is 165, and the floor of 200 takes over.
    view.resize(330, 700);
    QVERIFY(waitUntil([&] { return view.sidebarWidth() == 200; }));
  }

  void quickButtonsOpenTheirScreens() {
    SessionWorld world(UserRole::admin);
    MainViewFull view(world.app, world.services);
    view.resize(1200, 800);
    view.show();
    const auto press = [&](const QString& key) {
      // Relies on the bar keeping its buttons in the order of the view's list. The key must be in
      // that list, as indexOf gives -1 for an unknown one.
      view.bar()->quickButtons()[labelKeys(view.quickButtons()).indexOf(key)]->click();
    };
    press(QStringLiteral("sidebar.control_center"));
    // Only the state moves on: no navigator is in use here to replace the view, so the presses
    // below can still use it.
    QVERIFY(std::holds_alternative<ContentNavStateControlCenter>(world.navigation->state()));

    press(QStringLiteral("settings.settings"));
    QVERIFY(openDialogContent<SettingsView>());
    openDialogContent<SettingsView>()->window()->close();

    press(QStringLiteral("sidebar.user"));
    auto* person = openDialogContent<PersonInfo>();
    QVERIFY(person);
    // Becomes null when the dialog is deleted, which is how the last check sees that signing out
    // took it down. The person pointer must not be used after that click.
    QPointer<QWidget> dialog = person->window();
    QCOMPARE(person->signOutButton()->text(), QStringLiteral("Sign out"));
    const QStringList lines = [&] {
      QStringList texts;
      for (auto* label : person->findChildren<ElidedLabel*>()) texts << label->text();
      return texts;
    }();
    QCOMPARE(lines,
             (QStringList{QStringLiteral("Name: Lee Ann"), QStringLiteral("Email: ann@lab.org"),
                          QStringLiteral("Role: admin")}));
    person->signOutButton()->click();
    // Read straight after the click, so the state has to change without waiting for the auth
    // service to answer.
    QVERIFY(std::holds_alternative<Unauthenticated>(world.session.state()));
    QVERIFY(waitUntil([&] { return dialog.isNull(); }));
  }

  void theSettingsFollowAndWriteTheSettings() {
    SessionWorld world(UserRole::basic);
    GlobalSettings& settings = world.settings();
    SettingsView view(false, world.app, world.services);
    view.show();
    QCOMPARE(view.darkModeSwitch()->isChecked(), false);
    // Dark mode starts off, image grouping and the viewfinder on, so one click each moves all
    // three from their starting values and gives the reset something to undo.
    view.darkModeSwitch()->click();
    QCOMPARE(settings.darkMode().value(), true);
    view.imageGroupsSwitch()->click();
    QCOMPARE(settings.imageGrouping().value(), false);
    view.viewfinderSwitch()->click();
    QCOMPARE(settings.showViewfinder().value(), false);

    // A reset shows at once and keeps the language.
    world.platform.localization->setLanguage(QStringLiteral("ru"));
    static_cast<QAbstractButton*>(view.resetButton())->click();
    QVERIFY(waitUntil([&] { return !view.darkModeSwitch()->isChecked(); }));
    QVERIFY(view.imageGroupsSwitch()->isChecked());
    QCOMPARE(settings.darkMode().value(), false);
    QCOMPARE(world.platform.localization->language(), QStringLiteral("ru"));
  }

  void theSettingsDialogShowsItsRowsOnItsOwnColour_data() {
    QTest::addColumn<bool>("dark");
    QTest::newRow("light") << false;
    QTest::newRow("dark") << true;
  }
  void theSettingsDialogShowsItsRowsOnItsOwnColour() {
    QFETCH(bool, dark);
    SessionWorld world(UserRole::basic);
    world.settings().darkMode().setValue(dark);
    // Made after the setting is written, so the dialog opens in the wanted colours and there is no
    // change to wait for.
    AppTheme theme(world.settings());
    QWidget host;
    host.resize(1000, 700);
    host.show();
    QPointer<KestrovaDialog> dialog = SettingsView::openDialog(world.app, world.services, &host);
    QVERIFY(QTest::qWaitForWindowExposed(dialog));
    auto* view = qobject_cast<SettingsView*>(dialog->content());
    QVERIFY(view);
    // The middle of the dark-mode row, between its short label and its switch.
    QWidget* row = view->darkModeSwitch()->parentWidget()->parentWidget();
    const QImage shot = dialog->grab().toImage();
    const QPoint middle = row->mapTo(dialog.data(), row->rect().center());
    // Nothing between the label and the switch may paint over the dialog's surface, or another
    // colour would be found at this point.
    QCOMPARE(shot.pixelColor(middle * shot.devicePixelRatio()),
             theme.current()->scheme.surfaceContainerHigh);
    dialog->close();
    world.settings().darkMode().setValue(false);
    QVERIFY(waitUntil([&] { return !theme.current()->dark; }));
  }

  void theSwatchPickerWritesTheMainColourOnce() {
    SessionWorld world(UserRole::basic);
    GlobalSettings& settings = world.settings();
    QTest::qWait(10);  // the set-up's own changes are told first
    int changes = 0;
    connect(&settings, &GlobalSettings::changed, [&] { ++changes; });
    QColor picked;
    // The picker is given the current colour and a callback. The write to the settings happens in
    // the callback, which also keeps the colour in picked.
    ColorPicker picker(settings.mainColor().value(),
                       [&](const QColor& c) { settings.mainColor().setValue(picked = c); });
    picker.resize(400, 200);
    picker.show();
    QCOMPARE(picker.swatches().size(), 19);
    QCOMPARE(picker.swatches().first(), material_swatches::red);
    QCOMPARE(picker.swatches().last(), material_swatches::blueGrey);
    QCOMPARE(picker.buttonRect(0).size(), QSize(40, 40));
    // right() is the last column inside a QRect. With the first button on columns 0 to 39 and the
    // next from 48, the gap is 48 - 39 - 1 = 8.
    QCOMPARE(picker.buttonRect(1).left() - picker.buttonRect(0).right() - 1, 8);

    // The current swatch again: nothing changes, nothing is stored.
    const int indigo = static_cast<int>(picker.swatches().indexOf(material_swatches::indigo));
    QTest::mouseClick(&picker, Qt::LeftButton, {}, picker.buttonRect(indigo).center());
    // Changes are told late, so a wrong one needs this time to arrive before a count of zero means
    // anything.
    QTest::qWait(20);
    QCOMPARE(changes, 0);
    QTest::mouseClick(&picker, Qt::LeftButton, {}, picker.buttonRect(0).center());
    // The callback runs within the click, while the settings tell their change later, so only the
    // count is waited for.
    QCOMPARE(picked, material_swatches::red);
    QVERIFY(waitUntil([&] { return changes == 1; }));
    QCOMPARE(settings.mainColor().value(), material_swatches::red);
  }

  void theAboutSectionShowsTheVersionAndOpensTheWebSite() {
    SessionWorld world(UserRole::basic);
    AboutInfo about(world.app);
    // The version arrives as an answer on the faked package channel, and the text is empty until
    // then.
    QVERIFY(waitUntil([&] { return !about.versionText().isEmpty(); }));
    QCOMPARE(about.versionText(), QStringLiteral("Kestrova 1.4.2"));
    auto* link = about.findChild<WebsiteURL*>();
    QVERIFY(link);
    QVERIFY(link->font().underline());
    // The link is never shown or laid out here, so it gets a size by hand that the click at (10,
    // 10) falls into.
    link->resize(200, 30);
    QTest::mouseClick(link, Qt::LeftButton, {}, QPoint(10, 10));
    QVERIFY(waitUntil([&] { return !world.launched.isEmpty(); }));
    QCOMPARE(world.launched, QStringList{kProductWebsiteUrl});
  }
};

// With Qt Widgets in the build this makes a QApplication, which the widgets above need before they
// can be created.
QTEST_MAIN(TestMainView)
#include "tst_main_view.moc"
