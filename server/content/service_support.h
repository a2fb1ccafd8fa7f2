#pragma once

// Pieces shared by the information and control services. Everything here runs on gRPC worker
// threads.

#include <google/protobuf/timestamp.pb.h>
#include <grpcpp/support/status.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "control_service.pb.h"

namespace kestrova::server {
class Connection;
class Database;
}  // namespace kestrova::server

namespace kestrova::server::content {

// Encoded preview of an image (`size` is a PreviewSize value); empty when the slide cannot be
// read. Must be safe to call from several threads at once.
using PreviewFn = std::function<std::string(std::int64_t imageId, int size)>;

// What the content services share.
struct ContentEnv {
  Database& db;
  PreviewFn previews;
};

// Runs a handler and turns an escaping exception into UNAVAILABLE (a shortage: no database
// connection, say) or INTERNAL, so a fault in one call never takes the server down.
grpc::Status guarded(const char* method, const std::function<grpc::Status()>& handler) noexcept;

grpc::Status notFound(const std::string& what);  // NOT_FOUND, "<what> not found"
// UNAVAILABLE for a single preview whose slide cannot be read (moved, damaged, or no file could
// be opened just now), with a log line for the operator. Streams send such a preview empty
// instead, which the client shows as a missing picture.
grpc::Status previewUnreadable(std::int64_t imageId);

::ControlActionResponse succeeded(const std::string& message);
::ControlActionResponse failed(const std::string& message);

google::protobuf::Timestamp toTimestamp(std::int64_t unixSeconds);
// Whole seconds of a wire time; none when it lies outside years 1–9999 or its nanos are invalid.
std::optional<std::int64_t> fromTimestamp(const google::protobuf::Timestamp& ts);

bool validPreviewSize(int size);

// Runs `f(Connection&)` inside a read transaction: several queries see one state of the database
// without taking the write lock.
void readSnapshot(Database& db, const std::function<void(Connection&)>& f);

// Records a change of the dataset's content: DatasetTimeStamp.value moves on. Call inside the
// transaction that makes the change.
void bumpStamp(Connection& c, std::int64_t datasetId);

}  // namespace kestrova::server::content
