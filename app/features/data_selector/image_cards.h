#pragma once

#include "core/widgets/custom_expansion_tile.h"
#include "core/widgets/kestrova_list_card.h"
#include "features/data_selector/selection_state.h"

#include <QList>
#include <QObject>
#include <QPointer>

#include <memory>

class DataSelectorBloc;
class FuturedThumbnail;
class IconButton;
class Localization;
class MultiSceneCubit;
class SceneChip;

namespace records {
class Image;
struct DatasetItem;
}  // namespace records

// What the cards of one image list share: the holders they talk to, and what the scenes show now.
// The list changes `scenes` in place, so a new selection or another active scene repaints the
// cards without building them again. UI thread.
class ImageListContext : public QObject {
  Q_OBJECT

 public:
  struct Scenes {
    SelectionState selection;
    int activeSceneId = 0;
    int sceneCount = 0;
    // While a multi-scene benchmark runs no card is outlined.
    bool benchmarkRunning = false;
    bool operator==(const Scenes&) const = default;
  };

  ImageListContext(DataSelectorBloc& bloc, MultiSceneCubit& msCubit,
                   const Localization& localization, QObject* parent = nullptr);

  const Scenes& scenes() const { return m_scenes; }
  // Emits scenesChanged() when they differ from the current ones.
  void setScenes(Scenes scenes);

  const Localization& localization() const { return m_localization; }
  // A card was clicked: its image goes to the active scene.
  void selectImage(int datasetId, int imageId);
  // A group's first images go to the scenes 0, 1, …
  void openGroup(QList<int> imageIds);
  // Reports the thumbnail's outcome through thumbnailSettled().
  void watch(FuturedThumbnail* thumbnail);

 Q_SIGNALS:
  void scenesChanged();
  void thumbnailSettled(bool picture);

 private:
  DataSelectorBloc& m_bloc;
  MultiSceneCubit& m_msCubit;
  const Localization& m_localization;
  Scenes m_scenes;
};

// One image of the list: its `s` preview, its name, "height x width", and — when the layout has
// several scenes — the numbers of the scenes that show it. Drawn as selected while any scene shows
// the image, outlined while the active scene does. A click shows it in the active scene.
class ImageCard : public KestrovaListCard {
  Q_OBJECT

 public:
  ImageCard(std::shared_ptr<const records::Image> image, ImageListContext& context,
            QWidget* parent = nullptr);

  const records::Image& image() const { return *m_image; }
  FuturedThumbnail* thumbnail() const { return m_thumbnail; }
  SceneChip* chip() const { return m_chip; }
  // The scenes that show this image now.
  QList<int> sceneIds() const;

 private:
  void applyScenes();

  std::shared_ptr<const records::Image> m_image;
  ImageListContext& m_context;
  FuturedThumbnail* m_thumbnail;
  SceneChip* m_chip;
};

// A group of images: its name, how many images it has, and its thumbnail while closed (a stack of
// layers while open); opening it lists one image card per image. It starts open when a scene shows
// one of its images, and then sits on the primary container colour. Closed, it is framed in the
// primary colour while the active scene shows one of its images. With several scenes a button
// opens its first images side by side.
class ImagesGroupCard : public CustomExpansionTile {
  Q_OBJECT

 public:
  ImagesGroupCard(const records::DatasetItem& item, ImageListContext& context,
                  QWidget* parent = nullptr);

  const QList<int>& imageIds() const { return m_imageIds; }
  QString groupName() const { return m_name; }
  FuturedThumbnail* thumbnail() const { return m_thumbnail; }
  IconButton* openInScenesButton() const { return m_openInScenes; }
  // The image cards while the group is open.
  QList<ImageCard*> imageCards() const;
  // The fill, and whether the primary-coloured frame is drawn.
  QColor background() const { return m_background; }
  bool isFramed() const { return m_framed; }

 private:
  void applyScenes();

  ImageListContext& m_context;
  QString m_name;
  QList<int> m_imageIds;
  FuturedThumbnail* m_thumbnail;
  QWidget* m_layersIcon;
  IconButton* m_openInScenes;
  QColor m_background;
  bool m_framed = false;
};
