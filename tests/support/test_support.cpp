#include "test_support.h"

namespace testing_support {

bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
  return QTest::qWaitFor(condition, static_cast<int>(limit.count()));
}

void fakeChannel(engine::Engine& engine, const QString& name,
                 std::function<engine::MethodResult(const engine::MethodCall&)> answer) {
  engine.channel(name).setHandler(
      [answer = std::move(answer)](const engine::MethodCall& call, engine::MethodChannel::Reply reply) {
        reply(answer(call));
      });
}

}  // namespace testing_support
