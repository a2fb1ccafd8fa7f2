#pragma once

#include "core/data_repo/control_records.h"
#include "core/data_repo/data_repository.h"
#include "core/state/cubit.h"
#include "features/control_center/access_grants_table.h"

#include <QCoro/QCoroTask>
#include <QDate>
#include <QDateTime>
#include <QList>
#include <QPointer>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>
#include <variant>

class CCntrStatusCubit;
class RemoteControlConnector;

struct CCntrDsAccessStateInitial {
  bool operator==(const CCntrDsAccessStateInitial&) const = default;
};
// The grants in the server's order and their table; equal when the tables are.
struct CCntrDsAccessStateLoaded {
  QList<records::AccessGrant> grants;
  AccessGrantsTable table;
  bool operator==(const CCntrDsAccessStateLoaded& other) const { return table == other.table; }
};
struct CCntrDsAccessStateError {
  QString message;
  bool operator==(const CCntrDsAccessStateError&) const = default;
};
using CCntrDsAccessState =
    std::variant<CCntrDsAccessStateInitial, CCntrDsAccessStateLoaded, CCntrDsAccessStateError>;

// The access tab's holder: every dataset access grant, and deleting one. A load started before a
// newer one answers nothing. UI thread.
class CCntrDsAccessCubit : public Cubit<CCntrDsAccessState> {
  Q_OBJECT

 public:
  // Loads at once.
  CCntrDsAccessCubit(RemoteControlConnector& connector, DataRepository& dataRepo,
                     CCntrStatusCubit& status, QObject* parent = nullptr);

  QCoro::Task<void> loadGrants();
  // Loaded only.
  QCoro::Task<void> reload();
  QCoro::Task<void> deleteAccessGrant(qint64 id);

 private:
  QPointer<RemoteControlConnector> m_connector;
  DataRepository& m_dataRepo;
  CCntrStatusCubit& m_status;
  int m_generation = 0;
};

// The form of a new grant. While the time limit is on it always holds a date (the last day of
// the access, local); a day before today is never held.
struct CCntrDsAccessNewStateLoaded {
  std::shared_ptr<const DatasetMap> datasets;
  records::DatasetPtr selectedDataset;  // none when the server has no dataset
  bool timeLimited = true;
  std::optional<QDate> expirationDate;
  bool restrictedScope = true;  // a code is needed; false: free for everyone
  std::optional<QString> comment;
  bool watermark = false;

  bool operator==(const CCntrDsAccessNewStateLoaded&) const = default;
};
struct CCntrDsAccessNewStateInitial {};
struct CCntrDsAccessNewStateRequest {
  CCntrDsAccessNewStateLoaded loaded;
};
struct CCntrDsAccessNewStateRequestSuccess {
  records::AccessGrant grant;
};
struct CCntrDsAccessNewStateRequestFailed {
  CCntrDsAccessNewStateLoaded loaded;
  QString error;
};
struct CCntrDsAccessNewStateError {
  QString message;
};
using CCntrDsAccessNewState =
    std::variant<CCntrDsAccessNewStateInitial, CCntrDsAccessNewStateLoaded,
                 CCntrDsAccessNewStateRequest, CCntrDsAccessNewStateRequestSuccess,
                 CCntrDsAccessNewStateRequestFailed, CCntrDsAccessNewStateError>;

// Why a grant asks for confirmation: the texts of the two keys with the dataset's name between.
struct GrantAccessWarning {
  QString keyBefore;
  QString datasetName;
  QString keyAfter;
  bool operator==(const GrantAccessWarning&) const = default;
};

// The new-grant dialog's holder, made for each opening of the dialog. UI thread.
class CCntrDsAccessNewCubit : public Cubit<CCntrDsAccessNewState> {
  Q_OBJECT

 public:
  // How far ahead the end of a time-limited grant is proposed.
  static constexpr std::chrono::seconds kDefaultLimit{172'800};

  // Loads the datasets at once.
  CCntrDsAccessNewCubit(CCntrDsAccessCubit& access, RemoteControlConnector& connector,
                        DataRepository& dataRepo, CCntrStatusCubit& status,
                        QObject* parent = nullptr);

  // The proposed last day: 48 hours from now, local.
  static QDate defaultExpirationDate();
  // The moment a grant whose last day is `date` ends: the end of that local day, never before now.
  static QDateTime expirationMoment(const QDate& date);

  QCoro::Task<void> loadDatasets();
  void selectDataset(records::DatasetPtr dataset);
  void updateComment(QString comment);
  void updateWatermark(bool on);
  void updateRestrictedScope(bool restricted);
  // A day before today is taken as today.
  void updateExpirationDate(QDate date);
  void updateExpirationDateIfNotSet(QDate date);
  // On: limited, with the proposed date again; off: no end.
  void updateTimeLimited(bool on);

  std::optional<GrantAccessWarning> checkGrantAccessWarning() const;
  QCoro::Task<void> grantAccess();

 private:
  template <typename F>
  void changeLoaded(F change);

  QPointer<CCntrDsAccessCubit> m_access;
  QPointer<RemoteControlConnector> m_connector;
  DataRepository& m_dataRepo;
  CCntrStatusCubit& m_status;
};
