#pragma once

#include "core/async/poster.h"
#include "core/connection/grpc_bridge.h"
#include "features/scene/base/tile_records.h"

#include <QObject>

#include <functional>
#include <memory>

namespace grpc {
class Channel;
}

// One background tile fetcher. It lives on a thread of its own with a channel of its own and
// shares nothing with the main side: requests come in as TilesRequest messages (post them with
// inbox()), and each fetched tile goes back as a BGLoadedTile through `send`. The tiles of one
// request are fetched one after another in list order; several requests run interleaved. A call
// that fails ends its request, and the tiles not fetched go back as one BGBatchFailed.
//
// Lives on its worker thread; inbox() may be used from any thread.
class TileWorker : public QObject {
  Q_OBJECT

 public:
  struct Outbox {
    std::function<void(BGLoadedTile)> loaded;
    std::function<void(BGBatchFailed)> failed;
  };

  TileWorker(std::shared_ptr<grpc::Channel> channel, Outbox outbox);
  ~TileWorker() override;

  // Posts a request to the worker's thread; dropped once the worker is gone.
  const Poster& inbox() const { return m_inbox; }
  void handle(TilesRequest request);
  // Cancels every call in flight on the wire. Any thread once the worker's thread has stopped.
  void cancelAll();

 private:
  struct Batch;
  void fetchNext(std::shared_ptr<Batch> batch);

  std::shared_ptr<grpc::Channel> m_channel;
  Outbox m_outbox;
  Poster m_inbox;
  uint64_t m_nextCall = 1;
  QHash<uint64_t, CallHandle> m_inFlight;
};
