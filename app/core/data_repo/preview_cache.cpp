#include "core/data_repo/preview_cache.h"

#include "core/data_repo/remote_info_connector.h"

#include "info_service.pb.h"

#include <QPromise>

#include <exception>
#include <memory>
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

using ImageMapper = StreamToFutureMapper<::ImagePreview, int, QByteArray>;
using DatasetMapper = StreamToFutureMapper<::DatasetPreview, int, QByteArray>;

struct BatchKeyHash {
  size_t operator()(const BatchKey& key) const { return qHash(key); }
};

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
  std::unordered_map<BatchKey, std::unique_ptr<ImageMapper>, BatchKeyHash> imageBatchMappers;
  std::unordered_map<BatchKey, std::unique_ptr<DatasetMapper>, BatchKeyHash> dsBatchMappers;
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

void PreviewCache::cacheDatasetPreviews(const QList<int>& datasetIds, BatchCallback onDone,
                                        BatchCallback onError) {
  QList<int> missing;
  for (int id : datasetIds) {
    if (!d->dsPreviews.contains(ItemKey{id, PreviewSizeLabel::m})) missing.append(id);
  }
  if (missing.isEmpty()) return;
  if (missing.size() < datasetIds.size()) {
    // A partial gap: one call per picture instead of streaming the whole batch again.
    for (int id : missing) getDatasetPreview(id);
    return;
  }

  const BatchKey batch{QSet<int>(datasetIds.cbegin(), datasetIds.cend()), PreviewSizeLabel::m};
  RemoteInfoConnector* connector = &d->connector;
  auto mapper = std::make_unique<DatasetMapper>(
      this, [connector] { return connector->getDatasetPreviewStream(); },
      [](const ::DatasetPreview& p) { return int(p.id()); }, &pictureOf<::DatasetPreview>,
      QByteArray(),
      [onDone = std::move(onDone), batch] {
        if (onDone) onDone(batch);
      },
      [onError = std::move(onError), batch] {
        if (onError) onError(batch);
      },
      d->timings);
  DatasetMapper& kept = *mapper;
  // A mapper of the same batch is replaced: none of its pictures is cached any more.
  d->dsBatchMappers[batch] = std::move(mapper);
  for (int id : datasetIds) {
    d->dsPreviews.insert(ItemKey{id, PreviewSizeLabel::m}, kept.getItem(id));
  }
}

void PreviewCache::cacheImagePreviews(int datasetId, const QList<int>& imageIds,
                                      BatchCallback onDone, BatchCallback onError) {
  QList<int> missing;
  for (int id : imageIds) {
    if (!d->imagePreviews.contains(ItemKey{id, PreviewSizeLabel::s})) missing.append(id);
  }
  if (missing.isEmpty()) return;
  if (missing.size() < imageIds.size()) {
    for (int id : missing) getImagePreview(id, PreviewSizeLabel::s);
    return;
  }

  const BatchKey batch{QSet<int>(imageIds.cbegin(), imageIds.cend()), PreviewSizeLabel::s};
  RemoteInfoConnector* connector = &d->connector;
  auto mapper = std::make_unique<ImageMapper>(
      this, [connector, datasetId] { return connector->getImagePreviewStream(datasetId); },
      [](const ::ImagePreview& p) { return int(p.id()); }, &pictureOf<::ImagePreview>, QByteArray(),
      [onDone = std::move(onDone), batch] {
        if (onDone) onDone(batch);
      },
      [onError = std::move(onError), batch] {
        if (onError) onError(batch);
      },
      d->timings);
  ImageMapper& kept = *mapper;
  d->imageBatchMappers[batch] = std::move(mapper);
  d->batchesByDataset[datasetId].insert(batch);
  for (int id : imageIds) {
    d->imagePreviews.insert(ItemKey{id, PreviewSizeLabel::s}, kept.getItem(id));
  }
}

void PreviewCache::freeImagePreviews(int datasetId, const QList<int>& imageIds) {
  const QSet<BatchKey> batches = d->batchesByDataset.take(datasetId);
  for (const BatchKey& batch : batches) {
    const auto it = d->imageBatchMappers.find(batch);
    if (it == d->imageBatchMappers.end()) continue;
    // Take it out first: its callbacks may reach this cache while it is stopped.
    std::unique_ptr<ImageMapper> mapper = std::move(it->second);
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
