#pragma once

#include <engine/engine_export.h>

#include <QFuture>
#include <QObject>
#include <QString>
#include <QVariant>

#include <functional>

namespace engine {

// A call made on a channel: the method's name and its arguments (usually a QVariantMap).
struct KESTROVA_ENGINE_EXPORT MethodCall {
  QString method;
  QVariant arguments;

  // Convenience for map arguments: the value under `key`, or an invalid QVariant.
  QVariant argument(const QString& key) const;
};

// The answer to a call: a value, or an error code with a message. `notImplemented` means that no
// plug-in answers the channel or the method.
struct KESTROVA_ENGINE_EXPORT MethodResult {
  enum class Kind { Success, Error, NotImplemented };

  Kind kind = Kind::Success;
  QVariant value;
  QString errorCode;
  QString errorMessage;

  static MethodResult success(QVariant value = {});
  static MethodResult error(QString code, QString message = {});
  static MethodResult notImplemented();

  bool ok() const { return kind == Kind::Success; }
};

// A named, two-way channel between App and one native plug-in.
//
// App calls the plug-in with `invoke`, which answers a future; the plug-in answers through the
// `Reply` it is handed, now or later (the secure store answers asynchronously). A plug-in may also
// push notifications to App (`notify` → `notification`), for example a change of connectivity.
//
// Channels live on the UI thread. A `Reply` may be called from any thread; the future's
// continuations run where their watcher lives.
class KESTROVA_ENGINE_EXPORT MethodChannel : public QObject {
  Q_OBJECT

 public:
  using Reply = std::function<void(MethodResult)>;
  using Handler = std::function<void(const MethodCall&, Reply)>;

  explicit MethodChannel(QString name, QObject* parent = nullptr);

  const QString& name() const { return m_name; }

  // Plug-in side. A second handler replaces the first; an empty one removes it.
  void setHandler(Handler handler);
  bool hasHandler() const { return static_cast<bool>(m_handler); }
  void notify(const QString& method, const QVariant& arguments = {});

  // App side. Never throws: a missing plug-in answers `NotImplemented`, a plug-in that never
  // replies leaves the future pending, and a reply given twice keeps the first.
  QFuture<MethodResult> invoke(const QString& method, const QVariant& arguments = {});

 Q_SIGNALS:
  void notification(const QString& method, const QVariant& arguments);

 private:
  QString m_name;
  Handler m_handler;
};

}  // namespace engine
