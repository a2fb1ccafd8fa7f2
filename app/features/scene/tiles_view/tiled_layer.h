#pragma once

#include "features/scene/base/tile_geometry.h"

#include "features/scene/base/tile_records.h"

#include <QElapsedTimer>
#include <QHash>
#include <QImage>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QWidget>

#include <cstdint>

class ProgressIndicator;
class TileBenchmarkHooks;
class TilePictures;
class TileProcessor;

// One slide drawn from tiles: the large preview stretched underneath, the visible tiles of the
// descriptor's level on top, where a tile has no decoded picture yet the best cached coarser one,
// the whole stack turned by the view's angle about the viewport's centre. The viewport is this
// widget's own size. A paint never waits and never decodes: it asks the tile processor for the
// visible tiles once per frame and draws what the decoded-picture cache holds. Once a view rests
// fully drawn, the four views next to it are asked for too, so that a step aside is sharp at once.
// UI thread.
class TiledLayer : public QWidget {
  Q_OBJECT

 public:
  // What one painted frame showed.
  struct FrameStats {
    int64_t frame = 0;     // counts painted frames from 1
    int visible = 0;       // tiles of the view's level that cover the viewport
    int sharp = 0;         // of those, drawn from their own decoded picture (or settled empty)
    double coverage = 0;   // share of the viewport area covered by sharp tiles (unrotated)
    int64_t paintNs = 0;   // time spent in the paint
    int64_t z = 0;         // the level's downsampling factor (0: nothing to draw)
    int placeholders = 0;  // visible tiles drawn from a coarser decoded tile instead
    double tiled = 0;      // share of the viewport area the visible tiles cover (unrotated)
  };

  // Below this long after the last change of view, tiles are scaled the fast way.
  static constexpr int kSettleMs = 120;
  // The shown-tiles cache's size.
  static constexpr int kShownTiles = 2000;

  TiledLayer(TileProcessor& processor, TilePictures& pictures, QWidget* parent = nullptr);
  ~TiledLayer() override;

  // Only schedules a repaint: the processor is asked for tiles when the frame is painted.
  void setDescriptor(const SceneDescriptor& descriptor);
  const SceneDescriptor& descriptor() const { return m_descriptor; }

  // The image's large preview, drawn under the tiles. Without one, a progress indicator shows in
  // the middle until tiles are drawn.
  void setPreview(const QImage& preview);
  bool hasPreview() const { return !m_preview.isNull(); }

  // A running benchmark (or none): told the tiles requested in each frame and each tile once its
  // picture was painted, under the current tick.
  void setBenchmarkHooks(TileBenchmarkHooks* hooks);
  void setBenchmarkTick(int tick);

  const FrameStats& lastFrame() const { return m_lastFrame; }

 Q_SIGNALS:
  // At the end of every paint.
  void framePainted(const TiledLayer::FrameStats& stats);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void timerEvent(QTimerEvent* event) override;

 private:
  void updateSpinner();
  void prefetchNeighbours();
  void rememberShown(const QString& key, const PendingTileRef& data);
  void forgetShown(const TileCode& code);
  void clearShown();
  void onPicturesReady(const QSet<TileCode>& codes);
  void drawPreview(QPainter& painter, const QTransform& transform);

  TileProcessor& m_processor;
  TilePictures& m_pictures;
  QPointer<TilePictures> m_picturesAlive;
  SceneDescriptor m_descriptor;
  QImage m_preview;
  TileBenchmarkHooks* m_hooks = nullptr;
  int m_tick = 0;
  FrameStats m_lastFrame;

  // Tiles already shown, keyed by their long text form, first in first out: a tile that was shown
  // keeps its picture across redraws even while the processor fetches it again.
  QHash<QString, PendingTileRef> m_shown;
  QList<QString> m_shownOrder;

  // Codes visible in the last frame (what this layer pins in the picture cache and listens for).
  QSet<TileCode> m_visible;
  // Tiles already reported to the benchmark hooks under the current tick.
  QSet<QString> m_reported;

  ProgressIndicator* m_spinner;
  // Since the last change of view; a timer brings the smooth frame once the view rests.
  QElapsedTimer m_sinceChange;
  int m_settleTimer = 0;
  bool m_smoothDrawn = true;
  // The resting view whose neighbours were last fetched ahead.
  SceneDescriptor m_prefetched;
  // The scale of the last painted frame: a steady scale draws shrunk copies of the pictures.
  double m_paintedScale = 0;
};
