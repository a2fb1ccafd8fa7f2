#pragma once

#include "core/data_repo/control_records.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The rows of the access tab: every grant with its dataset, granter, dates, code, comment,
// watermark and the delete action. Equal when the same set of grants.
class AccessGrantsTable {
 public:
  enum Column { dataset, granter, creation, expiration, code, comment, watermark, action };
  static constexpr int kColumnCount = 8;

  explicit AccessGrantsTable(QList<records::AccessGrant> grants = {})
      : m_grants(std::move(grants)) {}

  // The catalogue keys of the column titles, in column order.
  static QStringList titleKeys();
  // A date as the tables show it: the local day, yyyy-MM-dd.
  static QString dateText(const QDateTime& date);

  const QList<records::AccessGrant>& grants() const { return m_grants; }
  int rowCount() const { return int(m_grants.size()); }
  // A cell's text for sorting and width estimation: the dataset as "name (n imgs)", dates as
  // yyyy-MM-dd (a missing end as "-"), the watermark as "Yes" or "No", the action as the id.
  QString cellText(int row, int column) const;
  // The grants' positions, sorted by the column's texts when one is given (reversed when not
  // ascending; equal texts keep the server's order).
  QList<int> rowOrder(std::optional<int> sortColumn = std::nullopt, bool ascending = true) const;

  bool operator==(const AccessGrantsTable& other) const;

 private:
  QList<records::AccessGrant> m_grants;
};
