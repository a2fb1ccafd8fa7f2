#include "features/data_selector/data_selector_state.h"

namespace {

QList<int> idsOf(const std::shared_ptr<DatasetMap>& datasets) {
  return datasets ? datasets->keys() : QList<int>();
}

}  // namespace

bool DsSelectorLoaded::operator==(const DsSelectorLoaded& other) const {
  return idsOf(datasets) == idsOf(other.datasets);
}

bool DsSelectorLoadedAndSelected::operator==(const DsSelectorLoadedAndSelected& other) const {
  return selectedId == other.selectedId && idsOf(datasets) == idsOf(other.datasets);
}

bool ImgSelectorLoading::operator==(const ImgSelectorLoading& other) const {
  return selectedId == other.selectedId && idsOf(datasets) == idsOf(other.datasets);
}

bool ImgSelectorLoaded::operator==(const ImgSelectorLoaded& other) const {
  // The content is compared as an object: a reload or a new filter builds a new one, and the
  // screens must rebuild their list then even when the same images pass.
  if (dsContent != other.dsContent) return false;
  if (dsContent && dsContent->filteredIds() != other.dsContent->filteredIds()) return false;
  // A reload of the favourites that keeps the shown dataset changes only the list of datasets.
  return selection == other.selection && selectedId == other.selectedId &&
         idsOf(datasets) == idsOf(other.datasets);
}

bool isDsSelectorLoadedFamily(const DataSelectorState& state) {
  return std::holds_alternative<DsSelectorLoaded>(state) ||
         std::holds_alternative<DsSelectorLoadedAndSelected>(state) ||
         std::holds_alternative<ImgSelectorLoading>(state) ||
         std::holds_alternative<ImgSelectorLoaded>(state);
}

std::shared_ptr<DatasetMap> datasetsOf(const DataSelectorState& state) {
  return std::visit(
      [](const auto& s) -> std::shared_ptr<DatasetMap> {
        if constexpr (requires { s.datasets; }) {
          return s.datasets;
        } else {
          return nullptr;
        }
      },
      state);
}

std::optional<int> selectedDatasetIdOf(const DataSelectorState& state) {
  return std::visit(
      [](const auto& s) -> std::optional<int> {
        if constexpr (requires { s.selectedId; }) {
          return s.selectedId;
        } else {
          return std::nullopt;
        }
      },
      state);
}
