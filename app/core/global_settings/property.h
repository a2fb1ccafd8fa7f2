#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <functional>
#include <optional>
#include <utility>

namespace platform {
class PreferencesStore;
}

// "settings::" + key: where a preference is kept in the preferences store.
QString settingsStorageKey(const QString& key);
// The integer stored for a preference, if there is one.
std::optional<qint64> readStoredInt(const platform::PreferencesStore& store, const QString& key);

// The face that every preference shows, whatever its value type, so that the settings can save
// and reset them all in their fixed order. UI thread.
class PropertyBase {
 public:
  PropertyBase(const PropertyBase&) = delete;
  PropertyBase& operator=(const PropertyBase&) = delete;
  virtual ~PropertyBase() = default;

  const QString& key() const { return m_key; }
  QString storageKey() const { return settingsStorageKey(m_key); }
  // The integer that stands for the current value in the store.
  virtual qint64 storedValue() const = 0;
  // Back to the default without scheduling a notification (a reset notifies once for all).
  virtual void resetToDefault() = 0;

 protected:
  explicit PropertyBase(QString key) : m_key(std::move(key)) {}

 private:
  QString m_key;
};

// One preference: its key, its default, its value, and how the value turns into the stored
// integer and back. A write that changes the value schedules `notify` for the next turn of the
// event loop (one call per changed write); an equal write does nothing.
template <typename T>
class Property : public PropertyBase {
 public:
  using FromInt = std::function<T(qint64)>;
  using ToInt = std::function<qint64(const T&)>;

  // Reads the stored integer: its `fromInt`, or the default when nothing is stored. `notify` runs
  // in `context`'s thread and is dropped once `context` is gone.
  Property(QString key, T defaultValue, const platform::PreferencesStore& store, FromInt fromInt,
           ToInt toInt, QObject* context, std::function<void()> notify)
      : PropertyBase(std::move(key)),
        m_default(std::move(defaultValue)),
        m_value(m_default),
        m_fromInt(std::move(fromInt)),
        m_toInt(std::move(toInt)),
        m_context(context),
        m_notify(std::move(notify)) {
    if (const auto stored = readStoredInt(store, this->key())) m_value = m_fromInt(*stored);
  }

  const T& value() const { return m_value; }
  const T& defaultValue() const { return m_default; }

  void setValue(T value) {
    if (value == m_value) return;
    m_value = std::move(value);
    if (m_context && m_notify) QTimer::singleShot(0, m_context.data(), m_notify);
  }

  T fromInt(qint64 stored) const { return m_fromInt(stored); }
  qint64 toInt(const T& value) const { return m_toInt(value); }

  qint64 storedValue() const override { return m_toInt(m_value); }
  void resetToDefault() override { m_value = m_default; }

 private:
  T m_default;
  T m_value;
  FromInt m_fromInt;
  ToInt m_toInt;
  QPointer<QObject> m_context;
  std::function<void()> m_notify;
};

// An on/off preference: stored as 1 for on and 0 for off; any other stored integer reads as off.
class BinaryProperty : public Property<bool> {
 public:
  BinaryProperty(QString key, bool defaultValue, const platform::PreferencesStore& store,
                 QObject* context, std::function<void()> notify);

  // Writes the negation of the current value.
  void switchValue() { setValue(!value()); }
};
