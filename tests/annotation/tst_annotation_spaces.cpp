// The annotation spaces: the seeded store, the holder's load and selection with its bus
// announcements, and a holder that goes away during its load.

#include "core/river_bloc/river_streams.h"
#include "features/annotation/base/annotation_tool_events.h"
#include "features/annotation/space/anno_space_repository.h"
#include "features/annotation/space/anno_spaces_cubit.h"
#include "test_support.h"

#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace std::chrono_literals;
using testing_support::waitUntil;

namespace {

// One holder over a mock store, with a bus of its own. heard notes the holder's selected id at
// each announcement: -1 when nothing is selected, -2 when there is no holder. A list of plain ids
// therefore also proves that the state was set before the bus delivered.
struct Spaces {
  Spaces() : repo(credentials()) {
    repo.addMocks();
    // Listens before the holder exists, so its first announcement cannot be missed.
    selections = river.stream<AnnoSpacesEvent>().listen(
        [this](const std::shared_ptr<const AnnoSpacesEvent>& e) {
          if (dynamic_cast<const AnnoSpaceSelected*>(e.get())) {
            // The holder's state is current when the bus delivers.
            heard.append(cubit ? cubit->selectedSpaceId().value_or(-1) : -2);
          }
        });
    // Tests that expect silence wait 150 ms, well beyond the 50 ms given here.
    cubit = std::make_unique<AnnoSpacesCubit>(repo, river, 50ms);
  }
  ~Spaces() {
    // One test resets the holder itself, hence the check.
    if (cubit) cubit->close();
  }
  static AuthCredentials credentials() {
    AuthCredentials c;
    c.email = QStringLiteral("ann@kestrova.test");
    return c;
  }

  RiverStreams river;
  AnnoSpaceRepository repo;
  std::unique_ptr<AnnoSpacesCubit> cubit;
  RiverSubscription selections;
  QList<int64_t> heard;
};

}  // namespace

class TestAnnotationSpaces : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void seedingMakesTwoSpacesWithTheirClasses_data() {
    QTest::addColumn<qint64>("space");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("classes");
    QTest::addColumn<QString>("lastShortName");
    // Nine classes have the ids 0 to 8, of which 0 is the background.
    QTest::newRow("own") << qint64(0) << "own space 1" << 9 << "TUM";
    QTest::newRow("shared") << qint64(1) << "shared SPC-18" << 2 << "TUM";
  }
  void seedingMakesTwoSpacesWithTheirClasses() {
    QFETCH(qint64, space);
    QFETCH(QString, name);
    QFETCH(int, classes);
    QFETCH(QString, lastShortName);
    AnnoSpaceRepository repo(Spaces::credentials());
    repo.addMocks();
    const AnnoSpace& s = repo.getSpaceById(space);
    QCOMPARE(s.name, name);
    QCOMPARE(s.owner, QStringLiteral("ann@kestrova.test"));
    QCOMPARE(toString(s.access), QStringLiteral("AnnotationSpaceAccess.write"));
    QCOMPARE(s.classes.size(), classes);
    QVERIFY(s.classes[0].isBackground);
    QCOMPARE(s.classes[0].color, anno_colors::red500);
    QCOMPARE(s.classes[0].shortName, QString());
    // A class's id is its position in the list, and only position 0 is the background.
    for (int i = 0; i < s.classes.size(); ++i) {
      QCOMPARE(s.classes[i].id, i);
      QCOMPARE(s.classes[i].spaceId, space);
      QCOMPARE(s.classes[i].isBackground, i == 0);
    }
    QCOMPARE(s.classes.last().shortName, lastShortName);
  }

  void aNewSpaceTakesTheNextIdAndOnlyTheBackground() {
    AnnoSpaceRepository repo(Spaces::credentials());
    repo.addMocks();
    const AnnoSpace made = repo.newSpace(QStringLiteral("third"));
    // The seeded spaces hold the ids 0 and 1.
    QCOMPARE(made.id, 2);
    QCOMPARE(made.classes.size(), 1);
    QCOMPARE(made.classes[0].id, 0);
    QCOMPARE(repo.getSpaceById(2).name, QStringLiteral("third"));
    // 7 lies past the three spaces there are now, and the lookup reports that by throwing.
    QVERIFY_THROWS_EXCEPTION(std::out_of_range, repo.getSpaceById(7));
  }

  void loadingSelectsTheSmallestIdAndAnnouncesIt() {
    Spaces s;
    QVERIFY(std::holds_alternative<AnnoSpacesInitialState>(s.cubit->state()));
    s.cubit->selectSpace(1);  // not loaded yet: nothing
    QVERIFY(std::holds_alternative<AnnoSpacesInitialState>(s.cubit->state()));
    s.cubit->loadSpaces();
    QVERIFY(std::holds_alternative<AnnoSpacesLoadingState>(s.cubit->state()));
    // While loading there is no selection yet, not even a provisional one.
    QVERIFY(!s.cubit->selectedSpace());
    QVERIFY(waitUntil([&] { return s.cubit->loaded() != nullptr; }));
    QCOMPARE(s.cubit->loaded()->selectedSpaceId, 0);
    QCOMPARE(s.cubit->loaded()->spaces.size(), 2);
    QCOMPARE(s.cubit->loaded()->toString(),
             QStringLiteral("AnnoSpace 0 ({0: own space 1 (ann@kestrova.test), 1: shared SPC-18 "
                            "(ann@kestrova.test)})"));
    // The selection is space 0, so these are the nine classes seeded for it.
    QCOMPARE(s.cubit->selectedSpaceClassIds(), QList<int>({0, 1, 2, 3, 4, 5, 6, 7, 8}));
    // The bus may deliver later than the state changes, so the announcement is waited for on its
    // own.
    QVERIFY(waitUntil([&] { return s.heard.size() == 1; }));
    QCOMPARE(s.heard, QList<int64_t>({0}));
  }

  void selectingAgainStillAnnouncesAndEmits() {
    Spaces s;
    s.cubit->loadSpaces();
    // The load's own announcement is let through first; the spy then counts only the selections
    // below.
    QVERIFY(waitUntil([&] { return s.heard.size() == 1; }));
    QSignalSpy emitted(s.cubit.get(), &StateHolder::stateChanged);
    s.cubit->selectSpace(1);
    QCOMPARE(s.cubit->selectedSpace()->name, QStringLiteral("shared SPC-18"));
    QCOMPARE(s.cubit->loaded()->selectedSpace().name, QStringLiteral("shared SPC-18"));
    s.cubit->selectSpace(1);
    s.cubit->selectSpace(9);  // an id the store lacks: ignored
    // Both calls with 1 count, though the second changes nothing; the call with 9 adds none.
    QCOMPARE(emitted.size(), 2);
    QVERIFY(waitUntil([&] { return s.heard.size() == 3; }));
    // The leading 0 comes from the load.
    QCOMPARE(s.heard, QList<int64_t>({0, 1, 1}));
  }

  void aHolderGoneDuringItsLoadNeverResumesIntoIt() {
    Spaces s;
    s.cubit->loadSpaces();
    // Destroyed while the load is pending. Should the load still announce a selection, heard would
    // record it as -2.
    s.cubit.reset();
    QTest::qWait(150);
    QVERIFY(s.heard.isEmpty());

    // The second case closes the holder but keeps it, so its state can still be read: it must stay
    // at loading.
    Spaces closed;
    closed.cubit->loadSpaces();
    closed.cubit->close();
    QTest::qWait(150);
    QVERIFY(closed.heard.isEmpty());
    QVERIFY(std::holds_alternative<AnnoSpacesLoadingState>(closed.cubit->state()));
  }
};

QTEST_GUILESS_MAIN(TestAnnotationSpaces)
#include "tst_annotation_spaces.moc"
