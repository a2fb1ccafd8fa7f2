// The toolset's routing: which tool holder hears of selection and closing, and its events held
// back while the connection is lost. The shortcuts' routing is tested with the points tool.

#include "core/connection/connection_config.h"
#include "core/data_repo/data_repository.h"
#include "core/river_bloc/river_streams.h"
#include "core/stable_connection/connection_events.h"
#include "features/annotation/tools/brush/brush_bloc.h"
#include "features/annotation/tools/registration/point_tool_bloc.h"
#include "features/annotation/toolset/toolset_bloc.h"
#include "features/session/stand_ins/annotation_stand_ins.h"
#include "test_support.h"

#include <QTest>

using testing_support::waitUntil;

// Qt Test carries table columns through the meta-type system, so the type is declared here, at
// global scope and ahead of its use in `addColumn` and `QFETCH`.
Q_DECLARE_METATYPE(ToolType)

namespace {

// Runs a real toolset over real repositories, with no fakes; tests steer it through `toolset` and
// the connection events on `river`.
struct Toolset {
  Toolset()
      : dataRepo(AuthCredentials{}, ServiceConnectionConfig{QStringLiteral("localhost"), 1, true}),
        annotations(dataRepo),
        toolset(annotations, dataRepo, river) {}
  // The toolset closes while the repository it was built on is still open; only then do the
  // members themselves go, in reverse order of declaration.
  ~Toolset() {
    toolset.close();
    dataRepo.close();
  }
  // Selects `tool` and waits until the toolset and its tools have handled everything.
  bool select(ToolType tool, std::optional<int64_t> dataset = 1) {
    toolset.selectTool(tool, dataset, {});
    return settle();
  }
  // All four blocs must be idle in the same check, since an event handled by the toolset can leave
  // work with a tool. True means idle, not that a selection was accepted.
  bool settle() {
    return waitUntil([&] {
      return !toolset.isBusy() && !toolset.brushBloc().isBusy() &&
             !toolset.polygonToolBloc().isBusy() && !toolset.pointToolBloc().isBusy();
    });
  }
  // Which tools are open: brush, polygon, points.
  QList<bool> open() {
    // The order is fixed: expected lists are compared by position, so {false, true, false} means
    // only the polygon tool is open.
    return {toolset.brushBloc().state().toolSelected,
            toolset.polygonToolBloc().state().toolSelected,
            toolset.pointToolBloc().state().toolSelected};
  }

  // Declaration order is construction order: `annotations` takes `dataRepo`, and `toolset` takes
  // all three, so it must stay last.
  RiverStreams river;
  DataRepository dataRepo;
  AnnotationRepository annotations;
  ToolsetBloc toolset;
};

}  // namespace

class TestToolset : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void theTableListsTheFourToolsInOrder() {
    QStringList names, keys;
    for (const Tool& tool : toolsetTools()) {
      names << tool.name;
      keys << tool.labelKey;
      // Pan is the one tool without a panel.
      QCOMPARE(tool.hasPanel, tool.type != ToolType::panScene);
    }
    QCOMPARE(names, QStringList({"Pan", "Brush", "Polyline", "RegPoints"}));
    QCOMPARE(keys, QStringList({"toolset.panScene", "toolset.brush", "toolset.polyline",
                                "toolset.points"}));
  }

  // Whatever was open closes before the next tool opens: one press never reaches two tools.
  void selectingATool_data() {
    QTest::addColumn<ToolType>("first");
    QTest::addColumn<ToolType>("second");
    QTest::addColumn<QList<bool>>("open");
    QTest::newRow("pan → brush") << ToolType::panScene << ToolType::brush
                                 << QList<bool>{true, false, false};
    QTest::newRow("polygon → brush")
        << ToolType::polygon << ToolType::brush << QList<bool>{true, false, false};
    QTest::newRow("brush → polygon")
        << ToolType::brush << ToolType::polygon << QList<bool>{false, true, false};
    QTest::newRow("points → pan") << ToolType::points << ToolType::panScene
                                  << QList<bool>{false, false, false};
    // Selecting the open tool again leaves it open; it does not toggle back to pan.
    QTest::newRow("brush → brush")
        << ToolType::brush << ToolType::brush << QList<bool>{true, false, false};
  }
  void selectingATool() {
    QFETCH(ToolType, first);
    QFETCH(ToolType, second);
    QFETCH(QList<bool>, open);
    Toolset t;
    QVERIFY(t.select(first));
    QCOMPARE(t.toolset.activeToolType(), first);
    QVERIFY(t.select(second));
    QCOMPARE(t.toolset.activeToolType(), second);
    QCOMPARE(t.open(), open);
    // Pan has no bloc behind it, so the pointer is null exactly when the second tool is pan, as in
    // "points → pan".
    QCOMPARE(t.toolset.activeToolBloc() == nullptr, second == ToolType::panScene);
  }

  void closingReturnsToPanAndClosesTheTool() {
    Toolset t;
    QVERIFY(t.select(ToolType::brush));
    t.toolset.add<ToolsetToolClosedEvent>();
    QVERIFY(t.settle());
    QCOMPARE(t.toolset.activeToolType(), ToolType::panScene);
    QCOMPARE(t.open(), QList<bool>({false, false, false}));
  }

  void thePointsToolNeedsADataset() {
    Toolset t;
    QVERIFY(t.select(ToolType::brush));
    // The wait succeeds even though the selection is refused; the two comparisons below show that
    // the brush stayed active and open.
    QVERIFY(t.select(ToolType::points, std::nullopt));
    QCOMPARE(t.toolset.activeToolType(), ToolType::brush);
    QCOMPARE(t.open(), QList<bool>({true, false, false}));
  }

  void aSelectionWhileOfflineWaitsForTheConnection() {
    Toolset t;
    t.river.sink<ConnectionEvent>().add<ConnectionOff>();
    // The toolset must have noticed the loss first, or the selection below could be handled as if
    // online.
    QVERIFY(waitUntil([&] { return !t.toolset.isConnected(); }));
    t.toolset.selectTool(ToolType::brush, 1, {});
    // Nothing happening cannot be polled for, so a fixed wait gives a selection that was not held
    // back time to show.
    QTest::qWait(50);
    QCOMPARE(t.toolset.activeToolType(), ToolType::panScene);
    t.river.sink<ConnectionEvent>().add<ConnectionOn>();
    // The selection is not repeated after reconnecting, so only the held event can open the brush.
    QVERIFY(waitUntil([&] { return t.toolset.activeToolType() == ToolType::brush; }));
  }
};

QTEST_GUILESS_MAIN(TestToolset)
#include "tst_toolset.moc"
