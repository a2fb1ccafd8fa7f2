/*
 * Keeps the fixed facts of each layout in one table, built on first use and indexed by the enum's
 * numeric value, so its rows must follow the declaration order of SplitType.
 */
#include "features/multi_scene/split_type.h"

#include <array>

namespace {

const std::array<SplitInfo, 11>& table() {
  // In the seventh row, 2_in_col + 1, three scenes need a capacity of 2 × 2, and the top-right
  // scene is 2 because 0 and 1 fill the left column.
  static const std::array<SplitInfo, 11> kTable{{
      {1, 1, 1, 0, QStringLiteral("1")},
      {2, 1, 2, 1, QStringLiteral("2_in_row")},
      {2, 2, 1, 0, QStringLiteral("2_in_col")},
      {3, 1, 3, 2, QStringLiteral("3_in_row")},
      {3, 2, 2, 1, QStringLiteral("2_in_row + 1")},
      {3, 2, 2, 0, QStringLiteral("1 + 2_in_row")},
      {3, 2, 2, 2, QStringLiteral("2_in_col + 1")},
      {3, 2, 2, 1, QStringLiteral("1 + 2_in_col")},
      {4, 2, 2, 1, QStringLiteral("2_by_2")},
      {6, 2, 3, 2, QStringLiteral("2_by_3")},
      {8, 2, 4, 3, QStringLiteral("2_by_4")},
  }};
  return kTable;
}

}  // namespace

const SplitInfo& splitInfo(SplitType type) {
  return table()[std::size_t(type)];
}

const QList<SplitType>& allSplitTypes() {
  static const QList<SplitType> kAll{
      SplitType::single,          SplitType::twoInRow,        SplitType::twoInCol,
      SplitType::threeInRow,      SplitType::twoInRowPlusOne, SplitType::onePlusTwoInRow,
      SplitType::twoInColPlusOne, SplitType::onePlusTwoInCol, SplitType::twoByTwo,
      SplitType::twoByThree,      SplitType::twoByFour};
  return kAll;
}
