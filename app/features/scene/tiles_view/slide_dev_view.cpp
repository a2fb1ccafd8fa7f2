/*
 * Shows the image entered in scene 0 and lets mouse and keyboard move it. Bus events lead to open,
 * which resets the descriptor, requests a preview and fits the image. Resizing, dragging, the
 * wheel and the R key each derive a new descriptor and pass it to present, the step that clamps it
 * and hands it to the tiled layer. A scale of -1 stands for a view that could not be fitted yet,
 * and dragging and zooming wait until it is positive.
 */
#include "features/scene/tiles_view/slide_dev_view.h"

#include "core/data_repo/records.h"
#include "features/scene/base/scene_events.h"
#include "features/scene/tiles_view/multilayered_tiled_image.h"
#include "features/scene/tiles_view/tile_preview_loader.h"
#include "features/scene/tiles_view/tiled_layer.h"
#include "features/scene/watermarks/kestrova_logo_watermark.h"
#include "features/scene/watermarks/restricted_access_watermark.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

SlideDevView::SlideDevView(TileProcessor& processor, TilePictures& pictures, RiverStreams& river,
                           DataRepository& repository, QWidget* parent,
                           const Localization* localization)
    : QWidget(parent),
      m_repository(repository),
      m_image(new MultilayeredTiledImage(this)),
      m_layer(new TiledLayer(processor, pictures)),
      m_preview(new TilePreviewLoader(this)),
      m_localization(localization),
      m_logo(new KestrovaLogoWatermark(nullptr, this)) {
  setFocusPolicy(Qt::StrongFocus);
  m_image->addLayer(m_layer);
  // Mouse events skip the layer and, since the plain surface widget under it ignores them,
  // propagate to this view's handlers.
  m_layer->setAttribute(Qt::WA_TransparentForMouseEvents);
  m_layer->hide();
  connect(m_preview, &TilePreviewLoader::loaded, this,
          [this](int64_t imgId, const QImage& preview) {
            // A preview that arrives after another image was opened is dropped.
            if (imgId == m_descriptor.imgId) m_layer->setPreview(preview);
          });
  m_scenes = river.stream<SceneEvent>().listen([this](const std::shared_ptr<const SceneEvent>& e) {
    if (const auto* entered = dynamic_cast<const SceneEnteredEvent*>(e.get())) {
      if (entered->sceneIndex != 0 || !entered->image) return;
      const records::Image& image = *entered->image;
      const auto dataset = image.dataset();
      setWatermark(dataset && dataset->access().watermark
                       ? std::optional<DatasetWatermark>(DatasetWatermark{dataset->name()})
                       : std::nullopt);
      open(image.datasetId(), image.id(), {image.height(), image.width()}, image.magnification());
    } else if (dynamic_cast<const EmptySceneEnteredEvent*>(e.get())) {
      setWatermark(std::nullopt);
      open(0, 0, {}, 0);
    }
  });
}

SlideDevView::~SlideDevView() = default;

void SlideDevView::setWatermark(std::optional<DatasetWatermark> watermark) {
  // An equal watermark keeps its widget; otherwise the old one is deleted and a new one built.
  if (m_watermark && watermark && m_watermark->watermark() == *watermark) return;
  delete m_watermark;
  m_watermark = nullptr;
  if (!watermark || !m_localization) return;
  m_watermark = new RestrictedAccessWatermark(std::move(*watermark), *m_localization, this);
  m_watermark->setGeometry(rect());
  m_watermark->show();
  // Over the slide, under the product's mark.
  m_logo->raise();
}

void SlideDevView::open(int64_t dsId, int64_t imgId, ICoord size, double mag) {
  // Entering the image already shown keeps its pan and zoom. Id 0 is let through, so emptying the
  // view still clears the preview and hides the layer.
  if (imgId == m_descriptor.imgId && dsId == m_descriptor.dsId && imgId != 0) return;
  m_descriptor = SceneDescriptor(dsId, imgId, size, {0.5, 0.5}, -1, 0, mag);
  m_layer->setPreview({});
  if (imgId == 0) {
    m_layer->hide();
    return;
  }
  m_layer->show();
  m_preview->load(m_repository, dsId, imgId);
  // Without a usable size fitScale gives -1, which present keeps; the next resize then fits the
  // image.
  present(m_descriptor.copyWith({}, {}, {}, fitScale()));
}

double SlideDevView::fitScale() const {
  const DCoord content = m_descriptor.sizeR();
  if (!(content.y > 0) || !(content.x > 0) || width() <= 0 || height() <= 0) return -1;
  return std::min(height() / content.y, width() / content.x);
}

void SlideDevView::present(SceneDescriptor d) {
  m_descriptor = d;
  const double fit = fitScale();
  if (fit > 0) {
    // The upper bound is at least the fit, as std::clamp needs ordered bounds: a tiny image with a
    // fit of 10 is held at 10, above kMaxScale.
    const double scale = d.scale > 0 ? std::clamp(d.scale, fit, std::max(fit, kMaxScale)) : fit;
    d = d.copyWith({}, {}, {}, scale);
    const ClipRes clip = clipPosAccordingToContent(viewSize(), d.sizeR(), d.posR(), scale);
    if (clip.changed) {
      // The clip result lies in the turned box; the descriptor stores positions along the image's
      // own axes.
      const DCoord pos = d.derotate(clip.pos);
      d = d.copyWith(pos.x, pos.y);
    }
    m_descriptor = d;
  }
  m_layer->setDescriptor(m_descriptor);
}

void SlideDevView::resizeEvent(QResizeEvent*) {
  m_image->setGeometry(rect());
  m_logo->setGeometry(rect());
  if (m_watermark) m_watermark->setGeometry(rect());
  if (m_descriptor.imgId == 0) return;
  // Until a size is known the view is not fitted; afterwards the fit bounds the scale.
  present(m_descriptor);
}

void SlideDevView::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) m_dragFrom = event->position();
}

void SlideDevView::mouseMoveEvent(QMouseEvent* event) {
  if (!m_dragFrom || !(m_descriptor.scale > 0)) return;
  const QPointF delta = event->position() - *m_dragFrom;
  // Each move counts from the previous one, so after the view stops at an edge, dragging back pans
  // at once.
  m_dragFrom = event->position();
  // Pixels are divided by the drawn size of the box: 50 pixels to the right on a box 1000 wide at
  // scale 0.5 is 0.1, taking the centre from 0.5 to 0.4.
  const DCoord content = m_descriptor.sizeR();
  const DCoord q = m_descriptor.posR();
  // The image follows the pointer: the view centre moves the other way, in the turned box.
  const DCoord moved{q.y - delta.y() / (content.y * m_descriptor.scale),
                     q.x - delta.x() / (content.x * m_descriptor.scale)};
  const DCoord pos = m_descriptor.derotate(moved);
  present(m_descriptor.copyWith(pos.x, pos.y));
}

void SlideDevView::mouseReleaseEvent(QMouseEvent*) {
  m_dragFrom.reset();
}

void SlideDevView::wheelEvent(QWheelEvent* event) {
  if (!(m_descriptor.scale > 0)) return;
  const double fit = fitScale();
  // One notch of a common wheel is 120 units, so two notches forward zoom by 1.25² = 1.5625.
  const double steps = event->angleDelta().y() / 120.0;
  const double scale =
      std::clamp(m_descriptor.scale * std::pow(1.25, steps), fit, std::max(fit, kMaxScale));
  // The image point under the pointer stays under it.
  const QPointF at = event->position();
  // For example, the pointer is 200 pixels right of the middle over a box 4000 wide, centred at
  // 0.5 with scale 0.25. The point under it is 0.5 + 200/1000 = 0.7; one notch makes the scale
  // 0.3125, so the new centre is 0.7 - 200/1250 = 0.54. Near an edge, present may still shift the
  // result.
  const DCoord content = m_descriptor.sizeR();
  const DCoord q = m_descriptor.posR();
  const double dy = at.y() - height() / 2.0;
  const double dx = at.x() - width() / 2.0;
  const DCoord under{q.y + dy / (content.y * m_descriptor.scale),
                     q.x + dx / (content.x * m_descriptor.scale)};
  const DCoord centre{under.y - dy / (content.y * scale), under.x - dx / (content.x * scale)};
  const DCoord pos = m_descriptor.derotate(centre);
  present(m_descriptor.copyWith(pos.x, pos.y, {}, scale));
  event->accept();
}

void SlideDevView::keyPressEvent(QKeyEvent* event) {
  if (event->key() != Qt::Key_R || m_descriptor.imgId == 0) {
    QWidget::keyPressEvent(event);
    return;
  }
  const double step = event->modifiers() & Qt::ShiftModifier ? -kRotationStep : kRotationStep;
  // A fitted view stays fitted as the turned slide's box changes.
  const bool fitted = std::abs(m_descriptor.scale - fitScale()) < 1e-9;
  const SceneDescriptor turned = m_descriptor.copyWith({}, {}, m_descriptor.rotAngle + step);
  // Stored before the last line because fitScale measures the box of m_descriptor; without this it
  // would return the fit of the old angle.
  m_descriptor = turned;
  present(fitted ? turned.copyWith({}, {}, {}, fitScale()) : turned);
}
