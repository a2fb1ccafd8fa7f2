/*
 * Gives the content services their shared error handling, reply building, time conversion, read
 * snapshots and change stamps. guarded wraps a whole handler and turns what it throws into a
 * status. readSnapshot rethrows after its rollback, so a failed query still reaches that wrapper.
 */
#include "server/content/service_support.h"

#include "server/core/call_failure.h"
#include "server/core/database.h"
#include "server/core/request_log.h"

#include <exception>

#include "info_service.pb.h"

namespace kestrova::server::content {

grpc::Status guarded(const char* method, const std::function<grpc::Status()>& handler) noexcept {
  try {
    return handler();
  } catch (...) {
    // Must run inside the catch block, where the exception is still current. As guarded is
    // noexcept, an exception from here would end the process.
    return statusForCurrentException(method);
  }
}

grpc::Status notFound(const std::string& what) {
  return grpc::Status(grpc::StatusCode::NOT_FOUND, what + " not found");
}

grpc::Status previewUnreadable(std::int64_t imageId) {
  logLine("kestrova-server: the preview of image " + std::to_string(imageId) + " cannot be read");
  return grpc::Status(grpc::StatusCode::UNAVAILABLE, "the image's preview cannot be read");
}

::ControlActionResponse succeeded(const std::string& message) {
  ::ControlActionResponse r;
  r.set_success(true);
  r.set_message(message);
  return r;
}

::ControlActionResponse failed(const std::string& message) {
  ::ControlActionResponse r;
  r.set_success(false);
  r.set_message(message);
  return r;
}

google::protobuf::Timestamp toTimestamp(std::int64_t unixSeconds) {
  google::protobuf::Timestamp ts;
  ts.set_seconds(unixSeconds);
  return ts;
}

std::optional<std::int64_t> fromTimestamp(const google::protobuf::Timestamp& ts) {
  // 0001-01-01T00:00:00Z … 9999-12-31T23:59:59Z, the range the well-known type allows.
  constexpr std::int64_t kMin = -62135596800;
  constexpr std::int64_t kMax = 253402300799;
  if (ts.seconds() < kMin || ts.seconds() > kMax) return std::nullopt;
  if (ts.nanos() < 0 || ts.nanos() > 999999999) return std::nullopt;
  // Nanoseconds are checked but dropped, so 10.9 s becomes 10.
  return ts.seconds();
}

bool validPreviewSize(int size) {
  return ::PreviewSize_IsValid(size);
}

void readSnapshot(Database& db, const std::function<void(Connection&)>& f) {
  db.withConnection([&](Connection& c) {
    // In SQLite a deferred transaction takes its snapshot at the first read and not at BEGIN.
    c.exec("BEGIN DEFERRED");
    try {
      f(c);
    } catch (...) {
      // Without this the connection would stay inside the open transaction after the failure.
      c.exec("ROLLBACK");
      throw;
    }
    c.exec("COMMIT");
  });
}

// A stamp of 41 becomes 42, and 2147483647 becomes 1. The step is done in SQL, so no caller has to
// read the stamp first.
void bumpStamp(Connection& c, std::int64_t datasetId) {
  // Wraps inside int32, the wire type, rather than overflowing it.
  c.exec(
      "UPDATE datasets SET stamp = CASE WHEN stamp >= 2147483647 THEN 1 ELSE stamp + 1 END "
      "WHERE id = ?1",
      datasetId);
}

}  // namespace kestrova::server::content
