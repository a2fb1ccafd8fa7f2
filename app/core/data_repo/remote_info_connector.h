#pragma once

#include "core/connection/call_options.h"
#include "core/connection/completion.h"
#include "core/connection/connection_config.h"
#include "core/connection/grpc_bridge.h"
#include "core/data_repo/preview_size.h"

#include "info_service.grpc.pb.h"

#include <google/protobuf/empty.pb.h>

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QString>

#include <chrono>
#include <memory>

namespace grpc {
class Channel;
}

// The client of the three information services for one logged-in user. It builds the requests,
// attaches the session's call options ("sid") and applies the wait limits; it answers the wire
// messages unchanged (records are built elsewhere).
//
// Each service has its own channel, set up on first use (at most 3 s) and kept; a failed set-up
// keeps nothing, so the next operation tries again. Unary calls wait at most 10 s. Streaming
// operations answer a stream that is not yet listened to; its watch puts a TimeoutError into it
// whenever 10 s pass without a message, and the stream goes on.
//
// Every operation lets its failure reach the caller (set-up, gRPC status, time-out), except the
// two favourite operations, which answer false instead.
//
// UI thread. Calls in flight when the connector is destroyed are cancelled: their callers resume,
// on a later turn, with CancelledError.
class RemoteInfoConnector : public QObject {
  Q_OBJECT

 public:
  template <typename T>
  using Stream = std::unique_ptr<ServerStream<T>>;

  struct Limits {
    std::chrono::milliseconds channelSetup{3000};
    std::chrono::milliseconds unaryCall{10'000};
    std::chrono::milliseconds streamGap{10'000};
  };

  RemoteInfoConnector(ServiceConnectionConfig service, CallOptions options,
                      QObject* parent = nullptr);
  // Tests: other wait limits.
  RemoteInfoConnector(ServiceConnectionConfig service, CallOptions options, Limits limits,
                      QObject* parent = nullptr);

  const ServiceConnectionConfig& service() const { return m_service; }
  const CallOptions& options() const { return m_options; }

  // The kept channel of each service, set up on first use.
  QCoro::Task<std::shared_ptr<grpc::Channel>> storageStub();
  QCoro::Task<std::shared_ptr<grpc::Channel>> dsContentStub();
  QCoro::Task<std::shared_ptr<grpc::Channel>> dsAttributeStub();

  // StorageProvider
  QCoro::Task<Stream<::Dataset>> getDatasets(bool onlyFavourite);
  QCoro::Task<::Dataset> getDataset(int datasetId);
  QCoro::Task<QByteArray> getDatasetPreviewSingle(int datasetId);   // size m
  QCoro::Task<Stream<::DatasetPreview>> getDatasetPreviewStream();  // size m
  QCoro::Task<::DatasetAccessResponse> accessDataset(QString code);
  QCoro::Task<bool> addDatasetToFavourites(int datasetId);
  QCoro::Task<bool> removeDatasetFromFavourites(int datasetId);

  // DatasetContentProvider
  QCoro::Task<Stream<::Image>> getImages(int datasetId);
  QCoro::Task<QByteArray> getImagePreviewSingle(int imageId, records::PreviewSizeLabel size);
  QCoro::Task<Stream<::ImagePreview>> getImagePreviewStream(int datasetId);  // size s
  QCoro::Task<::DatasetStructure> getDatasetStructure(int datasetId);

  // AttributeProvider
  QCoro::Task<::DatasetAttributes> getAttributes(int datasetId);
  QCoro::Task<::ImageFieldsValues> getImageFieldsValues(int imageId);
  QCoro::Task<Stream<::ImageFieldsValues>> getImageFieldsValuesStream(int datasetId);
  QCoro::Task<::FieldValueCountResponse> getFieldValueCount(int fieldId);

 private:
  QCoro::Task<std::shared_ptr<grpc::Channel>> stub(std::shared_ptr<grpc::Channel>& kept);
  // Sets or clears a favourite mark; true when the server took it, false on any failure.
  QCoro::Task<bool> markFavourite(UnaryMethod<::DatasetIdentificator, google::protobuf::Empty> method,
                                  int datasetId);

  ServiceConnectionConfig m_service;
  CallOptions m_options;
  Limits m_limits;
  std::shared_ptr<grpc::Channel> m_storage;
  std::shared_ptr<grpc::Channel> m_content;
  std::shared_ptr<grpc::Channel> m_attributes;
};

// Runs the event loop's part of a stream to its end and answers every message in order; the first
// error (a gap time-out or the call's failure) fails it. UI thread; `context` as for unaryCall:
// once it is gone the stream is cancelled and the caller resumes with CancelledError, releasing
// what was received.
template <typename T>
QCoro::Task<QList<T>> collectStream(QObject* context, std::unique_ptr<ServerStream<T>> stream);

template <typename T>
QCoro::Task<QList<T>> collectStream(QObject* context, std::unique_ptr<ServerStream<T>> stream) {
  // Shared so that the context's end cancels the call at once, a turn before this frame unwinds.
  const std::shared_ptr<ServerStream<T>> listened(std::move(stream));
  auto completion = std::make_shared<bridge_detail::Completion<QList<T>>>(context);
  const std::weak_ptr<bridge_detail::Completion<QList<T>>> weak = completion;
  auto received = std::make_shared<QList<T>>();

  // The context's end stops delivery at once; the completion then resumes the waiter with
  // CancelledError.
  QObject::connect(completion->guard(), &QObject::destroyed,
                   [weakStream = std::weak_ptr<ServerStream<T>>(listened)] {
                     if (auto live = weakStream.lock()) live->cancel();
                   });
  listened->listen([received](T message) { received->append(std::move(message)); },
                   [weak](std::exception_ptr error) {
                     if (auto waiting = weak.lock()) waiting->fail(error);
                   },
                   [weak, received] {
                     if (auto waiting = weak.lock()) waiting->succeed(std::move(*received));
                   });

  co_await completion->wait();
  co_return completion->take();
}
