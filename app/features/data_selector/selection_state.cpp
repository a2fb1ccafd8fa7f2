#include "features/data_selector/selection_state.h"

namespace {

// Drops the sets that lost their last scene, so that "no empty sets" holds after every step.
void dropEmpty(QMap<int, QSet<int>>& map) {
  for (auto it = map.begin(); it != map.end();) {
    if (it->isEmpty()) {
      it = map.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace

SelectionState::SelectionState(QMap<int, QSet<int>> scenesByImage)
    : m_scenesByImage(std::move(scenesByImage)) {
  // A scene shows one image: a map that lists a scene twice keeps it with the larger image id.
  QSet<int> seen;
  for (auto it = m_scenesByImage.end(); it != m_scenesByImage.begin();) {
    --it;
    QSet<int> kept;
    for (int scene : std::as_const(*it)) {
      if (!seen.contains(scene)) kept.insert(scene);
      seen.insert(scene);
    }
    *it = kept;
  }
  dropEmpty(m_scenesByImage);
}

SelectionState SelectionState::addSelection(int image, int scene) const {
  // QMap and QSet share their data until written; writing a copy detaches it, so the sets of this
  // state are never changed through the new one.
  QMap<int, QSet<int>> next = m_scenesByImage;
  for (auto it = next.begin(); it != next.end(); ++it) it->remove(scene);
  dropEmpty(next);
  next[image].insert(scene);
  SelectionState out;
  out.m_scenesByImage = std::move(next);
  return out;
}

SelectionState SelectionState::removeScene(int scene) const {
  QMap<int, QSet<int>> next = m_scenesByImage;
  for (auto it = next.begin(); it != next.end(); ++it) it->remove(scene);
  dropEmpty(next);
  SelectionState out;
  out.m_scenesByImage = std::move(next);
  return out;
}

SelectionState SelectionState::keepOnlyScenes(const QList<int>& scenes) const {
  const QSet<int> keep(scenes.cbegin(), scenes.cend());
  QMap<int, QSet<int>> next = m_scenesByImage;
  for (auto it = next.begin(); it != next.end(); ++it) it->intersect(keep);
  dropEmpty(next);
  SelectionState out;
  out.m_scenesByImage = std::move(next);
  return out;
}

SelectionState SelectionState::removeAllImagesExcept(const QList<int>& images) const {
  const QSet<int> keep(images.cbegin(), images.cend());
  QMap<int, QSet<int>> next = m_scenesByImage;
  for (auto it = next.begin(); it != next.end();) {
    if (keep.contains(it.key())) {
      ++it;
    } else {
      it = next.erase(it);
    }
  }
  SelectionState out;
  out.m_scenesByImage = std::move(next);
  return out;
}

bool SelectionState::isGroupSelected(const QList<int>& images) const {
  for (int image : images) {
    if (m_scenesByImage.contains(image)) return true;
  }
  return false;
}

QSet<int> SelectionState::filterScenesByImgIds(const QList<int>& images) const {
  QSet<int> out;
  for (int image : images) out.unite(m_scenesByImage.value(image));
  return out;
}
