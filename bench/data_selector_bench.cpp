// The data selector with a dataset of many images, end to end: the real kestrova-server with a
// favourite dataset of procedural images, and in this process the session's real holder and
// repository and the DataSelectorView in an offscreen window.
//
// Each run makes a fresh session (so the repository has nothing cached), waits until it has loaded
// the favourites and shown the small first dataset, then selects the big one and measures:
//   - first cards: from DsEventSelectDataset until the first cards of the list are in place;
//   - all cards:   until every card of the list is made;
//   - thumbnails:  until every thumbnail has its decoded picture;
//   - stall:       the longest gap of a 1-ms heartbeat timer on the UI thread meanwhile (how long
//                  the UI could not answer), and how many gaps exceeded one 60-Hz frame;
// then a click on a card: until the card shows as selected, and the longest gap meanwhile; then
// the small dataset again: until its list shows, and the longest gap while the big list goes.
// Then the dataset storage and the tag filter, on a server with many datasets and a dataset with
// many tagged images (--datasets, --tagged): opening the storage until its first and its last card
// show, typing a name filter, opening it again once the session has settled, and five quick tag
// picks until the image list follows; with the longest stall of the UI thread during each. Figures
// are medians over the runs, with the smallest and largest value.

#include "auth_fixture.h"
#include "bench_stats.h"
#include "ui_thread_watch.h"
#include "content_builder.h"
#include "server_harness.h"

#include "core/connection/connection_config.h"
#include "core/river_bloc/river_streams.h"
#include "features/data_selector/data_selector_bloc.h"
#include "features/data_selector/data_selector_view.h"
#include "features/data_selector/image_cards.h"
#include "features/session/session_scope.h"
#include "features/session/stand_ins/session_stand_ins.h"
#include "features/storage/ds_storage_cubit.h"
#include "features/storage/storage_view.h"
#include "features/tag_filters/tag_filter_cubit.h"
#include "features/tag_filters/tag_filter_view.h"
#include "translations/localization.h"

#include <QLineEdit>
#include <QTest>

#include <QApplication>
#include <QCommandLineParser>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

using kestrova::testing::ContentBuilder;
using kestrova::testing::ProceduralImage;
using kestrova::testing::ServerHarness;
using testing_support::AuthPlatform;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

using bench::median;

bool trace = false;
QString screenshot;

using bench::Heartbeat;
using bench::ms;
using bench::runUntil;

struct RunFigures {
  double firstCards = 0, allCards = 0, thumbnails = 0, stall = 0, overFrame = 0;
  double click = 0, clickStall = 0;
  double leave = 0, leaveStall = 0;
  int pictures = 0;
};

struct Series {
  std::vector<double> values;
  void add(double v) { values.push_back(v); }
  void print(const char* name, const char* unit) const {
    std::printf("%-34s %9.1f %9.1f %9.1f  %s\n", name, median(values),
                *std::min_element(values.begin(), values.end()),
                *std::max_element(values.begin(), values.end()), unit);
  }
};

std::optional<RunFigures> runOnce(const ServerHarness& server, const QString& sid, int smallId,
                                  int bigId, int images) {
  AuthPlatform platform;
  RiverStreams river;
  ConnectionConfig config(QStringLiteral("localhost"), server.servicePorts());
  AuthCredentials credentials;
  credentials.email = QStringLiteral("bench@lab.org");
  credentials.sid = sid;
  auto scope = std::make_unique<SessionScope>(*platform.settings, credentials, config, river);
  const SessionServices& s = scope->services();
  auto view = std::make_unique<DataSelectorView>(*s.dataSelectorBloc, *s.msCubit, *s.dataRepo,
                                                 *platform.settings, *platform.localization);
  view->resize(420, 1000);
  view->show();
  ImageSelector& list = *view->imageSelector();
  DataSelectorBloc& bloc = *s.dataSelectorBloc;

  const auto shows = [&](int id) {
    const auto* state = std::get_if<ImgSelectorLoaded>(&bloc.state());
    return state && state->selectedId == id && !state->selection.isEmpty() && list.isComplete();
  };
  if (!runUntil([&] { return shows(smallId); }, 30s)) {
    std::fprintf(stderr, "the first dataset did not show\n");
    return std::nullopt;
  }
  runUntil([] { return false; }, 300ms);  // let the small dataset's preview settle

  RunFigures f;
  Heartbeat heartbeat(&trace);
  std::optional<Clock::time_point> firstCards, allCards, thumbnails;
  int pictures = 0, settled = 0;
  bool measuring = false;
  QObject guard;
  QObject::connect(&list, &ImageSelector::listShown, &guard, [&] {
    if (measuring && !firstCards) firstCards = Clock::now();
  });
  QObject::connect(&list, &ImageSelector::listComplete, &guard, [&] {
    if (measuring && !allCards && shows(bigId)) allCards = Clock::now();
  });
  QObject::connect(&list, &ImageSelector::thumbnailSettled, &guard, [&](bool picture) {
    if (!measuring || !firstCards) return;
    ++settled;
    if (picture) ++pictures;
    if (settled == images) thumbnails = Clock::now();
  });

  heartbeat.start();
  measuring = true;
  const auto start = Clock::now();
  if (trace) {
    QObject::connect(&bloc, &StateHolder::stateChanged, &guard, [&] {
      const auto* loaded = std::get_if<ImgSelectorLoaded>(&bloc.state());
      std::fprintf(stderr, "  state %zu at %.1f ms (%lld selected)\n", bloc.state().index(),
                   ms(Clock::now() - start),
                   loaded ? static_cast<long long>(loaded->selection.imgIds().size()) : -1LL);
    });
    QObject::connect(&list, &ImageSelector::listShown, &guard, [&] {
      std::fprintf(stderr, "  first cards at %.1f ms\n", ms(Clock::now() - start));
    });
    QObject::connect(&list, &ImageSelector::listComplete, &guard, [&] {
      std::fprintf(stderr, "  all cards at %.1f ms\n", ms(Clock::now() - start));
    });
  }
  bloc.add<DsEventSelectDataset>(bigId);
  const bool done = runUntil([&] { return thumbnails.has_value() && allCards.has_value(); }, 120s);
  heartbeat.stop();
  measuring = false;
  if (!done) {
    std::fprintf(stderr, "not every thumbnail arrived (%d of %d settled)\n", settled, images);
    return std::nullopt;
  }
  if (!screenshot.isEmpty()) view->grab().save(screenshot);
  f.firstCards = ms(*firstCards - start);
  f.allCards = ms(*allCards - start);
  f.thumbnails = ms(*thumbnails - start);
  f.stall = heartbeat.longest();
  f.overFrame = heartbeat.overFrame();
  f.pictures = pictures;

  // A click on a card far down the list: only the selection changes.
  QList<ImageCard*> cards;
  for (QWidget* card : list.cards()) {
    if (auto* image = qobject_cast<ImageCard*>(card)) cards << image;
  }
  ImageCard* target = cards.value(cards.size() * 3 / 4);
  if (!target) return std::nullopt;
  heartbeat.start();
  const auto clickStart = Clock::now();
  Q_EMIT target->tapped();
  const bool selected = runUntil([&] { return target->isSelected(); }, 10s);
  const auto clickEnd = Clock::now();
  heartbeat.stop();
  if (!selected) return std::nullopt;
  f.click = ms(clickEnd - clickStart);
  f.clickStall = heartbeat.longest();

  // Back to the small dataset: the big list's cards are dropped.
  heartbeat.start();
  const auto leaveStart = Clock::now();
  bloc.add<DsEventSelectDataset>(smallId);
  const bool left = runUntil([&] { return shows(smallId); }, 30s);
  f.leave = ms(Clock::now() - leaveStart);
  runUntil([] { return false; }, 100ms);  // the old list goes on a later turn
  heartbeat.stop();
  if (!left) return std::nullopt;
  f.leaveStall = heartbeat.longest();

  view.reset();
  scope.reset();
  return f;
}

struct StorageFigures {
  double firstCard = 0, lastCard = 0, openStall = 0;
  double typingStall = 0;
  double reopenFirst = 0, reopenLast = 0, reopenStall = 0;
  double tags = 0, tagStall = 0;
};

std::optional<StorageFigures> runStorageOnce(const ServerHarness& server, const QString& sid,
                                             int datasets, int taggedId, int tagsToPick) {
  AuthPlatform platform;
  RiverStreams river;
  ConnectionConfig config(QStringLiteral("localhost"), server.servicePorts());
  AuthCredentials credentials;
  credentials.email = QStringLiteral("bench@lab.org");
  credentials.sid = sid;
  auto scope = std::make_unique<SessionScope>(*platform.settings, credentials, config, river);
  const SessionServices& s = scope->services();
  StorageFigures f;
  Heartbeat heartbeat(&trace);

  // Opening: the session's first load is on the wire; the view follows it.
  heartbeat.start();
  const auto start = Clock::now();
  auto view = std::make_unique<StorageView>(*s.dsStorageCubit, credentials, *platform.localization);
  view->resize(1200, 800);
  view->show();
  std::optional<Clock::time_point> first;
  const bool shown = runUntil(
      [&] {
        const qsizetype n = view->shownCards().size();
        if (n > 0 && !first) first = Clock::now();
        return n >= datasets;
      },
      60s);
  heartbeat.stop();
  if (!shown || !first) {
    std::fprintf(stderr, "the storage did not show %d cards (%lld)\n", datasets,
                 static_cast<long long>(view->shownCards().size()));
    return std::nullopt;
  }
  f.firstCard = ms(*first - start);
  f.lastCard = ms(Clock::now() - start);
  f.openStall = heartbeat.longest();

  // Typing a filter, one key per 60 ms as a quick typist does.
  heartbeat.start();
  for (const QChar key : QStringLiteral("ds 01")) {
    QTest::keyClick(view->nameFilter(), key.toLatin1());
    runUntil([] { return false; }, 60ms);
  }
  runUntil([] { return false; }, 200ms);
  heartbeat.stop();
  f.typingStall = heartbeat.longest();
  view.reset();
  s.dsStorageCubit->reset();  // what closing the storage's dialog does

  // Opening again once the session has settled: the first opening shares the UI thread with the
  // session's own start, this one shows what a user who opens the storage later sees.
  runUntil([] { return false; }, 500ms);
  heartbeat.start();
  const auto again = Clock::now();
  view = std::make_unique<StorageView>(*s.dsStorageCubit, credentials, *platform.localization);
  view->resize(1200, 800);
  view->show();
  first.reset();
  const bool shownAgain = runUntil(
      [&] {
        const qsizetype n = view->shownCards().size();
        if (n > 0 && !first) first = Clock::now();
        return n >= datasets;
      },
      60s);
  heartbeat.stop();
  if (!shownAgain || !first) {
    std::fprintf(stderr, "the storage did not show its cards again\n");
    return std::nullopt;
  }
  f.reopenFirst = ms(*first - again);
  f.reopenLast = ms(Clock::now() - again);
  f.reopenStall = heartbeat.longest();
  view.reset();

  // The tagged dataset, then quick picks in the chip layout.
  DataSelectorBloc& bloc = *s.dataSelectorBloc;
  TagFilterCubit& filter = *s.tagFilterCubit;
  bloc.add<DsEventSelectDataset>(taggedId);
  const bool ready = runUntil(
      [&] {
        const auto* loaded = std::get_if<ImgSelectorLoaded>(&bloc.state());
        const auto* applied = std::get_if<TagFiltersApplied>(&filter.state());
        return loaded && loaded->selectedId == taggedId && applied && applied->ds == taggedId;
      },
      60s);
  if (!ready) {
    std::fprintf(stderr, "the tagged dataset did not show\n");
    return std::nullopt;
  }
  auto chips = std::make_unique<TagFilterChipView>(filter, *platform.localization);
  chips->resize(800, 1000);
  chips->show();
  runUntil([] { return false; }, 300ms);
  QList<TagChip*> picks;
  for (const auto& [familyId, family] : std::get<TagFiltersApplied>(filter.state()).families) {
    const QList<TagChip*> of = chips->chips(familyId);
    if (of.size() > 1) picks << of[1];
    if (picks.size() == tagsToPick) break;
  }
  heartbeat.start();
  const auto tagStart = Clock::now();
  for (TagChip* chip : picks) {
    Q_EMIT chip->tapped();
    runUntil([] { return false; }, 40ms);
  }
  const bool filtered = runUntil(
      [&] {
        const auto* loaded = std::get_if<ImgSelectorLoaded>(&bloc.state());
        return loaded && loaded->dsContent->filter().size() == picks.size() &&
               !filter.hasPendingDispatch() && !bloc.isBusy();
      },
      30s);
  f.tags = ms(Clock::now() - tagStart);
  heartbeat.stop();
  f.tagStall = heartbeat.longest();
  if (!filtered) {
    std::fprintf(stderr, "the picks did not reach the image list\n");
    return std::nullopt;
  }
  chips.reset();
  scope.reset();
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  if (qEnvironmentVariableIsEmpty("GRPC_VERBOSITY")) qputenv("GRPC_VERBOSITY", "NONE");
  if (qEnvironmentVariableIsEmpty("KESTROVA_ASSETS_DIR")) {
    qputenv("KESTROVA_ASSETS_DIR", KESTROVA_BENCH_ASSETS_DIR);
  }
  QApplication app(argc, argv);
  QCommandLineParser parser;
  parser.addHelpOption();
  parser.addOption({"runs", "Runs (fresh session each).", "n", "5"});
  parser.addOption({"images", "Images of the big dataset.", "n", "500"});
  parser.addOption({"datasets", "Datasets of the storage part.", "n", "200"});
  parser.addOption(
      {"tagged", "Images of the tagged dataset (200 tags in 10 families).", "n", "5000"});
  parser.addOption({"trace", "Print every stall over one frame and the selector's states."});
  parser.addOption({"screenshot", "Save the view once its thumbnails are shown.", "file"});
  parser.process(app);
  const int runs = std::max(1, parser.value("runs").toInt());
  const int images = std::max(1, parser.value("images").toInt());
  trace = parser.isSet("trace");
  screenshot = parser.value("screenshot");

  ServerHarness server;
  if (!server.start()) return 1;
  const auto user = server.createUser(0);
  const std::string sid = server.loginSid(user);
  const ContentBuilder content(server);
  const int userId = content.userId(user.email);
  const auto favourite = [&](const QString& name) {
    const int id = content.dataset(name);
    content.favourite(userId, id);
    return id;
  };
  // The small dataset comes first by name, so each session starts on it.
  const int smallId = favourite(QStringLiteral("A small one"));
  content.image(smallId,
                {.name = QStringLiteral("only"), .seed = 1, .width = 4000, .height = 3000});
  const int bigId = favourite(QStringLiteral("B many images"));
  ProceduralImage slide;
  slide.seed = 1000;
  QList<ProceduralImage> many = ContentBuilder::numbered(images, "slide %04d", slide);
  for (int i = 0; i < images; ++i) {
    many[i].width = 20000 + 37 * (i % 50);
    many[i].height = 15000 + 29 * (i % 40);
  }
  content.images(bigId, many);

  Series firstCards, allCards, thumbnails, stall, overFrame, click, clickStall, leave, leaveStall;
  for (int run = 0; run < runs; ++run) {
    const std::optional<RunFigures> f =
        runOnce(server, QString::fromStdString(sid), smallId, bigId, images);
    if (!f) {
      std::fprintf(stderr, "run %d failed\n", run + 1);
      return 1;
    }
    firstCards.add(f->firstCards);
    allCards.add(f->allCards);
    thumbnails.add(f->thumbnails);
    stall.add(f->stall);
    overFrame.add(f->overFrame);
    click.add(f->click);
    clickStall.add(f->clickStall);
    leave.add(f->leave);
    leaveStall.add(f->leaveStall);
    std::fprintf(stderr,
                 "run %d/%d: first cards %.0f ms, all %.0f ms, thumbnails %.0f ms "
                 "(%d pictures), stall %.1f ms\n",
                 run + 1, runs, f->firstCards, f->allCards, f->thumbnails, f->pictures, f->stall);
  }

  std::printf("\nData selector, %d images, %d runs (fresh session each); %d cores\n", images, runs,
              QThread::idealThreadCount());
  std::printf("%-34s %9s %9s %9s\n", "", "median", "min", "max");
  firstCards.print("select dataset -> first cards", "ms");
  allCards.print("select dataset -> all cards made", "ms");
  thumbnails.print("select dataset -> all thumbnails", "ms");
  stall.print("  longest UI stall meanwhile", "ms");
  overFrame.print("  stalls over 16.7 ms meanwhile", "count");
  click.print("click -> card selected", "ms");
  clickStall.print("  longest UI stall meanwhile", "ms");
  leave.print("other dataset -> its list shown", "ms");
  leaveStall.print("  longest UI stall (500 cards go)", "ms");

  // The storage and the tag filter.
  const int datasets = std::max(1, parser.value("datasets").toInt());
  const int tagged = std::max(1, parser.value("tagged").toInt());
  const int taggedId = favourite(QStringLiteral("C tagged"));
  {
    ProceduralImage like;
    like.seed = 5000;
    const QList<int> ids =
        content.images(taggedId, ContentBuilder::numbered(tagged, "t %05d", like));
    for (int family = 0; family < 10; ++family) {
      const int familyId = content.tagFamily(taggedId, QStringLiteral("family %1").arg(family));
      for (int t = 0; t < 20; ++t) {
        const int tag = content.tag(familyId, QStringLiteral("tag %1.%2").arg(family).arg(t));
        QList<int> carriers;
        for (int i = family * 20 + t; i < ids.size(); i += 200) carriers << ids[i];
        content.tagImages(tag, carriers);
      }
    }
  }
  // Every user reaches the datasets made so far (3); the rest up to `datasets` are added.
  for (int i = 3; i < datasets; ++i)
    content.dataset(QStringLiteral("ds %1").arg(i, 3, 10, QChar('0')));

  Series firstCard, lastCard, openStall, typingStall, tagTime, tagStall;
  Series reopenFirst, reopenLast, reopenStall;
  for (int run = 0; run < runs; ++run) {
    const std::optional<StorageFigures> f =
        runStorageOnce(server, QString::fromStdString(sid), datasets, taggedId, 5);
    if (!f) {
      std::fprintf(stderr, "storage run %d failed\n", run + 1);
      return 1;
    }
    firstCard.add(f->firstCard);
    lastCard.add(f->lastCard);
    openStall.add(f->openStall);
    typingStall.add(f->typingStall);
    reopenFirst.add(f->reopenFirst);
    reopenLast.add(f->reopenLast);
    reopenStall.add(f->reopenStall);
    tagTime.add(f->tags);
    tagStall.add(f->tagStall);
    std::fprintf(stderr,
                 "storage run %d/%d: first card %.0f ms, last %.0f ms, stalls open %.1f, "
                 "typing %.1f, open again %.1f, tags %.1f ms\n",
                 run + 1, runs, f->firstCard, f->lastCard, f->openStall, f->typingStall,
                 f->reopenStall, f->tagStall);
  }
  std::printf("\nStorage, %d datasets; tag filter, %d images, 200 tags in 10 families\n", datasets,
              tagged);
  std::printf("%-34s %9s %9s %9s\n", "", "median", "min", "max");
  firstCard.print("open storage -> first card", "ms");
  lastCard.print("open storage -> last card", "ms");
  openStall.print("  longest UI stall meanwhile", "ms");
  typingStall.print("typing a filter: longest stall", "ms");
  reopenFirst.print("open again -> first card", "ms");
  reopenLast.print("open again -> last card", "ms");
  reopenStall.print("  longest UI stall meanwhile", "ms");
  tagTime.print("5 quick tag picks -> list follows", "ms");
  tagStall.print("  longest UI stall meanwhile", "ms");
  return 0;
}
