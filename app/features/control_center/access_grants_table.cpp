/*
 * Keeps the grants in the order they were given and derives the rest from one text per cell.
 * Sorting compares those texts and returns a list of positions, so the grants themselves do not
 * move. The Column values, the title keys and the cases of cellText describe the same columns and
 * must change together.
 */
#include "features/control_center/access_grants_table.h"

#include <algorithm>
#include <numeric>

QStringList AccessGrantsTable::titleKeys() {
  return {QStringLiteral("control_center.ds_selector"),
          QStringLiteral("control_center.section.access.granter"),
          QStringLiteral("control_center.section.access.creation"),
          QStringLiteral("control_center.section.access.expiration"),
          QStringLiteral("control_center.section.access.code"),
          QStringLiteral("control_center.section.access.comment"),
          QStringLiteral("control_center.section.access.watermark"),
          QStringLiteral("control_center.section.access.action")};
}

QString AccessGrantsTable::dateText(const QDateTime& date) {
  return date.toLocalTime().toString(QStringLiteral("yyyy-MM-dd"));
}

QString AccessGrantsTable::cellText(int row, int column) const {
  const records::AccessGrant& g = m_grants.at(row);
  switch (column) {
    case dataset:
      return g.dataset ? g.dataset->toShortString() : QString();
    case granter:
      return g.email;
    case creation:
      return dateText(g.creationDate);
    case expiration:
      return g.expirationDate ? dateText(*g.expirationDate) : QStringLiteral("-");
    case code:
      return g.code;
    case comment:
      return g.comment;
    case watermark:
      return g.watermark ? QStringLiteral("Yes") : QStringLiteral("No");
    case action:
      // As a sort key the id is compared as text: "10" comes before "9".
      return QString::number(g.id);
    default:
      return {};
  }
}

QList<int> AccessGrantsTable::rowOrder(std::optional<int> sortColumn, bool ascending) const {
  QList<int> order(rowCount());
  std::iota(order.begin(), order.end(), 0);
  // No column, or one outside 0 to 7, leaves the positions as 0, 1, 2 and so on.
  if (!sortColumn || *sortColumn < 0 || *sortColumn >= kColumnCount) return order;
  QList<QString> keys(rowCount());
  for (int i = 0; i < rowCount(); ++i) keys[i] = cellText(i, *sortColumn);
  if (ascending) {
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return keys[a] < keys[b]; });
  } else {
    // The operands are swapped instead of reversing the ascending result, which would also reverse
    // rows with equal texts.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return keys[b] < keys[a]; });
  }
  return order;
}

// Order does not count: [a, b] equals [b, a]. Without the size check [a] would also equal [a, b].
bool AccessGrantsTable::operator==(const AccessGrantsTable& other) const {
  if (m_grants.size() != other.m_grants.size()) return false;
  return std::all_of(m_grants.begin(), m_grants.end(),
                     [&](const records::AccessGrant& g) { return other.m_grants.contains(g); });
}
