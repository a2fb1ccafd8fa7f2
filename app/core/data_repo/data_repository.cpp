/*
 * Loads the dataset lists and single datasets from the server and keeps them for the session. A
 * list request goes through keptDatasets, which answers with the kept map or has runLoad call
 * updDatasets, store the new map and finish the promise the callers await. A request that needs a
 * load while one is running waits for a single shared follow-up. The repository may be destroyed
 * while a coroutine waits, hence the QPointer tests after waits.
 */
#include "core/data_repo/data_repository.h"

#include "core/connection/call_options.h"
#include "core/data_repo/preview_cache.h"
#include "core/data_repo/records.h"
#include "core/data_repo/remote_info_connector.h"

#include <QCoro/QCoroFuture>
#include <QPointer>

#include <utility>
#include <vector>

// m_credentials is declared before m_connector and so is initialised first; the call options read
// the member because the parameter has been moved from by then.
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
  // Records share ownership of the link and can outlive the repository; ending it makes them fail
  // instead of reaching a destroyed connector or cache.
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
    Loads& loads = onlyFavourite ? m_favLoads : m_allLoads;
    // A copy: the members are replaced by the next load.
    QFuture<std::shared_ptr<DatasetMap>> load;
    // A default-constructed future is not valid, so the first request lands here too. Example:
    // forced calls A, B and C come in a row; A starts load 1, B creates the follow-up, C joins it,
    // and load 2 answers both B and C.
    if (!loads.inFlight.isValid() || loads.inFlight.isFinished()) {
      auto promise = std::make_shared<QPromise<std::shared_ptr<DatasetMap>>>();
      promise->start();
      loads.inFlight = promise->future();
      load = loads.inFlight;
      runLoad(promise, onlyFavourite);
    } else {
      if (!loads.next) {
        loads.next = std::make_shared<QPromise<std::shared_ptr<DatasetMap>>>();
        loads.next->start();
        loads.nextFuture = loads.next->future();
      }
      load = loads.nextFuture;
    }
    co_return co_await load;
  }
  // A copy: QCoro moves from an lvalue handed to co_return, which would empty the member.
  co_return std::shared_ptr<DatasetMap>(kept);
}

QCoro::Task<void> DataRepository::runLoad(
    std::shared_ptr<QPromise<std::shared_ptr<DatasetMap>>> promise, bool onlyFavourite) {
  const QPointer<DataRepository> self(this);
  try {
    // If the load throws, the assignment below is skipped, so the earlier map stays kept while the
    // callers get the exception.
    auto fresh = co_await updDatasets(onlyFavourite ? m_favDatasets : m_allDatasets, onlyFavourite);
    // Gone meanwhile: hand the callers what was loaded, keep nothing.
    if (self) (onlyFavourite ? m_favDatasets : m_allDatasets) = fresh;
    promise->addResult(std::move(fresh));
  } catch (...) {
    promise->setException(std::current_exception());
  }
  promise->finish();
  if (!self) co_return;
  Loads& loads = onlyFavourite ? m_favLoads : m_allLoads;
  // The follow-up is moved out of `loads` before it starts, so requests made while it runs create
  // a new one instead of joining it.
  if (LoadPromise next = std::exchange(loads.next, nullptr)) {
    loads.inFlight = std::exchange(loads.nextFuture, {});
    if (isClosed()) {
      next->setException(std::make_exception_ptr(StateError(QStringLiteral("the session ended"))));
      next->finish();
    } else {
      runLoad(std::move(next), onlyFavourite);
    }
  }
}

QCoro::Task<std::shared_ptr<DatasetMap>> DataRepository::updDatasets(
    std::shared_ptr<DatasetMap> old, bool onlyFavourite) {
  const QPointer<DataRepository> self(this);
  if (old) {
    // Only what is kept: asking every dataset for its image list would walk the server once per
    // dataset before the list itself is asked for; a list never loaded has nothing cached.
    for (const auto& [id, dataset] : *old) {
      if (const auto images = dataset->keptImages())
        m_pCache->freeImagePreviews(id, images->keys());
    }
  }

  auto stream = co_await m_connector->getDatasets(onlyFavourite);
  // Tested before `this` is handed to collectStream.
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
  // The image identifiers had to be loaded first to know what to free. Freeing must come before
  // loadPreviews, since the cache fetches nothing for pictures it still holds.
  m_pCache->freeImagePreviews(datasetId, images->keys());
  m_pCache->freeDsPreview(datasetId);

  // Not awaited: the pictures stream in while the caller goes on.
  dataset->loadPreviews();

  if (dataset->favourite()) {
    if (!m_favDatasets) m_favDatasets = std::make_shared<DatasetMap>();
    m_favDatasets->insertOrAssign(datasetId, dataset);
  }
  if (!m_allDatasets) m_allDatasets = std::make_shared<DatasetMap>();
  // A dataset already listed keeps its place in the order; a new one goes to the end.
  m_allDatasets->insertOrAssign(datasetId, dataset);
}

void DataRepository::loadDatasetsPreviewsStreamed(const QList<int>& datasetIds) {
  if (isClosed()) return;
  m_pCache->cacheDatasetPreviews(datasetIds, {}, {});
}
