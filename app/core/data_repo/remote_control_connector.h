#pragma once

#include "core/connection/call_options.h"
#include "core/connection/connection_config.h"
#include "core/data_repo/control_records.h"
#include "core/data_repo/data_repository.h"
#include "core/user/user_role.h"

#include "control_service.grpc.pb.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

namespace grpc {
class Channel;
}

// The client of the four control services for one logged-in user: the changes of the control
// center (descriptions, attributes, groups), users and their roles, dataset access grants and
// invites. It builds the requests, attaches the session's call options ("sid") and applies the wait
// limits, and answers small records.
//
// Each service has its own channel, set up on first use (at most 3 s) and kept; a failed set-up
// keeps nothing, so the next operation tries again. Every call waits at most 10 s for its answer;
// the invite records stream fails when 10 s pass without a message. Failures of the set-up, of the
// call, a time-out or a stream error reach the caller. A change the server refused is no failure:
// its ModifyingResult says success false with the server's message.
//
// UI thread. Calls in flight when the connector is destroyed are cancelled: their callers resume,
// on a later turn, with CancelledError.
class RemoteControlConnector : public QObject {
  Q_OBJECT

 public:
  using ModifyingResult = records::ModifyingResult;

  struct Limits {
    std::chrono::milliseconds channelSetup{3000};
    std::chrono::milliseconds unaryCall{10'000};
    std::chrono::milliseconds streamGap{10'000};
  };

  RemoteControlConnector(ServiceConnectionConfig service, CallOptions options,
                         QObject* parent = nullptr);
  // Tests: other wait limits.
  RemoteControlConnector(ServiceConnectionConfig service, CallOptions options, Limits limits,
                         QObject* parent = nullptr);

  const ServiceConnectionConfig& service() const { return m_service; }
  const CallOptions& options() const { return m_options; }

  // The kept channel of each service, set up on first use.
  QCoro::Task<std::shared_ptr<grpc::Channel>> dataCtrlStub();
  QCoro::Task<std::shared_ptr<grpc::Channel>> userCtrlStub();
  QCoro::Task<std::shared_ptr<grpc::Channel>> accessCtrlStub();
  QCoro::Task<std::shared_ptr<grpc::Channel>> inviteCtrlStub();

  // DataControlProvider
  QCoro::Task<ModifyingResult> updShortDescription(int datasetId, QString text);
  QCoro::Task<ModifyingResult> updDetailedDescription(int datasetId, QString text);
  QCoro::Task<ModifyingResult> newField(int datasetId);
  QCoro::Task<ModifyingResult> deleteField(int fieldId);
  QCoro::Task<ModifyingResult> renameField(int fieldId, QString name);
  QCoro::Task<ModifyingResult> newTagFamily(int datasetId);
  QCoro::Task<ModifyingResult> deleteTagFamily(int familyId);
  QCoro::Task<ModifyingResult> renameTagFamily(int familyId, QString name);
  QCoro::Task<ModifyingResult> newTag(int familyId);
  QCoro::Task<ModifyingResult> deleteTag(int tagId);
  QCoro::Task<ModifyingResult> renameTag(int tagId, QString name);
  QCoro::Task<ModifyingResult> updImageField(records::ImageFieldUpdate update);
  QCoro::Task<ModifyingResult> addTagToImage(int imageId, int tagId);
  QCoro::Task<ModifyingResult> removeTagFromImage(int imageId, int tagId);
  QCoro::Task<ModifyingResult> newImageGroup(int datasetId);
  QCoro::Task<ModifyingResult> renameImageGroup(int groupId, QString name);
  QCoro::Task<ModifyingResult> deleteImageGroup(int groupId);
  QCoro::Task<ModifyingResult> addImageToGroup(int groupId, int imageId);
  QCoro::Task<ModifyingResult> removeImageFromGroup(int groupId, int imageId);

  // UserControlProvider
  // Every user in the server's order.
  QCoro::Task<QList<::BaseUserInfo>> loadUsers();
  QCoro::Task<ModifyingResult> changeUserRole(QString email, UserRole role);

  // DsAccessControlProvider
  // Every grant, its dataset resolved through `datasets`; a grant of a dataset the map lacks
  // fails the whole list (DataFormatError).
  QCoro::Task<QList<records::AccessGrant>> getAccessGrants(
      std::shared_ptr<const DatasetMap> datasets);
  // A new grant. The expiration and the comment travel only when given. A refusal fails with a
  // KestrovaError whose text is the server's reason.
  QCoro::Task<records::AccessGrant> newAccessGrant(std::optional<QString> comment,
                                                   std::shared_ptr<const DatasetMap> datasets,
                                                   int datasetId,
                                                   std::optional<QDateTime> expiration,
                                                   bool limited, bool watermark);
  QCoro::Task<ModifyingResult> deleteAccessGrant(qint64 grantId);

  // InviteControlProvider
  // Every invite record, collected to the stream's end; any stream error fails it.
  QCoro::Task<QList<records::InviteRecord>> loadInviteRecords();
  QCoro::Task<ModifyingResult> approveInvite(QString comment, int requestId);
  QCoro::Task<ModifyingResult> rejectInvite(QString comment, int requestId);
  QCoro::Task<records::InviteRecord> newInvite(QString comment, int uses);

 private:
  QCoro::Task<std::shared_ptr<grpc::Channel>> stub(std::shared_ptr<grpc::Channel>& kept);
  template <typename Request>
  QCoro::Task<ModifyingResult> dataChange(UnaryMethod<Request, ::ControlActionResponse> method,
                                          Request request);

  ServiceConnectionConfig m_service;
  CallOptions m_options;
  Limits m_limits;
  std::shared_ptr<grpc::Channel> m_data;
  std::shared_ptr<grpc::Channel> m_users;
  std::shared_ptr<grpc::Channel> m_access;
  std::shared_ptr<grpc::Channel> m_invites;
};
