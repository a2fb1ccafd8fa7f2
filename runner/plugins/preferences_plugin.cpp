/*
 * Stores preferences in one INI file through QSettings, giving callers typed values although the
 * file holds text. A set call checks the value against its method, encodes key and value and
 * syncs; reading all decodes each key and infers the type from the stored form. Encoders and
 * decoders are pairs and must change together. Each call opens its own QSettings on the path.
 */
#include "preferences_plugin.h"

#include "plugin_support.h"

#include <engine/engine.h>
#include <engine/plugin_channels.h>

#include <QFileInfo>
#include <QSettings>
#include <QVariantMap>

#include <cmath>

namespace plugins {

namespace ch = engine::channels;

namespace {

QString encodeKey(QString key) {
  key.replace(u'%', QLatin1String("%25"));
  key.replace(u'/', QLatin1String("%2F"));
  key.replace(u'\\', QLatin1String("%5C"));
  return key;
}

// Undoes encodeKey() in reverse order, with %25 last. A key that literally holds %2F is stored as
// %252F; decoding %25 first would make it %2F and then /.
QString decodeKey(QString key) {
  key.replace(QLatin1String("%5C"), QLatin1String("\\"));
  key.replace(QLatin1String("%2F"), QLatin1String("/"));
  key.replace(QLatin1String("%25"), QLatin1String("%"));
  return key;
}

QString doubleText(double value) {
  if (std::isnan(value)) return QStringLiteral("nan");
  if (std::isinf(value)) return value > 0 ? QStringLiteral("inf") : QStringLiteral("-inf");
  // The shortest form that reads back as the same double. A whole number gets .0, because
  // decodeValue() would return a plain 3 as an integer; 1e+30 already has an e and stays as it is.
  QString text = QString::number(value, 'g', QLocale::FloatingPointShortest);
  if (!text.contains(u'.') && !text.contains(u'e')) text += QLatin1String(".0");
  return text;
}

// The typed value of what QSettings read back (see the class comment).
QVariant decodeValue(const QVariant& stored) {
  switch (stored.typeId()) {
    case QMetaType::QByteArray:
      // encodeValue() writes only strings as bytes, so this branch keeps a string such as 42 or
      // true from being taken for a number or a bool.
      return QString::fromUtf8(stored.toByteArray());
    case QMetaType::QStringList:  // a hand-written value with a comma
      return stored.toStringList().join(QLatin1String(", "));
    case QMetaType::QString:
      break;
    default:
      return stored;
  }
  const QString text = stored.toString();
  bool ok = false;
  // Integers are tried before doubles, since 3 parses as both and must come back as an integer.
  const qint64 integer = text.toLongLong(&ok);
  if (ok) return integer;
  if (text == QLatin1String("true")) return true;
  if (text == QLatin1String("false")) return false;
  const double number = text.toDouble(&ok);  // also takes "nan" and "inf"
  if (ok) return number;
  return text;
}

// What to hand QSettings for a value set through `method`; invalid when the value does not fit.
QVariant encodeValue(const QString& method, const QVariant& value) {
  const int type = value.typeId();
  const bool integral = type == QMetaType::Int || type == QMetaType::UInt ||
                        type == QMetaType::LongLong || type == QMetaType::ULongLong;
  if (method == QLatin1String(ch::preferences::kSetInt)) {
    if (!integral) return {};
    return QString::number(value.toLongLong());
  }
  if (method == QLatin1String(ch::preferences::kSetBool)) {
    if (type != QMetaType::Bool) return {};
    return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
  }
  if (method == QLatin1String(ch::preferences::kSetDouble)) {
    // An integer is accepted too: 3 is stored as 3.0 and reads back as a double.
    if (type != QMetaType::Double && type != QMetaType::Float && !integral) return {};
    return doubleText(value.toDouble());
  }
  if (method == QLatin1String(ch::preferences::kSetString)) {
    if (type != QMetaType::QString) return {};
    return value.toString().toUtf8();
  }
  return {};
}

engine::MethodResult unreadable(const QString& path, const QString& why) {
  return engine::MethodResult::error(QStringLiteral("unreadable"),
                                     QStringLiteral("%1: %2").arg(path, why));
}

QString statusText(QSettings::Status status) {
  return status == QSettings::FormatError ? QStringLiteral("malformed")
                                          : QStringLiteral("cannot be accessed");
}

engine::MethodResult readAll(const QString& path) {
  const QFileInfo info(path);
  // A file that does not exist yet passes this check and gives an empty map, not an error.
  if (info.exists() && (!info.isFile() || !info.isReadable())) {
    return unreadable(path, QStringLiteral("cannot be read"));
  }
  QSettings settings(path, QSettings::IniFormat);
  QVariantMap values;
  for (const QString& key : settings.allKeys()) {
    values.insert(decodeKey(key), decodeValue(settings.value(key)));
  }
  // Only now: QSettings parses the text lazily, so a malformed file shows once keys are asked for.
  if (settings.status() != QSettings::NoError)
    return unreadable(path, statusText(settings.status()));
  return engine::MethodResult::success(values);
}

engine::MethodResult write(const QString& path, const engine::MethodCall& call) {
  const auto key = textArgument(call, QStringLiteral("key"));
  if (!key || key->isEmpty()) return badArguments(QStringLiteral("a key is required"));
  const bool removing = call.method == QLatin1String(ch::preferences::kRemove);
  QVariant encoded;
  if (!removing) {
    encoded = encodeValue(call.method, call.argument(QStringLiteral("value")));
    if (!encoded.isValid())
      return badArguments(QStringLiteral("the value does not fit the method"));
  }

  QSettings settings(path, QSettings::IniFormat);
  if (removing) {
    // remove() also deletes keys below a group. With / escaped, removing a leaves a stored a/b
    // alone.
    settings.remove(encodeKey(*key));
  } else {
    settings.setValue(encodeKey(*key), encoded);
  }
  // Writes now, not at destruction, so that the status checked next covers this write.
  settings.sync();
  // A malformed file reports FormatError but is still rewritten; only AccessError loses the write.
  if (settings.status() == QSettings::AccessError) {
    return engine::MethodResult::error(QStringLiteral("unwritable"),
                                       QStringLiteral("%1: cannot be written").arg(path));
  }
  return engine::MethodResult::success(true);
}

}  // namespace

QString PreferencesPlugin::defaultFilePath() {
  return QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Kestrova"),
                   QStringLiteral("kestrova"))
      .fileName();
}

PreferencesPlugin::PreferencesPlugin(QString filePath) : m_filePath(std::move(filePath)) {}

QString PreferencesPlugin::name() const {
  return QString::fromLatin1(ch::kPreferences);
}

void PreferencesPlugin::registerWith(engine::PluginRegistrar& registrar) {
  // The handler holds its own copy of the path, so it does not depend on the plug-in's lifetime.
  registrar.channel(name()).setHandler(
      [path = m_filePath](const engine::MethodCall& call,
                          const engine::MethodChannel::Reply& reply) {
        namespace p = ch::preferences;
        const QString& m = call.method;
        if (m == QLatin1String(p::kGetAll)) {
          reply(readAll(path));
        } else if (m == QLatin1String(p::kSetInt) || m == QLatin1String(p::kSetString) ||
                   m == QLatin1String(p::kSetBool) || m == QLatin1String(p::kSetDouble) ||
                   m == QLatin1String(p::kRemove)) {
          reply(write(path, call));
        } else {
          reply(engine::MethodResult::notImplemented());
        }
      });
}

}  // namespace plugins
