/*
 * Lets a manager who passes the kAdmin role check list invite requests, accept or reject them, and
 * issue invitations directly. Each InviteRecord sent out is built from kRecordQuery by
 * recordMessage, so the stream and the reply to a new invitation have one form. Accepting and
 * rejecting both run through decide and differ only in the approve flag and the method name.
 * Writes happen inside transactions, and a request that cannot be decided is answered in the
 * response and not by an error status.
 */
#include "server/content/control_services.h"
#include "server/content/rules.h"
#include "server/core/accounts.h"
#include "server/core/auth_context.h"
#include "server/core/database.h"
#include "server/core/validation.h"

namespace kestrova::server::content {

namespace {

// The LEFT JOIN keeps requests that have no decision yet, and column 4 says whether one was found.
// recordMessage reads the columns by position, so the two must change together. The trailing space
// lets callers append ORDER BY or WHERE.
constexpr const char* kRecordQuery =
    "SELECT r.id, r.created_at, r.content, r.system, d.request_id IS NOT NULL, d.decided_at, "
    "       d.approved, d.manager, d.comment, d.use_total, d.use_left, d.code "
    "FROM invite_requests r LEFT JOIN invite_decisions d ON d.request_id = r.id ";

::InviteRecord recordMessage(const Row& r) {
  ::InviteRecord rec;
  auto* request = rec.mutable_request();
  request->set_id(static_cast<std::int32_t>(r.integer(0)));
  *request->mutable_date() = toTimestamp(r.integer(1));
  request->set_content(r.text(2));
  request->set_system(r.integer(3) != 0);
  // Columns 5 to 11 come from the joined decision and are NULL without one, so they are read only
  // behind this check.
  if (r.integer(4) != 0) {  // an undecided request travels without a decision
    auto* d = rec.mutable_decision();
    d->set_requestid(static_cast<std::int32_t>(r.integer(0)));
    *d->mutable_date() = toTimestamp(r.integer(5));
    d->set_approved(r.integer(6) != 0);
    d->set_manager(r.text(7));
    d->set_comment(r.text(8));
    d->set_usetotal(static_cast<std::int32_t>(r.integer(9)));
    d->set_useleft(static_cast<std::int32_t>(r.integer(10)));
    d->set_code(r.text(11));
  }
  return rec;
}

}  // namespace

grpc::Status InviteControlProvider::getInviteRecords(grpc::ServerContext* ctx,
                                                     const google::protobuf::Empty*,
                                                     grpc::ServerWriter<::InviteRecord>* writer) {
  return guarded("getInviteRecords", [&] {
    return withRole(*ctx, m_env.db, kAdmin, [&](const AuthUser&) {
      const auto rows = m_env.db.queryAll(std::string(kRecordQuery) + "ORDER BY r.id");
      for (const auto& r : rows) {
        if (!writer->Write(recordMessage(r))) break;
      }
      return grpc::Status::OK;
    });
  });
}

// The method name is passed on so that a failure is reported under the call the client made.
grpc::Status InviteControlProvider::decide(const char* method, grpc::ServerContext* ctx,
                                           const ::InviteAcceptOrRejectRequest* req, bool approve,
                                           ::ControlActionResponse* resp) {
  return guarded(method, [&] {
    return withRole(*ctx, m_env.db, kAdmin, [&](const AuthUser& manager) {
      if (tooLong(req->comment())) return invalidArgument("comment too long");
      *resp = m_env.db.transaction([&](Connection& c) {
        // Catching AccountError inside the transaction callback lets the callback return normally
        // with a failure message; any other exception leaves the transaction and reaches guarded.
        try {
          // An accepted request admits one person.
          decideInviteRequest(c, req->requestid(), approve, manager.email, req->comment(), 1);
        } catch (const AccountError& e) {  // unknown or already decided: nothing was written
          return failed(e.what());
        }
        return succeeded(approve ? "invite request accepted" : "invite request rejected");
      });
      return grpc::Status::OK;
    });
  });
}

grpc::Status InviteControlProvider::acceptInvite(grpc::ServerContext* ctx,
                                                 const ::InviteAcceptOrRejectRequest* req,
                                                 ::ControlActionResponse* resp) {
  return decide("acceptInvite", ctx, req, true, resp);
}

grpc::Status InviteControlProvider::rejectInvite(grpc::ServerContext* ctx,
                                                 const ::InviteAcceptOrRejectRequest* req,
                                                 ::ControlActionResponse* resp) {
  return decide("rejectInvite", ctx, req, false, resp);
}

grpc::Status InviteControlProvider::backdoorInvite(grpc::ServerContext* ctx,
                                                   const ::BackdoorInviteRequest* req,
                                                   ::InviteRecord* resp) {
  return guarded("backdoorInvite", [&] {
    return withRole(*ctx, m_env.db, kAdmin, [&](const AuthUser& manager) {
      // Both bounds are inclusive: with the limits 1 and 50, a request for 0 or 51 uses is
      // refused, and 1 or 50 passes.
      if (req->usetotal() < kMinInviteUses || req->usetotal() > kMaxInviteUses) {
        return invalidArgument("the number of uses must be between " +
                               std::to_string(kMinInviteUses) + " and " +
                               std::to_string(kMaxInviteUses));
      }
      if (tooLong(req->comment())) return invalidArgument("comment too long");
      *resp = m_env.db.transaction([&](Connection& c) {
        // Creating and reading back share one transaction, so the reply shows the record as stored
        // and no other writer can change it in between.
        const auto inv = createSystemInvitation(c, req->usetotal(), manager.email, req->comment());
        return recordMessage(
            *c.queryOne(std::string(kRecordQuery) + "WHERE r.id = ?1", inv.requestId));
      });
      return grpc::Status::OK;
    });
  });
}

}  // namespace kestrova::server::content
