#pragma once

#include "core/data_repo/control_records.h"
#include "core/data_repo/records.h"
#include "core/state/cubit.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QPointer>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <variant>

class CCntrStatusCubit;
class DataRepository;
class RemoteControlConnector;

struct CCntrGroupsStateInitial {
  bool operator==(const CCntrGroupsStateInitial&) const = default;
};

// The datasets by name, the selected one (none when the server has none), its images and groups
// and the image last chosen. Images and groups are empty until their loads answer; the two flags
// say whether they have, so that a screen never offers images whose groups are not known yet.
// Equal when every field is.
struct CCntrGroupsStateLoaded {
  QList<records::DatasetPtr> datasets;
  records::DatasetPtr dataset;
  std::shared_ptr<const records::ImagesMap> images;  // never null
  QList<records::ImageGroup> groups;                 // sorted by name, then identifier
  records::ImagePtr selectedImage;
  bool imagesLoaded = false;
  bool groupsLoaded = false;

  CCntrGroupsStateLoaded();
  bool operator==(const CCntrGroupsStateLoaded& other) const;

  // Both loads of the selected dataset answered: its content may be changed.
  bool ready() const { return dataset && imagesLoaded && groupsLoaded; }
  // The images that belong to no group, sorted by name.
  QList<records::ImagePtr> ungroupedImages() const;
  // The images of the group that the dataset holds, sorted by name.
  QList<records::ImagePtr> imagesOf(const records::ImageGroup& group) const;
  const records::ImageGroup* group(int groupId) const;
};

struct CCntrGroupsStateError {
  QString message;
  bool operator==(const CCntrGroupsStateError&) const = default;
};

using CCntrGroupsState =
    std::variant<CCntrGroupsStateInitial, CCntrGroupsStateLoaded, CCntrGroupsStateError>;

// The groups tab's holder: the image groups of one dataset and the images in none of them, and
// the changes to both. Every load belongs to the dataset it was started for: an answer that comes
// after another dataset was selected, or after a newer load of the same kind, is dropped.
//
// A change the server refuses or that fails leaves the content as it was and the status says
// why; the groups are then read again, so that a group someone else deleted meanwhile goes away.
// UI thread.
class CCntrGroupsCubit : public Cubit<CCntrGroupsState> {
  Q_OBJECT

 public:
  struct Limits {
    std::chrono::milliseconds datasets{10'000};
    std::chrono::milliseconds change{10'000};
  };

  // Loads the datasets at once, then the first one's images and groups.
  CCntrGroupsCubit(RemoteControlConnector& connector, DataRepository& dataRepo,
                   CCntrStatusCubit& status, QObject* parent = nullptr);
  CCntrGroupsCubit(RemoteControlConnector& connector, DataRepository& dataRepo,
                   CCntrStatusCubit& status, Limits limits, QObject* parent = nullptr);

  QCoro::Task<void> loadDatasets();
  // Loaded only: clears the content and the selected image, then loads the dataset's.
  QCoro::Task<void> selectDataset(records::DatasetPtr dataset);
  QCoro::Task<void> loadImages();
  QCoro::Task<void> loadDsGroups();
  void selectImage(records::ImagePtr image);

  // Loaded only. A new group gets the server's default name.
  QCoro::Task<void> newGroup();
  QCoro::Task<void> renameImageGroup(int groupId, QString name);
  QCoro::Task<void> removeGroup(int groupId);
  QCoro::Task<void> addImageToGroup(int groupId, int imageId);
  QCoro::Task<void> removeImageFromGroup(int groupId, int imageId);

 private:
  using Change = std::function<QCoro::Task<records::ModifyingResult>(RemoteControlConnector&)>;
  QCoro::Task<void> change(QString failure, Change call);
  // `report`: whether the status follows the load (a reload after a failed change keeps the
  // failure's message there).
  QCoro::Task<void> loadGroups(bool report);
  const CCntrGroupsStateLoaded* loaded() const;

  QPointer<RemoteControlConnector> m_connector;
  DataRepository& m_dataRepo;
  CCntrStatusCubit& m_status;
  Limits m_limits;
  int m_imagesGeneration = 0;
  int m_groupsGeneration = 0;
};
