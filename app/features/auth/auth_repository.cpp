#include "features/auth/auth_repository.h"

#include "core/async/with_timeout.h"
#include "core/connection/grpc_bridge.h"
#include "core/connection/secure_channel.h"
#include "core/device_info/device_info.h"
#include "platform/secure_store.h"

#include "auth_service.grpc.pb.h"

#include <google/protobuf/empty.pb.h>

#include <QPointer>

namespace {

AuthCredentials credentialsFrom(const UserCredentials& answer) {
  const auto role = userRoleFromNumber(answer.userinfo().role());
  if (!role) throw UnknownRoleError(answer.userinfo().role());
  AuthCredentials credentials;
  credentials.email = QString::fromStdString(answer.userinfo().email());
  credentials.fullname = QString::fromStdString(answer.userinfo().fullname());
  credentials.role = *role;
  credentials.token = QString::fromStdString(answer.token());
  credentials.sid = QString::fromStdString(answer.sid());
  return credentials;
}

// One call of the auth service. The service's refusals become AuthException with its status
// message; a server that cannot be reached at all did not answer, so its UNAVAILABLE passes
// through like any failure that is not the service's.
template <typename Request, typename Response>
QCoro::Task<Response> callAuth(QObject* context, std::shared_ptr<grpc::Channel> channel,
                               UnaryMethod<Request, Response> method, Request request,
                               CallOptions options, std::chrono::milliseconds limit) {
  try {
    co_return co_await unaryCall(context, std::move(channel), std::move(method), std::move(request),
                                 std::move(options), limit);
  } catch (const RpcError& e) {
    if (e.code() == grpc::StatusCode::UNAVAILABLE) throw;
    throw AuthException(e.message().isEmpty() ? QStringLiteral("null") : e.message());
  }
}

std::string utf8(const QString& text) {
  return text.toStdString();
}

}  // namespace

AuthRepository::AuthRepository(ServiceConnectionConfig service, std::chrono::milliseconds timeout,
                               platform::SecureStore& secureStore, const DeviceInfo& deviceInfo,
                               QObject* parent)
    : QObject(parent),
      m_service(std::move(service)),
      m_timeout(timeout),
      m_secureStore(secureStore),
      m_deviceInfo(deviceInfo) {}

AuthRepository::~AuthRepository() = default;

QString AuthRepository::deviceId() const {
  return m_deviceInfo.deviceId();
}

QCoro::Task<std::shared_ptr<grpc::Channel>> AuthRepository::client() {
  // Copies: co_return of an lvalue moves it out (QCoro's return_value takes a forwarding
  // reference), which would empty the kept channel.
  if (m_channel) co_return std::shared_ptr<grpc::Channel>(m_channel);
  std::shared_ptr<grpc::Channel> channel;
  try {
    channel = co_await setupChannel(m_service, this, m_timeout);
  } catch (const TimeoutError&) {
    throw;
  } catch (const CancelledError&) {
    throw;  // this repository is gone: nothing failed
  } catch (...) {
    // Nothing is kept, so the next operation tries again.
    throw ChannelSetupError();
  }
  // Two operations may have set up a channel at once: the first one kept serves both from now on.
  if (!m_channel) m_channel = std::move(channel);
  co_return std::shared_ptr<grpc::Channel>(m_channel);
}

void AuthRepository::keepToken(const QString& token) {
  // Not awaited: the keychain may first ask the user, for as long as the user takes, and a
  // refusal only means that the token is not kept. The store's call needs neither this object nor
  // the store once it has been made, so the task may run on after both are gone.
  m_secureStore.write(kTokenKey, token);
}

QCoro::Task<AuthCredentials> AuthRepository::attemptAutoLogin() {
  QCoro::Task<std::optional<QString>> read = m_secureStore.read(kTokenKey);
  // Tied to this repository: once it is gone the wait ends with CancelledError, and a store that
  // answers late finds nobody left to log in.
  const std::optional<QString> stored = co_await withTimeout(this, std::move(read), m_timeout);
  if (!stored || stored->isEmpty()) throw KestrovaError(QStringLiteral("invalid token"));
  CheckAuthRequest request;
  request.set_token(utf8(*stored));
  auto channel = co_await client();
  const UserCredentials answer =
      co_await callAuth(this, std::move(channel), RPC_METHOD(AuthService, loginWithToken),
                        std::move(request), CallOptions{}, m_timeout);
  AuthCredentials credentials = credentialsFrom(answer);
  keepToken(credentials.token);
  co_return credentials;
}

QCoro::Task<AuthCredentials> AuthRepository::login(QString device, QString email, QString password,
                                                   QObject* scope) {
  QPointer<AuthRepository> self(this);
  QPointer<QObject> caller(scope ? scope : this);
  LoginRequest request;
  request.set_email(utf8(email));
  request.set_password(utf8(password));
  request.set_device(utf8(device));
  auto channel = co_await client();
  if (!caller) throw CancelledError();
  const UserCredentials answer =
      co_await callAuth(caller.data(), std::move(channel), RPC_METHOD(AuthService, login),
                        std::move(request), CallOptions{}, m_timeout);
  // Tied to the caller's scope, the answer may outlive this repository.
  if (!self) throw CancelledError();
  AuthCredentials credentials = credentialsFrom(answer);
  keepToken(credentials.token);
  co_return credentials;
}

QCoro::Task<bool> AuthRepository::checkSessionId(QString sid) {
  CheckAuthRequest request;
  request.set_token(utf8(sid));
  auto channel = co_await client();
  const CheckAuthResponse answer =
      co_await callAuth(this, std::move(channel), RPC_METHOD(AuthService, checkAuthSession),
                        std::move(request), CallOptions{}, m_timeout);
  co_return answer.status() == AuthStatus::VALID;
}

QCoro::Task<void> AuthRepository::signup(QString email, QString fullname, QString invitationCode,
                                         QString password) {
  SignupRequest request;
  request.mutable_userinfo()->set_email(utf8(email));
  request.mutable_userinfo()->set_fullname(utf8(fullname));
  request.mutable_userinfo()->set_role(userRoleNumber(UserRole::basic));
  request.set_password(utf8(password));
  request.set_invitationcode(utf8(invitationCode));
  auto channel = co_await client();
  co_await callAuth(this, std::move(channel), RPC_METHOD(AuthService, signup), std::move(request),
                    CallOptions{}, m_timeout);
}

QCoro::Task<AuthCredentials> AuthRepository::confirmCode(QString code, QString email,
                                                         ConfirmType type) {
  ConfirmMessage request;
  request.set_email(utf8(email));
  request.set_device(utf8(deviceId()));
  request.set_code(utf8(code));
  auto channel = co_await client();
  UserCredentials answer;
  if (type == ConfirmType::signup) {
    answer = co_await callAuth(this, std::move(channel), RPC_METHOD(AuthService, confirmSignup),
                               std::move(request), CallOptions{}, m_timeout);
  } else {
    answer = co_await callAuth(this, std::move(channel),
                               RPC_METHOD(AuthService, confirmPasswordRecovery), std::move(request),
                               CallOptions{}, m_timeout);
  }
  co_return credentialsFrom(answer);
}

QCoro::Task<void> AuthRepository::resendConfirmCode(QString email, ConfirmType type) {
  ResendConfirmRequest request;
  request.set_email(utf8(email));
  request.set_type(confirmTypeNumber(type));
  auto channel = co_await client();
  co_await callAuth(this, std::move(channel), RPC_METHOD(AuthService, resendConfirmation),
                    std::move(request), CallOptions{}, m_timeout);
}

QCoro::Task<void> AuthRepository::recoverPassword(QString email, QString password) {
  RecoverPasswordRequest request;
  request.set_email(utf8(email));
  request.set_password(utf8(password));
  auto channel = co_await client();
  co_await callAuth(this, std::move(channel), RPC_METHOD(AuthService, recoverPassword),
                    std::move(request), CallOptions{}, m_timeout);
}

QCoro::Task<void> AuthRepository::signout(QString device, QString email, QString sid) {
  SignoutRequest request;
  request.set_email(utf8(email));
  request.set_device(utf8(device));
  AuthCredentials account;
  account.sid = std::move(sid);
  auto channel = co_await client();
  co_await callAuth(this, std::move(channel), RPC_METHOD(AuthService, signout), std::move(request),
                    MetadataFromSid::buildCallOptions(account), m_timeout);
}
