#pragma once

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>
#include <QVariantMap>

#include <memory>
#include <optional>

namespace engine {
class Engine;
class MethodChannel;
}  // namespace engine

namespace platform {

// The settings' and the language's store: a local copy of every stored value, read once at start,
// with writes passed on to the preferences plug-in. UI thread.
class PreferencesStore {
 public:
  // Reads every stored value. An unreadable store (error, missing plug-in) gives an empty store
  // (so the app starts with defaults) whose writes are still attempted; readable() tells which.
  static QCoro::Task<std::unique_ptr<PreferencesStore>> open(engine::Engine& engine);

  PreferencesStore(const PreferencesStore&) = delete;
  PreferencesStore& operator=(const PreferencesStore&) = delete;

  bool readable() const { return m_readable; }

  // A stored value of another type gives nullopt.
  std::optional<qint64> getInt(const QString& key) const;
  std::optional<QString> getString(const QString& key) const;
  std::optional<bool> getBool(const QString& key) const;
  std::optional<double> getDouble(const QString& key) const;
  bool contains(const QString& key) const { return m_values.contains(key); }

  // Writes update the local copy at once and are sent without waiting; a failed write is lost
  // silently.
  void setInt(const QString& key, qint64 value);
  void setString(const QString& key, const QString& value);
  void setBool(const QString& key, bool value);
  void setDouble(const QString& key, double value);
  void remove(const QString& key);

 private:
  PreferencesStore(engine::MethodChannel* channel, QVariantMap values, bool readable);
  void set(const char* method, const QString& key, const QVariant& value);

  QPointer<engine::MethodChannel> m_channel;
  QVariantMap m_values;
  bool m_readable;
};

}  // namespace platform
