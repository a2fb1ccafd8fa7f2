/*
 * Waits by running the Qt event loop, and fakes plug-ins by installing handlers on an engine's
 * named channels; the preferences fake is the general one with a fixed rule for answering.
 */
#include "test_support.h"

#include <engine/plugin_channels.h>

namespace testing_support {

bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
  // The default limit of 5s arrives here as 5000, since the count is in milliseconds.
  return QTest::qWaitFor(condition, static_cast<int>(limit.count()));
}

void fakeChannel(engine::Engine& engine, const QString& name,
                 std::function<engine::MethodResult(const engine::MethodCall&)> answer) {
  engine.channel(name).setHandler(
      [answer = std::move(answer)](const engine::MethodCall& call, engine::MethodChannel::Reply reply) {
        // Replies before the handler returns, so `answer` must have its result ready without
        // waiting.
        reply(answer(call));
      });
}

void fakePreferences(engine::Engine& engine, QVariantMap stored,
                     std::function<void(const QString& key, const QVariant& value)> onWrite) {
  namespace ch = engine::channels;
  fakeChannel(engine, QString::fromLatin1(ch::kPreferences),
              [stored = std::move(stored), onWrite = std::move(onWrite)](
                  const engine::MethodCall& call) {
                if (call.method == QLatin1String(ch::preferences::kGetAll)) {
                  // Writes never change `stored`, so a later read still gives the initial values.
                  return engine::MethodResult::success(stored);
                }
                // Every method other than the read lands here and succeeds; calling an empty
                // `onWrite` would throw.
                if (onWrite) {
                  onWrite(call.argument(QStringLiteral("key")).toString(),
                          call.argument(QStringLiteral("value")));
                }
                return engine::MethodResult::success(true);
              });
}

}  // namespace testing_support
