/*
 * Lists, issues and deletes the access grants of datasets, for users who pass the kExpert role
 * check. Listing and issuing share one column list and one row mapper, so a new grant is returned
 * in the same form as a listed one. Bad arguments end the call with an error status, whereas a
 * missing dataset or grant is reported inside the response with an OK status.
 */
#include "server/content/control_services.h"
#include "server/content/rules.h"
#include "server/core/auth_context.h"
#include "server/core/database.h"
#include "server/core/validation.h"

namespace kestrova::server::content {

namespace {

// grantMessage reads these columns by position, so their order must match its indexes 0 to 7.
constexpr const char* kGrantColumns =
    "id, dataset_id, granter_email, created_at, expires_at, code, comment, watermark";

::AccessGrant grantMessage(const Row& r) {
  ::AccessGrant g;
  g.set_id(static_cast<std::int32_t>(r.integer(0)));
  g.set_datasetid(static_cast<std::int32_t>(r.integer(1)));
  g.set_email(r.text(2));
  *g.mutable_creationdate() = toTimestamp(r.integer(3));
  // A grant without an expiry leaves the field unset, so the client can tell it from one with a
  // date.
  if (const auto expires = r.optionalInteger(4))
    *g.mutable_expirationdate() = toTimestamp(*expires);
  g.set_code(r.text(5));
  g.set_comment(r.text(6));
  g.set_watermark(r.integer(7) != 0);
  return g;
}

}  // namespace

grpc::Status DsAccessControlProvider::getAccessGrants(grpc::ServerContext* ctx,
                                                      const google::protobuf::Empty*,
                                                      ::AccessGrants* resp) {
  return guarded("getAccessGrants", [&] {
    return withRole(*ctx, m_env.db, kExpert, [&](const AuthUser&) {
      for (const auto& r : m_env.db.queryAll(std::string("SELECT ") + kGrantColumns +
                                             " FROM access_grants ORDER BY id")) {
        *resp->add_grants() = grantMessage(r);
      }
      return grpc::Status::OK;
    });
  });
}

grpc::Status DsAccessControlProvider::newAccessGrant(grpc::ServerContext* ctx,
                                                     const ::NewAccessGrantRequest* req,
                                                     ::NewAccessGrantResponse* resp) {
  return guarded("newAccessGrant", [&] {
    return withRole(*ctx, m_env.db, kExpert, [&](const AuthUser& user) {
      if (tooLong(req->comment())) return invalidArgument("comment too long");
      std::optional<std::int64_t> expires;
      if (req->has_expirationdate()) {
        expires = fromTimestamp(req->expirationdate());
        if (!expires) return invalidArgument("expiration date out of range");
        // The current second counts as past: at 1000, an expiry of 1000 is refused and 1001 is
        // accepted.
        if (*expires <= unixNow()) return invalidArgument("expiration date is in the past");
      }
      m_env.db.transaction([&](Connection& c) {
        // The check shares the transaction with the insert, so the dataset cannot disappear
        // between them. The early return leaves before anything is written.
        if (!c.queryOne("SELECT 1 FROM datasets WHERE id = ?1", req->datasetid())) {
          resp->set_success(false);
          resp->set_errormessage("dataset " + std::to_string(req->datasetid()) + " not found");
          return;
        }
        // Only a limited grant gets a code; otherwise the optional is passed to the insert empty.
        std::optional<std::string> code;
        if (req->limitedaccess()) {
          // The write transaction keeps others from taking the code between check and insert.
          do {
            code = newAccessCode();
          } while (c.queryOne("SELECT 1 FROM access_grants WHERE code = ?1", *code));
        }
        c.exec(
            "INSERT INTO access_grants(dataset_id, granter_id, granter_email, code, comment, "
            "watermark, created_at, expires_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)",
            req->datasetid(), user.id, user.email, code, req->comment(), req->watermark(),
            unixNow(), expires);
        // Reads the row back to return the stored id and times. The insert above ran in this same
        // transaction, so the row is there for the dereference below.
        const auto row =
            c.queryOne(std::string("SELECT ") + kGrantColumns + " FROM access_grants WHERE id = ?1",
                       c.lastInsertId());
        resp->set_success(true);
        *resp->mutable_grant() = grantMessage(*row);
      });
      return grpc::Status::OK;
    });
  });
}

grpc::Status DsAccessControlProvider::deleteAccessGrant(grpc::ServerContext* ctx,
                                                        const ::AccessGrantIdentificator* req,
                                                        ::ControlActionResponse* resp) {
  return guarded("deleteAccessGrant", [&] {
    // The number of deleted rows tells the two outcomes apart: 0 means the id is unknown, so
    // deleting the same grant twice reports a failure the second time.
    return withRole(*ctx, m_env.db, kExpert, [&](const AuthUser&) {
      // Its redemptions go with it.
      if (m_env.db.exec("DELETE FROM access_grants WHERE id = ?1", req->id()) == 0) {
        *resp = failed("access grant " + std::to_string(req->id()) + " not found");
      } else {
        *resp = succeeded("access grant deleted");
      }
      return grpc::Status::OK;
    });
  });
}

}  // namespace kestrova::server::content
