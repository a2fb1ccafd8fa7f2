#pragma once

#include <QList>
#include <QStringList>

// Column widths of the control center's tables: every data column gets at least the minimum, and
// the room beyond the minimums is shared in proportion to the typical text length of each column.
// The row number column comes first and is kNumberColumnWidth wide.
namespace column_widths {

inline constexpr double kNumberColumnWidth = 35;
inline constexpr double kColumnSpacing = 4;
inline constexpr double kHorizontalMargin = 8;

// At most this many rows are measured, spread evenly over a longer table: enough for a median and
// a mean, and the estimation stays within a frame for tables of thousands of rows.
inline constexpr int kMeasuredRows = 500;
// The positions of the rows to measure out of `rowCount`.
QList<int> measuredRows(int rowCount);

// One weight per data column from the texts' lengths (`lengths[row][column]`): the mean of the
// median and the average length, normalised to sum 1. A table without rows, or whose cells are all
// empty, shares the room equally.
QList<double> weights(const QList<QList<int>>& lengths, int columns);

// The widths of the number column and then of each data column for the available width.
QList<double> colsWidth(const QList<double>& weights, double available,
                        double minColumnWidth = 100);

}  // namespace column_widths
