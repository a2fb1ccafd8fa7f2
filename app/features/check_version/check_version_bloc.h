#pragma once

#include "core/connection/connection_config.h"
#include "core/river_bloc/river_bloc.h"
#include "features/check_version/check_version_state.h"

// Compares the app's version with the server's latest release.
// For now the check itself waits: the state stays VersionLoading until the status service client
// arrives with the wire protocol. Continuing past a non-critical update already works.
class CheckVersionBloc : public RiverBloc<RiverEvent, CheckVersionState> {
 public:
  CheckVersionBloc(ServiceConnectionConfig check, RiverStreams& river, QObject* parent = nullptr);

 protected:
  void onCheck(std::shared_ptr<const CheckVersionEvent> event);
  void onContinue(std::shared_ptr<const CheckVersionContinueEvent> event);

 private:
  ServiceConnectionConfig m_service;
};
