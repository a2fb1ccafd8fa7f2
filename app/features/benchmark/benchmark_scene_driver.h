#pragma once

#include <QList>
#include <QSize>
#include <QString>

#include <functional>
#include <optional>

// What the benchmark drives: the data selector's image list and the scenes. The session's holders
// stand behind it in the app (SessionBenchmarkDriver); a test puts a scripted one in their place.
// UI thread.
class BenchmarkSceneDriver {
 public:
  using NoChange = std::function<void()>;

  struct Images {
    int datasetId = 0;
    QList<int> imageIds;  // as the selector lists them (filtered); may be empty
  };

  virtual ~BenchmarkSceneDriver() = default;

  // How many scenes the current layout shows.
  virtual int sceneCount() const = 0;
  // The image list the data selector shows, or none while it shows none.
  virtual std::optional<Images> shownImages() const = 0;
  virtual void openImage(int scene, int datasetId, int imageId) = 0;
  // The scene shows that image already (opening it again would change nothing).
  virtual bool showsImage(int /*scene*/, int /*imageId*/) const { return false; }
  // Moves or zooms a scene that shows an image; false when it shows none. `noChange` runs when the
  // view stays as it was (at an edge, at a scale limit, or with no room to draw). A non-finite
  // speed zooms to the fitted view (outwards) or to full resolution (inwards).
  virtual bool move(int scene, double x, double y, NoChange noChange) = 0;
  virtual bool rescale(int scene, int direction, double speed, NoChange noChange) = 0;

  // For saved results: the layout's name and each scene's view size (empty when unknown).
  virtual QString layoutName() const { return {}; }
  virtual QSize sceneSize(int /*scene*/) const { return {}; }
  virtual QString datasetName(int /*datasetId*/) const { return {}; }
};
