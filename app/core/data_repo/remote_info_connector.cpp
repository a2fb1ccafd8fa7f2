/*
 * Turns typed calls on the three information services into gRPC requests and hands back what the
 * server sends. An operation fills in its request, obtains the channel of its service through
 * `stub`, then starts either a unary call, whose single answer it awaits, or a server stream,
 * which it returns for the caller to listen to. The channels are the only state that changes after
 * construction. Waiting for a channel can suspend an operation, so several operations may be under
 * way at once and share the same channel.
 */
#include "core/data_repo/remote_info_connector.h"

#include "core/connection/secure_channel.h"

#include <google/protobuf/empty.pb.h>

namespace records {

::PreviewSize toWire(PreviewSizeLabel label) {
  // There is no default label, so compilers that check enum switches can warn when a size is added
  // to `PreviewSizeLabel` but not mapped here.
  switch (label) {
    case PreviewSizeLabel::xs:
      return ::PREVIEW_SIZE_XS;
    case PreviewSizeLabel::s:
      return ::PREVIEW_SIZE_S;
    case PreviewSizeLabel::m:
      return ::PREVIEW_SIZE_M;
    case PreviewSizeLabel::l:
      return ::PREVIEW_SIZE_L;
    case PreviewSizeLabel::xl:
      return ::PREVIEW_SIZE_XL;
  }
  // Reached only by a value outside the listed labels, for instance one cast from an integer; it
  // is sent as size s.
  return ::PREVIEW_SIZE_S;
}

}  // namespace records

namespace {

::DatasetIdentificator datasetIdentificator(int datasetId) {
  ::DatasetIdentificator request;
  request.set_datasetid(datasetId);
  return request;
}

// The single-preview calls answer an ImageData; the app wants its bytes (possibly none).
QCoro::Task<QByteArray> convertImageData(QCoro::Task<::ImageData> response) {
  // The task is taken by value, so this frame owns the pending call while it waits. A failure of
  // the call is rethrown here and passes on to the caller.
  const ::ImageData data = co_await std::move(response);
  // The length is taken from the string, so zero bytes inside the picture survive, and an answer
  // without data gives an empty array.
  co_return QByteArray::fromStdString(data.data());
}

}  // namespace

RemoteInfoConnector::RemoteInfoConnector(ServiceConnectionConfig service, CallOptions options,
                                         QObject* parent)
    : RemoteInfoConnector(std::move(service), std::move(options), Limits{}, parent) {}

// `m_options` and `m_limits` are read again by each call, and `m_service` whenever a channel has
// to be set up.
RemoteInfoConnector::RemoteInfoConnector(ServiceConnectionConfig service, CallOptions options,
                                         Limits limits, QObject* parent)
    : QObject(parent),
      m_service(std::move(service)),
      m_options(std::move(options)),
      m_limits(limits) {}

// `kept` must refer to a member, never to a local of the caller, because it is read and written
// again after the wait. If the connector is destroyed during the set-up, the wait ends with
// CancelledError, so the lines that touch the member are not reached.
QCoro::Task<std::shared_ptr<grpc::Channel>> RemoteInfoConnector::stub(
    std::shared_ptr<grpc::Channel>& kept) {
  // Copies on purpose: QCoro moves from an lvalue handed to `co_return`, which would empty the
  // kept channel.
  if (kept) co_return std::shared_ptr<grpc::Channel>(kept);
  // A failure or a time-out leaves nothing kept, so the next operation sets up again.
  auto channel = co_await setupChannel(m_service, this, m_limits.channelSetup);
  // Two operations may have set up at once: the first channel kept serves both from now on.
  if (!kept) kept = std::move(channel);
  co_return std::shared_ptr<grpc::Channel>(kept);
}

// This and the next two are plain functions, not coroutines: they pass on the task of `stub` and
// only choose which member it fills.
QCoro::Task<std::shared_ptr<grpc::Channel>> RemoteInfoConnector::storageStub() {
  return stub(m_storage);
}

QCoro::Task<std::shared_ptr<grpc::Channel>> RemoteInfoConnector::dsContentStub() {
  return stub(m_content);
}

QCoro::Task<std::shared_ptr<grpc::Channel>> RemoteInfoConnector::dsAttributeStub() {
  return stub(m_attributes);
}

// StorageProvider

QCoro::Task<RemoteInfoConnector::Stream<::Dataset>> RemoteInfoConnector::getDatasets(
    bool onlyFavourite) {
  ::DatasetsRequest request;
  request.set_onlyfavourite(onlyFavourite);
  auto channel = co_await storageStub();
  // Only the set-up of the channel fails this task; errors of the call itself arrive through the
  // stream once it is listened to. The limit applies to the gap between messages, not to the whole
  // stream: five messages 9 s apart take 36 s from first to last without a time-out.
  co_return serverStreamCall(std::move(channel), RPC_METHOD(StorageProvider, getDatasets), request,
                             m_options, m_limits.streamGap);
}

QCoro::Task<::Dataset> RemoteInfoConnector::getDataset(int datasetId) {
  auto channel = co_await storageStub();
  // The set-up and the call have separate limits that add up: with the defaults the first
  // operation may take 3 s + 10 s = 13 s before it fails, later ones on the kept channel 10 s.
  co_return co_await unaryCall(this, std::move(channel), RPC_METHOD(StorageProvider, getDataset),
                               datasetIdentificator(datasetId), m_options, m_limits.unaryCall);
}

QCoro::Task<QByteArray> RemoteInfoConnector::getDatasetPreviewSingle(int datasetId) {
  ::DatasetPreviewRequest request;
  request.set_datasetid(datasetId);
  request.set_size(toWire(records::PreviewSizeLabel::m));
  auto channel = co_await storageStub();
  co_return co_await convertImageData(unaryCall(this, std::move(channel),
                                                RPC_METHOD(StorageProvider, getDatasetPreview),
                                                request, m_options, m_limits.unaryCall));
}

QCoro::Task<RemoteInfoConnector::Stream<::DatasetPreview>>
RemoteInfoConnector::getDatasetPreviewStream() {
  ::AllDsPreviewsRequest request;
  request.set_size(toWire(records::PreviewSizeLabel::m));
  auto channel = co_await storageStub();
  co_return serverStreamCall(std::move(channel), RPC_METHOD(StorageProvider, getDsPreviews),
                             request, m_options, m_limits.streamGap);
}

QCoro::Task<::DatasetAccessResponse> RemoteInfoConnector::accessDataset(QString code) {
  ::DatasetAccessRequest request;
  // The code travels as UTF-8, exactly as given: it is neither trimmed nor checked for being
  // empty.
  request.set_code(code.toStdString());
  auto channel = co_await storageStub();
  co_return co_await unaryCall(this, std::move(channel), RPC_METHOD(StorageProvider, accessDataset),
                               request, m_options, m_limits.unaryCall);
}

QCoro::Task<bool> RemoteInfoConnector::addDatasetToFavourites(int datasetId) {
  // Setting and clearing a mark use the same request and answer types, so only the method differs.
  return markFavourite(RPC_METHOD(StorageProvider, addDatasetToFavourites), datasetId);
}

QCoro::Task<bool> RemoteInfoConnector::removeDatasetFromFavourites(int datasetId) {
  return markFavourite(RPC_METHOD(StorageProvider, removeDatasetFromFavourites), datasetId);
}

QCoro::Task<bool> RemoteInfoConnector::markFavourite(
    UnaryMethod<::DatasetIdentificator, google::protobuf::Empty> method, int datasetId) {
  // The mark is a convenience: any failure reads as "not taken" rather than an error.
  try {
    // Inside the try block, so that a channel that cannot be set up also gives false.
    auto channel = co_await storageStub();
    // The answer carries no data; returning without an exception is the sign of success.
    co_await unaryCall(this, std::move(channel), std::move(method),
                       datasetIdentificator(datasetId), m_options, m_limits.unaryCall);
  } catch (...) {
    // CancelledError ends here too, so a caller still waiting when the connector is destroyed gets
    // false. No member may be used from this point, since the connector can already be gone.
    co_return false;
  }
  co_return true;
}

// DatasetContentProvider

QCoro::Task<RemoteInfoConnector::Stream<::Image>> RemoteInfoConnector::getImages(int datasetId) {
  auto channel = co_await dsContentStub();
  co_return serverStreamCall(std::move(channel), RPC_METHOD(DatasetContentProvider, getImages),
                             datasetIdentificator(datasetId), m_options, m_limits.streamGap);
}

QCoro::Task<QByteArray> RemoteInfoConnector::getImagePreviewSingle(int imageId,
                                                                   records::PreviewSizeLabel size) {
  ::ImagePreviewRequest request;
  request.set_imageid(imageId);
  // Here the caller picks the size, unlike the preview stream below, which fixes it.
  request.set_size(toWire(size));
  auto channel = co_await dsContentStub();
  co_return co_await convertImageData(unaryCall(this, std::move(channel),
                                                RPC_METHOD(DatasetContentProvider, getImagePreview),
                                                request, m_options, m_limits.unaryCall));
}

QCoro::Task<RemoteInfoConnector::Stream<::ImagePreview>> RemoteInfoConnector::getImagePreviewStream(
    int datasetId) {
  ::AllImgPreviewsRequest request;
  request.set_datasetid(datasetId);
  request.set_size(toWire(records::PreviewSizeLabel::s));
  auto channel = co_await dsContentStub();
  co_return serverStreamCall(std::move(channel), RPC_METHOD(DatasetContentProvider, getPreviews),
                             request, m_options, m_limits.streamGap);
}

QCoro::Task<::DatasetStructure> RemoteInfoConnector::getDatasetStructure(int datasetId) {
  auto channel = co_await dsContentStub();
  co_return co_await unaryCall(this, std::move(channel),
                               RPC_METHOD(DatasetContentProvider, getDatasetStructure),
                               datasetIdentificator(datasetId), m_options, m_limits.unaryCall);
}

// AttributeProvider

QCoro::Task<::DatasetAttributes> RemoteInfoConnector::getAttributes(int datasetId) {
  auto channel = co_await dsAttributeStub();
  co_return co_await unaryCall(this, std::move(channel),
                               RPC_METHOD(AttributeProvider, getAttributes),
                               datasetIdentificator(datasetId), m_options, m_limits.unaryCall);
}

QCoro::Task<::ImageFieldsValues> RemoteInfoConnector::getImageFieldsValues(int imageId) {
  ::ImageFieldsRequest request;
  request.set_imageid(imageId);
  auto channel = co_await dsAttributeStub();
  co_return co_await unaryCall(this, std::move(channel),
                               RPC_METHOD(AttributeProvider, getImageFields), request, m_options,
                               m_limits.unaryCall);
}

QCoro::Task<RemoteInfoConnector::Stream<::ImageFieldsValues>>
RemoteInfoConnector::getImageFieldsValuesStream(int datasetId) {
  auto channel = co_await dsAttributeStub();
  co_return serverStreamCall(std::move(channel),
                             RPC_METHOD(AttributeProvider, getImageFieldsStream),
                             datasetIdentificator(datasetId), m_options, m_limits.streamGap);
}

QCoro::Task<::FieldValueCountResponse> RemoteInfoConnector::getFieldValueCount(int fieldId) {
  ::FieldValueCountRequest request;
  request.set_fieldid(fieldId);
  auto channel = co_await dsAttributeStub();
  co_return co_await unaryCall(this, std::move(channel),
                               RPC_METHOD(AttributeProvider, getFieldValueCount), request,
                               m_options, m_limits.unaryCall);
}
