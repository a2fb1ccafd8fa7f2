/*
 * Gives each pending picture a serial number of its own and lets its state change just once, from
 * pending to ready or failed.
 */
#include "features/scene/base/tile_records.h"

#include <atomic>

namespace {
// Counting starts at 1, so a new tile does not get 0.
std::atomic<uint64_t> nextSerial{1};
}

PendingTile::PendingTile() : m_serial(nextSerial.fetch_add(1, std::memory_order_relaxed)) {}

std::shared_ptr<PendingTile> PendingTile::ready(FTileData data) {
  auto tile = std::make_shared<PendingTile>();
  tile->settle(std::move(data));
  return tile;
}

std::shared_ptr<PendingTile> PendingTile::failed() {
  auto tile = std::make_shared<PendingTile>();
  tile->fail();
  return tile;
}

void PendingTile::settle(FTileData data) {
  if (m_status != Status::pending) return;
  m_data = std::move(data);
  m_status = Status::ready;
}

void PendingTile::fail() {
  if (m_status != Status::pending) return;
  m_status = Status::failed;
}
