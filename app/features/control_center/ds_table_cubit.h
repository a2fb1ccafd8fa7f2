#pragma once

#include "core/data_repo/records.h"
#include "core/state/cubit.h"
#include "features/control_center/ds_table.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

#include <chrono>
#include <variant>

class CCntrStatusCubit;
class DataRepository;

struct CCntrDsTableStateInitial {
  bool operator==(const CCntrDsTableStateInitial&) const = default;
};

// The datasets sorted by name, the selected one (none when the server has no dataset) and its
// table. Equal when the same set of datasets, the same dataset and an equal table.
struct CCntrDsTableStateLoaded {
  QList<records::DatasetPtr> datasets;
  records::DatasetPtr dataset;
  DsTable tableData;

  bool operator==(const CCntrDsTableStateLoaded& other) const;
};

struct CCntrDsTableStateError {
  QString message;
  bool operator==(const CCntrDsTableStateError&) const = default;
};

using CCntrDsTableState =
    std::variant<CCntrDsTableStateInitial, CCntrDsTableStateLoaded, CCntrDsTableStateError>;

// The datasets table's holder: the datasets, the selected one and the rows of all its images.
// Every table load belongs to the selection that started it: an answer that arrives after another
// selection or reload is dropped. UI thread.
class CCntrDsTableCubit : public Cubit<CCntrDsTableState> {
  Q_OBJECT

 public:
  struct Limits {
    std::chrono::milliseconds datasets{10'000};
    std::chrono::milliseconds streamOpen{10'000};
  };

  // Loads the datasets at once, then the first one's table.
  CCntrDsTableCubit(DataRepository& dataRepo, CCntrStatusCubit& status, QObject* parent = nullptr);
  CCntrDsTableCubit(DataRepository& dataRepo, CCntrStatusCubit& status, Limits limits,
                    QObject* parent = nullptr);

  QCoro::Task<void> loadDatasets();
  // Loaded only.
  QCoro::Task<void> selectDataset(records::DatasetPtr dataset);
  QCoro::Task<void> reload();

 private:
  QCoro::Task<void> loadTableData();

  DataRepository& m_dataRepo;
  CCntrStatusCubit& m_status;
  Limits m_limits;
  int m_generation = 0;  // of the newest table load
};
