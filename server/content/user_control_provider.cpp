/*
 * Lets administrators list the confirmed accounts and change an account's role. `withRole` turns
 * away callers below admin before a body runs, and the role change then applies the finer rule of
 * `mayChangeRole` to the roles of actor and target. A missing target is reported in the response
 * with an OK status, while a forbidden change is a PERMISSION_DENIED status.
 */
#include "server/content/control_services.h"
#include "server/content/rules.h"
#include "server/core/auth_context.h"
#include "server/core/database.h"
#include "server/core/validation.h"

namespace kestrova::server::content {

grpc::Status UserControlProvider::getAllUsers(grpc::ServerContext* ctx,
                                              const google::protobuf::Empty*, ::AllUsers* resp) {
  return guarded("getAllUsers", [&] {
    return withRole(*ctx, m_env.db, kAdmin, [&](const AuthUser&) {
      // Accounts whose sign-up was never confirmed are not users yet.
      for (const auto& r : m_env.db.queryAll(
               "SELECT email, fullname, role FROM users WHERE confirmed = 1 ORDER BY id")) {
        auto* u = resp->add_users();
        u->set_email(r.text(0));
        u->set_fullname(r.text(1));
        u->set_role(static_cast<std::int32_t>(r.integer(2)));
      }
      return grpc::Status::OK;
    });
  });
}

grpc::Status UserControlProvider::changeUserRole(grpc::ServerContext* ctx,
                                                 const ::ChangeUserRoleRequest* req,
                                                 ::ControlActionResponse* resp) {
  return guarded("changeUserRole", [&] {
    return withRole(*ctx, m_env.db, kAdmin, [&](const AuthUser& actor) {
      // Valid roles run from 0 to 5, so 6 or -1 is refused before the database is touched.
      if (req->role() < kBasic || req->role() > kRoot) return invalidArgument("unknown role");
      if (tooLong(req->email())) return invalidArgument("e-mail address too long");
      // Both roles are read and the new one written in one transaction, so the rule is judged on
      // the values that the update replaces.
      return m_env.db.transaction([&](Connection& c) {
        const auto target = c.queryOne(
            "SELECT id, role FROM users WHERE email = ?1 AND confirmed = 1", req->email());
        if (!target) {
          *resp = failed("user not found");
          return grpc::Status::OK;
        }
        // The actor's role is read again inside the transaction: a role taken away a moment
        // ago no longer counts.
        const auto actorRow = c.queryOne("SELECT role FROM users WHERE id = ?1", actor.id);
        // An actor whose account has vanished since `withRole` counts as basic, the lowest role,
        // instead of keeping the role read earlier.
        const int actorRole = actorRow ? static_cast<int>(actorRow->integer(0)) : kBasic;
        if (!mayChangeRole(actorRole, static_cast<int>(target->integer(1)), req->role())) {
          return grpc::Status(grpc::StatusCode::PERMISSION_DENIED,
                              "this role change is not allowed for the user's role");
        }
        c.exec("UPDATE users SET role = ?2 WHERE id = ?1", target->integer(0), req->role());
        *resp = succeeded("role changed");
        return grpc::Status::OK;
      });
    });
  });
}

}  // namespace kestrova::server::content
