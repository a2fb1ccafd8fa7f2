/*
 * Sends the management requests of four services (dataset editing, users, dataset access, invites)
 * over gRPC and turns the replies into records. Each service has its own channel, set up by the
 * first operation that needs it and then shared by later ones. The dataset edits build their
 * request at once and pass it to one common coroutine, dataChange; the other operations are
 * coroutines that await their channel and make the call themselves. Nothing is caught here, so a
 * failed setup or call reaches whoever awaits the returned task. Kept records, such as a dataset's
 * structure or attributes, are not touched by a successful change.
 */
#include "core/data_repo/remote_control_connector.h"

#include "core/connection/grpc_bridge.h"
#include "core/connection/secure_channel.h"
#include "core/data_repo/remote_info_connector.h"

#include <google/protobuf/empty.pb.h>

using records::ModifyingResult;

namespace {

// Requests are plain messages; these build them from the operation's inputs.
template <typename Request>
Request withDataset(int datasetId) {
  // Works for request types whose only required input is the dataset's identifier; the type has to
  // be named at the call, since no argument lets the compiler deduce it.
  Request request;
  request.set_datasetid(datasetId);
  return request;
}

::UpdateDescriptionRequest description(int datasetId, const QString& text) {
  auto request = withDataset<::UpdateDescriptionRequest>(datasetId);
  // toStdString gives UTF-8, the encoding of protobuf's string fields, so text beyond Latin
  // letters arrives intact. The other texts sent from this connector are converted the same way.
  request.set_value(text.toStdString());
  return request;
}

::InviteAcceptOrRejectRequest inviteDecision(const QString& comment, int requestId) {
  ::InviteAcceptOrRejectRequest request;
  // The message does not say whether the invite is accepted or rejected. That is decided only by
  // the RPC method it is sent with.
  request.set_requestid(requestId);
  request.set_comment(comment.toStdString());
  return request;
}

}  // namespace

RemoteControlConnector::RemoteControlConnector(ServiceConnectionConfig service, CallOptions options,
                                               QObject* parent)
    : RemoteControlConnector(std::move(service), std::move(options), Limits{}, parent) {}

// Opens no connection: the settings are only stored, and the first operation on a service pays for
// setting up its channel.
RemoteControlConnector::RemoteControlConnector(ServiceConnectionConfig service, CallOptions options,
                                               Limits limits, QObject* parent)
    : QObject(parent),
      m_service(std::move(service)),
      m_options(std::move(options)),
      m_limits(limits) {}

QCoro::Task<std::shared_ptr<grpc::Channel>> RemoteControlConnector::stub(
    std::shared_ptr<grpc::Channel>& kept) {
  // Copies on purpose: QCoro moves from an lvalue handed to `co_return`.
  if (kept) co_return std::shared_ptr<grpc::Channel>(kept);
  // A failure or a time-out leaves nothing kept, so the next operation sets up again.
  auto channel = co_await setupChannel(m_service, this, m_limits.channelSetup);
  // Checked again because other operations may have run during the await. If A and B both start
  // with nothing kept and A finishes first, A's channel is stored; B then finds it, drops its own
  // and uses A's, so both end up on one channel.
  if (!kept) kept = std::move(channel);
  // Returns the kept channel rather than the local one, which is empty after the move above, or is
  // a surplus channel when another operation stored its own first.
  co_return std::shared_ptr<grpc::Channel>(kept);
}

QCoro::Task<std::shared_ptr<grpc::Channel>> RemoteControlConnector::dataCtrlStub() {
  // The argument is bound by reference and written after a suspension, so it has to be a member of
  // the connector; a local variable would be gone by then.
  return stub(m_data);
}

QCoro::Task<std::shared_ptr<grpc::Channel>> RemoteControlConnector::userCtrlStub() {
  return stub(m_users);
}

QCoro::Task<std::shared_ptr<grpc::Channel>> RemoteControlConnector::accessCtrlStub() {
  return stub(m_access);
}

QCoro::Task<std::shared_ptr<grpc::Channel>> RemoteControlConnector::inviteCtrlStub() {
  return stub(m_invites);
}

// DataControlProvider

template <typename Request>
QCoro::Task<ModifyingResult> RemoteControlConnector::dataChange(
    UnaryMethod<Request, ::ControlActionResponse> method, Request request) {
  // Method and request are taken by value and so live in the coroutine's frame. When the channel
  // cannot be set up, the exception leaves here and the request is not sent.
  auto channel = co_await dataCtrlStub();
  const ::ControlActionResponse response = co_await unaryCall(
      this, std::move(channel), std::move(method), request, m_options, m_limits.unaryCall);
  // The success flag is not examined here: the whole response goes into the ModifyingResult, which
  // the caller has to inspect. newAccessGrant differs and throws on a refusal.
  co_return ModifyingResult::fromGRPC(response);
}

QCoro::Task<ModifyingResult> RemoteControlConnector::updShortDescription(int datasetId,
                                                                         QString text) {
  // The short and the detailed description use the same request type, so only the method named
  // here tells them apart; a mix-up would still compile.
  return dataChange(RPC_METHOD(DataControlProvider, updateDatasetDescriptionShort),
                    description(datasetId, text));
}

QCoro::Task<ModifyingResult> RemoteControlConnector::updDetailedDescription(int datasetId,
                                                                            QString text) {
  return dataChange(RPC_METHOD(DataControlProvider, updateDatasetDescriptionDetailed),
                    description(datasetId, text));
}

QCoro::Task<ModifyingResult> RemoteControlConnector::newField(int datasetId) {
  // The request carries no name. A caller that wants a particular one follows up with renameField;
  // new tag families, tags and image groups work the same way.
  return dataChange(RPC_METHOD(DataControlProvider, addField),
                    withDataset<::AddFieldRequest>(datasetId));
}

QCoro::Task<ModifyingResult> RemoteControlConnector::deleteField(int fieldId) {
  ::RemoveFieldRequest request;
  request.set_fieldid(fieldId);
  // The request is copied into dataChange's frame. This function is not a coroutine, so its local
  // request ends at the return, possibly while the call is still waiting for the channel.
  return dataChange(RPC_METHOD(DataControlProvider, removeField), request);
}

QCoro::Task<ModifyingResult> RemoteControlConnector::renameField(int fieldId, QString name) {
  ::RenameFieldRequest request;
  request.set_fieldid(fieldId);
  request.set_name(name.toStdString());
  return dataChange(RPC_METHOD(DataControlProvider, renameField), request);
}

QCoro::Task<ModifyingResult> RemoteControlConnector::newTagFamily(int datasetId) {
  return dataChange(RPC_METHOD(DataControlProvider, addTagFamily),
                    withDataset<::AddTagFamilyRequest>(datasetId));
}

QCoro::Task<ModifyingResult> RemoteControlConnector::deleteTagFamily(int familyId) {
  ::RemoveTagFamilyRequest request;
  request.set_familyid(familyId);
  return dataChange(RPC_METHOD(DataControlProvider, removeTagFamily), request);
}

QCoro::Task<ModifyingResult> RemoteControlConnector::renameTagFamily(int familyId, QString name) {
  ::RenameTagFamilyRequest request;
  request.set_familyid(familyId);
  request.set_name(name.toStdString());
  return dataChange(RPC_METHOD(DataControlProvider, renameTagFamily), request);
}

QCoro::Task<ModifyingResult> RemoteControlConnector::newTag(int familyId) {
  ::AddTagRequest request;
  // A tag is created under a family, so this takes the family's identifier where the other
  // creating edits take the dataset's.
  request.set_familyid(familyId);
  return dataChange(RPC_METHOD(DataControlProvider, addTag), request);
}

QCoro::Task<ModifyingResult> RemoteControlConnector::deleteTag(int tagId) {
  ::RemoveTagRequest request;
  request.set_tagid(tagId);
  return dataChange(RPC_METHOD(DataControlProvider, removeTag), request);
}

QCoro::Task<ModifyingResult> RemoteControlConnector::renameTag(int tagId, QString name) {
  ::RenameTagRequest request;
  request.set_tagid(tagId);
  request.set_name(name.toStdString());
  return dataChange(RPC_METHOD(DataControlProvider, renameTag), request);
}

QCoro::Task<ModifyingResult> RemoteControlConnector::updImageField(
    records::ImageFieldUpdate update) {
  ::UpdateImageFieldRequest request;
  // Image and field identifiers arrive in separate wrapper types and are unwrapped only here,
  // where the message needs plain numbers.
  request.set_imageid(update.image.value);
  request.set_fieldid(update.field.value);
  request.set_value(update.value.toStdString());
  return dataChange(RPC_METHOD(DataControlProvider, updateImageField), request);
}

QCoro::Task<ModifyingResult> RemoteControlConnector::addTagToImage(int imageId, int tagId) {
  ::AddTagToImageRequest request;
  // One call links one tag to one image: putting 3 tags on 2 images takes 6 calls, each with its
  // own result.
  request.set_imageid(imageId);
  request.set_tagid(tagId);
  return dataChange(RPC_METHOD(DataControlProvider, addTagToImage), request);
}

QCoro::Task<ModifyingResult> RemoteControlConnector::removeTagFromImage(int imageId, int tagId) {
  ::RemoveTagFromImageRequest request;
  request.set_imageid(imageId);
  request.set_tagid(tagId);
  return dataChange(RPC_METHOD(DataControlProvider, removeTagFromImage), request);
}

QCoro::Task<ModifyingResult> RemoteControlConnector::newImageGroup(int datasetId) {
  return dataChange(RPC_METHOD(DataControlProvider, addImageGroup),
                    withDataset<::AddImageGroupRequest>(datasetId));
}

QCoro::Task<ModifyingResult> RemoteControlConnector::renameImageGroup(int groupId, QString name) {
  ::RenameImageGroupRequest request;
  request.set_groupid(groupId);
  request.set_name(name.toStdString());
  return dataChange(RPC_METHOD(DataControlProvider, renameImageGroup), request);
}

QCoro::Task<ModifyingResult> RemoteControlConnector::deleteImageGroup(int groupId) {
  ::RemoveImageGroupRequest request;
  request.set_groupid(groupId);
  return dataChange(RPC_METHOD(DataControlProvider, removeImageGroup), request);
}

QCoro::Task<ModifyingResult> RemoteControlConnector::addImageToGroup(int groupId, int imageId) {
  ::AddImageToGroupRequest request;
  // The group comes first and the image second, while addTagToImage takes the image first. All of
  // these are plain ints, so swapped arguments compile and address the wrong records.
  request.set_groupid(groupId);
  request.set_imageid(imageId);
  return dataChange(RPC_METHOD(DataControlProvider, addImageToGroup), request);
}

QCoro::Task<ModifyingResult> RemoteControlConnector::removeImageFromGroup(int groupId,
                                                                          int imageId) {
  ::RemoveImageFromGroupRequest request;
  request.set_groupid(groupId);
  request.set_imageid(imageId);
  return dataChange(RPC_METHOD(DataControlProvider, removeImageFromGroup), request);
}

// UserControlProvider

QCoro::Task<QList<::BaseUserInfo>> RemoteControlConnector::loadUsers() {
  auto channel = co_await userCtrlStub();
  const ::AllUsers all =
      co_await unaryCall(this, std::move(channel), RPC_METHOD(UserControlProvider, getAllUsers),
                         google::protobuf::Empty(), m_options, m_limits.unaryCall);
  // Copies the messages out of the reply, which ends with this coroutine. A reply without users
  // gives an empty list.
  co_return QList<::BaseUserInfo>(all.users().begin(), all.users().end());
}

QCoro::Task<ModifyingResult> RemoteControlConnector::changeUserRole(QString email, UserRole role) {
  ::ChangeUserRoleRequest request;
  request.set_email(email.toStdString());
  request.set_role(userRoleNumber(role));
  // dataChange cannot be reused here because it is tied to the data service's channel; user
  // changes go over the user service's own.
  auto channel = co_await userCtrlStub();
  const ::ControlActionResponse response =
      co_await unaryCall(this, std::move(channel), RPC_METHOD(UserControlProvider, changeUserRole),
                         request, m_options, m_limits.unaryCall);
  co_return ModifyingResult::fromGRPC(response);
}

// DsAccessControlProvider

QCoro::Task<QList<records::AccessGrant>> RemoteControlConnector::getAccessGrants(
    std::shared_ptr<const DatasetMap> datasets) {
  // Taking the dataset map as a shared pointer by value keeps it alive through both awaits below.
  // It must not be null, as it is dereferenced for each grant.
  auto channel = co_await accessCtrlStub();
  const ::AccessGrants all = co_await unaryCall(
      this, std::move(channel), RPC_METHOD(DsAccessControlProvider, getAccessGrants),
      google::protobuf::Empty(), m_options, m_limits.unaryCall);
  QList<records::AccessGrant> grants;
  grants.reserve(all.grants_size());
  for (const ::AccessGrant& wire : all.grants()) {
    // The map is handed over with each grant for the conversion. An exception from one grant ends
    // the whole operation, so the caller gets no partial list.
    grants.append(records::AccessGrant::fromGRPC(wire, *datasets));
  }
  co_return grants;
}

QCoro::Task<records::AccessGrant> RemoteControlConnector::newAccessGrant(
    std::optional<QString> comment, std::shared_ptr<const DatasetMap> datasets, int datasetId,
    std::optional<QDateTime> expiration, bool limited, bool watermark) {
  ::NewAccessGrantRequest request;
  request.set_datasetid(datasetId);
  request.set_limitedaccess(limited);
  request.set_watermark(watermark);
  // Absent fields mean "no end" and "no note": neither is written when not given.
  if (expiration) *request.mutable_expirationdate() = records::timestampFromDateTime(*expiration);
  if (comment) request.set_comment(comment->toStdString());
  auto channel = co_await accessCtrlStub();
  const ::NewAccessGrantResponse response = co_await unaryCall(
      this, std::move(channel), RPC_METHOD(DsAccessControlProvider, newAccessGrant), request,
      m_options, m_limits.unaryCall);
  // Has to come before the grant is read: an unset protobuf message reads as default values, so a
  // refusal would otherwise turn into a grant made of zeros and empty texts. The server's message
  // becomes the exception's text.
  if (!response.success()) throw KestrovaError(QString::fromStdString(response.errormessage()));
  co_return records::AccessGrant::fromGRPC(response.grant(), *datasets);
}

QCoro::Task<ModifyingResult> RemoteControlConnector::deleteAccessGrant(qint64 grantId) {
  ::AccessGrantIdentificator request;
  request.set_id(static_cast<int>(grantId));
  auto channel = co_await accessCtrlStub();
  const ::ControlActionResponse response = co_await unaryCall(
      this, std::move(channel), RPC_METHOD(DsAccessControlProvider, deleteAccessGrant), request,
      m_options, m_limits.unaryCall);
  co_return ModifyingResult::fromGRPC(response);
}

// InviteControlProvider

QCoro::Task<QList<records::InviteRecord>> RemoteControlConnector::loadInviteRecords() {
  auto channel = co_await inviteCtrlStub();
  // Not awaited: this only yields the stream, and the records are gathered below. Its time limit
  // is m_limits.streamGap, not the one used for single-reply calls.
  auto stream =
      serverStreamCall(std::move(channel), RPC_METHOD(InviteControlProvider, getInviteRecords),
                       google::protobuf::Empty(), m_options, m_limits.streamGap);
  // Waits for the complete list before any record is converted, so the result keeps the order of
  // arrival and is not handed out half filled.
  const QList<::InviteRecord> wire = co_await collectStream(this, std::move(stream));
  QList<records::InviteRecord> out;
  out.reserve(wire.size());
  for (const ::InviteRecord& record : wire) out.append(records::InviteRecord::fromGRPC(record));
  co_return out;
}

QCoro::Task<ModifyingResult> RemoteControlConnector::approveInvite(QString comment, int requestId) {
  auto channel = co_await inviteCtrlStub();
  // The temporary request lives until the end of the full expression, which includes the co_await,
  // so it stays valid for the whole call.
  const ::ControlActionResponse response =
      co_await unaryCall(this, std::move(channel), RPC_METHOD(InviteControlProvider, acceptInvite),
                         inviteDecision(comment, requestId), m_options, m_limits.unaryCall);
  co_return ModifyingResult::fromGRPC(response);
}

QCoro::Task<ModifyingResult> RemoteControlConnector::rejectInvite(QString comment, int requestId) {
  auto channel = co_await inviteCtrlStub();
  // Same request type as in approveInvite; the rejectInvite method is the only thing that makes
  // this a rejection.
  const ::ControlActionResponse response =
      co_await unaryCall(this, std::move(channel), RPC_METHOD(InviteControlProvider, rejectInvite),
                         inviteDecision(comment, requestId), m_options, m_limits.unaryCall);
  co_return ModifyingResult::fromGRPC(response);
}

QCoro::Task<records::InviteRecord> RemoteControlConnector::newInvite(QString comment, int uses) {
  ::BackdoorInviteRequest request;
  request.set_comment(comment.toStdString());
  request.set_usetotal(uses);
  auto channel = co_await inviteCtrlStub();
  const ::InviteRecord response = co_await unaryCall(
      this, std::move(channel), RPC_METHOD(InviteControlProvider, backdoorInvite), request,
      m_options, m_limits.unaryCall);
  // The reply is the new invite itself, so the caller receives a record instead of a
  // ModifyingResult to check.
  co_return records::InviteRecord::fromGRPC(response);
}
