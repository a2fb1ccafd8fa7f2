// The data selector's screens against the real kestrova-server (its own binary, a temporary
// database, gRPC over mutual TLS on 127.0.0.1) with the session's real holder and repository: the
// favourites, the image list with decoded previews, the header count under a tag filter, selection
// by click, group cards, the open list's corners, the error texts and the dataset information
// dialog.

#include "../benchmark/scripted_driver.h"
#include "auth_fixture.h"
#include "content_builder.h"
#include "features/benchmark/multi_scene_benchmark_cubit.h"
#include "server_harness.h"

#include "core/app_services.h"
#include "core/connection/connection_config.h"
#include "core/data_repo/data_repository.h"
#include "core/data_repo/records.h"
#include "core/river_bloc/river_streams.h"
#include "core/themes/theme.h"
#include "core/widgets/elided_label.h"
#include "core/widgets/icon_button.h"
#include "core/widgets/kestrova_dialog.h"
#include "features/data_selector/data_selector_bloc.h"
#include "features/data_selector/data_selector_labels.h"
#include "features/data_selector/data_selector_view.h"
#include "features/data_selector/dataset_drop_down.h"
#include "features/data_selector/futured_thumbnail.h"
#include "features/data_selector/image_cards.h"
#include "features/main_view/main_view_full.h"
#include "features/multi_scene/multi_scene_cubit.h"
#include "features/multi_scene/split_type.h"
#include "features/scene/base/scene_events.h"
#include "features/session/session_scope.h"
#include "features/session/stand_ins/session_stand_ins.h"
#include "features/tag_filters/tag_filter_cubit.h"

#include <QApplication>
#include <QBuffer>
#include <QFile>
#include <QPromise>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>

using namespace std::chrono_literals;
using kestrova::testing::ContentBuilder;
using kestrova::testing::ServerHarness;
using testing_support::AuthPlatform;
using testing_support::waitUntil;

namespace {

QByteArray jpegBytes(QSize size) {
  QImage image(size, QImage::Format_RGB32);
  image.fill(QColor(200, 80, 120));
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "JPG");
  return bytes;
}

// Noise compresses badly and decodes slowly: a picture that keeps the decoding threads busy.
QByteArray noisyPng(QSize size) {
  QImage image(size, QImage::Format_RGB32);
  QRandomGenerator random(7);
  for (int y = 0; y < image.height(); ++y) {
    auto* line = reinterpret_cast<quint32*>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x) line[x] = 0xff000000u | (random.generate() & 0xffffffu);
  }
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG", 0);
  return bytes;
}

// A session of one user against the harness, with the data selector's view on screen.
struct Session {
  Session(const ServerHarness& server, const QString& sid) {
    config = std::make_unique<ConnectionConfig>(QStringLiteral("localhost"), server.servicePorts());
    credentials.email = QStringLiteral("viewer@lab.org");
    credentials.sid = sid;
    scope = std::make_unique<SessionScope>(*platform.settings, credentials, *config, river);
    const SessionServices& s = scope->services();
    view = std::make_unique<DataSelectorView>(*s.dataSelectorBloc, *s.msCubit, *s.dataRepo,
                                              *platform.settings, *platform.localization);
    view->resize(420, 900);
    view->show();
    entered = river.stream<SceneEvent>().listen([this](std::shared_ptr<const SceneEvent> event) {
      if (auto e = std::dynamic_pointer_cast<const SceneEnteredEvent>(event)) {
        scenes << qMakePair(e->image->name(), e->sceneIndex);
      }
    });
  }
  ~Session() {
    view.reset();
    scope.reset();
  }

  const SessionServices& services() const { return scope->services(); }
  DataSelectorBloc& bloc() const { return *services().dataSelectorBloc; }
  const ImgSelectorLoaded* loaded() const {
    return std::get_if<ImgSelectorLoaded>(&bloc().state());
  }
  ImageSelector& images() const { return *view->imageSelector(); }

  // The dataset's list is made and its first image is in a scene.
  bool showsDataset(int id) const {
    return waitUntil(
        [&] {
          const ImgSelectorLoaded* state = loaded();
          return state && state->selectedId == id && !state->selection.isEmpty() &&
                 images().isComplete();
        },
        10s);
  }
  QList<ImageCard*> imageCards() const {
    QList<ImageCard*> cards;
    for (QWidget* card : images().cards()) {
      if (auto* image = qobject_cast<ImageCard*>(card)) cards << image;
    }
    return cards;
  }
  ImageCard* card(const QString& name) const {
    for (ImageCard* c : view->findChildren<ImageCard*>()) {
      if (c->image().name() == name) return c;
    }
    return nullptr;
  }
  // The layout changes, as the layout selector changes it, to the first layout of `count` scenes.
  bool setNumberOfScenes(int count) {
    const QList<SplitType>& all = allSplitTypes();
    const auto type = std::find_if(all.cbegin(), all.cend(),
                                   [count](SplitType t) { return splitInfo(t).scenes == count; });
    if (type == all.cend()) return false;
    river.sink<MultiSceneEvent>().add<SplitTypeChangedEvent>(*type);
    return waitUntil([&] { return services().msCubit->numberOfScenes() == count; });
  }
  bool enteredLast(const QString& name, int scene) const {
    return waitUntil([&] { return !scenes.isEmpty() && scenes.last() == qMakePair(name, scene); });
  }

  AuthPlatform platform;
  RiverStreams river;
  std::unique_ptr<ConnectionConfig> config;
  AuthCredentials credentials;
  std::unique_ptr<SessionScope> scope;
  std::unique_ptr<DataSelectorView> view;
  RiverSubscription entered;
  QList<QPair<QString, int>> scenes;
};

}  // namespace

class TestDataSelectorViews : public QObject {
  Q_OBJECT

  ServerHarness m_server;
  ContentBuilder m_content{m_server};
  QTemporaryDir m_dir;
  std::string m_sid;
  int m_userId = 0;
  int m_alpha = 0, m_beta = 0, m_empty = 0, m_gamma = 0, m_omega = 0, m_psi = 0;
  int m_heTag = 0;
  std::unique_ptr<Session> m_session;

  // A dataset open to everyone and a favourite of the user.
  int dataset(const QString& name, const QString& description = {}) {
    const int id = m_content.dataset({.name = name, .description = description});
    m_content.favourite(m_userId, id);
    return id;
  }

 private Q_SLOTS:
  void initTestCase() {
    QVERIFY(m_server.start());
    const auto user = m_server.createUser(0);
    m_sid = m_server.loginSid(user);
    QVERIFY(!m_sid.empty());
    m_userId = m_content.userId(user.email);

    // Twelve images, three of them stained "HE"; a description, two fields, one tag family.
    m_alpha = dataset(QStringLiteral("Alpha"), QStringLiteral("Twelve slides"));
    QStringList alphaNames;
    for (int i = 12; i >= 1; --i) {
      alphaNames << QStringLiteral("a%1").arg(i, 2, 10, QLatin1Char('0'));
    }
    const QList<int> alphaImages = m_content.images(m_alpha, alphaNames, {.seed = 8});
    m_content.field(m_alpha, QStringLiteral("age"));
    m_content.field(m_alpha, QStringLiteral("sex"));
    m_heTag =
        m_content.tag(m_content.tagFamily(m_alpha, QStringLiteral("stain")), QStringLiteral("HE"));
    m_content.tagImages(m_heTag, {alphaImages[0], alphaImages[4], alphaImages[9]});

    // Two loose images, a group of three (first by name) and a group of one.
    m_beta = dataset(QStringLiteral("Beta"));
    const QList<int> beta =
        m_content.images(m_beta, {"b1", "b2", "s2", "s1", "s3", "l1"}, {.seed = 20});
    m_content.group(m_beta, QStringLiteral("A serial"), {beta[2], beta[3], beta[4]});
    m_content.group(m_beta, QStringLiteral("Lonely"), {beta[5]});

    m_empty = dataset(QStringLiteral("Empty"));

    // One good slide, one whose file is missing, one whose file is not a slide.
    m_gamma = dataset(QStringLiteral("Gamma"));
    m_content.image(m_gamma, {.name = QStringLiteral("g1 ok"), .seed = 26});
    m_content.slideImage(m_gamma, QStringLiteral("g2 missing"),
                         m_dir.filePath(QStringLiteral("missing.svs")));
    QFile corrupt(m_dir.filePath(QStringLiteral("corrupt.svs")));
    QVERIFY(corrupt.open(QIODevice::WriteOnly));
    corrupt.write(QByteArray(4096, 'x'));
    corrupt.close();
    m_content.slideImage(m_gamma, QStringLiteral("g3 corrupt"), corrupt.fileName());

    m_omega = dataset(QStringLiteral("Omega"));
    m_content.image(m_omega, {.name = QStringLiteral("o1"), .seed = 27});
    m_psi = dataset(QStringLiteral("Psi"));
    m_content.image(m_psi, {.name = QStringLiteral("p1"), .seed = 28});

    m_session = std::make_unique<Session>(m_server, QString::fromStdString(m_sid));
  }

  void cleanupTestCase() { m_session.reset(); }

  void theFirstDatasetShowsItsImagesAndPreviews() {
    Session& s = *m_session;
    QVERIFY(s.showsDataset(m_alpha));
    DropDownDatasetButton* dropDown = s.view->datasetSelector()->dropDown();
    QVERIFY(dropDown);
    QCOMPARE(dropDown->datasetIds(),
             (QList<int>{m_alpha, m_beta, m_empty, m_gamma, m_omega, m_psi}));
    QCOMPARE(dropDown->shownText(), QStringLiteral("Alpha"));
    QCOMPARE(s.view->imagesHeader()->text(), QStringLiteral("Images (12)"));

    const QList<ImageCard*> cards = s.imageCards();
    QCOMPARE(cards.size(), 12);
    QCOMPARE(cards.first()->title(), QStringLiteral("a01"));
    QCOMPARE(cards.last()->title(), QStringLiteral("a12"));
    QCOMPARE(cards.first()->subtitle(), QStringLiteral("2000 x 3000"));
    // The first image is in scene 0: selected and outlined, no chip with a single scene.
    QVERIFY(s.enteredLast(QStringLiteral("a01"), 0));
    QVERIFY(waitUntil([&] { return cards.first()->isSelected(); }));
    QVERIFY(cards.first()->isBordered());
    QVERIFY(!cards.first()->chip()->isVisibleTo(cards.first()));
    QVERIFY(!cards[1]->isSelected());

    // Every preview arrives and is decoded to the thumbnail's box.
    QVERIFY(waitUntil(
        [&] {
          return std::all_of(cards.begin(), cards.end(), [](ImageCard* c) {
            return c->thumbnail()->status() == FuturedThumbnail::Status::picture;
          });
        },
        20s));
    // All of them through the dataset's one preview stream, none asked for on its own.
    QCOMPARE(m_server.serverLog().count("/DatasetContentProvider/getPreviews"), 1);
    QCOMPARE(m_server.serverLog().count("/DatasetContentProvider/getImagePreview"), 0);
    const qreal ratio = cards.first()->thumbnail()->devicePixelRatioF();
    QCOMPARE(cards.first()->thumbnail()->image().size(),
             QSize(FuturedThumbnail::kWidth, FuturedThumbnail::kHeight) * ratio);
  }

  // While a benchmark runs no card is outlined; once it stops the outline comes back.
  void aRunningBenchmarkOutlinesNoCard() {
    Session& s = *m_session;
    QVERIFY(s.showsDataset(m_alpha));
    const QList<ImageCard*> cards = s.imageCards();
    QVERIFY(waitUntil([&] { return cards.first()->isSelected() && cards.first()->isBordered(); }));
    ScriptedDriver driver;
    driver.layer = Layer::silent;
    driver.imageLayer = Layer::silent;
    MultiSceneBenchmarkCubit bench(driver);
    s.view->setBenchmark(&bench);
    bench.runBenchmark();
    QVERIFY(bench.isRunning());
    QVERIFY(!cards.first()->isBordered());
    bench.stopBenchmark();
    QVERIFY(cards.first()->isBordered());
    s.view->setBenchmark(nullptr);
  }

  void theTagFilterNarrowsTheListAndTheCount() {
    Session& s = *m_session;
    TagFilterCubit& filter = *s.services().tagFilterCubit;
    QVERIFY(waitUntil([&] { return std::holds_alternative<TagFiltersApplied>(filter.state()); }));
    filter.changeTagFiltersSelected(m_heTag, true);
    QVERIFY(waitUntil([&] { return s.view->imagesHeader()->text() == "Images (3/12)"; }));
    QVERIFY(waitUntil([&] { return s.images().isComplete() && s.imageCards().size() == 3; }));
    QStringList names;
    for (ImageCard* card : s.imageCards()) names << card->title();
    QCOMPARE(names, (QStringList{"a03", "a08", "a12"}));

    filter.changeTagFiltersSelected(m_heTag, false);
    QVERIFY(waitUntil([&] { return s.view->imagesHeader()->text() == "Images (12)"; }));
    QVERIFY(waitUntil([&] { return s.images().isComplete() && s.imageCards().size() == 12; }));
  }

  void aClickSelectsTheImageWithoutMakingTheListAgain() {
    Session& s = *m_session;
    // The filter hid the image of scene 0, so no image is selected now.
    QVERIFY(waitUntil([&] { return s.images().isComplete() && s.imageCards().size() == 12; }));
    const QList<QWidget*> before = s.images().cards();
    const QList<ImageCard*> cards = s.imageCards();
    QTest::mouseClick(cards[4], Qt::LeftButton);
    QVERIFY(s.enteredLast(QStringLiteral("a05"), 0));
    QVERIFY(waitUntil([&] { return cards[4]->isSelected() && !cards[0]->isSelected(); }));
    QVERIFY(cards[4]->isBordered());
    QCOMPARE(s.images().cards(), before);

    // Two scenes, the second active: the chips name the scenes, the outline follows the active.
    MultiSceneCubit& scenes = *s.services().msCubit;
    QVERIFY(s.setNumberOfScenes(2));
    scenes.activateScene(1);
    QCOMPARE(scenes.activeSceneId(), 1);
    QTest::mouseClick(cards[6], Qt::LeftButton);
    QVERIFY(s.enteredLast(QStringLiteral("a07"), 1));
    QVERIFY(waitUntil([&] { return cards[6]->isSelected() && cards[6]->isBordered(); }));
    QVERIFY(cards[6]->chip()->isVisibleTo(cards[6]));
    QCOMPARE(cards[6]->chip()->text(), QStringLiteral("2"));
    QVERIFY(cards[4]->isSelected() && !cards[4]->isBordered());
    QCOMPARE(cards[4]->chip()->text(), QStringLiteral("1"));
    QCOMPARE(s.images().cards(), before);

    QVERIFY(s.setNumberOfScenes(1));
    QVERIFY(waitUntil([&] { return !cards[6]->isSelected(); }));
    QVERIFY(!cards[4]->chip()->isVisibleTo(cards[4]));
  }

  void groupsShowAsGroupCards() {
    Session& s = *m_session;
    s.view->window()->activateWindow();
    DropDownDatasetButton* dropDown = s.view->datasetSelector()->dropDown();
    dropDown->openMenu();
    QVERIFY(dropDown->menu());
    const QList<DatasetMenuEntry*> entries = dropDown->menuEntries();
    QCOMPARE(entries.size(), 7);
    QCOMPARE(entries.last()->text(), QStringLiteral("Dataset storage"));
    QCOMPARE(entries[1]->text(), QStringLiteral("Beta"));
    QTest::mouseClick(entries[1], Qt::LeftButton);
    QCOMPARE(s.view->window()->focusWidget(), s.view.get());
    QVERIFY(s.showsDataset(m_beta));
    QCOMPARE(s.view->datasetSelector()->dropDown()->shownText(), QStringLiteral("Beta"));

    // By name: the group "A serial", the one-image group as a plain card, then b1 and b2.
    const QList<QWidget*> cards = s.images().cards();
    QCOMPARE(cards.size(), 4);
    auto* group = qobject_cast<ImagesGroupCard*>(cards[0]);
    QVERIFY(group);
    QCOMPARE(group->groupName(), QStringLiteral("A serial"));
    QCOMPARE(group->header()->subtitle(), QStringLiteral("3 images"));
    QCOMPARE(qobject_cast<ImageCard*>(cards[1])->title(), QStringLiteral("l1"));
    QCOMPARE(qobject_cast<ImageCard*>(cards[2])->title(), QStringLiteral("b1"));

    // Its first image is in scene 0, so it starts open on the primary container colour.
    QVERIFY(s.enteredLast(QStringLiteral("s1"), 0));
    QVERIFY(group->isExpanded());
    QCOMPARE(group->imageCards().size(), 3);
    QVERIFY(group->imageCards().first()->isSelected());
    // The group's thumbnail is its first image's picture, shared with that image's card.
    QVERIFY(waitUntil(
        [&] {
          const QList<ImageCard*> inGroup = group->imageCards();
          return group->thumbnail()->status() == FuturedThumbnail::Status::picture &&
                 std::all_of(inGroup.begin(), inGroup.end(), [](ImageCard* c) {
                   return c->thumbnail()->status() == FuturedThumbnail::Status::picture;
                 });
        },
        10s));
    const KestrovaTheme& theme = *KestrovaTheme::of(group);
    QCOMPARE(group->background(), theme.scheme.primaryContainer);
    QVERIFY(!group->isFramed());
    QVERIFY(!group->thumbnail()->isVisibleTo(group));
    QVERIFY(!group->openInScenesButton()->isVisibleTo(group));

    // Closed, it shows its thumbnail and is framed: the active scene shows one of its images.
    QTest::mouseClick(group->header(), Qt::LeftButton);
    QVERIFY(!group->isExpanded());
    QVERIFY(group->isFramed());
    QVERIFY(group->thumbnail()->isVisibleTo(group));

    // With three scenes its button opens its images side by side.
    QVERIFY(s.setNumberOfScenes(3));
    QVERIFY(waitUntil([&] { return group->openInScenesButton()->isVisibleTo(group); }));
    s.scenes.clear();
    group->openInScenesButton()->click();
    QVERIFY(waitUntil([&] { return s.scenes.size() >= 3; }));
    QCOMPARE(s.scenes.mid(s.scenes.size() - 3),
             (QList<QPair<QString, int>>{{"s1", 0}, {"s2", 1}, {"s3", 2}}));
    QVERIFY(s.setNumberOfScenes(1));
  }

  void theOpenListHasOpaqueSquareCorners() {
    // Without a compositor (Xvfb, plain X11; the offscreen platform has none either) a window's
    // see-through corners show black: the list fills its corners with its own colour.
    Session& s = *m_session;
    QVERIFY(waitUntil([&] { return s.loaded() && s.images().isComplete(); }, 10s));
    s.view->window()->activateWindow();
    DropDownDatasetButton* dropDown = s.view->datasetSelector()->dropDown();
    dropDown->openMenu();
    QPointer<QFrame> menu = dropDown->menu();
    QVERIFY(menu && menu->isWindow() && menu->isVisible());
    QVERIFY(!menu->testAttribute(Qt::WA_TranslucentBackground));
    const QImage shot = menu->grab().toImage();
    const qreal ratio = shot.devicePixelRatio();
    const ColorScheme& scheme = KestrovaTheme::of(menu)->scheme;
    const int right = menu->width() - 1;
    const int bottom = menu->height() - 1;
    for (const QPoint corner :
         {QPoint(0, 0), QPoint(right, 0), QPoint(0, bottom), QPoint(right, bottom)}) {
      // The outline runs along the edge; the surface starts one pixel in.
      const QPoint inside(corner.x() == 0 ? 1 : right - 1, corner.y() == 0 ? 1 : bottom - 1);
      QCOMPARE(shot.pixelColor(corner * ratio), scheme.outlineVariant);
      QCOMPARE(shot.pixelColor(inside * ratio), scheme.surfaceContainer);
    }
    menu->close();
    QVERIFY(waitUntil([&] { return menu.isNull(); }));
  }

  void emptyAndBrokenDatasets() {
    Session& s = *m_session;
    s.bloc().add<DsEventSelectDataset>(m_empty);
    QVERIFY(waitUntil([&] { return s.images().shown() == ImageSelector::Shown::noImages; }, 10s));
    QCOMPARE(s.images().message(), QStringLiteral("No images"));
    QCOMPARE(s.view->imagesHeader()->text(), QStringLiteral("Images (0)"));

    // A missing and an unreadable slide have no preview: the image icon, the others unharmed.
    s.bloc().add<DsEventSelectDataset>(m_gamma);
    QVERIFY(s.showsDataset(m_gamma));
    const QList<ImageCard*> cards = s.imageCards();
    QCOMPARE(cards.size(), 3);
    QVERIFY(waitUntil(
        [&] {
          return std::none_of(cards.begin(), cards.end(), [](ImageCard* c) {
            return c->thumbnail()->status() == FuturedThumbnail::Status::waiting;
          });
        },
        20s));
    QCOMPARE(s.card("g1 ok")->thumbnail()->status(), FuturedThumbnail::Status::picture);
    QCOMPARE(s.card("g2 missing")->thumbnail()->status(), FuturedThumbnail::Status::failed);
    QCOMPARE(s.card("g3 corrupt")->thumbnail()->status(), FuturedThumbnail::Status::failed);
  }

  void thumbnailsDecodeOrFail_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("outcome");  // 0 bytes, 1 failure, 2 cancelled
    QTest::addColumn<bool>("ready");   // finished before the thumbnail is made
    QTest::addColumn<bool>("picture");
    const QByteArray wide = jpegBytes({300, 100});
    QTest::newRow("a picture") << wide << 0 << false << true;
    QTest::newRow("a picture already there") << wide << 0 << true << true;
    QTest::newRow("no bytes") << QByteArray() << 0 << false << false;
    QTest::newRow("bytes that are no picture")
        << QByteArray("not a picture at all") << 0 << false << false;
    QTest::newRow("a cut picture") << wide.left(wide.size() / 3) << 0 << false << false;
    QTest::newRow("a failure") << QByteArray() << 1 << false << false;
    QTest::newRow("cancelled") << QByteArray() << 2 << false << false;
  }
  void thumbnailsDecodeOrFail() {
    QFETCH(QByteArray, bytes);
    QFETCH(int, outcome);
    QFETCH(bool, ready);
    QFETCH(bool, picture);
    auto promise = std::make_unique<QPromise<QByteArray>>();
    promise->start();
    const auto deliver = [&] {
      if (outcome == 0) promise->addResult(bytes);
      if (outcome == 1) promise->setException(std::make_exception_ptr(std::runtime_error("lost")));
      if (outcome == 2) promise->future().cancel();
      promise->finish();
    };
    QFuture<QByteArray> future = promise->future();
    if (ready) deliver();
    // Two screens show the same picture: each gets it.
    FuturedThumbnail first(future);
    FuturedThumbnail second(future);
    QSignalSpy settled(&first, &FuturedThumbnail::settled);
    if (!ready) {
      QCOMPARE(first.status(), FuturedThumbnail::Status::waiting);
      deliver();
    }
    const auto expected =
        picture ? FuturedThumbnail::Status::picture : FuturedThumbnail::Status::failed;
    for (FuturedThumbnail* thumbnail : {&first, &second}) {
      QVERIFY(waitUntil([&] { return thumbnail->status() != FuturedThumbnail::Status::waiting; }));
      QCOMPARE(thumbnail->status(), expected);
      if (picture) {
        // Scaled to cover the box and cut to it.
        QCOMPARE(thumbnail->image().size(),
                 QSize(FuturedThumbnail::kWidth, FuturedThumbnail::kHeight) *
                     thumbnail->devicePixelRatioF());
      }
    }
    QCOMPARE(settled.size(), 1);
  }

  // A list made again drops its cards while their pictures still decode: the decoding threads
  // must leave a thumbnail that is gone alone, and one that stays still gets its picture, on the
  // UI thread.
  void thumbnailsGoneWhileDecodingAreLeftAlone() {
    const QFuture<QByteArray> picture = QtFuture::makeReadyFuture(noisyPng({2000, 2000}));
    std::vector<std::unique_ptr<FuturedThumbnail>> gone;
    for (int i = 0; i < 24; ++i) gone.push_back(std::make_unique<FuturedThumbnail>(picture));
    FuturedThumbnail survivor(picture);
    QThread* settledOn = nullptr;
    connect(
        &survivor, &FuturedThumbnail::settled, this, [&] { settledOn = QThread::currentThread(); },
        Qt::DirectConnection);
    // The bytes are taken, and their decoding starts, on the next turn of the event loop.
    QCoreApplication::sendPostedEvents();
    gone.clear();
    QVERIFY(waitUntil([&] { return settledOn != nullptr; }, 60s));
    QCOMPARE(survivor.status(), FuturedThumbnail::Status::picture);
    QCOMPARE(settledOn, QThread::currentThread());
  }

  void datasetInformation_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("described") << "Alpha"
                               << QStringList{"Description:", "Twelve slides", "Number of images:",
                                              "12",           "Fields:",       "age, sex",
                                              "Tags:",        "stain"};
    QTest::newRow("bare") << "Beta"
                          << QStringList{
                                 "Description:", " - ", "Number of images:", "6", "Fields:", " - ",
                                 "Tags:",        " - "};
    QTest::newRow("out of reach") << "Omega" << QStringList();
  }
  void datasetInformation() {
    QFETCH(QString, name);
    QFETCH(QStringList, lines);
    Session& s = *m_session;
    const QMap<QString, int> ids{{"Alpha", m_alpha}, {"Beta", m_beta}, {"Omega", m_omega}};
    if (name == QLatin1String("Omega")) {
      // The user loses access after the list was loaded: the server refuses the attributes.
      m_server.sql("DELETE FROM access_grants WHERE dataset_id = " + std::to_string(m_omega));
    }
    DatasetInfoButton button(*s.services().dataRepo, ids[name], *s.platform.localization);
    button.button()->click();
    QPointer<KestrovaDialog> dialog = button.dialog();
    QVERIFY(dialog);
    QCOMPARE(dialog->title(), name);
    auto* info = dialog->findChild<DatasetInfoView*>();
    QVERIFY(info);
    QVERIFY(waitUntil([&] { return info->status() != DatasetInfoView::Status::loading; }, 10s));
    if (lines.isEmpty()) {
      QCOMPARE(info->status(), DatasetInfoView::Status::failed);
      QCOMPARE(info->errorText(), QStringLiteral("ups... DatasetAttributesError occured"));
    } else {
      QCOMPARE(info->lines(), lines);
    }
    dialog->close();
  }

  void errorsShowTheirTexts() {
    Session failing(m_server, QStringLiteral("no-such-session"));
    QVERIFY(waitUntil(
        [&] { return std::holds_alternative<DsSelectorError>(failing.bloc().state()); }, 10s));
    QCOMPARE(failing.view->datasetSelector()->message(), QStringLiteral("Dataset Selector Error!"));
    QCOMPARE(failing.images().message(), QStringLiteral("Image Selector Error!"));
    QVERIFY(!failing.view->imagesHeader()->isVisibleTo(failing.view.get()));
  }

  void theMainViewsDataTabIsTheSelector() {
    Session& s = *m_session;
    AppServices app;
    app.settings = s.platform.settings.get();
    app.localization = s.platform.localization.get();
    app.river = &s.river;
    SessionServices session = s.services();
    MainViewFull main(app, session);
    auto* page = qobject_cast<DataSelectorView*>(main.tabPage());
    QVERIFY(page);
    QVERIFY(waitUntil([&] { return page->datasetSelector()->dropDown() != nullptr; }));
    QCOMPARE(page->datasetSelector()->dropDown()->selectedId(), s.loaded()->selectedId);
  }

  void removingAFavouriteReloadsTheList() {
    Session& s = *m_session;
    DropDownDatasetButton* dropDown = s.view->datasetSelector()->dropDown();
    QVERIFY(dropDown);
    dropDown->openMenu();
    DatasetMenuEntry* psi = nullptr;
    for (DatasetMenuEntry* entry : dropDown->menuEntries()) {
      if (entry->datasetId() == m_psi) psi = entry;
    }
    QVERIFY(psi);
    psi->removeButton()->click();
    QVERIFY(waitUntil(
        [&] {
          DropDownDatasetButton* shown = s.view->datasetSelector()->dropDown();
          return shown && !shown->datasetIds().isEmpty() && !shown->datasetIds().contains(m_psi);
        },
        10s));
    QCOMPARE(
        m_server.sql("SELECT COUNT(*) FROM favourites WHERE dataset_id = " + std::to_string(m_psi)),
        std::string("0"));
  }
};

QTEST_MAIN(TestDataSelectorViews)
#include "tst_data_selector_views.moc"
