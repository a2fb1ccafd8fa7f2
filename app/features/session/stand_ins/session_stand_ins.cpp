#include "features/session/stand_ins/session_stand_ins.h"

#include "features/data_selector/data_selector_bloc.h"

RemoteControlConnector::RemoteControlConnector(ServiceConnectionConfig control, CallOptions options,
                                               QObject* parent)
    : QObject(parent), m_control(std::move(control)), m_options(std::move(options)) {}
