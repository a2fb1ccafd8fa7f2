#pragma once

#include "core/data_repo/records.h"
#include "core/state/cubit.h"

#include <QList>
#include <QPointer>
#include <QString>

#include <variant>

class DataRepository;
class DataSelectorBloc;

struct DsStorageStateInitial {};
struct DsStorageStateError {
  QString message;
};

// Every dataset the user reaches, in the server's order, with the view's filters. Equal when the
// same records (a reload makes new ones) and the same filters.
struct DsStorageStateLoaded {
  QList<records::DatasetPtr> datasets;
  bool showOnlyFavs = false;
  bool sortAscending = true;
  bool privelegedAccess = false;
  QString nameFilter;

  // Only favourites (when asked), without privileged datasets (unless asked), whose lower-case
  // name holds the lower-case filter; sorted by name in character-code order, or the reverse.
  QList<records::DatasetPtr> filteredAndSortedDatasets() const;
  bool operator==(const DsStorageStateLoaded&) const = default;
};

// An access code is being redeemed over `loaded`.
struct DsStorageStateNewAccessLoading {
  DsStorageStateLoaded loaded;
  bool operator==(const DsStorageStateNewAccessLoading&) const = default;
};

// A code opened `dataset`, shown alone over `loaded`.
struct DsStorageStateNewAccess {
  DsStorageStateLoaded loaded;
  records::DatasetPtr dataset;
  bool operator==(const DsStorageStateNewAccess&) const = default;
};

using DsStorageState =
    std::variant<DsStorageStateInitial, DsStorageStateError, DsStorageStateLoaded,
                 DsStorageStateNewAccessLoading, DsStorageStateNewAccess>;

// The loaded fields of the three loaded kinds; none in the others.
const DsStorageStateLoaded* loadedOf(const DsStorageState& state);

// The dataset storage's holder: every dataset the user reaches, filtered by name and favourite
// mark, sorted, with the privileged ones for users who may see them. The name filter doubles as
// the place for access codes: a text that matches no dataset is offered to the server as one.
// A favourite changed here reloads this list and the data selector's. UI thread.
class DsStorageCubit : public Cubit<DsStorageState> {
  Q_OBJECT

 public:
  // Loads at once.
  DsStorageCubit(DataRepository& dataRepo, DataSelectorBloc& dataSelector,
                 QObject* parent = nullptr);

  QCoro::Task<void> addDatasetToFavs(records::DatasetPtr dataset);
  QCoro::Task<void> removeDatasetFromFavs(records::DatasetPtr dataset);
  QCoro::Task<void> toggleDatasetFav(records::DatasetPtr dataset);
  void toggleSort();
  void toggleShowOnlyFavs();
  void togglePrivelegedAccess();
  QCoro::Task<void> updateNameFilter(QString text);
  // The defaults and an empty filter over the same datasets.
  void reset();
  QCoro::Task<void> resetAndReload() { return loadDatasets(true); }
  QCoro::Task<void> reload() { return loadDatasets(false); }

  // Access-code requests sent so far (each edit that matched nothing sends one).
  int accessRequests() const { return m_accessRequests; }

 Q_SIGNALS:
  // The server kept `dataset`'s favourite mark as it was (it refused, or could not be asked);
  // both lists stay as they are.
  void favouriteRefused(records::DatasetPtr dataset);

 private:
  QCoro::Task<void> loadDatasets(bool reset);
  QCoro::Task<void> changeFavourite(records::DatasetPtr dataset, bool add);
  // Emits unless equal to the current state; the initial and error states always differ.
  void emitIfChanged(DsStorageState next);
  template <typename F>
  void changeLoaded(F change);
  // The edit that is still in the field: an older answer arriving late must not be shown.
  bool stillFor(const QString& text, int request) const;

  DataRepository& m_dataRepo;
  QPointer<DataSelectorBloc> m_dataSelector;
  int m_accessRequests = 0;
  int m_latestRequest = 0;
};
