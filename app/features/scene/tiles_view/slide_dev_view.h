#pragma once

#include "core/river_bloc/river_streams.h"
#include "features/scene/base/tile_geometry.h"
#include "features/scene/watermarks/dataset_watermark.h"

#include <QPoint>
#include <QWidget>

#include <optional>

class DataRepository;
class KestrovaLogoWatermark;
class Localization;
class RestrictedAccessWatermark;
class MultilayeredTiledImage;
class TilePictures;
class TilePreviewLoader;
class TileProcessor;
class TiledLayer;

// A plain slide view for development, until the scene feature takes its place: shows the image
// the first scene enters, fitted on open; a mouse drag pans, the wheel zooms about the pointer
// (from the fitted scale up to 4), R and Shift+R turn it by 15°. The product's mark sits in the
// corner; with a localization, a dataset whose access carries the watermark flag shows the
// restricted-access pattern over the slide. UI thread.
class SlideDevView : public QWidget {
  Q_OBJECT

 public:
  static constexpr double kMaxScale = 4;
  static constexpr double kRotationStep = 15;

  SlideDevView(TileProcessor& processor, TilePictures& pictures, RiverStreams& river,
               DataRepository& repository, QWidget* parent = nullptr,
               const Localization* localization = nullptr);
  ~SlideDevView() override;

  // The restricted-access pattern over the slide, or none; kept until changed.
  void setWatermark(std::optional<DatasetWatermark> watermark);
  RestrictedAccessWatermark* watermark() const { return m_watermark; }

  // Shows this image fitted (or nothing with imgId 0).
  void open(int64_t dsId, int64_t imgId, ICoord size, double mag);
  const SceneDescriptor& descriptor() const { return m_descriptor; }
  TiledLayer& layer() const { return *m_layer; }

  // The scale that shows the whole (turned) image in the view.
  double fitScale() const;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  // Sets the view, the scale kept between the fit and kMaxScale and the position over the image.
  void present(SceneDescriptor descriptor);
  DCoord viewSize() const { return {double(height()), double(width())}; }

  DataRepository& m_repository;
  MultilayeredTiledImage* m_image;
  TiledLayer* m_layer;
  TilePreviewLoader* m_preview;
  const Localization* m_localization;
  KestrovaLogoWatermark* m_logo;
  RestrictedAccessWatermark* m_watermark = nullptr;
  RiverSubscription m_scenes;
  SceneDescriptor m_descriptor;
  std::optional<QPointF> m_dragFrom;
};
