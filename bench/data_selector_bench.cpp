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
// Figures are medians over the runs, with the smallest and largest value.

#include "auth_fixture.h"
#include "bench_stats.h"
#include "content_builder.h"
#include "server_harness.h"

#include "core/connection/connection_config.h"
#include "core/river_bloc/river_streams.h"
#include "features/data_selector/data_selector_bloc.h"
#include "features/data_selector/data_selector_view.h"
#include "features/data_selector/image_cards.h"
#include "features/session/session_scope.h"
#include "features/session/stand_ins/session_stand_ins.h"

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

double ms(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

// Runs the event loop until `done` holds or `limit` passes. A real event loop: the tests' wait
// sleeps between its rounds, which would count as stalls here.
bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  if (done()) return true;
  QEventLoop loop;
  QTimer check;
  check.setTimerType(Qt::PreciseTimer);
  check.setInterval(1);
  QObject::connect(&check, &QTimer::timeout, &loop, [&] {
    if (done()) loop.quit();
  });
  QTimer::singleShot(limit, &loop, &QEventLoop::quit);
  check.start();
  loop.exec();
  return done();
}

// The longest pause of the UI thread's event loop, seen by a timer that asks to run every ms.
class Heartbeat {
 public:
  Heartbeat() {
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.setInterval(1);
    QObject::connect(&m_timer, &QTimer::timeout, [this] {
      const auto now = Clock::now();
      const double gap = ms(now - m_last);
      m_longest = std::max(m_longest, gap);
      if (gap > 16.7) {
        ++m_overFrame;
        if (trace) {
          std::fprintf(stderr, "  stall %.1f ms from %.1f ms\n", gap, ms(m_last - m_origin));
        }
      }
      m_last = now;
    });
  }
  void start() {
    m_longest = 0;
    m_overFrame = 0;
    m_last = Clock::now();
    m_origin = m_last;
    m_timer.start();
  }
  void stop() {
    // The gap up to now counts too.
    m_longest = std::max(m_longest, ms(Clock::now() - m_last));
    m_timer.stop();
  }
  double longest() const { return m_longest; }
  int overFrame() const { return m_overFrame; }

 private:
  QTimer m_timer;
  Clock::time_point m_last;
  Clock::time_point m_origin;
  double m_longest = 0;
  int m_overFrame = 0;
};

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
  Heartbeat heartbeat;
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
  return 0;
}
