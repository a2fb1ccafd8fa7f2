#pragma once

// The app's records of the control services' answers: the outcome of a change, dataset access
// grants and invites. UI thread, like the records they refer to.

#include "core/data_repo/data_repository.h"
#include "core/data_repo/records.h"

#include "control_service.pb.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace records {

// What the server said of one change. A refused change (success false) is no failure: the caller
// decides what to show.
struct ModifyingResult {
  bool success = false;
  QString message;

  static ModifyingResult fromGRPC(const ::ControlActionResponse& response);
  bool operator==(const ModifyingResult&) const = default;
};

// Identifiers of an image and of a field: neither converts to the other nor from a bare number
// without being named, so a call cannot hand a field's identifier where an image's belongs.
struct ImageId {
  explicit ImageId(int id) : value(id) {}
  int value;
  bool operator==(const ImageId&) const = default;
};
struct FieldId {
  explicit FieldId(int id) : value(id) {}
  int value;
  bool operator==(const FieldId&) const = default;
};

// A new value of one field on one image.
struct ImageFieldUpdate {
  ImageId image;
  FieldId field;
  QString value;
};

// One dataset access grant: free for everyone (no code) or opened by its code.
struct AccessGrant {
  qint64 id = 0;
  DatasetPtr dataset;
  QString email;  // who granted it
  bool hasCode = false;
  QDateTime creationDate;                   // UTC
  std::optional<QDateTime> expirationDate;  // UTC; none when the access does not end
  QString code;                             // empty for a free grant
  QString comment;
  bool watermark = false;

  // Fails with DataFormatError when `datasets` lacks the grant's dataset.
  static AccessGrant fromGRPC(const ::AccessGrant& wire, const DatasetMap& datasets);
  // Equal when every field is equal; the datasets compare by identifier.
  bool operator==(const AccessGrant& other) const;
};

// A wish to join, or one the system made for an invitation an administrator created. Equal when
// the identifiers are equal.
struct InviteRequest {
  int id = 0;
  QDateTime date;   // UTC
  QString content;  // a JSON object text from a stranger: shown as plain text, never trusted
  bool isSystem = false;

  static InviteRequest fromGRPC(const ::InviteRequest& wire);
  bool operator==(const InviteRequest& other) const { return id == other.id; }
};

// The decision on a request, with the invitation code it gave. Equal when every field but the
// uses total is equal.
struct InviteDecision {
  int requestId = 0;
  QDateTime date;  // UTC
  QString manager;
  QString comment;
  bool approved = false;
  QString code;
  int usesLeft = 0;
  int usesTotal = 0;

  static InviteDecision fromGRPC(const ::InviteDecision& wire);
  bool operator==(const InviteDecision& other) const;
};

// A request and its decision (none while the request is open).
struct InviteRecord {
  InviteRequest request;
  std::optional<InviteDecision> decision;

  static InviteRecord fromGRPC(const ::InviteRecord& wire);
  bool operator==(const InviteRecord&) const = default;
};

// A wire time stamp as a UTC date-time, and back.
QDateTime dateTimeFromTimestamp(const google::protobuf::Timestamp& stamp);
google::protobuf::Timestamp timestampFromDateTime(const QDateTime& dateTime);

}  // namespace records
