/*
 * Holds the data of the dataset table and answers questions about it by row and column number. The
 * constructor sorts fields and families by name, and that order fixes the column numbers shared by
 * headers, cellText and the sort column of rowOrder. Rows are addressed by their position in the
 * records as given; filtering and sorting produce lists of such positions and leave the records
 * untouched. Copies of a table share one constant record map.
 */
#include "features/control_center/ds_table.h"

#include <algorithm>

namespace {

template <typename T>
void sortByName(QList<T>& items) {
  std::stable_sort(items.begin(), items.end(),
                   [](const T& a, const T& b) { return a.name < b.name; });
}

// Compares without regard to order. Equal sizes plus "all of a are in b" prove equality only for
// lists without repeats, which is what the callers must pass. The cost grows with the product of
// the sizes, fine for short lists of fields and families.
template <typename T>
bool sameSet(const QList<T>& a, const QList<T>& b) {
  if (a.size() != b.size()) return false;
  return std::all_of(a.begin(), a.end(), [&](const T& x) { return b.contains(x); });
}

// The image's tags of the family with this identifier; none when it has none of them.
const QList<records::Tag>* tagsOf(const records::ImageRecord& record, int familyId) {
  // The result points into the record, so it is valid only as long as the record is.
  for (const auto& entry : record.tags) {
    if (entry.first.id == familyId) return &entry.second;
  }
  return nullptr;
}

// Tells whether a record passes the filter of one family. A missing entry and an empty tag list
// both count as untagged. With values {-1, 7} a record passes if it has tag 7 or no tag of this
// family.
bool passes(const records::ImageRecord& record, int familyId, const QSet<int>& values) {
  const QList<records::Tag>* tags = tagsOf(record, familyId);
  if (!tags || tags->isEmpty()) return values.contains(kNoTagFilterValue);
  return std::any_of(tags->begin(), tags->end(),
                     [&](const records::Tag& tag) { return values.contains(tag.id); });
}

}  // namespace

DsTable::DsTable(QList<records::Field> fields, QList<records::TagFamily> families,
                 IdMap<records::ImageRecord> records)
    : m_fields(std::move(fields)),
      m_families(std::move(families)),
      m_records(std::make_shared<const IdMap<records::ImageRecord>>(std::move(records))) {
  sortByName(m_fields);
  sortByName(m_families);
}

// The order here must match the column arithmetic in cellText. With two fields and one family: 0
// is the name, 1 the group, 2 and 3 the fields, 4 the family, and columnCount() is 5.
QList<DsTableHeader> DsTable::headers() const {
  QList<DsTableHeader> out;
  out.append({QStringLiteral("control_center.section.dataset_table.name"), true, std::nullopt,
              std::nullopt, true, false});
  out.append({QStringLiteral("control_center.section.dataset_table.group"), true, std::nullopt,
              std::nullopt, true, false});
  for (const records::Field& field : m_fields)
    out.append({field.name, false, field, std::nullopt, true, false});
  for (const records::TagFamily& family : m_families) {
    out.append({family.name, false, std::nullopt, family, false, true});
  }
  return out;
}

DsTableRow DsTable::row(int index) const {
  return record(index).tableRow(m_fields, m_families);
}

// The column must not be negative, while one past the end gives an empty text. With two fields,
// column 4 gives fieldIndex 2, which is no field, and so familyIndex 0.
QString DsTable::cellText(int index, int column) const {
  const records::ImageRecord& r = record(index);
  if (column == 0) return r.image ? r.image->name() : QString();
  if (column == 1) return r.group ? r.group->name : QStringLiteral("-");
  const int fieldIndex = column - 2;
  if (fieldIndex < m_fields.size()) {
    const records::Field& field = m_fields[fieldIndex];
    for (const auto& value : r.fieldValues) {
      if (value.first.id == field.id) return value.second;
    }
    return {};
  }
  const int familyIndex = fieldIndex - int(m_fields.size());
  if (familyIndex >= m_families.size()) return {};
  const QList<records::Tag>* tags = tagsOf(r, m_families[familyIndex].id);
  if (!tags) return {};
  QStringList names;
  for (const records::Tag& tag : *tags) names << tag.name;
  // Sorted, so that records with the same tags get the same text whatever order their tags are
  // stored in.
  names.sort();
  return names.join(QStringLiteral(", "));
}

QList<int> DsTable::rowOrder(std::optional<int> sortColumn, bool ascending,
                             const TagFamilyFilters& filters) const {
  QList<int> order;
  order.reserve(m_records->size());
  for (int i = 0; i < rowCount(); ++i) {
    const records::ImageRecord& r = record(i);
    bool kept = true;
    for (auto it = filters.cbegin(); kept && it != filters.cend(); ++it) {
      // A family with an empty selection does not filter. Without this test passes() would reject
      // every record for it.
      if (!it.value().isEmpty()) kept = passes(r, it.key(), it.value());
    }
    if (kept) order.append(i);
  }
  // An unusable sort column is ignored and the filtered records keep the given order.
  if (!sortColumn || *sortColumn < 0 || *sortColumn >= columnCount()) return order;

  // Each text once, not once per comparison.
  QList<QString> keys(rowCount());
  // Keys are indexed by record position, not by place in `order`, so the list has room for all
  // rows though only the kept ones are filled.
  for (int i : order) keys[i] = cellText(i, *sortColumn);
  if (ascending) {
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return keys[a] < keys[b]; });
  } else {
    // Descending swaps the operands instead of reversing the result, so equal texts keep their
    // order here too. Comparison is by text in both directions: "10" sorts before "9".
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return keys[b] < keys[a]; });
  }
  return order;
}

QList<DsTableRow> DsTable::getRows(std::optional<int> sortColumn, bool ascending,
                                   const TagFamilyFilters& filters) const {
  QList<DsTableRow> rows;
  for (int i : rowOrder(sortColumn, ascending, filters)) rows.append(row(i));
  return rows;
}

bool DsTable::operator==(const DsTable& other) const {
  if (!sameSet(m_fields, other.m_fields) || !sameSet(m_families, other.m_families)) return false;
  // Copies share the map, so this spares them the comparison of every record.
  if (m_records == other.m_records) return true;
  if (m_records->size() != other.m_records->size()) return false;
  // With equal sizes and unique identifiers, one direction is enough. The order of the records
  // does not count.
  for (const auto& [id, record] : *m_records) {
    const records::ImageRecord* theirs = other.m_records->find(id);
    if (!theirs || !(*theirs == record)) return false;
  }
  return true;
}
