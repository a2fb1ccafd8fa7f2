#pragma once

#include "core/data_repo/control_records.h"
#include "core/data_repo/records.h"
#include "core/state/cubit.h"
#include "features/control_center/img_attr_cubit.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QPointer>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>
#include <variant>

class CCntrStatusCubit;
class DataRepository;
class RemoteControlConnector;

struct CCntrDsAttrStateInitial {
  bool operator==(const CCntrDsAttrStateInitial&) const = default;
};

// The datasets sorted by name and the selected one (none when the server has none). The
// descriptions, fields and families are none until the selected dataset's attributes arrived:
// a new selection clears them, so nothing of the previous dataset is ever shown under it.
// Equal when the same set of datasets, the same dataset, equal descriptions, equal field lists
// and the same set of families.
struct CCntrDsAttrStateLoaded {
  QList<records::DatasetPtr> datasets;
  records::DatasetPtr dataset;
  std::optional<QString> descriptionShort;
  std::optional<QString> descriptionDetailed;
  std::optional<QList<records::Field>> fields;
  std::optional<QList<records::TagFamily>> tagFamilies;  // a set; in the server's order

  bool operator==(const CCntrDsAttrStateLoaded& other) const;
};

struct CCntrDsAttrStateError {
  QString message;
  bool operator==(const CCntrDsAttrStateError&) const = default;
};

using CCntrDsAttrState =
    std::variant<CCntrDsAttrStateInitial, CCntrDsAttrStateLoaded, CCntrDsAttrStateError>;

// What a deletion takes away, for its confirmation: the text of `keyBefore`, the count and the
// text of `keyAfter`, joined without separators.
struct CCntrDeleteWarning {
  QString keyBefore;
  int count = 0;
  QString keyAfter;
  bool operator==(const CCntrDeleteWarning&) const = default;
};

// The dataset attributes tab's holder: the descriptions, fields, tag families and tags of the
// selected dataset, and every change of them. Each change is one control operation followed by a
// reload of what it touched. Loads are tagged with the selection that started them: an answer
// that arrives after another selection is dropped. UI thread.
class CCntrDsAttrCubit : public Cubit<CCntrDsAttrState> {
  Q_OBJECT

 public:
  struct Limits {
    std::chrono::milliseconds datasets{10'000};
    std::chrono::milliseconds operation{10'000};
  };

  // Loads the datasets at once, then the first one's attributes.
  CCntrDsAttrCubit(RemoteControlConnector& connector, DataRepository& dataRepo,
                   CCntrStatusCubit& status, QObject* parent = nullptr);
  CCntrDsAttrCubit(RemoteControlConnector& connector, DataRepository& dataRepo,
                   CCntrStatusCubit& status, Limits limits, QObject* parent = nullptr);

  // The image attributes holder that changes of fields and tags make reload.
  void linkImageAttributes(CCntrImgAttrCubit* images) { m_images = images; }

  // Selects the dataset of `selectDatasetId` when it is listed, else the first.
  QCoro::Task<void> loadDatasets(std::optional<int> selectDatasetId = std::nullopt);
  // Loaded only.
  QCoro::Task<void> loadDsAttributes();
  // Loaded, or after a failed change (which showed an error instead of the content).
  QCoro::Task<void> selectDataset(records::DatasetPtr dataset);

  QCoro::Task<void> updateShortDescription(QString text);
  QCoro::Task<void> updateDetailedDescription(QString text);
  QCoro::Task<void> newField();
  QCoro::Task<void> renameField(int fieldId, QString name);
  QCoro::Task<void> deleteField(int fieldId);
  QCoro::Task<void> newTagFamily();
  QCoro::Task<void> renameTagFamily(int familyId, QString name);
  QCoro::Task<void> deleteTagFamily(int familyId);
  QCoro::Task<void> newTag(int familyId);
  QCoro::Task<void> renameTag(int tagId, QString name);
  QCoro::Task<void> deleteTag(int tagId);

  // How much a deletion takes away, counted on the server now; none outside the loaded state.
  // Values the server holds for the field:
  QCoro::Task<std::optional<CCntrDeleteWarning>> warningDeleteField(int fieldId);
  // Images of the dataset carrying at least one tag of the family:
  QCoro::Task<std::optional<CCntrDeleteWarning>> warningDeleteTagFamily(records::TagFamily family);
  // Images carrying the tag:
  QCoro::Task<std::optional<CCntrDeleteWarning>> warningDeleteTag(int tagId);

 private:
  enum Reload { kAttributes = 1, kDatasets = 2, kImages = 4 };
  using Operation =
      std::function<QCoro::Task<records::ModifyingResult>(RemoteControlConnector&, int datasetId)>;
  QCoro::Task<void> sendRequestAndUpdateAttrs(Operation operation, QString errorMessage,
                                              int reload);
  QCoro::Task<std::shared_ptr<const records::DatasetAttributes>> freshAttributes(
      records::DatasetPtr dataset);

  QPointer<RemoteControlConnector> m_connector;
  DataRepository& m_dataRepo;
  CCntrStatusCubit& m_status;
  Limits m_limits;
  QPointer<CCntrImgAttrCubit> m_images;
  // The last loaded state, from which a selection recovers after a failed change.
  std::optional<CCntrDsAttrStateLoaded> m_lastLoaded;
  int m_generation = 0;  // of the newest selection or load
};
