/*
 * Declares the classes that implement the generated gRPC services for browsing datasets, their
 * images and their attributes. A call with a ServerWriter sends a stream of messages, and the
 * others fill a single response. Each class keeps its own ContentEnv, whose database reference and
 * preview function outlast a single call, so concurrent handlers share them.
 */
#pragma once

// The three information services of the "info" port. Handlers run on gRPC worker threads; every
// call needs a valid session, and a user sees only the datasets the user may reach (access.h).

#include "server/content/service_support.h"
#include "server/core/failure_tally.h"

#include "info_service.grpc.pb.h"

namespace kestrova::server::content {

// The leading :: names the generated service class; without it the base name would refer to the
// class being declared here. The same holds for the two classes below.
class StorageProvider final : public ::StorageProvider::Service {
 public:
  // Moving env takes over the preview function, but db is a reference and still names the caller's
  // Database, which must outlive this object.
  explicit StorageProvider(ContentEnv env) : m_env(std::move(env)) {}

  grpc::Status getDatasets(grpc::ServerContext* ctx, const ::DatasetsRequest* req,
                           grpc::ServerWriter<::Dataset>* writer) override;
  grpc::Status getDataset(grpc::ServerContext* ctx, const ::DatasetIdentificator* req,
                          ::Dataset* resp) override;
  grpc::Status getDatasetPreview(grpc::ServerContext* ctx, const ::DatasetPreviewRequest* req,
                                 ::ImageData* resp) override;
  grpc::Status getDsPreviews(grpc::ServerContext* ctx, const ::AllDsPreviewsRequest* req,
                             grpc::ServerWriter<::DatasetPreview>* writer) override;
  grpc::Status accessDataset(grpc::ServerContext* ctx, const ::DatasetAccessRequest* req,
                             ::DatasetAccessResponse* resp) override;
  grpc::Status addDatasetToFavourites(grpc::ServerContext* ctx, const ::DatasetIdentificator* req,
                                      google::protobuf::Empty* resp) override;
  grpc::Status removeDatasetFromFavourites(grpc::ServerContext* ctx,
                                           const ::DatasetIdentificator* req,
                                           google::protobuf::Empty* resp) override;

 private:
  // Its reference member makes ContentEnv non-assignable, so the environment is fixed at
  // construction.
  ContentEnv m_env;
  // Belongs to the service object and not to a call, so refusals can add up across calls.
  FailureTally m_codeGuesses;  // refused access codes per account
};

// Keeps no state between calls beyond m_env, so its handlers need no lock of their own.
class DatasetContentProvider final : public ::DatasetContentProvider::Service {
 public:
  explicit DatasetContentProvider(ContentEnv env) : m_env(std::move(env)) {}

  grpc::Status getImages(grpc::ServerContext* ctx, const ::DatasetIdentificator* req,
                         grpc::ServerWriter<::Image>* writer) override;
  grpc::Status getImagePreview(grpc::ServerContext* ctx, const ::ImagePreviewRequest* req,
                               ::ImageData* resp) override;
  grpc::Status getPreviews(grpc::ServerContext* ctx, const ::AllImgPreviewsRequest* req,
                           grpc::ServerWriter<::ImagePreview>* writer) override;
  grpc::Status getDatasetStructure(grpc::ServerContext* ctx, const ::DatasetIdentificator* req,
                                   ::DatasetStructure* resp) override;

 private:
  // Both preview handlers test m_env.previews before calling it, because calling an empty
  // std::function throws std::bad_function_call.
  ContentEnv m_env;
};

class AttributeProvider final : public ::AttributeProvider::Service {
 public:
  explicit AttributeProvider(ContentEnv env) : m_env(std::move(env)) {}

  grpc::Status getAttributes(grpc::ServerContext* ctx, const ::DatasetIdentificator* req,
                             ::DatasetAttributes* resp) override;
  grpc::Status getImageFields(grpc::ServerContext* ctx, const ::ImageFieldsRequest* req,
                              ::ImageFieldsValues* resp) override;
  grpc::Status getImageFieldsStream(grpc::ServerContext* ctx, const ::DatasetIdentificator* req,
                                    grpc::ServerWriter<::ImageFieldsValues>* writer) override;
  grpc::Status getFieldValueCount(grpc::ServerContext* ctx, const ::FieldValueCountRequest* req,
                                  ::FieldValueCountResponse* resp) override;

 private:
  ContentEnv m_env;
};

}  // namespace kestrova::server::content
