/*
 * Turns the control services' protobuf messages into the app's own value records, copying field by
 * field so that the results hold Qt types and no reference to the message. Strings and time stamps
 * pass through two shared conversions, and an invite record is assembled from the conversions of
 * its request and decision. Access grants also need the dataset map, which must already hold the
 * dataset they name, because the record points to that entry's dataset instead of keeping a bare
 * identifier.
 */
#include "core/data_repo/control_records.h"

#include "core/async/errors.h"

namespace records {

namespace {

// Protobuf strings are UTF-8, which is also what fromStdString decodes.
QString text(const std::string& value) {
  return QString::fromStdString(value);
}

}  // namespace

QDateTime dateTimeFromTimestamp(const google::protobuf::Timestamp& stamp) {
  // Integer division drops what is finer than a millisecond: 5 s and 123,456,789 ns become 5123
  // ms, so a round trip through QDateTime does not restore those digits.
  return QDateTime::fromMSecsSinceEpoch(stamp.seconds() * 1000 + stamp.nanos() / 1'000'000,
                                        Qt::UTC);
}

google::protobuf::Timestamp timestampFromDateTime(const QDateTime& dateTime) {
  const qint64 ms = dateTime.toMSecsSinceEpoch();
  google::protobuf::Timestamp stamp;
  // Floor division: a moment before the epoch keeps its nanoseconds non-negative.
  qint64 seconds = ms / 1000;
  qint64 rest = ms % 1000;
  // C++ division rounds toward zero, so -1500 ms first gives -1 s and a rest of -500; the
  // correction makes that -2 s and 500 ms, the same moment.
  if (rest < 0) {
    rest += 1000;
    --seconds;
  }
  stamp.set_seconds(seconds);
  // The rest is at most 999 here, so the product stays below one billion and fits an int.
  stamp.set_nanos(int(rest * 1'000'000));
  return stamp;
}

ModifyingResult ModifyingResult::fromGRPC(const ::ControlActionResponse& response) {
  return {response.success(), text(response.message())};
}

AccessGrant AccessGrant::fromGRPC(const ::AccessGrant& wire, const DatasetMap& datasets) {
  const DatasetPtr* dataset = datasets.find(wire.datasetid());
  // An entry holding a null pointer is refused like a missing one, so a grant returned from here
  // has a dataset.
  if (!dataset || !*dataset) {
    throw DataFormatError(QStringLiteral("access grant %1 names dataset %2, which is not listed")
                              .arg(wire.id())
                              .arg(wire.datasetid()));
  }
  AccessGrant grant;
  grant.id = wire.id();
  grant.dataset = *dataset;
  grant.email = text(wire.email());
  grant.hasCode = !wire.code().empty();
  grant.creationDate = dateTimeFromTimestamp(wire.creationdate());
  // Absent is "no end", not an end at the epoch.
  if (wire.has_expirationdate())
    grant.expirationDate = dateTimeFromTimestamp(wire.expirationdate());
  grant.code = text(wire.code());
  grant.comment = text(wire.comment());
  grant.watermark = wire.watermark();
  return grant;
}

bool AccessGrant::operator==(const AccessGrant& other) const {
  // The -1 lets grants without a dataset, such as default-made ones, be compared without
  // dereferencing null.
  const int datasetId = dataset ? dataset->id() : -1;
  const int otherDatasetId = other.dataset ? other.dataset->id() : -1;
  return id == other.id && datasetId == otherDatasetId && email == other.email &&
         hasCode == other.hasCode && creationDate == other.creationDate &&
         expirationDate == other.expirationDate && code == other.code && comment == other.comment &&
         watermark == other.watermark;
}

InviteRequest InviteRequest::fromGRPC(const ::InviteRequest& wire) {
  InviteRequest request;
  request.id = wire.id();
  request.date = dateTimeFromTimestamp(wire.date());
  request.content = text(wire.content());
  request.isSystem = wire.system();
  return request;
}

InviteDecision InviteDecision::fromGRPC(const ::InviteDecision& wire) {
  InviteDecision decision;
  decision.requestId = wire.requestid();
  decision.date = dateTimeFromTimestamp(wire.date());
  decision.manager = text(wire.manager());
  decision.comment = text(wire.comment());
  decision.approved = wire.approved();
  decision.code = text(wire.code());
  decision.usesLeft = wire.useleft();
  decision.usesTotal = wire.usetotal();
  return decision;
}

bool InviteDecision::operator==(const InviteDecision& other) const {
  return requestId == other.requestId && date == other.date && manager == other.manager &&
         comment == other.comment && approved == other.approved && code == other.code &&
         usesLeft == other.usesLeft;
}

InviteRecord InviteRecord::fromGRPC(const ::InviteRecord& wire) {
  InviteRecord record;
  record.request = InviteRequest::fromGRPC(wire.request());
  // Without this check an absent decision would be read as a default message and look like a
  // refusal dated at the epoch.
  if (wire.has_decision()) record.decision = InviteDecision::fromGRPC(wire.decision());
  return record;
}

}  // namespace records
