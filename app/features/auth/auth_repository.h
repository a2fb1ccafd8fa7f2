#pragma once

#include "core/connection/connection_config.h"
#include "core/user/auth_credentials.h"
#include "features/auth/model/confirm_type.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <chrono>
#include <memory>

class DeviceInfo;
namespace grpc {
class Channel;
}
namespace platform {
class SecureStore;
}

// The only client of the server's auth service. Logs users in (by password or by the stored
// token), checks session identities, signs up, confirms codes, recovers passwords and signs out.
//
// Failures: a refusal of the service is an AuthException carrying the status message (a
// translation key; "null" when the status had none); waiting longer than the time-out — for the
// channel and again for each answer — is a TimeoutError; a channel that cannot be set up is a
// ChannelSetupError without a message; an unreachable server is the RpcError gRPC reports
// (UNAVAILABLE). The login token is kept in the secure store under "token", written by `login`
// and `attemptAutoLogin` only, and never removed.
//
// The store is the desktop's keychain, which may ask the user first (to create or unlock a
// keyring) and so may answer late or never. A login the server accepted is therefore finished as
// soon as the server answers: the token is written afterwards, in the background, and when the
// store refuses or never answers it is simply not kept (the next start shows the login screen).
// Reading the token for the automatic login waits at most the time-out, like an answer.
//
// UI thread. Several operations may run at once; they share one channel, made at the first call
// and kept for the life of the repository. A store call may outlive the repository: nothing of it
// is touched when the call comes back after it is gone.
class AuthRepository : public QObject {
  Q_OBJECT

 public:
  static inline const QString kTokenKey = QStringLiteral("token");

  AuthRepository(ServiceConnectionConfig service, std::chrono::milliseconds timeout,
                 platform::SecureStore& secureStore, const DeviceInfo& deviceInfo,
                 QObject* parent = nullptr);
  ~AuthRepository() override;

  const ServiceConnectionConfig& service() const { return m_service; }
  std::chrono::milliseconds timeout() const { return m_timeout; }
  // This machine's identity, sent as "device".
  QString deviceId() const;

  // Logs in with the stored token; without one it fails at once ("invalid token"), and a store
  // that does not answer within the time-out is a TimeoutError.
  QCoro::Task<AuthCredentials> attemptAutoLogin();
  // The call is tied to `scope` when one is given (a caller's wait that may end first): once the
  // scope is gone the call is cancelled and no token is kept.
  QCoro::Task<AuthCredentials> login(QString device, QString email, QString password,
                                     QObject* scope = nullptr);
  // Whether the server still accepts the session identity; false for an invalid or expired one.
  QCoro::Task<bool> checkSessionId(QString sid);
  QCoro::Task<void> signup(QString email, QString fullname, QString invitationCode,
                           QString password);
  // Confirms a sign-up or a password recovery; the answer's token is not stored.
  QCoro::Task<AuthCredentials> confirmCode(QString code, QString email, ConfirmType type);
  QCoro::Task<void> resendConfirmCode(QString email, ConfirmType type);
  QCoro::Task<void> recoverPassword(QString email, QString password);
  // Carries the session identity as "sid" metadata: the server ends a session only for a call made
  // from that same account.
  QCoro::Task<void> signout(QString device, QString email, QString sid);

 private:
  QCoro::Task<std::shared_ptr<grpc::Channel>> client();
  // Starts writing `token` to the secure store and returns at once; nothing waits for the write.
  void keepToken(const QString& token);

  ServiceConnectionConfig m_service;
  std::chrono::milliseconds m_timeout;
  platform::SecureStore& m_secureStore;
  const DeviceInfo& m_deviceInfo;
  std::shared_ptr<grpc::Channel> m_channel;
};
