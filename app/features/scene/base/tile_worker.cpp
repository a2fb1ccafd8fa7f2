#include "features/scene/base/tile_worker.h"

#include "tile_service.grpc.pb.h"

struct TileWorker::Batch {
  TilesRequest request;
  qsizetype next = 0;
};

TileWorker::TileWorker(std::shared_ptr<grpc::Channel> channel, Outbox outbox)
    : m_channel(std::move(channel)), m_outbox(std::move(outbox)), m_inbox(this) {}

TileWorker::~TileWorker() {
  cancelAll();
}

void TileWorker::handle(TilesRequest request) {
  if (request.codes.isEmpty()) return;
  auto batch = std::make_shared<Batch>();
  batch->request = std::move(request);
  fetchNext(std::move(batch));
}

void TileWorker::cancelAll() {
  for (const CallHandle& call : std::as_const(m_inFlight)) call.cancel();
  m_inFlight.clear();
}

void TileWorker::fetchNext(std::shared_ptr<Batch> batch) {
  if (batch->next >= batch->request.codes.size()) return;
  const TileCode code = batch->request.codes.at(batch->next);
  tile_service::TileRequest message;
  message.set_imgid(static_cast<int32_t>(code.imgId));
  message.set_z(static_cast<int32_t>(code.z));
  message.set_y(static_cast<int32_t>(code.y));
  message.set_x(static_cast<int32_t>(code.x));
  message.set_quality(static_cast<tile_service::ImageQuality>(batch->request.quality));

  const uint64_t id = m_nextCall++;
  // Runs on this worker's thread, and only while the worker lives (the inbox is its poster).
  auto onDone = [this, id, batch](grpc::Status status, tile_service::Tile tile) mutable {
    m_inFlight.remove(id);
    if (!status.ok()) {
      BGBatchFailed failed{batch->request.codes.mid(batch->next), batch->request.generation};
      m_outbox.failed(std::move(failed));
      return;
    }
    FTileData data;
    data.valid = !tile.error();
    if (data.valid) data.image = QByteArray(tile.data().data(), qsizetype(tile.data().size()));
    m_outbox.loaded(BGLoadedTile{batch->request.codes.at(batch->next), std::move(data),
                                 batch->request.generation});
    ++batch->next;
    fetchNext(std::move(batch));
  };
  m_inFlight.insert(
      id, startUnaryCall(m_channel, RPC_METHOD(tile_service::TileProvider, getTile), message,
                         batch->request.options, m_inbox, kUnaryWaitLimit, std::move(onDone)));
}
