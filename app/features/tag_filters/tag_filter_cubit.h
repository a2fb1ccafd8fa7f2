#pragma once

#include "core/data_repo/id_map.h"
#include "core/data_repo/records.h"
#include "core/state/cubit.h"

#include <QHash>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <optional>
#include <variant>

class DataRepository;
class DataSelectorBloc;

// Before any dataset was chosen.
struct TagFiltersUndefined {};
struct TagFiltersLoading {};
// The chosen dataset's tag families (in the order of its attributes) and the picked tags.
struct TagFiltersApplied {
  int ds = 0;
  IdMap<records::TagFamily> families;
  records::IdList selected;  // insertion-ordered set

  bool isSelected(int tagId) const { return selected.contains(tagId); }
  // Every tag of the family is picked (also true for a family without tags).
  bool allSelected(int familyId) const;
  // How many of the family's tags are picked.
  int selectedCount(int familyId) const;
};
// Plain objects: every emitted state is passed on.
using TagFilterState = std::variant<TagFiltersUndefined, TagFiltersLoading, TagFiltersApplied>;

// The picked tags of the chosen dataset, remembered per dataset for the session. A change of the
// picks is shown at once and passed on to the data selector as DsEventFilterImages; picks that
// follow each other within `dispatchDelay` reach it as one change, so that the image list is
// rebuilt once. UI thread.
class TagFilterCubit : public Cubit<TagFilterState> {
  Q_OBJECT

 public:
  static constexpr std::chrono::milliseconds kDispatchDelay{120};

  explicit TagFilterCubit(DataRepository& dataRepo, QObject* parent = nullptr);
  void setDataSelector(DataSelectorBloc* selector) { m_dataSelector = selector; }
  DataSelectorBloc* dataSelector() const { return m_dataSelector; }
  void setDispatchDelay(std::chrono::milliseconds delay) { m_dispatch.setInterval(delay); }

  // The data selector chose a dataset: its remembered picks at once, else its families loaded
  // with nothing picked. Only the latest chosen dataset's families are taken.
  void updateSelectedDataset(int datasetId);
  // The picks of the applied state; empty in any other.
  records::IdList getFilters() const;
  void changeTagFiltersSelected(int tagId, bool selected);
  void selectAllTagsFromFamily(int familyId, bool selected);

  // What is remembered for a dataset.
  std::optional<TagFiltersApplied> remembered(int datasetId) const;
  // A change waits to be passed on to the data selector.
  bool hasPendingDispatch() const { return m_dispatch.isActive(); }

  void close() override;

 private:
  QCoro::Task<void> load(int datasetId);
  void emitWithSave(TagFiltersApplied applied);
  void dispatch();

  DataRepository& m_dataRepo;
  DataSelectorBloc* m_dataSelector = nullptr;  // set by the session, outlives this
  QHash<int, TagFiltersApplied> m_remembered;
  std::optional<int> m_latest;
  QTimer m_dispatch;
};
