#pragma once

#include "core/state/state_holder.h"

#include <concepts>
#include <type_traits>
#include <utility>
#include <variant>

// Whether a state type has value equality. A variant has it when every alternative has it (the
// standard library's variant declares operator== for any alternatives).
template <typename S>
struct HasValueEquality : std::bool_constant<std::equality_comparable<S>> {};
template <typename... Ts>
struct HasValueEquality<std::variant<Ts...>>
    : std::bool_constant<(HasValueEquality<Ts>::value && ...)> {};

// A state holder driven by method calls. States are immutable values; a state type with value
// equality (operator==) drops an emitted state equal to the current one, any other type always
// re-emits.
template <typename S>
class Cubit : public StateHolder {
 public:
  using State = S;

  explicit Cubit(S initial, QObject* parent = nullptr)
      : StateHolder(parent), m_state(std::move(initial)) {}

  const S& state() const { return m_state; }

 protected:
  // After close() nothing is emitted any more.
  void emitState(S next) {
    if (isClosed()) return;
    if constexpr (HasValueEquality<S>::value) {
      if (next == m_state) return;
    }
    m_state = std::move(next);
    Q_EMIT stateChanged();
  }

 private:
  S m_state;
};
