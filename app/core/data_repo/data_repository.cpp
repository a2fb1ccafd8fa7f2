#include "core/data_repo/data_repository.h"

#include "core/connection/call_options.h"
#include "core/data_repo/preview_cache.h"
#include "core/data_repo/records.h"
#include "core/data_repo/remote_info_connector.h"

#include <QPointer>

#include <utility>
#include <vector>

DataRepository::DataRepository(AuthCredentials credentials, ServiceConnectionConfig info,
                               QObject* parent)
    : QObject(parent),
      m_credentials(std::move(credentials)),
      m_connector(std::make_unique<RemoteInfoConnector>(
          std::move(info), MetadataFromSid::buildCallOptions(m_credentials))),
      m_pCache(std::make_unique<PreviewCache>(*m_connector)),
      m_link(std::make_shared<records::SessionLink>(*m_connector, *m_pCache)) {}

DataRepository::DataRepository(AuthCredentials credentials,
                               std::unique_ptr<RemoteInfoConnector> connector,
                               StreamToFutureMapperTimings previewTimings, QObject* parent)
    : QObject(parent),
      m_credentials(std::move(credentials)),
      m_connector(std::move(connector)),
      m_pCache(std::make_unique<PreviewCache>(*m_connector, previewTimings)),
      m_link(std::make_shared<records::SessionLink>(*m_connector, *m_pCache)) {}

// The cache goes before the connector it streams from (members are destroyed in reverse order).
DataRepository::~DataRepository() {
  close();
}

void DataRepository::close() {
  m_link->close();
}

QCoro::Task<std::shared_ptr<DatasetMap>> DataRepository::allDatasets(bool force) {
  return keptDatasets(m_allDatasets, false, force);
}

QCoro::Task<std::shared_ptr<DatasetMap>> DataRepository::favDatasets(bool force) {
  return keptDatasets(m_favDatasets, true, force);
}

QCoro::Task<std::shared_ptr<DatasetMap>> DataRepository::keptDatasets(
    std::shared_ptr<DatasetMap>& kept, bool onlyFavourite, bool force) {
  m_link->ensureOpen();
  if (!kept || force) {
    const QPointer<DataRepository> self(this);
    auto fresh = co_await updDatasets(kept, onlyFavourite);
    // Gone meanwhile: hand the caller what was loaded, keep nothing.
    if (!self) co_return fresh;
    kept = std::move(fresh);
  }
  // A copy: QCoro moves from an lvalue handed to co_return, which would empty the member.
  co_return std::shared_ptr<DatasetMap>(kept);
}

QCoro::Task<std::shared_ptr<DatasetMap>> DataRepository::updDatasets(
    std::shared_ptr<DatasetMap> old, bool onlyFavourite) {
  const QPointer<DataRepository> self(this);
  if (old) {
    // A copy: a reload of one dataset may change the kept map while this waits.
    const std::vector<DatasetMap::Entry> entries(old->begin(), old->end());
    for (const auto& [id, dataset] : entries) {
      std::shared_ptr<const records::ImagesMap> images;
      try {
        images = co_await dataset->images();
      } catch (...) {
        // A dataset the user can no longer reach (deleted, access revoked or expired) has no
        // image list, so nothing of its images can be cached; it must not block the reload.
        images = dataset->keptImages();
      }
      if (!self) throw StateError(QStringLiteral("the data repository is gone"));
      if (images) m_pCache->freeImagePreviews(id, images->keys());
    }
  }

  auto stream = co_await m_connector->getDatasets(onlyFavourite);
  if (!self) throw StateError(QStringLiteral("the data repository is gone"));
  const QList<::Dataset> wire = co_await collectStream(this, std::move(stream));

  auto fresh = std::make_shared<DatasetMap>();
  for (const ::Dataset& element : wire) {
    fresh->insertOrAssign(element.id(), records::Dataset::fromGRPC(element, m_link));
  }
  co_return fresh;
}

QCoro::Task<void> DataRepository::forceUpdateDataset(int datasetId) {
  const QPointer<DataRepository> self(this);
  m_link->ensureOpen();
  const ::Dataset wire = co_await m_connector->getDataset(datasetId);
  if (!self) co_return;
  records::DatasetPtr dataset = records::Dataset::fromGRPC(wire, m_link);

  const auto images = co_await dataset->images();
  if (!self) co_return;
  m_pCache->freeImagePreviews(datasetId, images->keys());
  m_pCache->freeDsPreview(datasetId);

  // Not awaited: the pictures stream in while the caller goes on.
  dataset->loadPreviews();

  if (dataset->favourite()) {
    if (!m_favDatasets) m_favDatasets = std::make_shared<DatasetMap>();
    m_favDatasets->insertOrAssign(datasetId, dataset);
  }
  if (!m_allDatasets) m_allDatasets = std::make_shared<DatasetMap>();
  m_allDatasets->insertOrAssign(datasetId, dataset);
}

void DataRepository::loadDatasetsPreviewsStreamed(const QList<int>& datasetIds) {
  if (isClosed()) return;
  m_pCache->cacheDatasetPreviews(datasetIds, {}, {});
}
