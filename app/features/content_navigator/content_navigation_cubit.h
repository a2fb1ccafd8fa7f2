#pragma once

#include "core/state/cubit.h"
#include "core/user/auth_credentials.h"

#include <variant>

class GlobalSettings;

// What the session's content area shows. Plain objects: every change is a new state.
struct ContentNavStateInitial {};
struct ContentNavStateModeSelector {};
struct ContentNavStateMain {};
struct ContentNavStateControlCenter {};
using ContentNavState = std::variant<ContentNavStateInitial, ContentNavStateModeSelector,
                                     ContentNavStateMain, ContentNavStateControlCenter>;

// The session's content navigation. It starts on the modes selector when the user may use more
// than one mode and asked to choose at every login, else on the main view. One per session; UI
// thread.
class ContentNavigationCubit : public Cubit<ContentNavState> {
  Q_OBJECT

 public:
  ContentNavigationCubit(const AuthCredentials& credentials, GlobalSettings& settings,
                         QObject* parent = nullptr);

  void moveToMainView() { emitState(ContentNavStateMain{}); }
  void moveToControlCenter() { emitState(ContentNavStateControlCenter{}); }
};
