/*
 * Connects the generated gRPC service bases of the control port to the content part's database.
 * Each class keeps its own ContentEnv and overrides the handlers of one service. In
 * DataControlProvider the handlers share a private run method, which does the checks and opens the
 * transaction, so a handler supplies only its change. A refused change is reported inside
 * ControlActionResponse, while a failed session, role or text length check is reported as a gRPC
 * status, so callers have to look at both.
 */
#pragma once

// The four control services of the "control" port. Handlers run on gRPC worker threads. Data
// control and access grants need the role expert or above, users and invites admin or above
// (PERMISSION_DENIED below, UNAUTHENTICATED without a session). Each change runs in one
// transaction; naming an item that does not exist or does not belong answers success false.

#include "server/content/service_support.h"

#include <initializer_list>
#include <string_view>

#include "control_service.grpc.pb.h"

namespace kestrova::server {
struct AuthUser;
}

namespace kestrova::server::content {

// Edits what belongs to a dataset. The leading :: on the base is needed because the generated
// class has the same name as this one and would otherwise be hidden by it.
class DataControlProvider final : public ::DataControlProvider::Service {
 public:
  explicit DataControlProvider(ContentEnv env) : m_env(std::move(env)) {}

  // Both description handlers take the same request type and differ in the column they write.
  // Their text is bound by the general length limit, not by the shorter one for names.
  grpc::Status updateDatasetDescriptionShort(grpc::ServerContext*,
                                             const ::UpdateDescriptionRequest*,
                                             ::ControlActionResponse*) override;
  grpc::Status updateDatasetDescriptionDetailed(grpc::ServerContext*,
                                                const ::UpdateDescriptionRequest*,
                                                ::ControlActionResponse*) override;
  // The three add handlers for fields, tag families and tags choose a default name themselves. The
  // client learns the new id from the response text and sets its own name with the matching rename
  // call.
  grpc::Status addField(grpc::ServerContext*, const ::AddFieldRequest*,
                        ::ControlActionResponse*) override;
  grpc::Status removeField(grpc::ServerContext*, const ::RemoveFieldRequest*,
                           ::ControlActionResponse*) override;
  grpc::Status renameField(grpc::ServerContext*, const ::RenameFieldRequest*,
                           ::ControlActionResponse*) override;
  grpc::Status addTagFamily(grpc::ServerContext*, const ::AddTagFamilyRequest*,
                            ::ControlActionResponse*) override;
  grpc::Status removeTagFamily(grpc::ServerContext*, const ::RemoveTagFamilyRequest*,
                               ::ControlActionResponse*) override;
  grpc::Status renameTagFamily(grpc::ServerContext*, const ::RenameTagFamilyRequest*,
                               ::ControlActionResponse*) override;
  grpc::Status addTag(grpc::ServerContext*, const ::AddTagRequest*,
                      ::ControlActionResponse*) override;
  grpc::Status removeTag(grpc::ServerContext*, const ::RemoveTagRequest*,
                         ::ControlActionResponse*) override;
  grpc::Status renameTag(grpc::ServerContext*, const ::RenameTagRequest*,
                         ::ControlActionResponse*) override;
  // Sets, replaces or clears one value: an empty string removes the stored value. Image and field
  // must belong to the same dataset.
  grpc::Status updateImageField(grpc::ServerContext*, const ::UpdateImageFieldRequest*,
                                ::ControlActionResponse*) override;
  // Adding a tag the image already carries succeeds, while removing one it does not carry answers
  // success false.
  grpc::Status addTagToImage(grpc::ServerContext*, const ::AddTagToImageRequest*,
                             ::ControlActionResponse*) override;
  grpc::Status removeTagFromImage(grpc::ServerContext*, const ::RemoveTagFromImageRequest*,
                                  ::ControlActionResponse*) override;
  grpc::Status addImageGroup(grpc::ServerContext*, const ::AddImageGroupRequest*,
                             ::ControlActionResponse*) override;
  grpc::Status renameImageGroup(grpc::ServerContext*, const ::RenameImageGroupRequest*,
                                ::ControlActionResponse*) override;
  grpc::Status removeImageGroup(grpc::ServerContext*, const ::RemoveImageGroupRequest*,
                                ::ControlActionResponse*) override;
  // Follows the same pattern as tags on images: a repeated add succeeds, and removing an image
  // that is not in the group answers success false.
  grpc::Status addImageToGroup(grpc::ServerContext*, const ::AddImageToGroupRequest*,
                               ::ControlActionResponse*) override;
  grpc::Status removeImageFromGroup(grpc::ServerContext*, const ::RemoveImageFromGroupRequest*,
                                    ::ControlActionResponse*) override;

 private:
  using Change = std::function<::ControlActionResponse(Connection&)>;
  // Checks the session, the role and the lengths of `texts`, then runs `change` in one
  // transaction and answers its response.
  grpc::Status run(const char* method, grpc::ServerContext* ctx, ::ControlActionResponse* resp,
                   std::initializer_list<std::string_view> texts, const Change& change);

  // Shared by all concurrent calls on this service, so state of a single call belongs in locals,
  // not in a member.
  ContentEnv m_env;
};

// Lists users and changes their roles. The list is one AllUsers message, so its whole size counts
// against the message limit of the client.
class UserControlProvider final : public ::UserControlProvider::Service {
 public:
  explicit UserControlProvider(ContentEnv env) : m_env(std::move(env)) {}

  grpc::Status getAllUsers(grpc::ServerContext*, const google::protobuf::Empty*,
                           ::AllUsers*) override;
  grpc::Status changeUserRole(grpc::ServerContext*, const ::ChangeUserRoleRequest*,
                              ::ControlActionResponse*) override;

 private:
  ContentEnv m_env;
};

// Lists, creates and deletes access grants. Creation has its own response type, while deletion
// answers with the general ControlActionResponse.
class DsAccessControlProvider final : public ::DsAccessControlProvider::Service {
 public:
  explicit DsAccessControlProvider(ContentEnv env) : m_env(std::move(env)) {}

  grpc::Status getAccessGrants(grpc::ServerContext*, const google::protobuf::Empty*,
                               ::AccessGrants*) override;
  grpc::Status newAccessGrant(grpc::ServerContext*, const ::NewAccessGrantRequest*,
                              ::NewAccessGrantResponse*) override;
  grpc::Status deleteAccessGrant(grpc::ServerContext*, const ::AccessGrantIdentificator*,
                                 ::ControlActionResponse*) override;

 private:
  ContentEnv m_env;
};

class InviteControlProvider final : public ::InviteControlProvider::Service {
 public:
  explicit InviteControlProvider(ContentEnv env) : m_env(std::move(env)) {}

  // Streams the records one message at a time, so the message size limit applies to a single
  // record and not to the whole list.
  grpc::Status getInviteRecords(grpc::ServerContext*, const google::protobuf::Empty*,
                                grpc::ServerWriter<::InviteRecord>*) override;
  grpc::Status acceptInvite(grpc::ServerContext*, const ::InviteAcceptOrRejectRequest*,
                            ::ControlActionResponse*) override;
  grpc::Status rejectInvite(grpc::ServerContext*, const ::InviteAcceptOrRejectRequest*,
                            ::ControlActionResponse*) override;
  grpc::Status backdoorInvite(grpc::ServerContext*, const ::BackdoorInviteRequest*,
                              ::InviteRecord*) override;

 private:
  // Takes the request type shared by acceptInvite and rejectInvite; approve tells the two
  // decisions apart, and method carries the name of the calling handler.
  grpc::Status decide(const char* method, grpc::ServerContext* ctx,
                      const ::InviteAcceptOrRejectRequest* req, bool approve,
                      ::ControlActionResponse* resp);

  ContentEnv m_env;
};

}  // namespace kestrova::server::content
