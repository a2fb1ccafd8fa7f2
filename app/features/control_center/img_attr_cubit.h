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
#include <optional>
#include <variant>

class CCntrStatusCubit;
class DataRepository;
class RemoteControlConnector;

// Where the image attributes tab stands: the datasets sorted by name, the selected one (none when
// the server has none), its images sorted by name and the index of the current one (−1 when
// there is none: no dataset, an empty dataset, or images still on the way).
struct CCntrImgSelectorState {
  QList<records::DatasetPtr> datasets;
  records::DatasetPtr dataset;
  QList<records::ImagePtr> images;
  int index = -1;

  records::ImagePtr currentImage() const {
    return index >= 0 && index < images.size() ? images[index] : nullptr;
  }
  bool operator==(const CCntrImgSelectorState& other) const;
};

struct CCntrImgAttrStateInitial {
  bool operator==(const CCntrImgAttrStateInitial&) const = default;
};

// The selection, the dataset's tag families and the current image's field values and tags. The
// families and both maps are none until the current image's attributes arrived: a new selection
// clears them. Equal when the selections are equal, the families are equal and both maps are
// the same objects (every load makes new ones, so every load is shown).
struct CCntrImgAttrStateLoaded {
  CCntrImgSelectorState selectorState;
  std::optional<QList<records::TagFamily>> tagFamilies;
  std::shared_ptr<const records::FieldValues> fieldValues;
  std::shared_ptr<const records::ImageTags> imageTags;

  bool operator==(const CCntrImgAttrStateLoaded& other) const;
};

struct CCntrImgAttrStateError {
  QString message;
  bool operator==(const CCntrImgAttrStateError&) const = default;
};

using CCntrImgAttrState =
    std::variant<CCntrImgAttrStateInitial, CCntrImgAttrStateLoaded, CCntrImgAttrStateError>;

// The image attributes tab's holder: walks through a dataset's images and changes the current
// image's field values and tags. Every load is tagged with the dataset and image it was made for;
// an answer that arrives after another selection is dropped. UI thread.
class CCntrImgAttrCubit : public Cubit<CCntrImgAttrState> {
  Q_OBJECT

 public:
  struct Limits {
    std::chrono::milliseconds datasets{10'000};
    std::chrono::milliseconds images{10'000};
    std::chrono::milliseconds operation{10'000};
  };

  // Loads the datasets at once, then the first dataset's first image.
  CCntrImgAttrCubit(RemoteControlConnector& connector, DataRepository& dataRepo,
                    CCntrStatusCubit& status, QObject* parent = nullptr);
  CCntrImgAttrCubit(RemoteControlConnector& connector, DataRepository& dataRepo,
                    CCntrStatusCubit& status, Limits limits, QObject* parent = nullptr);

  QCoro::Task<void> loadDatasets();
  // Loaded, or after a failed change (which showed an error instead of the content).
  QCoro::Task<void> selectDataset(records::DatasetPtr dataset);
  // Loaded only. An index outside the images, and moving in a dataset without images, do
  // nothing; next and previous wrap around.
  QCoro::Task<void> selectImage(int index);
  QCoro::Task<void> nextImage();
  QCoro::Task<void> prevImage();
  // Loaded only; nothing to load without a current image.
  QCoro::Task<void> loadImgAttributes();

  // Changes of the current image (loaded only).
  QCoro::Task<void> updateFieldValue(int fieldId, QString text);
  QCoro::Task<void> addTag(int tagId);
  QCoro::Task<void> removeTag(int tagId);

 private:
  using Operation =
      std::function<QCoro::Task<records::ModifyingResult>(RemoteControlConnector&, int imageId)>;
  QCoro::Task<void> sendRequestAndUpdateImageAttrs(Operation operation, QString errorMessage);
  QCoro::Task<void> moveTo(int index);
  // The images of `dataset` sorted by name, for the selection made as `generation`.
  QCoro::Task<void> loadImages(records::DatasetPtr dataset, int generation);

  QPointer<RemoteControlConnector> m_connector;
  DataRepository& m_dataRepo;
  CCntrStatusCubit& m_status;
  Limits m_limits;
  std::optional<CCntrImgSelectorState> m_lastSelection;
  int m_generation = 0;  // of the newest selection or load
};
