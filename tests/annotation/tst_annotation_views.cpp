// The annotation screens on real widgets: the spaces tab, the compact label and class selector,
// the toolset panel with the brush panel, and the pointer of a scene.

#include "../scene_state/scene_world.h"

#include "core/widgets/toolset_button.h"
#include "features/annotation/base/cursor_bloc.h"
#include "features/annotation/custom_cursor/cursor_layer.h"
#include "features/annotation/space/anno_space_views.h"
#include "features/annotation/tools/brush/brush_bloc.h"
#include "features/annotation/toolset/toolset_views.h"
#include "features/multi_scene/multi_scene_cubit.h"
#include "features/scene/controllers/keyboard_controller_bloc.h"
#include "translations/localization.h"

#include <QApplication>
#include <QDialog>
#include <QSlider>
#include <QTest>

using namespace std::chrono_literals;
using testing_support::waitUntil;

// Real widgets are driven here through their own signals, with their shown text, selection and
// cursor compared against bloc and cubit state. Each test builds a fresh rig over one world of
// seeded spaces, so nothing carries over between tests. Changes reach the widgets asynchronously:
// a test acts, waits for the state it expects, and then compares. Spaces must be loaded before a
// class, a card or a tool panel can be checked. ToolType is made a metatype so that the pointer
// test can carry it as a data column.
Q_DECLARE_METATYPE(ToolType)

namespace {

// Members are destroyed in reverse order, so the scene cubit and the keyboard bloc go before the
// world they refer to. Keep the world declared first.
struct ViewsRig {
  ViewsRig() : localization(*world.store) {
    localization.setLanguage(QStringLiteral("en"));
    world.spacesRepo->addMocks();
    // The scene cubit takes the keyboard bloc by reference, so this one has to exist first.
    keyboard = std::make_unique<KeyboardControllerBloc>(*world.toolset);
    msCubit = std::make_unique<MultiSceneCubit>(*world.annoSpaces, *keyboard, world.river,
                                                *world.settings, *world.toolset);
    msCubit->initialize();
    world.toolset->brushBloc().setAnnoSpacesCubit(world.annoSpaces.get());
  }
  // The body runs before the members are destroyed, so both are closed while the world is still
  // alive, the cubit before the keyboard bloc it was given.
  ~ViewsRig() {
    msCubit->close();
    keyboard->close();
  }
  // Returns false if the spaces are not there within five seconds. The wait runs after the
  // request, so widgets built before this call see the loading state first.
  bool load() {
    world.annoSpaces->loadSpaces();
    return waitUntil([&] { return world.annoSpaces->loaded() != nullptr; }, 5s);
  }
  // The short wait runs the event loop, giving queued events a chance to start. Without it both
  // busy flags could still read false before any work had begun.
  bool settle() {
    QTest::qWait(20);
    return waitUntil(
        [&] { return !world.toolset->isBusy() && !world.toolset->brushBloc().isBusy(); });
  }

  SceneWorld world;
  Localization localization;
  std::unique_ptr<KeyboardControllerBloc> keyboard;
  std::unique_ptr<MultiSceneCubit> msCubit;
};

}  // namespace

class TestAnnotationViews : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void theSpacesTabFollowsTheLoadAndTheSelection() {
    ViewsRig rig;
    AnnoSpacesView view(*rig.world.annoSpaces, rig.localization);
    view.show();
    AnnoSpaceCompactView compact(*rig.world.annoSpaces);
    rig.world.annoSpaces->loadSpaces();
    // Loading: the selector shows nothing, the list a progress indicator.
    QVERIFY(view.selector()->showsNothing());
    // These checks follow loadSpaces() with no wait between, so they see the loading state; a wait
    // before them could let the load finish.
    QCOMPARE(view.classes()->cardCount(), 0);
    QVERIFY(waitUntil([&] { return rig.world.annoSpaces->loaded() != nullptr; }, 5s));
    QVERIFY(!view.selector()->showsNothing());
    QCOMPARE(view.classes()->headerText(), QStringLiteral("Classes (8)"));
    QCOMPARE(view.classes()->cardCount(), 8);
    QCOMPARE(compact.shownName(), QStringLiteral("own space 1"));
    QComboBox* dropDown = view.selector()->dropDown();
    QCOMPARE(dropDown->itemText(0), QStringLiteral("own space 1 ()"));
    QCOMPARE(dropDown->itemText(1), QStringLiteral("shared SPC-18 ()"));
    // Choosing the second space selects it; the list and the label follow.
    dropDown->setCurrentIndex(1);
    // QComboBox emits activated() for a user's choice but not for setCurrentIndex(), so the test
    // sends it by hand. Entry 1 stands for the space with id 1.
    Q_EMIT dropDown->activated(1);
    QCOMPARE(rig.world.annoSpaces->selectedSpaceId(), std::optional<int64_t>(1));
    QCOMPARE(view.classes()->headerText(), QStringLiteral("Classes (1)"));
    QCOMPARE(view.classes()->cardCount(), 1);
    QCOMPARE(compact.shownName(), QStringLiteral("shared SPC-18"));
    // The add item changes nothing.
    const int add = dropDown->count() - 1;
    Q_EMIT dropDown->activated(add);
    QCOMPARE(rig.world.annoSpaces->selectedSpaceId(), std::optional<int64_t>(1));
    // Closes any dialog still open after the add item, so that it does not stay on screen into the
    // next test.
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (qobject_cast<QDialog*>(w)) w->close();
    }
  }

  void theClassSelectorOffersTheBackgroundFirst() {
    ViewsRig rig;
    QList<AnnoClass> chosen;
    AnnoClassCompactSelector selector(*rig.world.annoSpaces,
                                      [&](const AnnoClass& c) { chosen << c; });
    QVERIFY(rig.load());
    QComboBox* box = selector.dropDown();
    // The same space shows 8 cards in the class list; here the background entry comes on top,
    // making 9. Entry numbers therefore match positions in the space's class list, with the
    // background at 0.
    QCOMPARE(box->count(), 9);
    QCOMPARE(box->itemText(0), QStringLiteral(" - "));
    QCOMPARE(box->itemText(1), QStringLiteral("GLD"));
    selector.setSelectedClass(rig.world.spacesRepo->getSpaceById(0).classes[3]);
    QCOMPARE(box->currentIndex(), 3);
    // Another space's class 3 is not this space's: nothing is shown selected.
    AnnoClass other = rig.world.spacesRepo->getSpaceById(0).classes[3];
    other.spaceId = 1;
    selector.setSelectedClass(other);
    QCOMPARE(box->currentIndex(), -1);
    Q_EMIT box->activated(2);
    // Exactly one call also proves that the two setSelectedClass() calls did not report a choice;
    // the callback is for the user's choices.
    QCOMPARE(chosen.size(), 1);
    QCOMPARE(chosen.first().shortName, QStringLiteral("OGLD"));
  }

  void theToolsetPanelOpensAndClosesTheBrush() {
    ViewsRig rig;
    QVERIFY(rig.load());
    ToolsetPanel panel(*rig.world.toolset, *rig.world.annoSpaces, *rig.msCubit, rig.localization);
    QCOMPARE(panel.toolButtons().size(), 4);
    // Button 1 is the brush. The panel swaps its buttons for a badge and the tool's panel later,
    // hence the wait.
    Q_EMIT panel.toolButtons()[1]->pressed();
    QVERIFY(waitUntil([&] { return panel.badge() != nullptr; }));
    QCOMPARE(panel.badge()->name(), QStringLiteral("Brush"));
    QVERIFY(panel.toolButtons().isEmpty());
    auto* brushPanel = qobject_cast<BrushPanel*>(panel.toolPanel());
    QVERIFY(brushPanel);
    QVERIFY(rig.settle());
    QVERIFY(rig.world.toolset->brushBloc().state().toolSelected);
    QVERIFY(brushPanel->penButton()->isSelected());
    // The size text is the whole part of e^rad, not a rounded value: rad 2 gives 7.39 and shows 7,
    // rad 1 gives 2.72 and shows 2, and rad 4.1 gives 60.34 and shows 60.
    QCOMPARE(brushPanel->sizeText(), QStringLiteral("7"));
    brushPanel->slider()->setValue(brushPanel->slider()->minimum());
    QCOMPARE(brushPanel->sizeText(), QStringLiteral("2"));
    brushPanel->slider()->setValue(brushPanel->slider()->maximum());
    QCOMPARE(brushPanel->sizeText(), QStringLiteral("60"));
    // The label follows the slider at once, but the bloc takes the new size through its event
    // queue, so its state needs a wait.
    QVERIFY(waitUntil(
        [&] { return rig.world.toolset->brushBloc().state().rad == BrushBloc::kMaxRad; }));
    Q_EMIT brushPanel->eraserButton()->pressed();
    QVERIFY(waitUntil([&] { return brushPanel->eraserButton()->isSelected(); }));

    Q_EMIT panel.closeButton()->pressed();
    QVERIFY(waitUntil([&] { return panel.toolButtons().size() == 4; }));
    QVERIFY(rig.settle());
    QVERIFY(!rig.world.toolset->brushBloc().state().toolSelected);
    QCOMPARE(rig.world.toolset->activeToolType(), ToolType::panScene);
  }

  void thePointerOverAScene_data() {
    QTest::addColumn<bool>("annotation");
    QTest::addColumn<bool>("unlocked");
    QTest::addColumn<ToolType>("tool");
    QTest::addColumn<int>("shape");
    QTest::addColumn<bool>("circle");
    // The brush is chosen and the tools are unlocked, so the app mode alone keeps the plain arrow
    // and hides the circle.
    QTest::newRow("view mode") << false << true << ToolType::brush << int(Qt::ArrowCursor) << false;
    QTest::newRow("brush, locked")
        << true << false << ToolType::brush << int(Qt::ArrowCursor) << false;
    QTest::newRow("brush, unlocked")
        << true << true << ToolType::brush << int(Qt::BlankCursor) << true;
    QTest::newRow("polygon") << true << true << ToolType::polygon << int(Qt::CrossCursor) << false;
    QTest::newRow("pan") << true << true << ToolType::panScene << int(Qt::ArrowCursor) << false;
  }
  void thePointerOverAScene() {
    QFETCH(bool, annotation);
    QFETCH(bool, unlocked);
    QFETCH(ToolType, tool);
    QFETCH(int, shape);
    QFETCH(bool, circle);
    ViewsRig rig;
    QVERIFY(rig.load());
    // The mode is set before the presentation, layer and region are built, so they start out in
    // it.
    rig.world.settings->setAppMode(annotation ? AppMode::annotation : AppMode::view);
    auto presentation = rig.world.presentation();
    CursorBloc cursor;
    QWidget area;
    area.resize(300, 200);
    CursorLayer layer(cursor, *rig.world.toolset, rig.world.toolset->brushBloc(), *presentation,
                      *rig.world.settings, &area);
    layer.resize(300, 200);
    CustomCursorRegion region(area, cursor, *rig.world.toolset, *presentation, *rig.world.settings);
    rig.world.toolset->selectTool(tool, 1, {});
    // The tools start locked; one press of the lock button unlocks them. Rows with locked tools
    // send nothing.
    if (unlocked) presentation->add<ToolsLockingButtonPressed>();
    QVERIFY(waitUntil([&] {
      return rig.world.toolset->activeToolType() == tool &&
             presentation->state().toolsActive == unlocked;
    }));
    QCOMPARE(int(region.shape()), shape);
    // The region must also apply its shape to the widget, not just report it.
    QCOMPARE(int(area.cursor().shape()), shape);
    cursor.add<CursorEvent>(QPointF(100, 80));
    QVERIFY(waitUntil([&] { return cursor.state().position == QPointF(100, 80); }));
    // The pointer is inside the area in all rows, so an empty circle here comes from the mode, the
    // lock or the tool, not from the position.
    QCOMPARE(!layer.circle().isEmpty(), circle);
    if (circle) {
      // Radius e^2 around the pointer; gone when the pointer leaves.
      QVERIFY(std::abs(layer.circle().width() - 2 * std::exp(2.0)) < 1e-9);
      QCOMPARE(layer.circle().center(), QPointF(100, 80));
      cursor.add<CursorEvent>(QPointF(CursorState::kOutside, CursorState::kOutside));
      QVERIFY(waitUntil([&] { return layer.circle().isEmpty(); }));
    }
  }
};

QTEST_MAIN(TestAnnotationViews)
#include "tst_annotation_views.moc"
