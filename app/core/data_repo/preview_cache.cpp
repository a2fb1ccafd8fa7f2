#include "core/data_repo/preview_cache.h"

#include "core/data_repo/remote_info_connector.h"

#include "info_service.pb.h"

#include <QPromise>

#include <exception>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>

using records::PictureFuture;
using records::PreviewSizeLabel;

size_t qHash(const ItemKey& key, size_t seed) {
  return qHashMulti(seed, key.id, int(key.size));
}

size_t qHash(const BatchKey& key, size_t seed) {
  // Order-independent: equal sets hash equally whatever their insertion order.
  return qHashMulti(seed, qHashRangeCommutative(key.ids.cbegin(), key.ids.cend()), int(key.size));
}

namespace {

struct BatchKeyHash {
  size_t operator()(const BatchKey& key) const { return qHash(key); }
};

template <typename Message>
using BatchMappers =
    std::unordered_map<BatchKey, std::unique_ptr<StreamToFutureMapper<Message, int, QByteArray>>,
                       BatchKeyHash>;

// A free coroutine: the call and the promise live in its own frame, so the result finishes even
// when the cache is gone by then. A failure finishes the result with the exception.
QCoro::Task<void> fulfil(QCoro::Task<QByteArray> call,
                         std::shared_ptr<QPromise<QByteArray>> promise) {
  try {
    promise->addResult(co_await call);
  } catch (...) {
    promise->setException(std::current_exception());
  }
  promise->finish();
}

// The shared result of one single-picture call.
PictureFuture single(QCoro::Task<QByteArray> call) {
  auto promise = std::make_shared<QPromise<QByteArray>>();
  promise->start();
  PictureFuture future = promise->future();
  fulfil(std::move(call), std::move(promise));
  return future;
}

template <typename Message>
QByteArray pictureOf(const Message& message) {
  return QByteArray::fromStdString(message.data().data());
}

}  // namespace

struct PreviewCache::Private {
  Private(RemoteInfoConnector& c, StreamToFutureMapperTimings t) : connector(c), timings(t) {}

  RemoteInfoConnector& connector;
  StreamToFutureMapperTimings timings;
  BatchMappers<::ImagePreview> imageBatchMappers;
  BatchMappers<::DatasetPreview> dsBatchMappers;
  QHash<int, QSet<BatchKey>> batchesByDataset;
  QHash<ItemKey, PictureFuture> imagePreviews;
  QHash<ItemKey, PictureFuture> dsPreviews;
};

PreviewCache::PreviewCache(RemoteInfoConnector& connector, QObject* parent)
    : PreviewCache(connector, StreamToFutureMapperTimings{}, parent) {}

PreviewCache::PreviewCache(RemoteInfoConnector& connector, StreamToFutureMapperTimings timings,
                           QObject* parent)
    : QObject(parent), d(std::make_unique<Private>(connector, timings)) {}

// The mappers go first, while their timers (children of this object) still exist.
PreviewCache::~PreviewCache() {
  d.reset();
}

PictureFuture PreviewCache::getDatasetPreview(int datasetId) {
  const ItemKey key{datasetId, PreviewSizeLabel::m};
  auto it = d->dsPreviews.find(key);
  if (it == d->dsPreviews.end()) {
    it = d->dsPreviews.insert(key, single(d->connector.getDatasetPreviewSingle(datasetId)));
  }
  return *it;
}

PictureFuture PreviewCache::getImagePreview(int imageId, PreviewSizeLabel size) {
  const ItemKey key{imageId, size};
  auto it = d->imagePreviews.find(key);
  if (it == d->imagePreviews.end()) {
    it = d->imagePreviews.insert(key, single(d->connector.getImagePreviewSingle(imageId, size)));
  }
  return *it;
}

namespace {

// Fills `previews` for a batch of identifiers at `size`: nothing when all are there, one call per
// picture (`single`) when only some are missing, else one mapper of the batch's stream, kept in
// `mappers`, hands out every picture. Answers the batch when a mapper was made.
template <typename Message>
std::optional<BatchKey> cacheBatch(
    QObject* owner, const QList<int>& ids, PreviewSizeLabel size,
    QHash<ItemKey, PictureFuture>& previews, BatchMappers<Message>& mappers,
    std::function<QCoro::Task<std::unique_ptr<ServerStream<Message>>>()> stream,
    const std::function<void(int)>& single, PreviewCache::BatchCallback onDone,
    PreviewCache::BatchCallback onError, StreamToFutureMapperTimings timings) {
  QList<int> missing;
  for (int id : ids) {
    if (!previews.contains(ItemKey{id, size})) missing.append(id);
  }
  if (missing.isEmpty()) return std::nullopt;
  if (missing.size() < ids.size()) {
    // A partial gap: one call per picture instead of streaming the whole batch again.
    for (int id : missing) single(id);
    return std::nullopt;
  }

  const BatchKey batch{QSet<int>(ids.cbegin(), ids.cend()), size};
  auto mapper = std::make_unique<StreamToFutureMapper<Message, int, QByteArray>>(
      owner, std::move(stream), [](const Message& p) { return int(p.id()); },
      &pictureOf<Message>, QByteArray(),
      [onDone = std::move(onDone), batch] {
        if (onDone) onDone(batch);
      },
      [onError = std::move(onError), batch] {
        if (onError) onError(batch);
      },
      timings);
  auto& kept = *mapper;
  // A mapper of the same batch is replaced: none of its pictures is cached any more.
  mappers[batch] = std::move(mapper);
  for (int id : ids) previews.insert(ItemKey{id, size}, kept.getItem(id));
  return batch;
}

}  // namespace

void PreviewCache::cacheDatasetPreviews(const QList<int>& datasetIds, BatchCallback onDone,
                                        BatchCallback onError) {
  RemoteInfoConnector* connector = &d->connector;
  cacheBatch<::DatasetPreview>(
      this, datasetIds, PreviewSizeLabel::m, d->dsPreviews, d->dsBatchMappers,
      [connector] { return connector->getDatasetPreviewStream(); },
      [this](int id) { getDatasetPreview(id); }, std::move(onDone), std::move(onError),
      d->timings);
}

void PreviewCache::cacheImagePreviews(int datasetId, const QList<int>& imageIds,
                                      BatchCallback onDone, BatchCallback onError) {
  RemoteInfoConnector* connector = &d->connector;
  const std::optional<BatchKey> batch = cacheBatch<::ImagePreview>(
      this, imageIds, PreviewSizeLabel::s, d->imagePreviews, d->imageBatchMappers,
      [connector, datasetId] { return connector->getImagePreviewStream(datasetId); },
      [this](int id) { getImagePreview(id, PreviewSizeLabel::s); }, std::move(onDone),
      std::move(onError), d->timings);
  if (batch) d->batchesByDataset[datasetId].insert(*batch);
}

void PreviewCache::freeImagePreviews(int datasetId, const QList<int>& imageIds) {
  const QSet<BatchKey> batches = d->batchesByDataset.take(datasetId);
  for (const BatchKey& batch : batches) {
    const auto it = d->imageBatchMappers.find(batch);
    if (it == d->imageBatchMappers.end()) continue;
    // Take it out first: its callbacks may reach this cache while it is stopped.
    auto mapper = std::move(it->second);
    d->imageBatchMappers.erase(it);
    mapper->cancelSubscription();
    mapper->clear();
  }

  const QSet<int> ids(imageIds.cbegin(), imageIds.cend());
  d->imagePreviews.removeIf([&ids](QHash<ItemKey, PictureFuture>::iterator entry) {
    return ids.contains(entry.key().id);
  });
}

void PreviewCache::freeDsPreview(int datasetId) {
  d->dsPreviews.removeIf([datasetId](QHash<ItemKey, PictureFuture>::iterator entry) {
    return entry.key().id == datasetId;
  });
}
