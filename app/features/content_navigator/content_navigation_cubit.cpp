/*
 * Picks the opening content state from the setting and the credentials as they are at
 * construction; neither is kept, so a later change of them does not move the navigation.
 */
#include "features/content_navigator/content_navigation_cubit.h"

#include "core/global_settings/global_settings.h"

namespace {

ContentNavState firstState(const AuthCredentials& credentials, GlobalSettings& settings) {
  if (settings.showAppModeSelectorOnStart().value() && credentials.accessAppModes()) {
    return ContentNavStateModeSelector{};
  }
  return ContentNavStateMain{};
}

}  // namespace

ContentNavigationCubit::ContentNavigationCubit(const AuthCredentials& credentials,
                                               GlobalSettings& settings, QObject* parent)
    : Cubit(firstState(credentials, settings), parent) {}
