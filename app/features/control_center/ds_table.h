#pragma once

#include "core/data_repo/id_map.h"
#include "core/data_repo/records.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <memory>
#include <optional>

// One column of the datasets table.
struct DsTableHeader {
  QString title;  // a catalogue key for the name and group columns, else the server's name
  bool titleIsKey = false;
  std::optional<records::Field> field;
  std::optional<records::TagFamily> family;
  bool sortable = false;
  bool filterable = false;

  bool operator==(const DsTableHeader&) const = default;
};

// The value of a tag filter entry that stands for "no tag of this family".
inline constexpr int kNoTagFilterValue = -1;
// Selected values by tag family identifier. Within a family a record passes with any selected
// value; across families it must pass every filtered family.
using TagFamilyFilters = QHash<int, QSet<int>>;

using DsTableRow = QList<records::ImageRecord::Cell>;

// The rows of every image of one dataset: name, group, the value of each field and the tags of
// each family. Equal when the same fields, families and records (as sets).
class DsTable {
 public:
  DsTable() = default;
  // Fields and families are sorted by name; the records keep the order given.
  DsTable(QList<records::Field> fields, QList<records::TagFamily> families,
          IdMap<records::ImageRecord> records);

  const QList<records::Field>& fields() const { return m_fields; }
  const QList<records::TagFamily>& families() const { return m_families; }
  const IdMap<records::ImageRecord>& records() const { return *m_records; }
  int rowCount() const { return int(m_records->size()); }
  // The column titles in order (the row number column not included).
  QList<DsTableHeader> headers() const;
  int columnCount() const { return 2 + int(m_fields.size() + m_families.size()); }

  // The record at position `index` of the server's order, and its row.
  const records::ImageRecord& record(int index) const { return m_records->begin()[index].second; }
  DsTableRow row(int index) const;
  // The text of a cell for sorting and width estimation: the text, or a family's tag names.
  QString cellText(int index, int column) const;

  // The positions of the records that pass the filters, sorted by the column's texts when one is
  // given (reversed when not ascending; equal texts keep the server's order).
  QList<int> rowOrder(std::optional<int> sortColumn, bool ascending,
                      const TagFamilyFilters& filters) const;
  // The same as rows.
  QList<DsTableRow> getRows(std::optional<int> sortColumn = std::nullopt, bool ascending = true,
                            const TagFamilyFilters& filters = {}) const;

  bool operator==(const DsTable& other) const;

 private:
  QList<records::Field> m_fields;
  QList<records::TagFamily> m_families;
  // Shared between copies: a table is copied into states and views and never changed.
  std::shared_ptr<const IdMap<records::ImageRecord>> m_records =
      std::make_shared<const IdMap<records::ImageRecord>>();
};
