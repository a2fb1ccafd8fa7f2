/*
 * Loads the preferences from the store, saves them after changes and holds the app mode to the
 * user's role. A setValue() that changes a value queues notify() on the event loop, so two such
 * writes in one turn lead to two runs, each saving everything. A reset bypasses that queue and
 * calls notify() directly.
 */
#include "core/global_settings/global_settings.h"

#include "platform/preferences_store.h"

#include <limits>

namespace {

// Enumerations are stored as the member's position; a number that names no member (an older or
// damaged store) reads as the default rather than as an invalid value.
template <typename E, std::size_t N>
Property<E> enumProperty(const char* key, E defaultValue, const std::array<E, N>& members,
                         const platform::PreferencesStore& store, QObject* context,
                         std::function<void()> notify) {
  return Property<E>(
      QString::fromLatin1(key), defaultValue, store,
      [members, defaultValue](qint64 stored) {
        // The range check must come before the indexing. Encoding writes the enum's number while
        // decoding uses it as an index, so the array must list members in numeric order from 0.
        // With two members, 1 gives members[1], while 2 and -1 give the default.
        return stored >= 0 && stored < static_cast<qint64>(N) ? members[stored] : defaultValue;
      },
      [](const E& value) -> qint64 { return static_cast<qint64>(value); }, context,
      std::move(notify));
}

// Includes study so that a stored 2 decodes to it; appMode() then replaces it with view, since no
// role offers it.
constexpr std::array kAppModes{AppMode::view, AppMode::annotation, AppMode::study};

}  // namespace

// Construction only reads the store: loaded values are set without notify(). A new preference must
// also go into m_props, or it is neither saved nor reset.
GlobalSettings::GlobalSettings(platform::PreferencesStore& store, QObject* parent)
    : QObject(parent),
      m_store(store),
      m_imageGrouping(QStringLiteral("imageGrouping"), true, store, this, [this] { notify(); }),
      m_darkMode(QStringLiteral("darkMode"), false, store, this, [this] { notify(); }),
      m_scaleSlider(enumProperty("scaleSlider", SliderScaleType::log2, kSliderScaleTypes, store,
                                 this, [this] { notify(); })),
      // The primary colour as a 32-bit ARGB number; anything outside 32 bits is not a colour.
      m_mainColor(
          QStringLiteral("mainColor"), defaultMainColor(), store,
          [](qint64 stored) {
            // Checked before the cast, which would wrap: 4294967296 would turn into 0, a fully
            // transparent black.
            return stored >= 0 && stored <= std::numeric_limits<quint32>::max()
                       ? QColor::fromRgba(static_cast<QRgb>(stored))
                       : defaultMainColor();
          },
          [](const QColor& color) -> qint64 { return static_cast<qint64>(color.rgba()); }, this,
          [this] { notify(); }),
      m_benchmarkMode(QStringLiteral("benchmarkMode"), false, store, this, [this] { notify(); }),
      m_showViewfinder(QStringLiteral("showViewfinder"), true, store, this, [this] { notify(); }),
      m_tagDialogView(enumProperty("tagDialogView", TagDialogView::column, kTagDialogViews, store,
                                   this, [this] { notify(); })),
      // The key's odd capital I is what existing stores hold.
      m_layerDialogView(enumProperty("layerDIalogView", LayerDialogView::classMajor,
                                     kLayerDialogViews, store, this, [this] { notify(); })),
      m_showAppModeSelectorOnStart(QStringLiteral("showAppModeSelectorOnStart"), true, store, this,
                                   [this] { notify(); }),
      m_appMode(
          enumProperty("appMode", AppMode::view, kAppModes, store, this, [this] { notify(); })),
      m_imageQuality(enumProperty("imageQuality", ImageQuality::uhq, kImageQualities, store, this,
                                  [this] { notify(); })),
      m_props{&m_imageGrouping, &m_darkMode,        &m_scaleSlider,
              &m_mainColor,     &m_benchmarkMode,   &m_showViewfinder,
              &m_tagDialogView, &m_layerDialogView, &m_showAppModeSelectorOnStart,
              &m_appMode,       &m_imageQuality} {}

GlobalSettings::~GlobalSettings() = default;

QList<AppMode> GlobalSettings::availableModesOfUser() const {
  return availableModes(m_credentials ? m_credentials->role : UserRole::basic);
}

AppMode GlobalSettings::appMode() {
  const QList<AppMode> available = availableModesOfUser();
  // setValue() changes the value at once and defers only the notification, so the return below
  // already sees the replacement.
  if (!available.contains(m_appMode.value())) m_appMode.setValue(available.first());
  return m_appMode.value();
}

void GlobalSettings::setAppMode(AppMode mode) {
  const QList<AppMode> available = availableModesOfUser();
  m_appMode.setValue(available.contains(mode) ? mode : available.first());
}

void GlobalSettings::resetAllSettings() {
  for (PropertyBase* property : m_props) property->resetToDefault();
  notify();
}

void GlobalSettings::notify() {
  // Emitted before the loop reads the values, so a change made by a directly connected listener is
  // included in this save.
  Q_EMIT changed();
  for (const PropertyBase* property : m_props) {
    m_store.setInt(property->storageKey(), property->storedValue());
  }
}
