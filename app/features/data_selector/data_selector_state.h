#pragma once

#include "core/data_repo/data_repository.h"
#include "core/data_repo/records.h"
#include "features/data_selector/selection_state.h"

#include <QString>

#include <exception>
#include <memory>
#include <optional>
#include <variant>

// The states of the data selector. `datasets` is the repository's kept map of favourites (shared,
// updated in place by a reload).

struct SelectorInitial {
  bool operator==(const SelectorInitial&) const = default;
};

struct DsSelectorLoading {
  bool operator==(const DsSelectorLoading&) const = default;
};

// Equal when the dataset identifiers are the same.
struct DsSelectorLoaded {
  std::shared_ptr<DatasetMap> datasets;
  bool operator==(const DsSelectorLoaded& other) const;
};

struct DsSelectorLoadedAndSelected {
  std::shared_ptr<DatasetMap> datasets;
  int selectedId = 0;
  bool operator==(const DsSelectorLoadedAndSelected& other) const;
};

struct ImgSelectorLoading {
  std::shared_ptr<DatasetMap> datasets;
  int selectedId = 0;
  bool operator==(const ImgSelectorLoading& other) const;
};

// Equal when the content is the same object with the same filtered images, the selection is equal
// and the same datasets are listed.
struct ImgSelectorLoaded {
  std::shared_ptr<DatasetMap> datasets;
  int selectedId = 0;
  std::shared_ptr<const records::DatasetContent> dsContent;
  SelectionState selection;
  bool operator==(const ImgSelectorLoaded& other) const;
};

// Equal when message and error text are the same.
struct DsSelectorError {
  QString error;    // what failed, for the log
  QString message;  // "onLoadDatasets error", …
  bool operator==(const DsSelectorError&) const = default;
};

using DataSelectorState =
    std::variant<SelectorInitial, DsSelectorLoading, DsSelectorLoaded, DsSelectorLoadedAndSelected,
                 ImgSelectorLoading, ImgSelectorLoaded, DsSelectorError>;

// The family questions the screens ask.
// DsSelectorLoaded and every state derived from it.
bool isDsSelectorLoadedFamily(const DataSelectorState& state);
std::shared_ptr<DatasetMap> datasetsOf(const DataSelectorState& state);
// The selected dataset in DsSelectorLoadedAndSelected and the states derived from it.
std::optional<int> selectedDatasetIdOf(const DataSelectorState& state);
