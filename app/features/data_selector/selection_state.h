#pragma once

#include <QList>
#include <QMap>
#include <QSet>

// Which image is shown in which scenes: image identifier → scene indices. No set is empty and a
// scene index is in at most one set. Every operation answers a new state.
class SelectionState {
 public:
  SelectionState() = default;
  explicit SelectionState(QMap<int, QSet<int>> scenesByImage);

  // `scene` leaves every other image and shows `image`.
  SelectionState addSelection(int image, int scene) const;
  SelectionState removeScene(int scene) const;
  SelectionState keepOnlyScenes(const QList<int>& scenes) const;
  SelectionState removeAllImagesExcept(const QList<int>& images) const;

  QList<int> imgIds() const { return m_scenesByImage.keys(); }
  bool isGroupSelected(const QList<int>& images) const;
  // The scenes that show `image` (empty when none).
  QSet<int> getSceneIds(int image) const { return m_scenesByImage.value(image); }
  QSet<int> filterScenesByImgIds(const QList<int>& images) const;
  const QMap<int, QSet<int>>& entries() const { return m_scenesByImage; }
  bool isEmpty() const { return m_scenesByImage.isEmpty(); }

  bool operator==(const SelectionState&) const = default;

 private:
  QMap<int, QSet<int>> m_scenesByImage;
};
