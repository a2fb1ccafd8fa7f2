/*
 * Builds the settings screen and keeps its controls in step with the stored settings. A user's
 * click writes to GlobalSettings, whose changed signal leads back to showSettings, which sets the
 * switches from the stored values. The multi-scene holder's state decides separately, in
 * checkViewfinder, whether the viewfinder row can be used. The rows must be built before either
 * function runs, since both use widgets that buildRows makes.
 */
#include "features/settings/settings_view.h"

#include "core/global_settings/global_settings.h"
#include "core/widgets/custom_expansion_tile.h"
#include "core/widgets/elided_label.h"
#include "core/widgets/icon_button.h"
#include "core/widgets/inactive.h"
#include "core/widgets/kestrova_dialog.h"
#include "core/widgets/page_header.h"
#include "core/widgets/page_storage.h"
#include "features/connection_speed/tile_speed_test_widget.h"
#include "features/multi_scene/multi_scene_cubit.h"
#include "features/scene/base/tile_processor.h"
#include "features/scene/controls/settings_rows.h"
#include "features/session/stand_ins/session_stand_ins.h"
#include "features/settings/about_info.h"
#include "features/settings/color_picker.h"
#include "features/settings/toggle_switch.h"
#include "translations/localization.h"
#include "translations/popup_language_menu.h"
#include "translations/text_binding.h"

#include <QHBoxLayout>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

const QString kTitleKey = QStringLiteral("settings.settings");
const QString kIcon = QStringLiteral("settings");
constexpr int kRowGap = 8;
constexpr int kDialogMinWidth = 440;

// A row: the label (at most two lines) taking the free space, the control in its slot.
QWidget* settingsRow(const Localization& localization, const QString& labelKey, QWidget* control) {
  // The row has no parent yet; the column it is added to takes it over, and the row in turn owns
  // the label and the wrapped control.
  auto* row = new QWidget;
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(6, 0, 6, 0);
  auto* label = new ExpandedText(QString());
  bindText(label, localization, labelKey);
  layout->addWidget(label, 1);
  layout->addWidget(new OptionsButtonWrapper(control));
  return row;
}

// A row that opens to show more below its label.
CustomExpansionTile* expandableRow(const Localization& localization, const QString& labelKey,
                                   CustomExpansionTile::ChildrenBuilder children) {
  // The tile is created with the bare key as its title; the language callback below replaces it
  // with the translation.
  auto* tile = new CustomExpansionTile(labelKey, std::move(children));
  onLanguageChanged(tile, localization,
                    [tile, &localization, labelKey] { tile->setTitle(localization.tr(labelKey)); });
  return tile;
}

}  // namespace

SettingsView::SettingsView(bool inDialog, const AppServices& app, const SessionServices& session,
                           QWidget* parent)
    : QWidget(parent), m_app(app), m_session(session) {
  // Expanded rows stay expanded while the screen is rebuilt.
  new PageStorage(this);
  auto* scroll = new QScrollArea;
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  // The rows are resized to the viewport's width, so long labels wrap instead of making the screen
  // scroll sideways.
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->viewport()->setAutoFillBackground(false);
  scroll->setWidget(buildRows());
  // The scroll area makes its content fill its background; the rows show the colour of the page or
  // dialog they are in.
  scroll->widget()->setAutoFillBackground(false);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  if (inDialog) {
    // Wide enough for a row of swatches beside the labels of the longer rows.
    setMinimumWidth(kDialogMinWidth);
    layout->addWidget(scroll);
  } else {
    auto* header = new PageHeader(QString(), kIcon);
    bindText(header, *m_app.localization, kTitleKey);
    layout->addWidget(new PageWithHeader(header, scroll));
  }

  connect(m_app.settings, &GlobalSettings::changed, this, &SettingsView::showSettings);
  // A session may come without a multi-scene holder; the viewfinder row then simply stays usable.
  if (m_session.msCubit) {
    connect(m_session.msCubit, &StateHolder::stateChanged, this, &SettingsView::checkViewfinder);
  }
  // The signals report only later changes, so the starting state is read here once.
  showSettings();
  checkViewfinder();
}

// Makes the rows in their order on screen and fills the member pointers on the way. The handlers
// hold the settings and the localization by reference, so both must outlive the view.
QWidget* SettingsView::buildRows() {
  GlobalSettings& settings = *m_app.settings;
  Localization& localization = *m_app.localization;
  auto* rows = new QWidget;
  auto* column = new QVBoxLayout(rows);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(kRowGap);

  column->addWidget(settingsRow(localization, QStringLiteral("settings.language"),
                                new PopupLanguageMenu(localization)));

  m_darkMode = new ToggleSwitch;
  // clicked comes from the user's action and not from setChecked, so showSettings can set the
  // switch without writing the value back to the settings. The other two switches rely on the same
  // rule.
  connect(m_darkMode, &ToggleSwitch::clicked, this,
          [&settings](bool on) { settings.darkMode().setValue(on); });
  column->addWidget(settingsRow(localization, QStringLiteral("settings.dark_mode"), m_darkMode));

  column->addWidget(
      expandableRow(localization, QStringLiteral("settings.theme_color"), [&settings] {
        // The picker starts from the colour stored at the moment the builder runs, not the one at
        // the time the row was made.
        auto* picker = new ColorPicker(
            settings.mainColor().value(),
            [&settings](const QColor& color) { settings.mainColor().setValue(color); });
        // With the picker as context object the connection ends when the picker is destroyed. It
        // also moves the check mark after a pick, since the picker does not do that itself.
        QObject::connect(&settings, &GlobalSettings::changed, picker,
                         [picker, &settings] { picker->setCurrent(settings.mainColor().value()); });
        return QList<QWidget*>{picker};
      }));

  m_scaleSliderType = new ScaleSliderTypeSelector(settings, localization);
  column->addWidget(m_scaleSliderType);

  m_imageGroups = new ToggleSwitch;
  connect(m_imageGroups, &ToggleSwitch::clicked, this,
          [&settings](bool on) { settings.imageGrouping().setValue(on); });
  column->addWidget(
      settingsRow(localization, QStringLiteral("settings.image_groups"), m_imageGroups));

  m_viewfinder = new ToggleSwitch;
  connect(m_viewfinder, &ToggleSwitch::clicked, this,
          [&settings](bool on) { settings.showViewfinder().setValue(on); });
  m_viewfinderRow =
      settingsRow(localization, QStringLiteral("settings.show_viewfinder"), m_viewfinder);
  // The row sits in a slot of its own, so checkViewfinder can wrap and unwrap it without
  // disturbing its place in the column.
  m_viewfinderSlot = new QWidget;
  auto* slot = new QVBoxLayout(m_viewfinderSlot);
  slot->setContentsMargins(0, 0, 0, 0);
  slot->addWidget(m_viewfinderRow);
  column->addWidget(m_viewfinderSlot);

  m_imageQuality = new ImageQualitySelector(settings, localization, m_app.tileProcessor);
  column->addWidget(m_imageQuality);

  // Without a speed-test holder there is no such row, and m_speedTest stays null.
  if (m_session.speedtestCubit) {
    m_speedTest = new TileSpeedTestWidget(*m_session.speedtestCubit, settings, localization);
    column->addWidget(m_speedTest);
  }

  auto* reset = new IconButton(QStringLiteral("restart_alt"), 25);
  onLanguageChanged(reset, localization, [reset, &localization] {
    reset->setToolTipText(localization.tr(QStringLiteral("settings.reset")));
  });
  // Copied into a local so that the handler captures the pointer itself; it may be null, which the
  // handler checks.
  TileProcessor* processor = m_app.tileProcessor;
  connect(reset, &IconButton::clicked, this, [&settings, processor] {
    // The reset comes first, because the line after it reads the quality that the reset has just
    // restored.
    settings.resetAllSettings();
    // The processor keeps its own quality: without this, tiles would come at the old one.
    if (processor) processor->setTileQuality(settings.imageQuality().value());
  });
  m_reset = reset;
  column->addWidget(settingsRow(localization, QStringLiteral("settings.reset"), reset));

  // The builder below keeps its own copy of the services, so it needs neither this view nor the
  // caller's object when it runs.
  const AppServices app = m_app;
  column->addWidget(expandableRow(localization, QStringLiteral("settings.about_info"),
                                  [app] { return QList<QWidget*>{new AboutInfo(app)}; }));
  // Takes up the spare height, so the rows stay together at the top of a tall screen.
  column->addStretch(1);
  return rows;
}

// Covers the three plain switches only; the colour picker follows the settings through its own
// connection.
void SettingsView::showSettings() {
  GlobalSettings& settings = *m_app.settings;
  m_darkMode->setChecked(settings.darkMode().value());
  m_imageGroups->setChecked(settings.imageGrouping().value());
  m_viewfinder->setChecked(settings.showViewfinder().value());
}

// Puts the viewfinder row into an Inactive wrapper or takes it out again, as the layout allows. It
// runs on every state change of the multi-scene holder, so it must do nothing when the row is
// already in the right form.
void SettingsView::checkViewfinder() {
  const bool unavailable =
      m_session.msCubit && m_session.msCubit->viewfinderAvailable() == std::optional(false);
  // The row's parent serves as the record of the present form: an Inactive parent means it is
  // wrapped, so no separate flag has to be kept.
  auto* shownInactive = qobject_cast<Inactive*>(m_viewfinderRow->parentWidget());
  // Also keeps the setting from being written again on each state change while the viewfinder
  // stays unavailable.
  if (unavailable == (shownInactive != nullptr)) return;
  auto* slot = static_cast<QVBoxLayout*>(m_viewfinderSlot->layout());
  if (unavailable) {
    // The layout has no room for it: the switch is turned off, and that is stored.
    m_app.settings->showViewfinder().setValue(false);
    slot->removeWidget(m_viewfinderRow);
    slot->addWidget(new Inactive(m_viewfinderRow));
  } else {
    slot->removeWidget(shownInactive);
    // The row has to leave the wrapper before the wrapper is deleted, or it would be destroyed
    // along with it as its child.
    m_viewfinderRow->setParent(m_viewfinderSlot);
    slot->addWidget(m_viewfinderRow);
    // setParent hides a widget, so it must be shown again. The setting is not restored: the switch
    // stays off until the user turns it on.
    m_viewfinderRow->show();
    shownInactive->deleteLater();
  }
}

KestrovaDialog* SettingsView::openDialog(const AppServices& app, const SessionServices& session,
                                         QWidget* parent) {
  KestrovaDialog::Options options;
  options.titleKey = kTitleKey;
  options.iconName = kIcon;
  // The view is made in its dialog form, without a page header, since the title and icon come from
  // the options.
  KestrovaDialog* dialog = KestrovaDialog::singleContent(
      new SettingsView(true, app, session), *app.localization, options, nullptr, parent);
  dialog->open();
  return dialog;
}
