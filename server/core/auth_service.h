#pragma once

// AuthService (role "auth"): log-in, sign-up, confirmation codes, password recovery, sign-out.
// Refusals carry the client's catalogue key as their status message. Handlers run on gRPC worker
// threads; the only shared state is the database and the failed-login tally (locked).

#include "auth_service.grpc.pb.h"

#include "server/core/server.h"

#include <chrono>
#include <mutex>
#include <string>
#include <unordered_map>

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

  // How long a login for `failures` recent failures of one e-mail waits before it is answered.
  static std::chrono::milliseconds loginDelay(int failures);

 private:
  grpc::Status confirm(int kind, const ConfirmMessage& request, UserCredentials* response);

  int recentFailures(const std::string& emailKey);
  void recordFailure(const std::string& emailKey);
  void clearFailures(const std::string& emailKey);

  ServerEnv& m_env;

  struct FailureTally {
    int count = 0;
    std::chrono::steady_clock::time_point last;
  };
  std::mutex m_failuresMutex;
  std::unordered_map<std::string, FailureTally> m_failures;
};

}  // namespace kestrova::server
