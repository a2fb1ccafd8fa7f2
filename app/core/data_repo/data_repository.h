#pragma once

#include "core/connection/connection_config.h"
#include "core/data_repo/id_map.h"
#include "core/data_repo/records.h"
#include "core/data_repo/stream_to_future_mapper.h"
#include "core/user/auth_credentials.h"

#include <QCoro/QCoroTask>
#include <QFuture>
#include <QList>
#include <QObject>
#include <QPromise>

#include <memory>

class PreviewCache;
class RemoteInfoConnector;

// Datasets by identifier, in the server's order. Shared: the repository changes a kept map in
// place when one dataset is reloaded, so whoever holds the map sees the new record.
using DatasetMap = IdMap<records::DatasetPtr>;

// The one entry to the server's datasets for the screens of a session: owns the information
// connector and the preview cache, keeps the list of all datasets and of the favourites.
// UI thread; lives as long as the session. Its records reach the connector and the cache through
// one link that close() (or the repository's end) ends.
class DataRepository : public QObject {
  Q_OBJECT

 public:
  DataRepository(AuthCredentials credentials, ServiceConnectionConfig info,
                 QObject* parent = nullptr);
  // Tests: a connector with other wait limits and a cache with other stream timings.
  DataRepository(AuthCredentials credentials, std::unique_ptr<RemoteInfoConnector> connector,
                 StreamToFutureMapperTimings previewTimings, QObject* parent = nullptr);
  ~DataRepository() override;

  const AuthCredentials& credentials() const { return m_credentials; }
  RemoteInfoConnector& connector() const { return *m_connector; }
  PreviewCache& previewCache() const { return *m_pCache; }

  // The session ended: from now on the records made here fail with StateError, and so do the
  // loads below; loading previews does nothing. Calls already on the wire run to their end.
  void close();
  bool isClosed() const { return !m_link->isOpen(); }

  // Loaded on first request or when forced; the same map object until the next forced load.
  // Forced loads of one list asked for while one is on the wire share one follow-up load, which
  // starts when that one answered (it may have been asked before a change the callers made).
  QCoro::Task<std::shared_ptr<DatasetMap>> allDatasets(bool force = false);
  QCoro::Task<std::shared_ptr<DatasetMap>> favDatasets(bool force = false);
  // What is kept (none before the first load).
  std::shared_ptr<DatasetMap> keptAllDatasets() const { return m_allDatasets; }
  std::shared_ptr<DatasetMap> keptFavDatasets() const { return m_favDatasets; }

  // Reloads one dataset: frees its previews, starts loading its image previews and puts the new
  // record into the kept maps in place.
  QCoro::Task<void> forceUpdateDataset(int datasetId);
  void loadDatasetsPreviewsStreamed(const QList<int>& datasetIds);

 private:
  // `kept` (one of the two maps), loaded when there is none or `force` is set.
  QCoro::Task<std::shared_ptr<DatasetMap>> keptDatasets(std::shared_ptr<DatasetMap>& kept,
                                                        bool onlyFavourite, bool force);
  QCoro::Task<std::shared_ptr<DatasetMap>> updDatasets(std::shared_ptr<DatasetMap> old,
                                                       bool onlyFavourite);
  using LoadPromise = std::shared_ptr<QPromise<std::shared_ptr<DatasetMap>>>;
  struct Loads {
    QFuture<std::shared_ptr<DatasetMap>> inFlight;
    LoadPromise next;  // shared by the callers that came while one was on the wire
    QFuture<std::shared_ptr<DatasetMap>> nextFuture;
  };
  QCoro::Task<void> runLoad(LoadPromise promise, bool onlyFavourite);

  AuthCredentials m_credentials;
  std::unique_ptr<RemoteInfoConnector> m_connector;
  std::unique_ptr<PreviewCache> m_pCache;
  records::SessionLinkPtr m_link;
  std::shared_ptr<DatasetMap> m_allDatasets;
  std::shared_ptr<DatasetMap> m_favDatasets;
  Loads m_allLoads;
  Loads m_favLoads;
};
