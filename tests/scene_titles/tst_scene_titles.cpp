// The controls over a scene: the scrollbars follow and move the rotated view (and ignore input
// while there is nothing to scroll), and against the real kestrova-server the title names the
// shown image, opens its information, closes the scene and shows the badge the mode asks for.

#include "../scene_views/scene_rig.h"
#include "content_builder.h"
#include "server_harness.h"
#include "test_support.h"

#include "core/connection/connection_config.h"
#include "core/data_repo/data_repository.h"
#include "core/global_settings/app_mode.h"
#include "core/river_bloc/river_streams.h"
#include "core/user/auth_credentials.h"
#include "core/widgets/floating_panel.h"
#include "core/widgets/kestrova_dialog.h"
#include "features/data_selector/data_selector_bloc.h"
#include "features/data_selector/data_selector_state.h"
#include "features/image_info/image_info_view.h"
#include "features/multi_scene/multi_scene_cubit.h"
#include "features/multi_scene/multi_scene_view.h"
#include "features/scene/base/scene_events.h"
#include "features/scene/base/tile_processor.h"
#include "features/scene/state/presentation_bloc.h"
#include "features/scene/state/scene_bloc.h"
#include "features/scene/state/scene_controller.h"
#include "features/scene/tiles_view/tile_pictures.h"
#include "features/scene/titles/custom_scrollbar.h"
#include "features/scene/titles/scene_badge.h"
#include "features/scene/titles/title_panel.h"
#include "features/scene/views/loaded_scene_view.h"
#include "features/scene/views/single_scene_view.h"
#include "features/session/session_scope.h"

#include <QTest>

#include <cmath>
#include <memory>

using kestrova::testing::ContentBuilder;
using kestrova::testing::ServerHarness;
using namespace std::chrono_literals;

namespace {

constexpr int kWait = 20'000;
constexpr int kTrack = 400;

double along(Qt::Orientation axis, DCoord c) {
  return axis == Qt::Vertical ? c.y : c.x;
}
double across(Qt::Orientation axis, DCoord c) {
  return axis == Qt::Vertical ? c.x : c.y;
}

// One scrollbar over a free-standing controller of a 400 × 400 view: the bar's track is the view's
// length on its axis, as in a scene shown alone.
struct BarRig {
  BarRig(Qt::Orientation axis, ICoord size, double angle, bool withView = true)
      : controller(SceneDescriptor(1, 1, size, {0.5, 0.5}, -1, angle, 40), nullptr, bus, &host),
        bar(new CustomScrollbar(axis, controller, &host)) {
    host.resize(kTrack + 20, kTrack + 20);
    if (axis == Qt::Vertical) {
      bar->setGeometry(kTrack, 0, CustomScrollbar::kThickness, kTrack);
    } else {
      bar->setGeometry(0, kTrack, kTrack, CustomScrollbar::kThickness);
    }
    if (withView) controller.updateViewSize({double(kTrack), double(kTrack)});
    host.show();
  }

  DCoord rotated() const { return controller.descriptor().posR(); }
  // A point `at` pixels along the track, in the middle of the bar's thickness.
  QPoint point(double at) const {
    const int middle = CustomScrollbar::kThickness / 2;
    return bar->axis() == Qt::Vertical ? QPoint(middle, qRound(at)) : QPoint(qRound(at), middle);
  }
  void tap(double at) {
    QTest::mousePress(bar, Qt::LeftButton, {}, point(at));
    QTest::mouseRelease(bar, Qt::LeftButton, {}, point(at));
  }
  void drag(double from, double to) {
    QTest::mousePress(bar, Qt::LeftButton, {}, point(from));
    QTest::mouseMove(bar, point((from + to) / 2));
    QTest::mouseMove(bar, point(to));
    QTest::mouseRelease(bar, Qt::LeftButton, {}, point(to));
  }

  RiverStreams bus;
  QWidget host;
  SceneController controller;
  CustomScrollbar* bar;
};

// The scenes with their titles, and the scenes the titles close.
struct TitleRig : SceneRig {
  TitleRig(const ServerHarness& server, const AuthCredentials& credentials, QSize size = {900, 600})
      : SceneRig(server, credentials, size) {
    closings = river.stream<MultiSceneEvent>().listen(
        [this](const std::shared_ptr<const MultiSceneEvent>& e) {
          if (const auto* closing = dynamic_cast<const SceneClosedEvent*>(e.get()))
            closed << QPair<int, bool>(closing->sceneIndex, closing->saveSelection);
        });
  }

  TitlePanel* title(int scene = 0) const {
    SingleSceneView* v = view->sceneView(scene);
    return v ? v->title() : nullptr;
  }
  // Opened, with the names in its title.
  bool open(int dsId, int imgId, int scene) {
    return SceneRig::open(dsId, imgId, scene, [this, scene] {
      TitlePanel* t = title(scene);
      return t && t->name() && t->name()->hasNames();
    });
  }

  RiverSubscription closings;
  QList<QPair<int, bool>> closed;
};

}  // namespace

class TestSceneTitles : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void initTestCase() {
    m_server = std::make_unique<ServerHarness>();
    QVERIFY(m_server->start());
    const ContentBuilder content(*m_server);
    const auto user = m_server->createUser(0, "viewer@kestrova.test");
    m_credentials.sid = QString::fromStdString(m_server->loginSid(user));
    m_dataset = content.dataset(QStringLiteral("Slides"));
    content.favourite(content.userId(user.email), m_dataset);
    m_images = content.images(m_dataset, ContentBuilder::numbered(3, "slide %d"));
    const int stain = content.field(m_dataset, QStringLiteral("Stain"));
    content.fieldValue(m_images[0], stain, QStringLiteral("H&E"));
  }

  void cleanupTestCase() { m_server.reset(); }

  // A view moved from elsewhere moves the thumb, also when the image is turned (the thumb is in
  // the rotated frame, the descriptor's own position is not).
  void thumbFollowsTheView_data() { scrollbarRows(); }
  void thumbFollowsTheView() {
    QFETCH(Qt::Orientation, axis);
    QFETCH(ICoord, size);
    QFETCH(double, angle);
    BarRig rig(axis, size, angle);
    rig.controller.setScale(1);
    QCOMPARE(rig.bar->k(), 2.0);
    QVERIFY(rig.bar->isActive());
    QCOMPARE(rig.bar->thumbLength(), kTrack / 2.0);
    QCOMPARE(rig.bar->thumbStart(), kTrack / 4.0);

    DCoord target = rig.rotated();
    (axis == Qt::Vertical ? target.y : target.x) = 0.7;
    rig.controller.setPos(rig.controller.descriptor().derotate(target));
    QVERIFY(std::abs(along(axis, rig.rotated()) - 0.7) < 1e-9);
    QVERIFY(std::abs(rig.bar->pos() - 0.7) < 1e-9);
    QVERIFY(std::abs(rig.bar->thumbStart() - (0.7 * kTrack - kTrack / 4.0)) < 1e-6);
    QCOMPARE(rig.bar->hitTest(rig.bar->thumbStart() - 1), RelativePosition::before);
    QCOMPARE(rig.bar->hitTest(rig.bar->thumbStart() + 1), RelativePosition::inside);
    QCOMPARE(rig.bar->hitTest(rig.bar->thumbStart() + kTrack / 2.0 + 1), RelativePosition::after);
  }

  // A tap beside the thumb moves the view a tenth of the rotated image that way; a drag on the
  // thumb follows the pointer and stops where the image's edge reaches the view's. The other axis
  // never moves.
  void tapsAndDragsMoveTheView_data() { scrollbarRows(); }
  void tapsAndDragsMoveTheView() {
    QFETCH(Qt::Orientation, axis);
    QFETCH(ICoord, size);
    QFETCH(double, angle);
    BarRig rig(axis, size, angle);
    rig.controller.setScale(1);
    const double other = across(axis, rig.rotated());
    auto at = [&] { return along(axis, rig.rotated()); };

    rig.tap(kTrack - 2);  // after the thumb (100 … 300)
    QVERIFY2(std::abs(at() - 0.6) < 1e-9, qPrintable(QString::number(at())));
    rig.tap(2);
    QVERIFY(std::abs(at() - 0.5) < 1e-9);
    rig.tap(2);
    QVERIFY(std::abs(at() - 0.4) < 1e-9);
    rig.tap(2);  // the thumb is at the track's start: 0.25 is as far as the view goes
    rig.tap(2);
    QVERIFY(std::abs(at() - 0.25) < 1e-9);

    rig.drag(rig.bar->thumbStart() + 10, rig.bar->thumbStart() + 10 + 40);
    QVERIFY(std::abs(at() - 0.35) < 1e-9);
    rig.drag(rig.bar->thumbStart() + 10, 10'000);
    QVERIFY(std::abs(at() - 0.75) < 1e-9);
    QVERIFY(std::abs(across(axis, rig.rotated()) - other) < 1e-9);
    QVERIFY(std::isfinite(rig.controller.descriptor().pos.x));
    QVERIFY(std::isfinite(rig.controller.descriptor().pos.y));
    QVERIFY(!rig.bar->isDragging());
  }

  // With the image no longer than the view on the bar's axis (k < 1), or before any fit (k = 0),
  // the thumb fills the track and taps and drags change nothing.
  void withoutRoomInputIsIgnored_data() {
    QTest::addColumn<Qt::Orientation>("axis");
    QTest::addColumn<bool>("withView");
    QTest::addRow("k < 1, vertical") << Qt::Vertical << true;
    QTest::addRow("k < 1, horizontal") << Qt::Horizontal << true;
    QTest::addRow("k = 0, vertical") << Qt::Vertical << false;
    QTest::addRow("k = 0, horizontal") << Qt::Horizontal << false;
  }
  void withoutRoomInputIsIgnored() {
    QFETCH(Qt::Orientation, axis);
    QFETCH(bool, withView);
    // The image is half as long as wide on the bar's axis: fitted, it fills half the view there.
    const ICoord size = axis == Qt::Vertical ? ICoord{400, 800} : ICoord{800, 400};
    BarRig rig(axis, size, 0, withView);
    if (withView) {
      QVERIFY(rig.bar->k() < 1);
      QVERIFY(rig.bar->k() > 0);
    } else {
      QCOMPARE(rig.bar->k(), 0.0);
    }
    QVERIFY(!rig.bar->isActive());
    QCOMPARE(rig.bar->thumbStart(), 0.0);
    QCOMPARE(rig.bar->thumbLength(), double(kTrack));
    const SceneDescriptor before = rig.controller.descriptor();
    rig.tap(2);
    rig.tap(kTrack - 2);
    rig.drag(kTrack / 2.0, kTrack / 2.0 + 150);
    QCOMPARE(rig.controller.descriptor(), before);
    QVERIFY(std::isfinite(rig.bar->pos()));
    QVERIFY(!rig.bar->isDragging());
  }

  // A scene shown alone carries both bars beside and below its area, as long as the area; with two
  // scenes they are gone.
  void scrollbarsOnlyForASceneShownAlone() {
    TitleRig rig(*m_server, m_credentials);
    QVERIFY(rig.open(m_dataset, m_images[0], 0));
    LoadedSceneView* loaded = rig.loaded();
    const QRect area = loaded->area();
    QVERIFY(loaded->verticalScrollbar().isVisible());
    QCOMPARE(loaded->verticalScrollbar().geometry(),
             QRect(area.right() + 1, 0, LoadedSceneView::kScrollbarRoom, area.height()));
    QCOMPARE(loaded->horizontalScrollbar().geometry(),
             QRect(0, area.bottom() + 1, area.width(), LoadedSceneView::kScrollbarRoom));
    rig.changeLayout(SplitType::twoInRow);
    QTRY_VERIFY_WITH_TIMEOUT(rig.scenes().numberOfScenes() == 2, kWait);
    QTRY_VERIFY_WITH_TIMEOUT(rig.loaded() && !rig.loaded()->verticalScrollbar().isVisible(), kWait);
    QVERIFY(!rig.loaded()->horizontalScrollbar().isVisible());
  }

  // The title names the dataset and the image, sits centred 8 px below the scene's top, and its
  // cross closes the scene, keeping the selection; the empty scene then shows its name.
  void titleNamesTheImageAndClosesTheScene() {
    TitleRig rig(*m_server, m_credentials);
    QVERIFY(rig.open(m_dataset, m_images[1], 0));
    TitlePanel* title = rig.title();
    QCOMPARE(title->name()->text(), QStringLiteral("Slides | slide 1"));
    QVERIFY(title->isHighlighted());
    QVERIFY(title->panel()->isHighlighted());
    // One scene in view mode: no badge.
    QVERIFY(!title->badge()->hasContent());
    QVERIFY(!title->badge()->isVisible());
    const QWidget* scene = rig.view->sceneView(0);
    QCOMPARE(title->y(), TitlePanel::kTop);
    QVERIFY(std::abs(title->geometry().center().x() - scene->rect().center().x()) <= 1);

    title->closeButton()->click();
    QTRY_COMPARE_WITH_TIMEOUT(rig.closed, (QList<QPair<int, bool>>{{0, true}}), kWait);
    QTRY_VERIFY_WITH_TIMEOUT(rig.title()->emptyTitle() != nullptr, kWait);
    QCOMPARE(rig.title()->emptyTitle()->text(), QStringLiteral("Scene 1"));
    QVERIFY(!rig.loaded());
  }

  // The name opens the image's information for the shown image, and closing the scene meanwhile
  // leaves the dialog working.
  void theNameOpensTheImageInformation() {
    TitleRig rig(*m_server, m_credentials);
    QVERIFY(rig.open(m_dataset, m_images[0], 0));
    NonEmptySceneTitle* name = rig.title()->name();
    QTest::mouseClick(name, Qt::LeftButton, {}, name->rect().center());
    QPointer<KestrovaDialog> dialog = name->dialog();
    QVERIFY(dialog);
    QCOMPARE(dialog->title(), QStringLiteral("slide 0"));
    auto* info = dialog->findChild<ImageInfoView*>();
    QVERIFY(info);
    QCOMPARE(info->status(), ImageInfoView::Status::loading);
    // The scene closes while the dialog loads: the dialog keeps its image and finishes.
    rig.title()->closeButton()->click();
    QTRY_VERIFY_WITH_TIMEOUT(!rig.loaded(), kWait);
    QTRY_VERIFY_WITH_TIMEOUT(info->status() != ImageInfoView::Status::loading, kWait);
    QCOMPARE(info->lines(), (QStringList{QStringLiteral("Stain:"), QStringLiteral("H&E")}));
    dialog->close();
  }

  // With two scenes the badge shows the scene's number and only the active scene is highlighted;
  // in annotation mode the badge is the tools lock, which a click toggles.
  void badgeAndHighlightFollowLayoutAndMode() {
    TitleRig rig(*m_server, m_credentials);
    rig.changeLayout(SplitType::twoInRow);
    QTRY_VERIFY_WITH_TIMEOUT(rig.scenes().numberOfScenes() == 2, kWait);
    QVERIFY(rig.open(m_dataset, m_images[0], 0));
    QVERIFY(rig.open(m_dataset, m_images[1], 1));
    rig.scenes().activateScene(1);
    QTRY_VERIFY_WITH_TIMEOUT(rig.title(1)->isHighlighted() && !rig.title(0)->isHighlighted(),
                             kWait);
    SceneBadge* badge = rig.title(1)->badge();
    QVERIFY(badge->hasContent());
    QVERIFY(!badge->showsLock());
    QCOMPARE(badge->number(), QStringLiteral("2"));

    AuthCredentials expert = m_credentials;
    expert.role = UserRole::expert;
    rig.settings.settings->setCredentials(expert);
    rig.settings.settings->setAppMode(AppMode::annotation);
    QTRY_VERIFY_WITH_TIMEOUT(rig.title(1)->badge() && rig.title(1)->badge()->showsLock(), kWait);
    badge = rig.title(1)->badge();
    QCOMPARE(badge->number(), QStringLiteral("2"));
    PresentationBloc& presentation = rig.scenes().sceneBloc(1).presentation();
    const bool before = presentation.state().toolsActive;
    QCOMPARE(badge->locked(), !before);
    QTest::mouseClick(badge, Qt::LeftButton, {}, badge->rect().center());
    QTRY_COMPARE_WITH_TIMEOUT(presentation.state().toolsActive, !before, kWait);
    QCOMPARE(rig.title(1)->badge()->locked(), before);

    // Alone in annotation mode: the lock without a number.
    rig.changeLayout(SplitType::single);
    QTRY_VERIFY_WITH_TIMEOUT(rig.scenes().numberOfScenes() == 1, kWait);
    QTRY_VERIFY_WITH_TIMEOUT(rig.title(0)->badge() && rig.title(0)->badge()->number().isEmpty(),
                             kWait);
    QVERIFY(rig.title(0)->badge()->showsLock());
  }

 private:
  // Each row: the image and angle for which the bar's axis spans twice the view at scale 1.
  static void scrollbarRows() {
    QTest::addColumn<Qt::Orientation>("axis");
    QTest::addColumn<ICoord>("size");
    QTest::addColumn<double>("angle");
    // (height, width)
    QTest::addRow("0°, vertical") << Qt::Vertical << ICoord{800, 400} << 0.0;
    QTest::addRow("0°, horizontal") << Qt::Horizontal << ICoord{400, 800} << 0.0;
    QTest::addRow("90°, vertical") << Qt::Vertical << ICoord{400, 800} << 90.0;
    QTest::addRow("90°, horizontal") << Qt::Horizontal << ICoord{800, 400} << 90.0;
  }

  std::unique_ptr<ServerHarness> m_server;
  AuthCredentials m_credentials;
  int m_dataset = 0;
  QList<int> m_images;
};

QTEST_MAIN(TestSceneTitles)
#include "tst_scene_titles.moc"
