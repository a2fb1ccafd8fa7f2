#pragma once

#include "core/async/errors.h"
#include "core/state/cubit.h"

#include <QCoro/QCoroTask>
#include <QMetaObject>
#include <QPointer>

#include <concepts>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <type_traits>
#include <typeindex>

// Logs a failure that escaped an event handler (what() or nullptr when unknown). Kept out of the
// templated coroutine: a logging statement's local would become a frame field of internal linkage.
void logUnhandledHandlerFailure(const char* what);

// A state holder driven by events. Each event goes to the handler registered for its type with
// `on<E>()`; handlers may be coroutines. Events are handled one at a time, in arrival order: the
// next event starts only when the previous handler has finished, including its awaits. Handling
// starts on a later turn of the event loop, never inside `add`.
//
// A handler that lets a failure escape is logged and the next event is handled; holders are
// expected to catch their failures and emit error states. A CancelledError passes quietly.
//
// Handlers await only work tied to the holder (or to an object that dies no later): a holder
// destroyed mid-handler resumes it, a turn later, with CancelledError, and a handler checks its
// guard after every await before it touches a member. A handler that resumes after close() finds
// its states and publications dropped; it checks openGuard() after each await and returns, and
// whatever it lets escape then is no failure worth a word.
template <typename Event, typename S>
class Bloc : public Cubit<S> {
 public:
  using EventPtr = std::shared_ptr<const Event>;

  explicit Bloc(S initial, QObject* parent = nullptr) : Cubit<S>(std::move(initial), parent) {}

  // Registers the handler for events of type E (and of types derived from E). A second handler for
  // the same E is refused with StateError.
  template <std::derived_from<Event> E, typename Handler>
  void on(Handler handler) {
    const std::type_index type(typeid(E));
    for (const auto& h : m_handlers) {
      if (h.type == type)
        throw StateError(QStringLiteral("a handler for this event is registered"));
    }
    HandlerEntry entry{
        type, [](const Event& e) { return dynamic_cast<const E*>(&e) != nullptr; }, {}};
    if constexpr (std::is_invocable_r_v<QCoro::Task<void>, Handler, std::shared_ptr<const E>>) {
      entry.run = [handler = std::move(handler)](EventPtr e) -> QCoro::Task<void> {
        return handler(std::static_pointer_cast<const E>(std::move(e)));
      };
    } else {
      static_assert(std::is_invocable_v<Handler, std::shared_ptr<const E>>,
                    "a handler takes std::shared_ptr<const E> and returns void or QCoro::Task<>");
      entry.run = [handler = std::move(handler)](EventPtr e) -> QCoro::Task<void> {
        handler(std::static_pointer_cast<const E>(std::move(e)));
        co_return;
      };
    }
    m_handlers.push_back(std::move(entry));
  }

  // Queues an event. An event with no handler is a programming error (StateError); after close()
  // events are dropped.
  virtual void add(EventPtr event) {
    if (this->isClosed() || !event) return;
    if (!handlerFor(*event)) throw StateError(QStringLiteral("no handler for this event"));
    m_queue.push_back(std::move(event));
    if (!m_draining) {
      m_draining = true;
      QMetaObject::invokeMethod(
          this, [this] { drain(); }, Qt::QueuedConnection);
    }
  }

  template <std::derived_from<Event> E, typename... Args>
  void add(Args&&... args) {
    add(std::make_shared<const E>(std::forward<Args>(args)...));
  }

  void close() override {
    m_queue.clear();
    Cubit<S>::close();
  }

  // True while an event is queued or being handled.
  bool isBusy() const { return m_draining; }

 protected:
  bool hasHandlerFor(const Event& event) const { return handlerFor(event) != nullptr; }

 private:
  struct HandlerEntry {
    std::type_index type;
    bool (*matches)(const Event&);
    std::function<QCoro::Task<void>(EventPtr)> run;
  };

  const HandlerEntry* handlerFor(const Event& event) const {
    for (const auto& h : m_handlers) {
      if (h.matches(event)) return &h;
    }
    return nullptr;
  }

  QCoro::Task<void> drain() {
    QPointer<QObject> alive(this);
    const StateHolder::OpenGuard open = this->openGuard();
    while (alive && !m_queue.empty()) {
      EventPtr event = std::move(m_queue.front());
      m_queue.pop_front();
      if (const HandlerEntry* handler = handlerFor(*event)) {
        try {
          co_await handler->run(std::move(event));
        } catch (const CancelledError&) {
          // The work was tied to an object that is gone (often this holder): nothing failed.
        } catch (const std::exception& e) {
          if (open) logUnhandledHandlerFailure(e.what());
        } catch (...) {
          if (open) logUnhandledHandlerFailure(nullptr);
        }
      }
    }
    if (alive) m_draining = false;
  }

  // A list keeps handlers in place: a coroutine handler refers to its closure while suspended.
  std::list<HandlerEntry> m_handlers;
  std::deque<EventPtr> m_queue;
  bool m_draining = false;
};
