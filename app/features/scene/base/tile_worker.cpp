/*
 * Fetches the tiles of a request one at a time: each finished call reports its tile and starts the
 * next, until the list ends or a call fails. The position lives in a batch that the running call's
 * callback shares, so several requests can advance side by side on one thread without locks.
 */
#include "features/scene/base/tile_worker.h"

#include "features/scene/base/tile_call.h"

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
  const uint64_t id = m_nextCall++;
  // Runs on this worker's thread, and only while the worker lives (the inbox is its poster).
  auto onDone = [this, id, batch](bool ok, FTileData data) mutable {
    m_inFlight.remove(id);
    if (!ok) {
      // The list starts with the tile whose call failed: with five tiles and next at 2, those at
      // 2, 3 and 4 go back.
      m_outbox.failed(
          BGBatchFailed{batch->request.codes.mid(batch->next), batch->request.generation});
      return;
    }
    m_outbox.loaded(BGLoadedTile{batch->request.codes.at(batch->next), std::move(data),
                                 batch->request.generation});
    // Moves on only after the result has gone out, since next also names the tile being reported.
    ++batch->next;
    fetchNext(std::move(batch));
  };
  m_inFlight.insert(id, fetchTile(m_channel, code, batch->request.quality, batch->request.options,
                                  m_inbox, std::move(onDone)));
}
