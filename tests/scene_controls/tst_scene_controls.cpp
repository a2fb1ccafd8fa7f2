// The scale and rotation controls over a scene: the number texts, the slider mappings and their
// labels, the panels against a live scene controller (what they show, where they sit, what their
// buttons and sliders do, input past the ends), and the two settings rows — the image quality
// row against the real kestrova-server.

#include "../widgets/settings_fixture.h"
#include "content_builder.h"
#include "server_harness.h"
#include "test_support.h"

#include "core/app_services.h"
#include "core/connection/connection_config.h"
#include "core/river_bloc/river_streams.h"
#include "core/user/auth_credentials.h"
#include "core/widgets/delayed_tool_tip.h"
#include "core/widgets/floating_panel.h"
#include "core/widgets/toolset_button.h"
#include "features/scene/base/tile_processor.h"
#include "features/scene/controls/kestrova_slider.h"
#include "features/scene/controls/rotation_panel.h"
#include "features/scene/controls/scale_panel.h"
#include "features/scene/controls/scene_controls.h"
#include "features/scene/controls/settings_rows.h"
#include "features/scene/controls/slider_formatters.h"
#include "features/scene/controls/slider_mapping.h"
#include "features/scene/controls/slider_tip.h"
#include "features/scene/state/controls_cubit.h"
#include "features/scene/state/scene_controller.h"
#include "features/session/session_services.h"
#include "features/settings/settings_view.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>

#include <cmath>
#include <limits>
#include <memory>

using kestrova::testing::ContentBuilder;
using kestrova::testing::ServerHarness;

// Checks the controls from the inside out: first the plain classes that turn numbers into texts,
// positions and labels, then the panels around a live scene controller. Input goes in through a
// button, slider, setting or pointer event, and the result is read back from the controller's
// descriptor, which the widgets must follow. Controller changes show at once, while most effects
// of a changed setting are waited for, because settings reach their listeners through the event
// loop. Each panel test builds its own rig, so no view or setting leaks from one test to the next.
Q_DECLARE_METATYPE(SliderScaleType)
Q_DECLARE_METATYPE(ICoord)
Q_DECLARE_METATYPE(RotationPanel::Arrangement)

namespace {

// NaN compares false with every number, so a clamp made only of comparisons can let it through;
// that is why it is tried apart from the infinities.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
// Milliseconds, used as the upper bound when waiting for a tile from the server; the wait ends as
// soon as the tile is there.
constexpr int kWait = 20'000;

// Stricter than finiteness alone: the scale must also be above 0. The rig opens its image with
// scale -1, so a view that was not yet fitted fails here too.
bool finite(const SceneDescriptor& d) {
  return std::isfinite(d.scale) && d.scale > 0 && std::isfinite(d.pos.x) &&
         std::isfinite(d.pos.y) && std::isfinite(d.rotAngle);
}

// Gives an empty text when the widget has no tip child, so a missing tip shows up as a failed text
// comparison and not as a crash.
QString toolTipOf(const QWidget& w) {
  const auto* tip = w.findChild<DelayedToolTip*>();
  return tip ? tip->text() : QString();
}

// Replaces every "d" in the text, so the text must hold no other "d". "-45d" becomes -45 followed
// by the mark the formatter itself uses.
QString degrees(const char* text) {
  return QString::fromUtf8(text).replace(QLatin1Char('d'), RotationSliderFormatter::kDegree);
}

// A scene controller for a height × width image of magnification `mag`, in a drawing area of
// `area`, with its panels over it.
struct ControlsRig {
  // The order of steps matters. The slider type is stored before the controls exist, so they are
  // built with it and no turn of the event loop is needed. The view size, given as height then
  // width, is set before them as well, so the image is already fitted when the panels first read
  // it. For 20,000 × 30,000 in an area 900 wide and 700 high the fit is the smaller of 700 /
  // 20,000 = 0.035 and 900 / 30,000 = 0.03.
  ControlsRig(ICoord size, double mag, QSize area, SliderScaleType type = SliderScaleType::linear)
      : controller(SceneDescriptor(1, 7, size, {0.5, 0.5}, -1, 0, mag), nullptr, bus) {
    settings.settings->scaleSlider().setValue(type);
    host.resize(area);
    controller.updateViewSize({double(area.height()), double(area.width())});
    controls =
        new SceneControls(controller, cubit, *settings.settings, *settings.localization, &host);
    // The host is a plain widget that does not lay the panels out itself, so place() has to be
    // called here and again after each resize.
    controls->place(host.rect());
    host.show();
  }

  ScalePanel& scale() const { return controls->scalePanel(); }
  RotationPanel& rotation() const { return controls->rotationPanel(); }
  const SceneDescriptor& d() const { return controller.descriptor(); }

  // The order of the members is part of the design. The controller is constructed with the bus, so
  // the bus must come first. Destruction runs backwards, so the host goes before the controller,
  // cubit and settings that its controls were given by reference.
  SettingsFixture settings;
  RiverStreams bus;
  ControlsCubit cubit;
  SceneController controller;
  QWidget host;
  SceneControls* controls = nullptr;
};

// Press, one single jump, release, each handled before the next is sent. The events go straight to
// the widget, so the points may lie far outside it and the widget need not be visible.
void drag(QWidget& w, QPoint from, QPoint to) {
  auto send = [&w](QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
    // The last but one argument is the set of buttons still down after the event, which is why the
    // release passes none while the press and the move pass the left one.
    QMouseEvent e(type, QPointF(at), w.mapToGlobal(QPointF(at)), Qt::LeftButton, buttons, {});
    QApplication::sendEvent(&w, &e);
  };
  send(QEvent::MouseButtonPress, from, Qt::LeftButton);
  send(QEvent::MouseMove, to, Qt::LeftButton);
  send(QEvent::MouseButtonRelease, to, Qt::NoButton);
}

}  // namespace

// A slot with a _data twin runs once for each row the twin adds. The slots share only the server,
// the image and the credentials, so they do not depend on each other's order.
class TestSceneControls : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // Runs once before the other slots; if a check fails here, Qt Test runs none of them. The steps
  // build on each other: a running server, a dataset on it, an image in the dataset, then a
  // logged-in user.
  void initTestCase() {
    m_server = std::make_unique<ServerHarness>();
    QVERIFY(m_server->start());
    const ContentBuilder content(*m_server);
    const int dataset = content.dataset(QStringLiteral("Quality"));
    m_image = content.image(
        dataset,
        {.name = QStringLiteral("slide"), .seed = 5, .width = int(kWidth), .height = int(kHeight)});
    m_credentials.sid = QString::fromStdString(m_server->loginSid(m_server->createUser(0)));
    // An empty session id is caught here, where the cause is plain, and not later as a tile that
    // does not arrive.
    QVERIFY(!m_credentials.sid.isEmpty());
  }
  void cleanupTestCase() { m_server.reset(); }

  // The rows fit one rule for the tip: one significant digit up to 1, two above it. So 0.25 gives
  // 0.3, 2.25 gives 2.3 and 12.5 gives 13, while 1 stays "1" and 5 becomes "5.0". The tooltip has
  // two decimals whatever the size.
  void scaleTexts_data() {
    QTest::addColumn<double>("x");
    QTest::addColumn<QString>("tip");
    QTest::addColumn<QString>("tooltip");
    QTest::newRow("0.25 × 40") << 0.25 * 40 << "10x"
                               << "10.00x";
    QTest::newRow("0.05 × 20") << 0.05 * 20 << "1x"
                               << "1.00x";
    QTest::newRow("0.01 × 20") << 0.01 * 20 << "0.2x"
                               << "0.20x";
    QTest::newRow("two digits keep their zero") << 5.0 << "5.0x"
                                                << "5.00x";
    // The halves in this table are exact in binary, so they are true ties. They must go up:
    // rounding to the even digit would give 0.2, 2.2 and 12 for the tips and 0.12 for the tooltip
    // of 0.125.
    QTest::newRow("half, one digit") << 0.25 << "0.3x"
                                     << "0.25x";
    QTest::newRow("half, two digits") << 2.25 << "2.3x"
                                      << "2.25x";
    QTest::newRow("half, whole") << 12.5 << "13x"
                                 << "12.50x";
    QTest::newRow("half of a hundredth") << 0.125 << "0.1x"
                                         << "0.13x";
    // Rounding can carry into a new digit, and the text must not grow a decimal because of it:
    // 0.96 at one digit is "1", and 9.96 at two digits is "10", not "10.0".
    QTest::newRow("carry to one") << 0.96 << "1x"
                                  << "0.96x";
    QTest::newRow("carry to ten") << 9.96 << "10x"
                                  << "9.96x";
    QTest::newRow("zero") << 0.0 << "0x"
                          << "0.00x";
    // One significant digit of 1e-7 takes seven decimals, where general number formatting would
    // switch to an exponent.
    QTest::newRow("tiny, no exponent") << 1e-7 << "0.0000001x"
                                       << "0.00x";
    QTest::newRow("huge, no exponent") << 1e21 << "1000000000000000000000x"
                                       << "1000000000000000000000.00x";
  }
  // The table gives products such as 0.25 × 40 because the panel passes scale times magnification
  // to the formatter.
  void scaleTexts() {
    QFETCH(double, x);
    const ScaleSliderFormatter f;
    QTEST(f.formatTip(x), "tip");
    QTEST(f.formatTooltip(x), "tooltip");
  }

  // "d" stands for the angle mark º.
  void rotationTexts_data() {
    // Positive angles carry a plus sign, negative ones a minus, and zero neither. Halves round
    // away from zero on both sides, so opposite angles read alike: 10.5 gives +11 and -10.5 gives
    // -11, where rounding towards plus infinity would give -10.
    QTest::addColumn<double>("x");
    QTest::addColumn<QString>("tip");
    QTest::addColumn<QString>("tooltip");
    QTest::newRow("-45.4") << -45.4 << degrees("-45d") << degrees("-45.40d");
    QTest::newRow("0.5") << 0.5 << degrees("+0.5d") << degrees("+0.50d");
    QTest::newRow("0") << 0.0 << degrees("0d") << degrees("0.00d");
    QTest::newRow("-0.5") << -0.5 << degrees("-0.5d") << degrees("-0.50d");
    QTest::newRow("half up, two digits") << 2.25 << degrees("+2.3d") << degrees("+2.25d");
    QTest::newRow("half down, two digits") << -2.25 << degrees("-2.3d") << degrees("-2.25d");
    QTest::newRow("half, whole") << 10.5 << degrees("+11d") << degrees("+10.50d");
    QTest::newRow("negative half, whole") << -10.5 << degrees("-11d") << degrees("-10.50d");
    QTest::newRow("180") << 180.0 << degrees("+180d") << degrees("+180.00d");
    QTest::newRow("-180") << -180.0 << degrees("-180d") << degrees("-180.00d");
    // The tip keeps one significant digit and so can still show -0.004 with its sign. The tooltip
    // rounds to two decimals, arrives at zero, and must then drop the minus.
    QTest::newRow("a negative hair: no minus on zero")
        << -0.004 << degrees("-0.004d") << degrees("0.00d");
  }
  void rotationTexts() {
    QFETCH(double, x);
    const RotationSliderFormatter f;
    QTEST(f.formatTip(x), "tip");
    QTEST(f.formatTooltip(x), "tooltip");
    // The ordinal mark, not the degree sign.
    QVERIFY(!f.formatTip(x).contains(QChar(0x00B0)));
  }

  // Labels follow other rules than tips: a scale label has no "x" and is whole from 1 on (2.4
  // gives "2", where the tip would keep a decimal), and the zero angle reads "0.0" where the tip
  // has "0".
  void labelTexts_data() {
    QTest::addColumn<bool>("rotation");
    QTest::addColumn<double>("v");
    QTest::addColumn<QString>("text");
    QTest::newRow("scale below 1") << false << 0.4 << "0.4";
    QTest::newRow("scale from 1") << false << 2.4 << "2";
    QTest::newRow("rotation 0") << true << 0.0 << degrees("0.0d");
    QTest::newRow("rotation 60") << true << 60.0 << degrees("+60d");
    QTest::newRow("rotation -0.5") << true << -0.5 << degrees("-0.5d");
    QTest::newRow("rotation -180") << true << -180.0 << degrees("-180d");
  }
  void labelTexts() {
    QFETCH(bool, rotation);
    QFETCH(double, v);
    if (rotation) {
      QTEST(RotationSliderFormatter().formatLabel(v), "text");
    } else {
      QTEST(ScaleSliderFormatter().formatLabel(v), "text");
    }
  }

  void mappingRoundTrips_data() {
    QTest::addColumn<SliderScaleType>("type");
    QTest::addColumn<double>("min");
    QTest::addColumn<double>("max");
    QTest::newRow("linear scale") << SliderScaleType::linear << 0.4 << 40.0;
    QTest::newRow("log2 scale") << SliderScaleType::log2 << 0.4 << 40.0;
    // The range is only 1e-9 wide, yet it is a real one and must not be taken for degenerate.
    QTest::newRow("log2, a hair of a range") << SliderScaleType::log2 << 1.0 << 1.0 + 1e-9;
    QTest::newRow("rotation") << SliderScaleType::linear << -180.0 << 180.0;
  }
  void mappingRoundTrips() {
    QFETCH(SliderScaleType, type);
    QFETCH(double, min);
    QFETCH(double, max);
    const SliderMapping m{type, min, max};
    QVERIFY(!m.degenerate());
    for (int i = 0; i <= 20; ++i) {
      const double p = i / 20.0;
      // The tolerance has to allow for the narrow range: doubles just above 1 are about 2.2e-16
      // apart, which is 2.2e-7 of a track that spans 1e-9. A limit of 1e-6 still leaves room for
      // that.
      QVERIFY2(std::abs(m.toPosition(m.toValue(p)) - p) < 1e-6, qPrintable(QString::number(p)));
      const double v = min + (max - min) * p;
      // Relative for large values, with a floor of 1e-9, so that angles near 0 are not held to an
      // impossible precision.
      QVERIFY(std::abs(m.toValue(m.toPosition(v)) - v) <= 1e-9 * std::max(1.0, std::abs(v)));
    }
    QCOMPARE(m.toValue(0), min);
    QCOMPARE(m.toValue(1), max);
    // The middle: the geometric mean for log2, the arithmetic one otherwise.
    const double middle = type == SliderScaleType::log2 ? std::sqrt(min * max) : (min + max) / 2;
    // For 0.4 to 40 the middle of the track is sqrt(16) = 4 under log2 and 20.2 under linear, so a
    // mapping that ignored its type would fail here.
    QVERIFY(std::abs(m.toValue(0.5) - middle) <= 1e-9 * std::max(1.0, std::abs(middle)));
    // Past the ends: held there.
    for (double p : {-1.0, -kInf}) QCOMPARE(m.toValue(p), min);
    for (double p : {2.0, kInf}) QCOMPARE(m.toValue(p), max);
    // With a minimum of 0.4, min - 1 is -0.6, which has no logarithm. The value therefore has to
    // be brought into the range before the logarithm is taken.
    for (double v : {min - 1, -kInf}) QCOMPARE(m.toPosition(v), 0.0);
    for (double v : {max + 1, kInf}) QCOMPARE(m.toPosition(v), 1.0);
    // NaN lies on neither side of the range; both directions send it to the start of the track, so
    // it cannot spread into the scene.
    QCOMPARE(m.toPosition(kNaN), 0.0);
    QCOMPARE(m.toValue(kNaN), min);
  }

  // An image no larger than the view (fit ≥ 1), an image of magnification 0, a view with no size
  // (fit 0) under log2, broken numbers: nothing to divide, and nothing non-finite comes out.
  void degenerateRanges_data() {
    QTest::addColumn<SliderScaleType>("type");
    QTest::addColumn<double>("min");
    QTest::addColumn<double>("max");
    // Each broken range is tried under both kinds, since the linear division and the logarithm
    // fail in different ways.
    for (SliderScaleType type : kSliderScaleTypes) {
      const QString name = sliderScaleTypeName(type);
      QTest::addRow("%s: min = max", qPrintable(name)) << type << 40.0 << 40.0;
      QTest::addRow("%s: min above max", qPrintable(name)) << type << 60.0 << 40.0;
      QTest::addRow("%s: magnification 0", qPrintable(name)) << type << 0.0 << 0.0;
      QTest::addRow("%s: not a number", qPrintable(name)) << type << kNaN << 40.0;
      QTest::addRow("%s: infinite", qPrintable(name)) << type << 0.5 << kInf;
    }
    // Added for log2 alone: log2(0) is minus infinity, whereas 0 to 40 is an ordinary linear
    // range.
    QTest::newRow("log2 from 0") << SliderScaleType::log2 << 0.0 << 40.0;
  }
  void degenerateRanges() {
    QFETCH(SliderScaleType, type);
    QFETCH(double, min);
    QFETCH(double, max);
    const SliderMapping m{type, min, max};
    QVERIFY(m.degenerate());
    for (double x : {-1.0, 0.0, 0.5, 1.0, 2.0, 40.0, kNaN, kInf, -kInf}) {
      // With no range there is no place along the track, so even 1 and 40 go to position 0. For
      // the way back only a finite result is required, and which one is left open.
      QCOMPARE(m.toPosition(x), 0.0);
      QVERIFY(std::isfinite(m.toValue(x)));
    }
  }

  // The track is cut into length / 50 whole intervals, with one label more than intervals: 300 px
  // gives 6 steps of 60 degrees and 7 labels, 100 px gives 2 steps and 3 labels. Below 50 px the
  // division gives 0 or less, and the two ends are kept all the same.
  void labelCounts_data() {
    QTest::addColumn<int>("length");
    QTest::addColumn<QList<double>>("values");
    QTest::newRow("300 px") << 300 << QList<double>{-180, -120, -60, 0, 60, 120, 180};
    QTest::newRow("100 px") << 100 << QList<double>{-180, 0, 180};
    QTest::newRow("50 px") << 50 << QList<double>{-180, 180};
    QTest::newRow("49 px: the ends only") << 49 << QList<double>{-180, 180};
    QTest::newRow("0 px: the ends only") << 0 << QList<double>{-180, 180};
    QTest::newRow("negative") << -30 << QList<double>{-180, 180};
  }
  void labelCounts() {
    QFETCH(int, length);
    QFETCH(QList<double>, values);
    QCOMPARE(sliderLabelValues(length, {SliderScaleType::linear, -180, 180}), values);
  }

  // Labels on a real slider: the rotation slider's seven, and a log2 scale slider's values
  // rounded to read well and rising from min to max.
  void sliderLabels() {
    ControlsRig rig({20'000, 30'000}, 40, {900, 700});
    RotationSlider& rotation = rig.rotation().slider();
    // The seven texts below depend on this width, so it is checked first.
    QCOMPARE(rotation.width(), 300);
    QStringList texts;
    for (const KestrovaSlider::Label& l : rotation.labels()) texts << l.text;
    QCOMPARE(texts,
             (QStringList{degrees("-180d"), degrees("-120d"), degrees("-60d"), degrees("0.0d"),
                          degrees("+60d"), degrees("+120d"), degrees("+180d")}));
    // The fourth of seven labels is 0 degrees, halfway between -180 and 180.
    QCOMPARE(rotation.labels().at(3).position, 0.5);

    // The settings tell their listeners on the next turn of the event loop.
    rig.settings.settings->scaleSlider().setValue(SliderScaleType::log2);
    QTRY_VERIFY(rig.scale().slider() && rig.scale().slider()->type() == SliderScaleType::log2);
    // Fetched only after the wait: the panel has no slider when it shows its label, and a pointer
    // taken before the change is not relied on.
    ScaleSlider* scale = rig.scale().slider();
    const QList<double> values = sliderLabelValues(scale->height(), scale->mapping());
    QCOMPARE(values.size(), scale->height() / 50 + 1);
    for (qsizetype i = 1; i < values.size(); ++i) QVERIFY(values[i] > values[i - 1]);
    // The first and last values are left out because they are the range's own ends, and the lower
    // one here is 0.03 × 40 = 1.2, which is not whole.
    for (qsizetype i = 1; i + 1 < values.size(); ++i) {
      QVERIFY(values[i] == std::round(values[i]) || values[i] < 1);
    }
  }

  void scalePanelShowsSliderOrLabel_data() {
    QTest::addColumn<ICoord>("image");
    QTest::addColumn<double>("mag");
    QTest::addColumn<QSize>("area");
    QTest::addColumn<bool>("slider");
    // These two rows stand on either side of the limit: 430 px of height still has the slider, 429
    // no longer does.
    QTest::newRow("430 high") << ICoord{20'000, 30'000} << 40.0 << QSize(800, 430) << true;
    QTest::newRow("429 high") << ICoord{20'000, 30'000} << 40.0 << QSize(800, 429) << false;
    // The fit would be 600 / 300 = 2, above the largest scale of 1, so there is no range to slide
    // through and the label is shown.
    QTest::newRow("image within the view") << ICoord{300, 400} << 40.0 << QSize(800, 600) << false;
    // Every scale times 0 is 0, so both ends of the slider would be the same value.
    QTest::newRow("magnification 0") << ICoord{20'000, 30'000} << 0.0 << QSize(800, 600) << false;
  }
  void scalePanelShowsSliderOrLabel() {
    QFETCH(ICoord, image);
    QFETCH(double, mag);
    QFETCH(QSize, area);
    QFETCH(bool, slider);
    // Slider or label depends on the height and the range, not on the kind of slider, so both
    // kinds must agree with the same row.
    for (SliderScaleType type : kSliderScaleTypes) {
      ControlsRig rig(image, mag, area, type);
      QVERIFY(finite(rig.d()));
      QCOMPARE(rig.scale().slider() != nullptr, slider);
      QCOMPARE(rig.scale().scaleLabel() != nullptr, !slider);
      const QString shown = ScaleSliderFormatter().formatTip(rig.d().scale * mag);
      if (slider) {
        QCOMPARE(rig.scale().slider()->handle().text(), shown);
      } else {
        QCOMPARE(rig.scale().scaleLabel()->text(), shown);
        QVERIFY(rig.scale().scaleLabel()->isPlain());
      }
      // The buttons still act, and the texts follow.
      rig.scale().zoomInButton().pressed();
      QVERIFY(finite(rig.d()));
      // Computed from the controller after the press, so the check holds whatever the step is. It
      // also holds for the small image, which is at its largest scale already and cannot zoom in.
      const QString after = ScaleSliderFormatter().formatTip(rig.d().scale * mag);
      QCOMPARE(slider ? rig.scale().slider()->handle().text() : rig.scale().scaleLabel()->text(),
               after);
    }
  }

  // Fit at the bottom, scale 1 at the top; a drag sets the scale through the chosen mapping.
  void scaleSliderDrives_data() {
    QTest::addColumn<SliderScaleType>("type");
    QTest::newRow("linear") << SliderScaleType::linear;
    QTest::newRow("log2") << SliderScaleType::log2;
  }
  // The numbers for this rig: the fit is 0.03, so at magnification 40 the slider runs from 1.2x to
  // 40x.
  void scaleSliderDrives() {
    QFETCH(SliderScaleType, type);
    ControlsRig rig({20'000, 30'000}, 40, {900, 700}, type);
    ScaleSlider* slider = rig.scale().slider();
    QVERIFY(slider);
    const double fit = rig.controller.minScale();
    QCOMPARE(rig.d().scale, fit);
    QCOMPARE(slider->position(), 0.0);
    rig.controller.setScale(1);
    QCOMPARE(slider->position(), 1.0);
    QCOMPARE(slider->handle().text(), QStringLiteral("40x"));

    slider->moveTo(0.5);
    // Linear: (1.2 + 40) / 2 = 20.6, a scale of 0.515. Log2: sqrt(1.2 × 40), about 6.93, a scale
    // of about 0.173.
    const double expected =
        type == SliderScaleType::log2 ? std::sqrt(fit * 40 * 40) : (fit * 40 + 40) / 2;
    QVERIFY(std::abs(rig.d().scale * 40 - expected) < 1e-9);
    QVERIFY(std::abs(slider->position() - 0.5) < 1e-9);

    // Dragged with the pointer: the top of the track is the maximum.
    drag(*slider, {slider->width() / 2, slider->height() / 2}, {slider->width() / 2, 0});
    QCOMPARE(rig.d().scale, 1.0);
    // A slider that still thought it was held after the release would go on following the pointer.
    QVERIFY(!slider->isDragging());
  }

  // Here the position itself is bad, not the range, and it enters through moveTo() without any
  // pointer. Both sliders get the same values.
  void slidersPastTheirEnds_data() {
    QTest::addColumn<double>("position");
    QTest::newRow("below") << -3.0;
    QTest::newRow("above") << 5.0;
    QTest::newRow("not a number") << kNaN;
    QTest::newRow("infinite") << kInf;
    QTest::newRow("minus infinite") << -kInf;
  }
  void slidersPastTheirEnds() {
    QFETCH(double, position);
    for (SliderScaleType type : kSliderScaleTypes) {
      ControlsRig rig({20'000, 30'000}, 40, {900, 700}, type);
      ScaleSlider* scale = rig.scale().slider();
      RotationSlider& rotation = rig.rotation().slider();
      scale->moveTo(position);
      rotation.moveTo(position);
      QVERIFY(finite(rig.d()));
      // The scale may end on either limit but not past it; which end a bad position leads to is
      // not checked here.
      QVERIFY(rig.d().scale >= rig.controller.minScale() && rig.d().scale <= 1);
      QVERIFY(rig.d().rotAngle >= -180 && rig.d().rotAngle <= 180);
      QVERIFY(scale->position() >= 0 && scale->position() <= 1);

      // The pointer far beyond either end of the track, and back.
      const QPoint mid(scale->width() / 2, scale->height() / 2);
      drag(*scale, mid, {mid.x(), -5000});
      QCOMPARE(rig.d().scale, 1.0);
      drag(*scale, mid, {mid.x(), 5000});
      QCOMPARE(rig.d().scale, rig.controller.minScale());
      // The track is 300 px wide, so x = 150 is 0 degrees. Nothing has switched the rotation panel
      // on in this test; the slider still acts, because the events are sent to it directly.
      drag(rotation, {150, 10}, {-5000, 10});
      QCOMPARE(rig.d().rotAngle, 180.0);  // -180 is kept as 180
      drag(rotation, {150, 10}, {5000, 10});
      QCOMPARE(rig.d().rotAngle, 180.0);
      // Shows that the angle follows where the pointer is, not how far it moved: a drag that
      // counted the 4850 px to the left would run into the other end instead of stopping at 0.
      drag(rotation, {5000, 10}, {150, 10});
      QCOMPARE(rig.d().rotAngle, 0.0);
      QVERIFY(finite(rig.d()));
    }
  }

  // Positive angles turn the image clockwise on screen: each button's tooltip says what the
  // button does.
  void rotationButtons_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<double>("turn");
    QTest::addColumn<QString>("tooltip");
    QTest::newRow("-5") << "-5" << -5.0 << "Rotate 5° counter-clockwise";
    QTest::newRow("+5") << "+5" << 5.0 << "Rotate 5° clockwise";
    QTest::newRow("-90") << "-90" << -90.0 << "Rotate 90° counter-clockwise";
    QTest::newRow("+90") << "+90" << 90.0 << "Rotate 90° clockwise";
  }
  void rotationButtons() {
    QFETCH(QString, button);
    QFETCH(double, turn);
    ControlsRig rig({20'000, 30'000}, 40, {900, 700});
    // The rotation panel starts hidden, so it is shown before its buttons are clicked with the
    // mouse.
    rig.cubit.switchRotationPanelState();
    RotationPanel& panel = rig.rotation();
    // The last branch takes any other name, so a new row needs its own case here or it would press
    // +90.
    ToolsetButton* b = button == "-5"    ? &panel.minus5()
                       : button == "+5"  ? &panel.plus5()
                       : button == "-90" ? &panel.minus90()
                                         : &panel.plus90();
    QTEST(toolTipOf(*b), "tooltip");
    QTest::mouseClick(b, Qt::LeftButton);
    // The rig starts at angle 0, so the turn is also the resulting angle. One click has to reach
    // the controller, the slider, the angle text and the toggle button in the scale panel.
    QCOMPARE(rig.d().rotAngle, turn);
    QCOMPARE(panel.slider().value(), turn);
    QCOMPARE(panel.angleLabel().text(), RotationSliderFormatter().formatTip(turn));
    QCOMPARE(rig.scale().rotationButton().angle(), turn);
    QTest::mouseClick(&panel.resetButton(), Qt::LeftButton);
    QCOMPARE(rig.d().rotAngle, 0.0);
    QCOMPARE(toolTipOf(panel.resetButton()), QStringLiteral("Reset the rotation"));
  }

  // The rows take both sides of each limit: above 550 a wide row, above 320 a slider column, above
  // 280 a compact row, above 180 two rows, and a column for the rest. A limit belongs to the
  // narrower arrangement, so 550 is no longer wide.
  void rotationArrangement_data() {
    QTest::addColumn<int>("width");
    QTest::addColumn<RotationPanel::Arrangement>("arrangement");
    using A = RotationPanel::Arrangement;
    QTest::newRow("1000") << 1000 << A::wideRow;
    QTest::newRow("551") << 551 << A::wideRow;
    QTest::newRow("550") << 550 << A::sliderColumn;
    QTest::newRow("321") << 321 << A::sliderColumn;
    QTest::newRow("320") << 320 << A::compactRow;
    QTest::newRow("281") << 281 << A::compactRow;
    QTest::newRow("280") << 280 << A::twoRows;
    QTest::newRow("181") << 181 << A::twoRows;
    QTest::newRow("180") << 180 << A::column;
    QTest::newRow("0") << 0 << A::column;
  }
  void rotationArrangement() {
    QFETCH(int, width);
    QFETCH(RotationPanel::Arrangement, arrangement);
    ControlsRig rig({20'000, 30'000}, 40, {900, 700});
    rig.cubit.switchRotationPanelState();
    RotationPanel& panel = rig.rotation();
    // From every other arrangement, so each one is built over another.
    panel.setAvailableWidth(width > 550 ? 0 : 1000);
    panel.setAvailableWidth(width);
    QCOMPARE(panel.arrangement(), arrangement);
    // Only the two widest arrangements have room for the slider; the others show the angle as
    // text, so the angle can be read in all five.
    const bool slider = arrangement == RotationPanel::Arrangement::wideRow ||
                        arrangement == RotationPanel::Arrangement::sliderColumn;
    QCOMPARE(panel.slider().isVisibleTo(&panel), slider);
    QCOMPARE(panel.angleLabel().isVisibleTo(&panel), !slider);
    for (ToolsetButton* b : {&panel.minus5(), &panel.plus5(), &panel.minus90(), &panel.plus90(),
                             &panel.resetButton()}) {
      QVERIFY(b->isVisibleTo(&panel));
    }
    // Still wired after the move.
    QTest::mouseClick(&panel.plus5(), Qt::LeftButton);
    QCOMPARE(rig.d().rotAngle, 5.0);
  }

  // Where the panels sit, when the rotation panel shows, and the rotation button's tooltip.
  void panelsPlacement() {
    ControlsRig rig({20'000, 30'000}, 40, {900, 700});
    const QRect scale = rig.controls->scaleBox().geometry();
    // QRect::right() is the last pixel inside, one less than left plus width. An 8 px gap in a 900
    // px host therefore gives 891, and bottom() works the same way.
    QCOMPARE(scale.right(), 900 - 1 - 8);
    QCOMPARE(scale.bottom(), 700 - 1 - 8);
    QVERIFY(!rig.controls->rotationBox().isVisible());
    RotationPanelButton& toggle = rig.scale().rotationButton();
    QCOMPARE(toolTipOf(toggle), QStringLiteral("Show the rotation panel"));

    // The click goes through the cubit: the button changes its state, and the box and the button's
    // tooltip follow from that state. All of it is checked without waiting.
    QTest::mouseClick(&toggle, Qt::LeftButton);
    QVERIFY(rig.cubit.state().rotationPanelShown);
    QVERIFY(rig.controls->rotationBox().isVisible());
    const QRect rotation = rig.controls->rotationBox().geometry();
    QCOMPARE(rotation.right(), 900 - 1 - 78);
    QCOMPARE(rotation.bottom(), 700 - 1 - 8);
    QCOMPARE(toolTipOf(toggle), QStringLiteral("Hide the rotation panel"));
    // 900 − 78 − 8 leaves more than 550: the slider in a row.
    QCOMPARE(rig.rotation().arrangement(), RotationPanel::Arrangement::wideRow);

    // A smaller scene: the label instead of the slider, the panels kept in their corners.
    rig.host.resize(400, 300);
    // Height 300 is under the 430 the slider needs, and the width left for the rotation panel is
    // 400 - 78 - 8 = 314, which falls between 280 and 320.
    rig.controls->place(rig.host.rect());
    QVERIFY(rig.scale().scaleLabel());
    QCOMPARE(rig.rotation().arrangement(), RotationPanel::Arrangement::compactRow);
    QCOMPARE(rig.controls->scaleBox().geometry().bottom(), 300 - 1 - 8);
    QCOMPARE(rig.controls->rotationBox().geometry().right(), 400 - 1 - 78);

    QTest::mouseClick(&toggle, Qt::LeftButton);
    QVERIFY(!rig.controls->rotationBox().isVisible());
  }

  // The slider kind row stores the choice, and the scene's slider follows at once.
  void scaleSliderTypeRow() {
    ControlsRig rig({20'000, 30'000}, 40, {900, 700});
    QCOMPARE(rig.scale().slider()->type(), SliderScaleType::linear);
    // The row and the panels know nothing of each other; the settings object is the only thing
    // they share, so a change in one can reach the other only through it.
    ScaleSliderTypeSelector row(*rig.settings.settings, *rig.settings.localization);
    QComboBox& combo = row.comboBox();
    QCOMPARE(combo.count(), 2);
    QCOMPARE(combo.itemText(0), QStringLiteral("Linear"));
    QCOMPARE(combo.itemText(1), QStringLiteral("Logarithmic"));
    QCOMPARE(combo.currentIndex(), 0);
    // Emitting activated by hand does not move the combo box's own index, so the index checked
    // further down must have been set by the row in answer to the setting.
    combo.activated(1);
    QCOMPARE(rig.settings.settings->scaleSlider().value(), SliderScaleType::log2);
    // The setting holds the new value at once, but its listeners hear of it on a later turn of the
    // event loop, hence the plain check above and the waiting one here.
    QTRY_COMPARE(rig.scale().slider()->type(), SliderScaleType::log2);
    QCOMPARE(combo.currentIndex(), 1);
    combo.activated(0);
    QCOMPARE(rig.settings.settings->scaleSlider().value(), SliderScaleType::linear);
    QTRY_COMPARE(rig.scale().slider()->type(), SliderScaleType::linear);
    // A change made elsewhere (a reset to log2) shows in the row and the panel.
    rig.settings.settings->resetAllSettings();
    QTRY_COMPARE(combo.currentIndex(), 1);
    QTRY_COMPARE(rig.scale().slider()->type(), SliderScaleType::log2);
  }

  // The quality row switches the tile processor: after a better quality the same tile comes
  // again, larger, from the server; and a reset of the settings reaches the processor too.
  void imageQualityRowSwitchesTheProcessor() {
    SettingsFixture settings;
    // The processor and the setting both start at the same low quality, so the first tile is
    // fetched at a known level and the later switch has something to change.
    TileProcessor processor(
        ConnectionConfig(QStringLiteral("localhost"), m_server->servicePorts()).imageService(),
        ImageQuality::vlq);
    processor.setCredentials(m_credentials);
    settings.settings->imageQuality().setValue(ImageQuality::vlq);

    AppServices app;
    // These are plain pointers to objects this test owns. The view is declared after them and so
    // is destroyed before them.
    app.settings = settings.settings.get();
    app.localization = settings.localization.get();
    app.tileProcessor = &processor;
    SettingsView view(false, app, SessionServices{});
    ImageQualitySelector* row = view.imageQualitySelector();
    QVERIFY(row);
    QVERIFY(row->button(ImageQuality::vlq).isChecked());
    QCOMPARE(row->button(ImageQuality::uhq).text(), QStringLiteral("UHQ"));

    // Size as height then width, centred, at scale 1 and without rotation. The descriptor stays
    // the same for both fetches, so the quality is the only thing that differs between them.
    const SceneDescriptor d(1, m_image, {kHeight, kWidth}, {0.5, 0.5}, 1.0, 0, 20);
    // Asks for the tiles of a 256 × 256 view and waits for the first. It gives -1 when there is no
    // tile or it does not come in time, a value that fails both checks made on the sizes below.
    auto firstTileBytes = [&] {
      const QList<ImageTile> tiles = processor.update(d, {256, 256});
      if (tiles.isEmpty()) return qsizetype(-1);
      const PendingTileRef tile = tiles.first().data;
      if (!QTest::qWaitFor([&] { return !tile->isPending(); }, kWait)) return qsizetype(-1);
      return tile->data().image.size();
    };
    const qsizetype low = firstTileBytes();
    QVERIFY(low > 0);

    QSignalSpy cleared(&processor, &TileProcessor::cacheCleared);
    row->button(ImageQuality::uhq).click();
    QCOMPARE(settings.settings->imageQuality().value(), ImageQuality::uhq);
    QCOMPARE(processor.quality(), ImageQuality::uhq);
    // One switch must drop the cached tiles exactly once. If they were kept, the next request
    // could return the old tile, and the two sizes would be equal.
    QCOMPARE(cleared.size(), 1);
    const qsizetype high = firstTileBytes();
    QVERIFY2(high > low, qPrintable(QStringLiteral("%1 <= %2").arg(high).arg(low)));

    // Moves away from the best quality first, because the reset leads back to it and would
    // otherwise have nothing to show.
    row->button(ImageQuality::lq).click();
    QCOMPARE(processor.quality(), ImageQuality::lq);
    QVERIFY(row->button(ImageQuality::lq).isChecked());
    static_cast<QAbstractButton*>(view.resetButton())->click();
    QCOMPARE(settings.settings->imageQuality().value(), ImageQuality::uhq);
    QCOMPARE(processor.quality(), ImageQuality::uhq);
    // The setting and the processor change at once, while the checked button is updated later, so
    // only this check waits.
    QTRY_VERIFY(row->button(ImageQuality::uhq).isChecked());
    processor.dispose();
  }

 private:
  // Used both for making the image on the server and for the descriptor, so the two cannot
  // disagree on its size.
  static constexpr int64_t kHeight = 4000;
  static constexpr int64_t kWidth = 6000;
  std::unique_ptr<ServerHarness> m_server;
  int m_image = 0;
  AuthCredentials m_credentials;
};

QTEST_MAIN(TestSceneControls)
#include "tst_scene_controls.moc"
