/*
 * Estimates table column widths in three steps: measuredRows() picks sample rows, weights() turns
 * their text lengths into shares, and colsWidth() turns the shares into widths.
 */
#include "features/control_center/column_widths.h"

#include <algorithm>

namespace column_widths {

QList<int> measuredRows(int rowCount) {
  QList<int> rows;
  const int count = std::min(rowCount, kMeasuredRows);
  rows.reserve(count);
  // 1000 rows give 0, 2, 4 up to 998. The 64-bit product avoids overflow, and zero rows never
  // reach the division.
  for (int i = 0; i < count; ++i) rows.append(int(qint64(i) * rowCount / count));
  return rows;
}

QList<double> weights(const QList<QList<int>>& lengths, int columns) {
  if (columns <= 0) return {};
  QList<double> out(columns, 0.0);
  if (!lengths.isEmpty()) {
    QList<int> column;
    column.reserve(lengths.size());
    for (int c = 0; c < columns; ++c) {
      column.clear();
      double sum = 0;
      for (const QList<int>& row : lengths) {
        // A row shorter than the column count counts as length 0 there.
        const int length = row.value(c);
        column.append(length);
        sum += length;
      }
      std::sort(column.begin(), column.end());
      // Lengths 2, 4, 12 have median 4 and mean 6, giving 5.
      const double median = column[column.size() / 2];
      const double mean = sum / column.size();
      out[c] = (median + mean) / 2;
    }
  }
  double total = 0;
  for (double w : out) total += w;
  // Nothing to measure: no proportion to follow, so every column gets the same share.
  if (total <= 0) return QList<double>(columns, 1.0 / columns);
  for (double& w : out) w /= total;
  return out;
}

QList<double> colsWidth(const QList<double>& weights, double available, double minColumnWidth) {
  const auto n = double(weights.size());
  double free = available - kNumberColumnWidth - (n + 1) * kColumnSpacing - 2 * kHorizontalMargin;
  const double base = n * minColumnWidth;
  // When room is short, columns keep their minimum and the table becomes wider than available.
  free = std::max(free, base);
  QList<double> widths{kNumberColumnWidth};
  // For 500 available and weights 0.25 and 0.75, free is 437 and base 200, giving 159.25 and
  // 277.75.
  for (double w : weights) widths.append(minColumnWidth + (free - base) * w);
  return widths;
}

}  // namespace column_widths
