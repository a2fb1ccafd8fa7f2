#pragma once

#include "core/data_repo/preview_size.h"
#include "core/data_repo/stream_to_future_mapper.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>

#include <functional>
#include <memory>

class RemoteInfoConnector;

// Picture of one item at one size. Dataset previews always use `m`.
struct ItemKey {
  int id = 0;
  records::PreviewSizeLabel size = records::PreviewSizeLabel::s;
  bool operator==(const ItemKey&) const = default;
};
size_t qHash(const ItemKey& key, size_t seed = 0);

// One batch request: the set of identifiers and the size (batches of images use `s`).
struct BatchKey {
  QSet<int> ids;
  records::PreviewSizeLabel size = records::PreviewSizeLabel::s;
  bool operator==(const BatchKey&) const = default;
};
size_t qHash(const BatchKey& key, size_t seed = 0);

// The preview pictures of datasets and images, each asked for once and shared by every screen
// that shows it. Batches of pictures come through one server stream; a batch of which only some
// pictures are missing fetches those one call each.
//
// UI thread. Lives as long as the session.
class PreviewCache : public QObject {
  Q_OBJECT

 public:
  using BatchCallback = std::function<void(const BatchKey&)>;

  explicit PreviewCache(RemoteInfoConnector& connector, QObject* parent = nullptr);
  // Tests: other check period and time-out of the batch streams.
  PreviewCache(RemoteInfoConnector& connector, StreamToFutureMapperTimings timings,
               QObject* parent = nullptr);
  ~PreviewCache() override;

  records::PictureFuture getDatasetPreview(int datasetId);
  records::PictureFuture getImagePreview(int imageId, records::PreviewSizeLabel size);

  void cacheDatasetPreviews(const QList<int>& datasetIds, BatchCallback onDone = {},
                            BatchCallback onError = {});
  void cacheImagePreviews(int datasetId, const QList<int>& imageIds, BatchCallback onDone = {},
                          BatchCallback onError = {});

  // Drops the dataset's image batches and every cached preview (any size) of these images.
  void freeImagePreviews(int datasetId, const QList<int>& imageIds);
  // Drops the dataset's preview.
  void freeDsPreview(int datasetId);

 private:
  struct Private;
  std::unique_ptr<Private> d;
};
