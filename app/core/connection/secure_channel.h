#pragma once

#include "core/connection/connection_config.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <chrono>
#include <memory>

class QObject;
namespace grpc {
class Channel;
}

// The longest a channel set-up may take.
inline constexpr std::chrono::milliseconds kChannelSetupLimit{3000};

// The application's asset folder: KESTROVA_ASSETS_DIR, else "assets" beside the executable.
QString assetsDirectory();

// Makes a channel to the service over mutual TLS: the deployment's CA (<assets>/cert/ca-cert.pem)
// is the only trusted root, the server's certificate must be valid for the service's host, and the
// client presents <assets>/cert/client-cert.pem with client-key.pem. The channel options are those
// every channel shares (idle 300 s, no keep-alive pings, reconnect back-off from 1 s to 120 s, …).
// Creating the channel does not connect; its first call does.
//
// The files are read and the channel made off the UI thread, on the connection layer's own pool
// (housekeeping.h). Fails with ChannelSetupError when a file is missing, unreadable or empty, and
// with TimeoutError when it takes longer than `limit`. UI thread; once `context` is destroyed the
// awaiting coroutine resumes, on a later turn, with CancelledError.
QCoro::Task<std::shared_ptr<grpc::Channel>> setupChannel(
    ServiceConnectionConfig service, QObject* context = nullptr,
    std::chrono::milliseconds limit = kChannelSetupLimit);
