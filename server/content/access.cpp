/*
 * Decides whether a user reaches a dataset or an image, and on what terms. The overload that takes
 * a connection holds the rule; the others fetch a connection and the current time and end up
 * there, an image by way of the dataset it belongs to.
 */
#include "server/content/access.h"

#include "server/core/auth_context.h"
#include "server/core/database.h"
#include "server/core/validation.h"

namespace kestrova::server::content {

std::optional<DatasetAccessInfo> datasetAccess(Connection& c, const AuthUser& user,
                                               std::int64_t datasetId, std::int64_t now) {
  // Without this check an expert would get privileged access to a dataset that does not exist.
  if (!c.queryOne("SELECT 1 FROM datasets WHERE id = ?1", datasetId)) return std::nullopt;

  // A grant whose end equals now has already lapsed. The watermark sorts first, so a redeemed code
  // without watermark beats an open grant with one.
  const auto grant = c.queryOne(
      "SELECT g.code IS NOT NULL AS limited, g.watermark, g.expires_at FROM access_grants g "
      "WHERE g.dataset_id = ?1 AND (g.expires_at IS NULL OR g.expires_at > ?2) "
      "  AND (g.code IS NULL OR EXISTS (SELECT 1 FROM redeemed_codes r "
      "                                 WHERE r.grant_id = g.id AND r.user_id = ?3)) "
      "ORDER BY g.watermark ASC, limited ASC, (g.expires_at IS NULL) DESC, g.expires_at DESC "
      "LIMIT 1",
      datasetId, now, user.id);
  if (grant) {
    DatasetAccessInfo info;
    info.limited = grant->integer(0) != 0;
    info.watermark = grant->integer(1) != 0;
    info.expiresAt = grant->optionalInteger(2);
    return info;
  }
  // Reached only without an opening grant, so an expert who has a watermarked grant sees the
  // watermark.
  if (roleAtLeast(user, kExpert)) {
    DatasetAccessInfo info;
    info.privileged = true;
    return info;
  }
  return std::nullopt;
}

std::optional<DatasetAccessInfo> datasetAccess(Database& db, const AuthUser& user,
                                               std::int64_t datasetId) {
  return db.withConnection(
      [&](Connection& c) { return datasetAccess(c, user, datasetId, unixNow()); });
}

bool userMayReachDataset(Database& db, const AuthUser& user, std::int64_t datasetId) {
  return datasetAccess(db, user, datasetId).has_value();
}

bool userMayReachImage(Database& db, const AuthUser& user, std::int64_t imageId) {
  return db.withConnection([&](Connection& c) {
    const auto row = c.queryOne("SELECT dataset_id FROM images WHERE id = ?1", imageId);
    return row && datasetAccess(c, user, row->integer(0), unixNow()).has_value();
  });
}

}  // namespace kestrova::server::content
