#pragma once

// Who may reach which dataset. A user reaches a dataset through an active grant without a code,
// through an active grant whose code the user redeemed, or, from the role expert up, by
// privilege when nothing else opens it. Thread-safe; runs on gRPC worker threads.

#include <cstdint>
#include <optional>

namespace kestrova::server {
class Connection;
class Database;
struct AuthUser;
}  // namespace kestrova::server

namespace kestrova::server::content {

// What DatasetAccess carries for one user and dataset.
struct DatasetAccessInfo {
  bool privileged = false;
  bool limited = false;  // opened through a grant with a code
  bool watermark = false;
  std::optional<std::int64_t> expiresAt;  // Unix seconds; none: the access does not end

  bool operator==(const DatasetAccessInfo&) const = default;
};

// The user's access to the dataset at `now`; none when the user cannot reach it or it does not
// exist. Among several opening grants the most generous one gives the flags: without watermark
// first, then free before restricted, then the latest end (no end last of all).
std::optional<DatasetAccessInfo> datasetAccess(Connection& c, const AuthUser& user,
                                               std::int64_t datasetId, std::int64_t now);
std::optional<DatasetAccessInfo> datasetAccess(Database& db, const AuthUser& user,
                                               std::int64_t datasetId);

bool userMayReachDataset(Database& db, const AuthUser& user, std::int64_t datasetId);
// False for an unknown image as well.
bool userMayReachImage(Database& db, const AuthUser& user, std::int64_t imageId);

}  // namespace kestrova::server::content
