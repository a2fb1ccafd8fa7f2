// The scenes as the user sees them, against the real kestrova-server: images opened through the
// data selector show fitted and centred, drags and the wheel move the image the way the pointer
// says, every scene remembers its views, the layouts follow the window and the layout selector,
// and odd input leaves every number finite.

#include "content_builder.h"
#include "scene_rig.h"
#include "server_harness.h"
#include "test_support.h"

#include "core/connection/connection_config.h"
#include "core/data_repo/data_repository.h"
#include "core/river_bloc/river_streams.h"
#include "core/user/auth_credentials.h"
#include "features/data_selector/data_selector_bloc.h"
#include "features/data_selector/data_selector_state.h"
#include "features/multi_scene/multi_scene_cubit.h"
#include "features/multi_scene/multi_scene_selector_dialog.h"
#include "features/multi_scene/multi_scene_view.h"
#include "features/scene/base/scene_events.h"
#include "features/scene/base/tile_processor.h"
#include "features/scene/controllers/multi_interaction_detector.h"
#include "features/scene/state/scene_bloc.h"
#include "features/scene/state/scene_controller.h"
#include "features/scene/tiles_view/tile_pictures.h"
#include "features/scene/tiles_view/tiled_layer.h"
#include "features/scene/views/loaded_scene_view.h"
#include "features/scene/views/single_scene_view.h"
#include "features/scene/watermarks/restricted_access_watermark.h"
#include "features/session/session_scope.h"

#include <QApplication>
#include <QRegularExpression>
#include <QTest>
#include <QWheelEvent>

#include <cmath>
#include <memory>

using kestrova::testing::ContentBuilder;
using kestrova::testing::ServerHarness;
using namespace std::chrono_literals;

namespace {

constexpr int kWait = 20'000;
constexpr int64_t kHeight = 2000;
constexpr int64_t kWidth = 3000;

bool finite(const SceneDescriptor& d) {
  return std::isfinite(d.scale) && d.scale > 0 && std::isfinite(d.pos.x) &&
         std::isfinite(d.pos.y) && std::isfinite(d.rotAngle);
}

bool near(DCoord a, DCoord b, double tolerance = 1e-6) {
  return std::abs(a.x - b.x) < tolerance && std::abs(a.y - b.y) < tolerance;
}

}  // namespace

class TestSceneViews : public QObject {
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
    m_images = content.images(m_dataset, ContentBuilder::numbered(8, "slide %d"));
  }

  void cleanupTestCase() { m_server.reset(); }

  // Opened from the data selector: fitted (the 3000 × 2000 slide in the area) and centred.
  void opensFittedAndCentred() {
    SceneRig rig(*m_server, m_credentials);
    QVERIFY(rig.open(m_dataset, m_images[0], 0));
    const SceneDescriptor d = rig.descriptor();
    const DCoord area = rig.viewport();
    QCOMPARE(d.scale, std::min(area.y / kHeight, area.x / kWidth));
    QCOMPARE(d.pos, (DCoord{0.5, 0.5}));
    QCOMPARE(d.rotAngle, 0.0);
    // Choosing the shown image again keeps the scene as it is: the same view and controller.
    LoadedSceneView* shown = rig.loaded();
    rig.loaded()->controller().setScale(0.5);
    const SceneDescriptor zoomed = rig.descriptor();
    rig.selector().add<DsEventSelectImage>(m_dataset, m_images[0], 0);
    QTest::qWait(200);
    QCOMPARE(rig.loaded(), shown);
    QCOMPARE(rig.descriptor(), zoomed);
    // One scene: room for the scrollbars is kept at the right and the bottom.
    QCOMPARE(rig.loaded()->area().size(),
             rig.loaded()->size() - QSize(LoadedSceneView::kScrollbarRoom,
                                          LoadedSceneView::kScrollbarRoom));
  }

  // A primary-button drag keeps the grabbed image point under the pointer at every angle.
  void dragKeepsTheGrabbedPointUnderThePointer_data() {
    QTest::addColumn<double>("angle");
    for (double angle : {0.0, 90.0, 180.0, -90.0, 37.0})
      QTest::addRow("%g°", angle) << angle;
  }
  void dragKeepsTheGrabbedPointUnderThePointer() {
    QFETCH(double, angle);
    SceneRig rig(*m_server, m_credentials);
    QVERIFY(rig.open(m_dataset, m_images[0], 0));
    SceneController& controller = rig.loaded()->controller();
    controller.setRotation(angle);
    controller.setScale(0.5);
    const DCoord area = rig.viewport();

    const QPointF from(area.x / 2 + 30, area.y / 2 - 20);
    const QPointF to = from + QPointF(-70, 45);
    const std::optional<DCoord> grabbed = viewToImage(rig.descriptor(), area, from.x(), from.y());
    QVERIFY(grabbed);
    rig.press(0, from);
    rig.moveTo(0, from + QPointF(-20, 10));
    rig.moveTo(0, to);
    QTRY_VERIFY_WITH_TIMEOUT(
        near(*viewToImage(rig.descriptor(), area, to.x(), to.y()), *grabbed), kWait);
    rig.release(0, to);
    // The secondary button pans as well.
    const std::optional<DCoord> again = viewToImage(rig.descriptor(), area, to.x(), to.y());
    rig.press(0, to, Qt::RightButton);
    rig.moveTo(0, from);
    QTRY_VERIFY_WITH_TIMEOUT(near(*viewToImage(rig.descriptor(), area, from.x(), from.y()), *again),
                             kWait);
    rig.release(0, from, Qt::RightButton);
  }

  // Control and the wheel zoom 5 % per step about the view's centre; up zooms in.
  void controlWheelZoomsFivePercent() {
    SceneRig rig(*m_server, m_credentials);
    QVERIFY(rig.open(m_dataset, m_images[0], 0));
    rig.loaded()->controller().setScale(0.4);
    const SceneDescriptor before = rig.descriptor();
    rig.wheel(0, {100, 100}, {0, 120}, Qt::ControlModifier);
    QTRY_VERIFY_WITH_TIMEOUT(rig.descriptor().scale != before.scale, kWait);
    QVERIFY(std::abs(rig.descriptor().scale - before.scale * 1.05) < 1e-9);
    QCOMPARE(rig.descriptor().pos, before.pos);
    rig.wheel(0, {100, 100}, {0, -120}, Qt::ControlModifier);
    QTRY_VERIFY_WITH_TIMEOUT(std::abs(rig.descriptor().scale - before.scale * 1.05 * 0.95) < 1e-9,
                             kWait);
  }

  // A scene remembers the last view of every image it showed; another scene opens it fitted.
  void reopeningRestoresTheViewInTheSameSceneOnly() {
    SceneRig rig(*m_server, m_credentials, {1000, 600});
    rig.changeLayout(SplitType::twoInRow);
    QTRY_VERIFY_WITH_TIMEOUT(rig.layoutIs(SplitType::twoInRow), kWait);
    QVERIFY(rig.open(m_dataset, m_images[0], 0));
    const double fitted = rig.descriptor(0).scale;
    SceneController& controller = rig.loaded(0)->controller();
    controller.setScale(0.6);
    controller.setRotation(30);
    controller.move(0.05, -0.03);
    const SceneDescriptor moved = rig.descriptor(0);
    QVERIFY(moved.scale == 0.6 && moved.rotAngle == 30);

    QVERIFY(rig.open(m_dataset, m_images[1], 0));
    QVERIFY(rig.open(m_dataset, m_images[0], 0));
    QCOMPARE(rig.descriptor(0), moved);

    QVERIFY(rig.open(m_dataset, m_images[0], 1));
    QCOMPARE(rig.descriptor(1).scale, fitted);
    QCOMPARE(rig.descriptor(1).pos, (DCoord{0.5, 0.5}));
    QCOMPARE(rig.descriptor(1).rotAngle, 0.0);
  }

  // Tapping a scene makes it active; from 2 × 2 with scene 3 active, the layout selector's two in
  // a row makes scene 0 active. Only the frames change: the scenes keep their views.
  void layoutSelectorAndActivation() {
    SceneRig rig(*m_server, m_credentials, {1000, 700});
    rig.changeLayout(SplitType::twoByTwo);
    QTRY_VERIFY_WITH_TIMEOUT(rig.layoutIs(SplitType::twoByTwo), kWait);
    QVERIFY(rig.open(m_dataset, m_images[0], 0));
    LoadedSceneView* first = rig.loaded(0);

    SingleSceneView* fourth = rig.view->sceneView(3);
    QTest::mouseClick(rig.view->windowHandle(), Qt::LeftButton, {},
                      fourth->mapTo(rig.view->window(), fourth->rect().center()));
    QTRY_COMPARE_WITH_TIMEOUT(rig.scenes().activeSceneId(), 3, kWait);
    QTRY_VERIFY_WITH_TIMEOUT(fourth->highlighted(), kWait);
    QVERIFY(!rig.view->sceneView(0)->highlighted());
    QCOMPARE(rig.loaded(0), first);

    MultiSceneSelectorDialog selector(rig.scenes(), rig.river);
    QCOMPARE(selector.cards().size(), 11);
    for (SplitViewCard* card : selector.cards()) {
      QCOMPARE(card->selected(), card->splitType() == SplitType::twoByTwo);
      // 1000 × 700 is too narrow for four columns.
      QCOMPARE(card->available(), card->splitType() != SplitType::twoByFour);
    }
    selector.cards()[int(SplitType::twoByFour)]->click();
    selector.cards()[int(SplitType::twoInRow)]->click();
    QTRY_VERIFY_WITH_TIMEOUT(rig.layoutIs(SplitType::twoInRow), kWait);
    QCOMPARE(rig.scenes().activeSceneId(), 0);
    QCOMPARE(rig.loaded(0), first);
  }

  // Shrinking the window out of 2 × 4 falls back to 2 × 3 once the size has held: scenes 6 and 7
  // close and the data selector keeps the selection of the others; a passing size changes nothing.
  void shrinkingTheWindowClosesScenesBeyondTheLayout() {
    SceneRig rig(*m_server, m_credentials, {1200, 700});
    rig.changeLayout(SplitType::twoByFour);
    QTRY_VERIFY_WITH_TIMEOUT(rig.layoutIs(SplitType::twoByFour), kWait);
    for (int scene = 0; scene < 8; ++scene) QVERIFY(rig.open(m_dataset, m_images[scene], scene));
    if (qEnvironmentVariableIsSet("KESTROVA_TEST_GRABS")) {
      QTest::qWait(1500);
      rig.view->grab().save(qEnvironmentVariable("KESTROVA_TEST_GRABS") +
                            QStringLiteral("/two_by_four.png"));
      MultiSceneSelectorDialog selector(rig.scenes(), rig.river);
      selector.resize(700, 300);
      selector.grab().save(qEnvironmentVariable("KESTROVA_TEST_GRABS") +
                           QStringLiteral("/layout_selector.png"));
    }

    // Minimised and back, and a tiling window manager's passing size: nothing closes.
    rig.view->resize(0, 0);
    rig.view->resize(300, 200);
    rig.view->resize(1200, 700);
    QTest::qWait(MultiSceneView::kSizeSettleMs * 3);
    QVERIFY(rig.layoutIs(SplitType::twoByFour));
    QVERIFY(rig.shows(7, m_images[7]));

    rig.view->resize(1000, 700);
    QTRY_VERIFY_WITH_TIMEOUT(rig.layoutIs(SplitType::twoByThree), kWait);
    QTRY_VERIFY_WITH_TIMEOUT(
        std::holds_alternative<SceneEmpty>(rig.scenes().sceneBloc(6).state()) &&
            std::holds_alternative<SceneEmpty>(rig.scenes().sceneBloc(7).state()),
        kWait);
    QTRY_VERIFY_WITH_TIMEOUT(rig.selection()->selection.imgIds().size() == 6, kWait);
    for (int scene = 0; scene < 6; ++scene) {
      QVERIFY(rig.shows(scene, m_images[scene]));
      QCOMPARE(rig.selection()->selection.getSceneIds(m_images[scene]), QSet<int>{scene});
    }
  }

  // Wheel and drags on an empty scene, a view without area, an image the dataset does not have, a
  // layout change in the middle of a drag, an image closed while its tiles arrive: no crash, and
  // every view stays finite.
  void oddInputLeavesEverythingFinite() {
    SceneRig rig(*m_server, m_credentials, {1000, 600});
    // An empty scene takes input and ignores it.
    SingleSceneView* empty = rig.view->sceneView(0);
    QTest::mousePress(rig.view->windowHandle(), Qt::LeftButton, {}, empty->geometry().center());
    QTest::mouseMove(rig.view->windowHandle(), empty->geometry().center() + QPoint(40, 40));
    QTest::mouseRelease(rig.view->windowHandle(), Qt::LeftButton, {},
                        empty->geometry().center() + QPoint(40, 40));
    QWheelEvent wheel(QPointF(50, 50), empty->mapToGlobal(QPointF(50, 50)), {}, {0, 120},
                      Qt::NoButton, Qt::ControlModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(empty->content(), &wheel);

    // An image the dataset does not have leaves the scene empty.
    QVERIFY(rig.open(m_dataset, m_images[0], 0));
    rig.selector().add<DsEventSelectImage>(m_dataset, 987'654, 0);
    QTRY_VERIFY_WITH_TIMEOUT(!rig.loaded(0), kWait);

    // No area: the view keeps its last usable size.
    QVERIFY(rig.open(m_dataset, m_images[0], 0));
    rig.view->resize(0, 0);
    QTest::qWait(50);
    QVERIFY(finite(rig.descriptor(0)));
    rig.view->resize(1000, 600);

    // The layout changes under a drag in scene 1.
    rig.changeLayout(SplitType::twoInRow);
    QTRY_VERIFY_WITH_TIMEOUT(rig.layoutIs(SplitType::twoInRow), kWait);
    QVERIFY(rig.open(m_dataset, m_images[1], 1));
    rig.loaded(1)->controller().setScale(0.5);
    rig.press(1, {100, 100});
    rig.moveTo(1, {80, 90});
    rig.changeLayout(SplitType::single);
    QTRY_VERIFY_WITH_TIMEOUT(rig.layoutIs(SplitType::single), kWait);
    QTest::mouseMove(rig.view->windowHandle(), {30, 30});
    QTest::mouseRelease(rig.view->windowHandle(), Qt::LeftButton, {}, {30, 30});
    QVERIFY(finite(rig.descriptor(0)));

    // Closed while its tiles are on their way.
    QVERIFY(rig.open(m_dataset, m_images[2], 0));
    rig.loaded(0)->controller().setScale(1);
    rig.river.sink<MultiSceneEvent>().add<SceneClosedEvent>(0, false);
    QTRY_VERIFY_WITH_TIMEOUT(!rig.loaded(0), kWait);
    QTest::qWait(300);
    QVERIFY(rig.open(m_dataset, m_images[3], 0));
    QVERIFY(finite(rig.descriptor(0)));
  }

  // A 1 × 1 image and a 200 000 × 150 000 one whose tiles the server does not have: fitting,
  // zooming, panning and turning keep every number finite, and frames are drawn.
  void extremeImagesStayFinite() {
    const ContentBuilder content(*m_server);
    const int tiny = content.slideImage(m_dataset, QStringLiteral("tiny"),
                                        QStringLiteral("/nonexistent/tiny.svs"), 1, 1);
    const int huge = content.slideImage(m_dataset, QStringLiteral("huge"),
                                        QStringLiteral("/nonexistent/huge.svs"), 200'000, 150'000);
    SceneRig rig(*m_server, m_credentials);
    for (int image : {tiny, huge}) {
      QVERIFY(rig.open(m_dataset, image, 0));
      QVERIFY(finite(rig.descriptor()));
      rig.wheel(0, {300, 200}, {0, 960}, Qt::ControlModifier);
      rig.wheel(0, {300, 200}, {0, -120});
      rig.press(0, {300, 200});
      rig.moveTo(0, {100, 50});
      rig.release(0, {100, 50});
      rig.loaded()->controller().rotate(33);
      rig.loaded()->controller().rescale(-1, std::numeric_limits<double>::infinity());
      QTest::qWait(50);
      QVERIFY(finite(rig.descriptor()));
      TiledLayer& layer = rig.loaded()->layer();
      const int64_t before = layer.lastFrame().frame;
      layer.update();
      QTRY_VERIFY_WITH_TIMEOUT(layer.lastFrame().frame > before, kWait);
      QVERIFY(layer.lastFrame().visible > 0);
    }
  }

  // A dataset whose access carries the watermark flag shows the restricted-access text with its
  // name; an open dataset shows none.
  void watermarkedDatasetsShowTheirText() {
    const ContentBuilder content(*m_server);
    const int marked = content.dataset(QStringLiteral("Marked"));
    const int slide = content.image(marked, {.name = QStringLiteral("m"), .seed = 12});
    m_server->sql("UPDATE access_grants SET watermark = 1 WHERE dataset_id = " +
                  std::to_string(marked));
    content.favourite(content.userId("viewer@kestrova.test"), marked);

    SceneRig rig(*m_server, m_credentials);
    QVERIFY(rig.open(marked, slide, 0));
    QVERIFY(rig.loaded()->watermark());
    QCOMPARE(rig.loaded()->watermark()->watermark().name, QStringLiteral("Marked"));
    QCOMPARE(rig.loaded()->watermark()->geometry(), rig.loaded()->area());

    QVERIFY(rig.open(m_dataset, m_images[0], 0));
    QVERIFY(!rig.loaded()->watermark());
  }

  // The demo library's slides (the scan through the slide reader and the 46 000-px synthetic
  // section) open fitted and become sharp, fitted and at full resolution.
  void demoSlidesBecomeSharp() {
    const auto library = m_server->runCommand({QStringLiteral("sample-library")});
    QVERIFY2(library.exitCode == 0, qPrintable(library.err));
    const QRegularExpression line(QStringLiteral(R"(dataset (\d+): CMU-1 sample scans)"));
    const QRegularExpressionMatch match = line.match(library.out);
    QVERIFY(match.hasMatch());
    const int datasetId = match.captured(1).toInt();
    AuthCredentials root;
    root.sid = QString::fromStdString(m_server->loginSid(m_server->root()));

    const ContentBuilder content(*m_server);
    content.favourite(content.userId(m_server->root().email), datasetId);
    SceneRig rig(*m_server, root, {800, 500});
    rig.selector().add<DsEventSelectDataset>(datasetId);
    QTRY_VERIFY_WITH_TIMEOUT(rig.selection() && rig.selection()->selectedId == datasetId &&
                                 rig.selection()->dsContent,
                             kWait);
    const QList<int> images = rig.selection()->dsContent->filteredIds();
    QVERIFY(images.size() >= 2);
    for (int image : images) {
      QVERIFY(rig.open(datasetId, image, 0));
      TiledLayer& layer = rig.loaded()->layer();
      const auto sharp = [&](int64_t after, double coverage) {
        const TiledLayer::FrameStats& f = layer.lastFrame();
        return f.frame > after && f.visible > 0 && f.sharp == f.visible && f.coverage > coverage;
      };
      QTRY_VERIFY_WITH_TIMEOUT(sharp(0, 0), kWait);
      const int64_t after = layer.lastFrame().frame;
      rig.loaded()->controller().setScale(1);
      QTRY_VERIFY_WITH_TIMEOUT(sharp(after, 0.99) && layer.lastFrame().z == 1, kWait);
      const QImage frame = rig.loaded()->grab().toImage();
      QSet<QRgb> colours;
      for (int y = 100; y < 400; y += 7)
        for (int x = 150; x < 650; x += 7) colours.insert(frame.pixel(x, y));
      QVERIFY(colours.size() > 50);
    }
  }

 private:
  std::unique_ptr<ServerHarness> m_server;
  AuthCredentials m_credentials;
  int m_dataset = 0;
  QList<int> m_images;
};

QTEST_MAIN(TestSceneViews)
#include "tst_scene_views.moc"
