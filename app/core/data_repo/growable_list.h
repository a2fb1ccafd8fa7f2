#pragma once

#include <functional>
#include <vector>

// A list whose elements are made on demand from their index. Element 0 is made at construction;
// reading element i first makes every missing element up to i, in index order. Elements are never
// discarded. UI thread.
//
//   GrowableList<std::unique_ptr<SceneBloc>> scenes([](int i) { return std::make_unique<…>(i); });
//   scenes[3]->add(…);   // makes scenes 1, 2 and 3 first
template <typename T>
class GrowableList {
 public:
  explicit GrowableList(std::function<T(int)> generator) : m_generator(std::move(generator)) {
    grow(0);
  }

  T& operator[](int index) {
    grow(index);
    return m_elements[std::size_t(index)];
  }
  // The number of elements made so far.
  int length() const { return int(m_elements.size()); }

  auto begin() { return m_elements.begin(); }
  auto end() { return m_elements.end(); }

 private:
  void grow(int index) {
    while (int(m_elements.size()) <= index) m_elements.push_back(m_generator(int(m_elements.size())));
  }

  std::function<T(int)> m_generator;
  std::vector<T> m_elements;
};
