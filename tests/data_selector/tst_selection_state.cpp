// Which image is shown in which scenes: every operation against a table of cases, with the two
// invariants (no empty set, a scene in at most one set) checked on each result, and the source
// state left as it was.

#include "features/data_selector/selection_state.h"
#include "selection_text.h"

#include <QTest>

#include <algorithm>

namespace {

using Map = QMap<int, QSet<int>>;

// "1:0,2;3:1" → {1: {0, 2}, 3: {1}}; "" → {}; "1:" → {1: {}}.
Map parse(const QString& text) {
  Map out;
  // Empty parts are skipped here, so "" makes no entry at all and a trailing ";" adds none.
  for (const QString& entry : text.split(u';', Qt::SkipEmptyParts)) {
    // Empty parts are kept in this split: "1:" gives "1" and "", and value(1) also yields an empty
    // string when there is no colon, where parts[1] would be out of range.
    const QStringList parts = entry.split(u':');
    // The lookup itself creates the entry, before any scene is read. That is how "1:" ends up as
    // an image with an empty set, and an image written twice gathers its scenes in one set.
    QSet<int>& scenes = out[parts[0].toInt()];
    for (const QString& s : parts.value(1).split(u',', Qt::SkipEmptyParts))
      scenes.insert(s.toInt());
  }
  return out;
}

// Keeps the written order, which "add" relies on: "5,0" is image 5, scene 0. An empty text gives
// an empty list.
QList<int> ints(const QString& text) {
  QList<int> out;
  for (const QString& s : text.split(u',', Qt::SkipEmptyParts)) out.append(s.toInt());
  return out;
}

// Both invariants, with the offending entry in the message.
QString invariantBroken(const SelectionState& state) {
  // Scenes met so far across all images. For {1: {0, 1}, 2: {0}} image 1 puts in 0 and 1, then
  // image 2 meets 0 again and the message names scene 0.
  QSet<int> seen;
  for (auto it = state.entries().cbegin(); it != state.entries().cend(); ++it) {
    if (it->isEmpty()) return QStringLiteral("empty set of image %1").arg(it.key());
    for (int scene : *it) {
      if (seen.contains(scene)) return QStringLiteral("scene %1 in two sets").arg(scene);
      seen.insert(scene);
    }
  }
  // An empty text means both invariants hold; the caller compares with QString(), so a failing row
  // prints the message itself.
  return {};
}

}  // namespace

class TestSelectionState : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // Column names and types must match the QFETCH lines in operations(). The string literals are
  // stored as QString.
  void operations_data() {
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("argument");
    QTest::addColumn<QString>("after");

    QTest::newRow("add to nothing") << ""
                                    << "add"
                                    << "5,0"
                                    << "5:0";
    QTest::newRow("add takes the scene from another image, whose set goes") << "1:0;2:1"
                                                                            << "add"
                                                                            << "2,0"
                                                                            << "2:0,1";
    QTest::newRow("add leaves the other image its other scenes") << "1:0,1"
                                                                 << "add"
                                                                 << "2,1"
                                                                 << "1:0;2:1";
    QTest::newRow("add the same pair again") << "1:0"
                                             << "add"
                                             << "1,0"
                                             << "1:0";
    // Only the scene is given: since it is in at most one set, that is enough to find the image.
    QTest::newRow("remove a scene") << "1:0,1;2:2"
                                    << "remove"
                                    << "1"
                                    << "1:0;2:2";
    QTest::newRow("remove the last scene of an image") << "1:0;2:2"
                                                       << "remove"
                                                       << "2"
                                                       << "1:0";
    QTest::newRow("remove a scene nobody shows") << "1:0"
                                                 << "remove"
                                                 << "7"
                                                 << "1:0";
    // Image 1 loses scene 3 but keeps 0; image 2 loses its only scene and goes with it.
    QTest::newRow("keep scenes") << "1:0,3;2:1;4:2"
                                 << "keepScenes"
                                 << "0,2"
                                 << "1:0;4:2";
    QTest::newRow("keep no scene") << "1:0;2:1"
                                   << "keepScenes"
                                   << ""
                                   << "";
    // The order of the list does not matter, and 9, which is shown nowhere, must not gain an
    // entry.
    QTest::newRow("keep images") << "1:0;2:1;3:2"
                                 << "keepImages"
                                 << "3,1,9"
                                 << "1:0;3:2";
    QTest::newRow("keep no image") << "1:0"
                                   << "keepImages"
                                   << ""
                                   << "";
    // For "construct" the constructor does the work under test and the argument is not used.
    QTest::newRow("a map with an empty set") << "1:;2:0"
                                             << "construct"
                                             << ""
                                             << "2:0";
    // Scene 0 stays with image 2, the later one in key order, and image 1 keeps only scene 1.
    QTest::newRow("a map with a scene twice") << "1:0,1;2:0"
                                              << "construct"
                                              << ""
                                              << "1:1;2:0";
  }

  void operations() {
    QFETCH(QString, before);
    QFETCH(QString, operation);
    QFETCH(QString, argument);
    QFETCH(QString, after);

    const SelectionState source(parse(before));
    // Copied before the operation runs, to compare with the source afterwards.
    const Map sourceEntries = source.entries();
    const QList<int> args = ints(argument);
    SelectionState result;
    // "add" rows need two numbers and "remove" rows one, as the arguments are read by index
    // without a check.
    if (operation == QLatin1String("add")) {
      result = source.addSelection(args[0], args[1]);
    } else if (operation == QLatin1String("remove")) {
      result = source.removeScene(args[0]);
    } else if (operation == QLatin1String("keepScenes")) {
      result = source.keepOnlyScenes(args);
    } else if (operation == QLatin1String("keepImages")) {
      result = source.removeAllImagesExcept(args);
    } else {
      // "construct" ends here, as does any name not listed above.
      result = source;
    }

    // The expected text is parsed and written out again, so a row need not be spelled the way
    // selectionText spells it.
    QCOMPARE(selectionText(result.entries()), selectionText(parse(after)));
    QCOMPARE(invariantBroken(result), QString());
    QCOMPARE(source.entries(), sourceEntries);  // a new state; the old one keeps its sets
  }

  void queries() {
    const SelectionState state(parse(QStringLiteral("1:0,2;4:1;7:3")));
    QCOMPARE(state.imgIds(), QList<int>({1, 4, 7}));
    QCOMPARE(state.getSceneIds(1), QSet<int>({0, 2}));
    QCOMPARE(state.getSceneIds(5), QSet<int>());
    // One shown image is enough: 7 is in scene 3, though 5 is in none. An empty group does not
    // count as selected.
    QVERIFY(state.isGroupSelected({5, 7}));
    QVERIFY(!state.isGroupSelected({5, 6}));
    QVERIFY(!state.isGroupSelected({}));
    // The scenes of the listed images together: {0, 2} from image 1 and {3} from image 7, while
    // the unknown 9 adds nothing.
    QCOMPARE(state.filterScenesByImgIds({1, 7, 9}), QSet<int>({0, 2, 3}));
    QCOMPARE(state.filterScenesByImgIds({}), QSet<int>());
    QVERIFY(SelectionState().isEmpty());
    // Equality ignores the order in which images and scenes were written.
    QCOMPARE(state, SelectionState(parse(QStringLiteral("7:3;4:1;1:2,0"))));
    QVERIFY(!(state == state.removeScene(3)));
  }
};

// Runs on a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestSelectionState)
#include "tst_selection_state.moc"
