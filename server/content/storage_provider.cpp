/*
 * Serves the dataset side of the gRPC interface: browsing, previews, opening a dataset by access
 * code, and favourites. Handlers run inside `guarded` and then `withUser`, so their bodies start
 * with a known user. For reads, access is decided per dataset, and one out of reach is skipped in
 * a stream or answered as not found. Redeeming a code stores a row that ties the user to the
 * grant, while wrong guesses are counted per account in `m_codeGuesses`, which is shared between
 * calls.
 */
#include "server/content/access.h"
#include "server/content/info_services.h"
#include "server/core/auth_context.h"
#include "server/core/database.h"
#include "server/core/request_log.h"
#include "server/core/validation.h"

#include <optional>
#include <vector>

namespace kestrova::server::content {

namespace {

// The dataset as this user sees it; none when the user cannot reach it.
std::optional<::Dataset> datasetMessage(Connection& c, const AuthUser& user,
                                        std::int64_t datasetId) {
  // Access is settled before the row is read, and the same result fills the access part of the
  // message below. Both reads use the one connection the caller holds.
  const auto access = datasetAccess(c, user, datasetId, unixNow());
  if (!access) return std::nullopt;
  // Columns are read by position: 0 to 2 are the texts, 3 the stamp, 4 the image count, 5 the
  // pixel sum, 6 the favourite flag. A column added in the middle shifts the reads below. Width is
  // cast to REAL so the products are summed as floating point, and COALESCE turns the NULL sum of
  // a dataset without images into 0.
  const auto row = c.queryOne(
      "SELECT d.name, d.description_short, d.description, d.stamp, "
      "  (SELECT COUNT(*) FROM images i WHERE i.dataset_id = d.id), "
      "  (SELECT COALESCE(SUM(CAST(i.width AS REAL) * i.height), 0) FROM images i "
      "   WHERE i.dataset_id = d.id), "
      "  EXISTS (SELECT 1 FROM favourites f WHERE f.user_id = ?2 AND f.dataset_id = d.id) "
      "FROM datasets d WHERE d.id = ?1",
      datasetId, user.id);
  if (!row) return std::nullopt;

  ::Dataset ds;
  ds.set_id(static_cast<std::int32_t>(datasetId));
  ds.set_name(row->text(0));
  ds.set_descriptionshort(row->text(1));
  ds.set_description(row->text(2));
  ds.set_nimages(static_cast<std::int32_t>(row->integer(4)));
  // Pixels become gigapixels: two images of 40000 x 25000 sum to 2e9 and give 2.0.
  ds.set_sizegpx(static_cast<float>(row->real(5) / 1e9));
  ds.set_favourite(row->integer(6) != 0);
  auto* acc = ds.mutable_access();
  acc->set_priveleged(access->privileged);
  acc->set_limited(access->limited);
  acc->set_watermark(access->watermark);
  // Without an expiry the field stays unset, so a reader has to test for its presence, not for a
  // zero time.
  if (access->expiresAt) *acc->mutable_expiration() = toTimestamp(*access->expiresAt);
  ds.mutable_timestamp()->set_datasetid(static_cast<std::int32_t>(datasetId));
  ds.mutable_timestamp()->set_value(static_cast<std::int32_t>(row->integer(3)));
  return ds;
}

// Takes column 0 of each row, so the id has to come first in a query passed here. Row order is
// kept.
std::vector<std::int64_t> ids(const std::vector<Row>& rows) {
  std::vector<std::int64_t> out;
  out.reserve(rows.size());
  for (const auto& r : rows) out.push_back(r.integer(0));
  return out;
}

std::optional<std::int64_t> firstImageByName(Database& db, std::int64_t datasetId) {
  // The id breaks ties between equal names, which keeps the choice stable: of (7, "a"), (3, "b")
  // and (5, "a") the answer is 5.
  const auto row = db.queryOne(
      "SELECT id FROM images WHERE dataset_id = ?1 ORDER BY name, id LIMIT 1", datasetId);
  if (!row) return std::nullopt;
  return row->integer(0);
}

}  // namespace

grpc::Status StorageProvider::getDatasets(grpc::ServerContext* ctx, const ::DatasetsRequest* req,
                                          grpc::ServerWriter<::Dataset>* writer) {
  return guarded("getDatasets", [&] {
    return withUser(*ctx, m_env.db, [&](const AuthUser& user) {
      // These ids are only candidates: a favourite whose access has ended is still listed and is
      // dropped later by `datasetMessage`.
      const auto datasetIds =
          req->onlyfavourite()
              ? ids(m_env.db.queryAll("SELECT dataset_id FROM favourites WHERE user_id = ?1 "
                                      "ORDER BY dataset_id",
                                      user.id))
              : ids(m_env.db.queryAll("SELECT id FROM datasets ORDER BY id"));
      for (const auto id : datasetIds) {
        if (ctx->IsCancelled()) break;
        // Each dataset is loaded in its own `withConnection`, which ends before `Write`, so a slow
        // client does not keep this connection busy.
        const auto ds =
            m_env.db.withConnection([&](Connection& c) { return datasetMessage(c, user, id); });
        // No message means the dataset is out of reach or was deleted since the ids were read, and
        // the loop goes on. A false `Write` means the stream is closed, so the loop ends.
        if (ds && !writer->Write(*ds)) break;
      }
      return grpc::Status::OK;
    });
  });
}

grpc::Status StorageProvider::getDataset(grpc::ServerContext* ctx,
                                         const ::DatasetIdentificator* req, ::Dataset* resp) {
  return guarded("getDataset", [&] {
    return withUser(*ctx, m_env.db, [&](const AuthUser& user) {
      const auto ds = m_env.db.withConnection(
          [&](Connection& c) { return datasetMessage(c, user, req->datasetid()); });
      // No access and no such row give the same answer, so the caller cannot tell a hidden dataset
      // from a missing one.
      if (!ds) return notFound("dataset");
      *resp = *ds;
      return grpc::Status::OK;
    });
  });
}

grpc::Status StorageProvider::getDatasetPreview(grpc::ServerContext* ctx,
                                                const ::DatasetPreviewRequest* req,
                                                ::ImageData* resp) {
  return guarded("getDatasetPreview", [&] {
    return withUser(*ctx, m_env.db, [&](const AuthUser& user) {
      if (!validPreviewSize(req->size())) return invalidArgument("unknown preview size");
      // Reach has to be tested before the image lookup, because `firstImageByName` checks no
      // access itself.
      if (!userMayReachDataset(m_env.db, user, req->datasetid())) return notFound("dataset");
      // A dataset's preview is that of its first image by name; without images it has none.
      if (const auto image = firstImageByName(m_env.db, req->datasetid());
          image && m_env.previews) {
        // Empty data for an existing image is an error here, whereas getDsPreviews sends it on.
        // With no image, or with `previews` unset, the call succeeds and the data stays empty.
        resp->set_data(m_env.previews(*image, req->size()));
        if (resp->data().empty()) return previewUnreadable(*image);
      }
      return grpc::Status::OK;
    });
  });
}

grpc::Status StorageProvider::getDsPreviews(grpc::ServerContext* ctx,
                                            const ::AllDsPreviewsRequest* req,
                                            grpc::ServerWriter<::DatasetPreview>* writer) {
  return guarded("getDsPreviews", [&] {
    return withUser(*ctx, m_env.db, [&](const AuthUser& user) {
      if (!validPreviewSize(req->size())) return invalidArgument("unknown preview size");
      const auto datasetIds = ids(m_env.db.queryAll("SELECT id FROM datasets ORDER BY id"));
      for (const auto id : datasetIds) {
        if (ctx->IsCancelled()) break;
        // The id list covers all datasets, so this test is what keeps the unreachable ones out of
        // the stream.
        if (!userMayReachDataset(m_env.db, user, id)) continue;
        ::DatasetPreview msg;
        msg.set_id(static_cast<std::int32_t>(id));
        msg.mutable_data();  // present even when empty: an empty picture is a missing preview
        // One picture that cannot be produced leaves its message empty and does not end the stream
        // for the datasets after it.
        if (const auto image = firstImageByName(m_env.db, id); image && m_env.previews) {
          msg.mutable_data()->set_data(m_env.previews(*image, req->size()));
        }
        if (!writer->Write(msg)) break;
      }
      return grpc::Status::OK;
    });
  });
}

grpc::Status StorageProvider::accessDataset(grpc::ServerContext* ctx,
                                            const ::DatasetAccessRequest* req,
                                            ::DatasetAccessResponse* resp) {
  return guarded("accessDataset", [&] {
    return withUser(*ctx, m_env.db, [&](const AuthUser& user) {
      // Any text may arrive here (the storage view offers its name filter): what is not a live
      // code simply opens nothing.
      if (req->code().empty() || tooLong(req->code())) return grpc::Status::OK;
      // Codes are guessable secrets: an account that keeps guessing wrong is answered ever later,
      // as failed logins are. The wait comes before the answer, so it gives no early hint.
      const std::string account = std::to_string(user.id);
      // The key is the user id, not the code, so trying many different codes adds up on one
      // account. Empty and overlong texts have returned above and neither wait nor count.
      m_codeGuesses.wait(account);
      // Answers the dataset id of the live grant, or nothing. A grant without `expires_at` does
      // not expire; one whose `expires_at` equals the current second is already dead. Lookup and
      // redemption share a transaction, so the grant found is the one recorded.
      const auto opened = m_env.db.transaction([&](Connection& c) -> std::optional<std::int64_t> {
        const auto grant = c.queryOne(
            "SELECT id, dataset_id FROM access_grants "
            "WHERE code = ?1 AND (expires_at IS NULL OR expires_at > ?2)",
            req->code(), unixNow());
        if (!grant) return std::nullopt;
        // A code may be entered again by the same user: if the insert is ignored, the dataset id
        // is still returned and the call reports success.
        c.exec(
            "INSERT OR IGNORE INTO redeemed_codes(user_id, grant_id, redeemed_at) "
            "VALUES (?1, ?2, ?3)",
            user.id, grant->integer(0), unixNow());
        return grant->integer(1);
      });
      // An unknown code is answered with OK and `access` left at false, so the client has to look
      // at the response and not only at the status.
      if (!opened) {
        m_codeGuesses.record(account);
        // The code itself stays out of the log: it may be a near miss of a live one.
        logLine("kestrova-server: accessDataset: user " + account + " gave an unknown code");
        return grpc::Status::OK;
      }
      m_codeGuesses.clear(account);
      resp->set_access(true);
      resp->set_datasetid(static_cast<std::int32_t>(*opened));
      return grpc::Status::OK;
    });
  });
}

grpc::Status StorageProvider::addDatasetToFavourites(grpc::ServerContext* ctx,
                                                     const ::DatasetIdentificator* req,
                                                     google::protobuf::Empty*) {
  return guarded("addDatasetToFavourites", [&] {
    return withUser(*ctx, m_env.db, [&](const AuthUser& user) {
      // The access check and the insert form one transaction, so the mark is set on the same state
      // of the grants that allowed it.
      return m_env.db.transaction([&](Connection& c) {
        if (!datasetAccess(c, user, req->datasetid(), unixNow())) return notFound("dataset");
        // Marking a dataset twice is no error: an ignored insert is answered with OK like a fresh
        // one.
        c.exec("INSERT OR IGNORE INTO favourites(user_id, dataset_id) VALUES (?1, ?2)", user.id,
               req->datasetid());
        return grpc::Status::OK;
      });
    });
  });
}

grpc::Status StorageProvider::removeDatasetFromFavourites(grpc::ServerContext* ctx,
                                                          const ::DatasetIdentificator* req,
                                                          google::protobuf::Empty*) {
  return guarded("removeDatasetFromFavourites", [&] {
    return withUser(*ctx, m_env.db, [&](const AuthUser& user) {
      // A mark stays removable after its dataset became unreachable (an expired grant, say).
      if (!m_env.db.queryOne("SELECT 1 FROM datasets WHERE id = ?1", req->datasetid())) {
        return notFound("dataset");
      }
      // The user id in the condition limits this to the caller's own mark. When there is no such
      // mark nothing is deleted and the answer is still OK.
      m_env.db.exec("DELETE FROM favourites WHERE user_id = ?1 AND dataset_id = ?2", user.id,
                    req->datasetid());
      return grpc::Status::OK;
    });
  });
}

}  // namespace kestrova::server::content
