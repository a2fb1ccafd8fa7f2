#pragma once

// AuthService (role "auth"): log-in, sign-up, confirmation codes, password recovery, sign-out.
// Refusals carry the client's catalogue key as their status message. Handlers run on gRPC worker
// threads; the only shared state is the database and the failed-login tally (locked).

#include "auth_service.grpc.pb.h"

#include "server/core/failure_tally.h"
#include "server/core/server.h"

#include <chrono>

namespace kestrova::server {

class AuthServiceImpl final : public AuthService::Service {
 public:
  explicit AuthServiceImpl(ServerEnv& env);

  grpc::Status login(grpc::ServerContext*, const LoginRequest*, UserCredentials*) override;
  grpc::Status loginWithToken(grpc::ServerContext*, const CheckAuthRequest*,
                              UserCredentials*) override;
  grpc::Status checkAuthSession(grpc::ServerContext*, const CheckAuthRequest*,
                                CheckAuthResponse*) override;
  grpc::Status signup(grpc::ServerContext*, const SignupRequest*,
                      google::protobuf::Empty*) override;
  grpc::Status confirmSignup(grpc::ServerContext*, const ConfirmMessage*,
                             UserCredentials*) override;
  grpc::Status confirmPasswordRecovery(grpc::ServerContext*, const ConfirmMessage*,
                                       UserCredentials*) override;
  grpc::Status recoverPassword(grpc::ServerContext*, const RecoverPasswordRequest*,
                               google::protobuf::Empty*) override;
  grpc::Status resendConfirmation(grpc::ServerContext*, const ResendConfirmRequest*,
                                  google::protobuf::Empty*) override;
  grpc::Status signout(grpc::ServerContext*, const SignoutRequest*,
                       google::protobuf::Empty*) override;

 private:
  grpc::Status confirm(int kind, const ConfirmMessage& request, UserCredentials* response);

  ServerEnv& m_env;

  FailureTally m_failures;  // failed logins per e-mail
};

}  // namespace kestrova::server
