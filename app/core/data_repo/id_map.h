#pragma once

#include <QHash>
#include <QList>

#include <utility>
#include <vector>

// A map from an integer identifier to a value that keeps the order of first insertion: the order
// in which the server listed the items. Assigning to a present key keeps its place.
template <typename V>
class IdMap {
 public:
  using Entry = std::pair<int, V>;

  bool contains(int id) const { return m_index.contains(id); }
  const V* find(int id) const {
    const auto it = m_index.constFind(id);
    return it == m_index.cend() ? nullptr : &m_entries[*it].second;
  }
  V* find(int id) {
    const auto it = m_index.constFind(id);
    return it == m_index.cend() ? nullptr : &m_entries[*it].second;
  }
  void insertOrAssign(int id, V value) {
    if (V* present = find(id)) {
      *present = std::move(value);
      return;
    }
    m_index.insert(id, m_entries.size());
    m_entries.emplace_back(id, std::move(value));
  }
  void remove(int id) {
    const auto it = m_index.constFind(id);
    if (it == m_index.cend()) return;
    m_entries.erase(m_entries.begin() + *it);
    reindex();
  }

  QList<int> keys() const {
    QList<int> out;
    out.reserve(m_entries.size());
    for (const auto& entry : m_entries) out.append(entry.first);
    return out;
  }
  qsizetype size() const { return qsizetype(m_entries.size()); }
  bool isEmpty() const { return m_entries.empty(); }

  auto begin() const { return m_entries.cbegin(); }
  auto end() const { return m_entries.cend(); }

  bool operator==(const IdMap& other) const { return m_entries == other.m_entries; }

 private:
  void reindex() {
    m_index.clear();
    for (std::size_t i = 0; i < m_entries.size(); ++i) m_index.insert(m_entries[i].first, i);
  }

  std::vector<Entry> m_entries;
  QHash<int, std::size_t> m_index;
};
