/*
 * Shows the small picture of the whole image in a movable, resizable box, and sends drags and taps
 * to the viewfinder's bloc. The bloc owns the box's size and centre: tellHolder() reports the
 * descriptor and the area to it, and refresh() turns its state into widget geometry. Placement,
 * painting and tap positions share m_shift, the sub-pixel offset between the box and the widget,
 * so refresh() must set it before the others use it.
 */
#include "features/scene/viewfinder/draggable_preview.h"

#include "core/data_repo/preview_size.h"
#include "core/themes/theme.h"
#include "features/data_selector/data_selector_bloc.h"
#include "features/data_selector/data_selector_state.h"
#include "features/scene/state/scene_controller.h"
#include "features/scene/tiles_view/tile_preview_loader.h"
#include "features/scene/viewfinder/resize_button.h"
#include "features/scene/viewfinder/viewfinder_bloc.h"
#include "features/scene/viewfinder/viewfinder_pointer.h"

#include <QPainter>

#include <cmath>

DraggablePreview::DraggablePreview(ViewfinderBloc& bloc, SceneController& controller,
                                   const ViewfinderServices& services, QWidget* parent)
    : QWidget(parent),
      m_bloc(bloc),
      m_controller(controller),
      m_services(services),
      m_loader(new TilePreviewLoader(this)),
      m_pointer(new ViewfinderPointer(bloc, controller, *this)) {
  for (Corner corner : {Corner::upLeft, Corner::upRight, Corner::downLeft, Corner::downRight})
    m_handles[int(corner)] = new ResizeButton(corner, bloc, services.cursor, this);
  theming::bind(this, [this](const KestrovaTheme& theme) {
    m_fill = theme.scheme.surface;
    m_fill.setAlphaF(0.5f);
    m_border = theme.scheme.primary;
    m_border.setAlphaF(0.5f);
    m_placeholder = theme.scheme.secondaryContainer;
    update();
  });
  connect(&bloc, &StateHolder::stateChanged, this, &DraggablePreview::refresh);
  connect(&controller, &SceneController::descriptorChanged, this, [this] {
    // The bloc is told first, so that its sizes can follow the new descriptor before the widget is
    // laid out from them.
    tellHolder();
    refresh();
  });
  if (services.selector)
    connect(services.selector, &StateHolder::stateChanged, this, &DraggablePreview::refresh);
  connect(m_loader, &TilePreviewLoader::loaded, this, [this](int64_t imgId, const QImage& image) {
    // A picture that arrives after the scene has moved on to another image is dropped.
    if (imgId != m_controller.descriptor().imgId) return;
    m_picture = QPixmap::fromImage(image);
    update();
  });
  hide();
}

DraggablePreview::~DraggablePreview() = default;

void DraggablePreview::setArea(const QRect& area) {
  if (area == m_area) return;
  m_area = area;
  tellHolder();
  refresh();
}

void DraggablePreview::setWanted(bool wanted) {
  if (wanted == m_wanted) return;
  m_wanted = wanted;
  // Loading waits until the preview is first wanted and starts once; without a data repository the
  // flag stays unset, so a later call can still start it.
  if (wanted && !m_loadStarted && m_services.dataRepo) {
    m_loadStarted = true;
    const SceneDescriptor& d = m_controller.descriptor();
    m_loader->load(*m_services.dataRepo, d.dsId, d.imgId, records::PreviewSizeLabel::m);
  }
  tellHolder();
  refresh();
}

void DraggablePreview::tellHolder() {
  if (!m_wanted || m_area.isEmpty()) return;
  m_bloc.add<DescriptorEnteredEvent>(m_controller.descriptor(),
                                     DCoord{double(m_area.height()), double(m_area.width())});
}

bool DraggablePreview::selectorLists() const {
  // Without a selector nothing can hold the preview back, so this counts as listed.
  return !m_services.selector ||
         std::holds_alternative<ImgSelectorLoaded>(m_services.selector->state());
}

std::optional<QRectF> DraggablePreview::boxInParent() const {
  const ViewfinderState& s = m_bloc.state();
  if (!s.viewfinderSize) return std::nullopt;
  const DCoord box = *s.viewfinderSize;
  // The centre is relative to the area. A box 100 high centred at 40 would start at −10 and is
  // held at 0; only the top and left edges are limited here.
  const double top = std::max(s.center.y - box.y / 2, 0.0);
  const double left = std::max(s.center.x - box.x / 2, 0.0);
  // The border lies outside the box, hence twice kBorder on each axis.
  return QRectF(m_area.x() + left, m_area.y() + top, box.x + 2 * kBorder, box.y + 2 * kBorder);
}

std::optional<DCoord> DraggablePreview::rotatedPointAt(QPointF point) const {
  const ViewfinderState& s = m_bloc.state();
  if (!s.viewfinderSize) return std::nullopt;
  const DCoord box = *s.viewfinderSize;
  // Undoes the placement: first the sub-pixel shift, then the border, leaving a fraction of the
  // box from 0 to 1. Points on the border fall slightly outside that range.
  const QPointF p = point + m_shift;
  return DCoord{(p.y() - kBorder) / box.y, (p.x() - kBorder) / box.x};
}

void DraggablePreview::refresh() {
  const std::optional<QRectF> box = boxInParent();
  if (!m_wanted || !selectorLists() || !box || m_area.isEmpty()) {
    hide();
    return;
  }
  // Widgets sit on whole pixels, so the geometry is the box rounded outwards. A box from 10.6 to
  // 110.6 gives a widget from 10 to 111 and a shift of −0.6, which painting reverses to draw at
  // the exact place.
  const QPoint origin(int(std::floor(box->x())), int(std::floor(box->y())));
  m_shift = QPointF(origin) - box->topLeft();
  setGeometry(origin.x(), origin.y(), int(std::ceil(box->right())) - origin.x(),
              int(std::ceil(box->bottom())) - origin.y());
  const int right = width() - ResizeButton::kSize;
  const int bottom = height() - ResizeButton::kSize;
  handle(Corner::upLeft).move(0, 0);
  handle(Corner::upRight).move(right, 0);
  handle(Corner::downLeft).move(0, bottom);
  handle(Corner::downRight).move(right, bottom);
  // Comes after the geometry and m_shift are set. The handles are raised afterwards, so that they
  // end up above their siblings and can be grabbed.
  m_pointer->refresh();
  for (ResizeButton* h : m_handles) h->raise();
  show();
  update();
}

void DraggablePreview::paintEvent(QPaintEvent*) {
  const ViewfinderState& s = m_bloc.state();
  if (!s.viewfinderSize || !s.previewSize) return;
  const DCoord box = *s.viewfinderSize;
  const DCoord picture = *s.previewSize;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.translate(-m_shift);
  // A pen is centred on its line, so insetting by half its width keeps the whole stroke inside the
  // widget, with its inner edge on the box.
  const QRectF outer(kBorder / 2, kBorder / 2, box.x + kBorder, box.y + kBorder);
  painter.setPen(QPen(m_border, kBorder));
  painter.setBrush(m_fill);
  painter.drawRect(outer);

  // The picture turns like the scene, about the box's centre.
  painter.save();
  // With the origin at the box's centre the rotation needs no further offset, and the picture is
  // drawn from minus half its size. The frame above is drawn beforehand and stays upright.
  painter.translate(kBorder + box.x / 2, kBorder + box.y / 2);
  painter.rotate(m_controller.descriptor().rotAngle);
  const QRectF target(-picture.x / 2, -picture.y / 2, picture.x, picture.y);
  if (m_picture.isNull()) {
    painter.fillRect(target, m_placeholder);
  } else {
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawPixmap(target, m_picture, QRectF(m_picture.rect()));
  }
  painter.restore();
}

void DraggablePreview::mousePressEvent(QMouseEvent* event) {
  m_press.press(*event);
  event->accept();
}

void DraggablePreview::mouseMoveEvent(QMouseEvent* event) {
  if (const std::optional<QPointF> delta = m_press.move(*event))
    m_bloc.add<ViewfinderDragEvent>(DCoord{delta->y(), delta->x()});
}

void DraggablePreview::mouseReleaseEvent(QMouseEvent* event) {
  if (!m_press.release(*event)) return;
  // The tap counts where the button went down, not where it was released, so a slight tremble
  // doesn't move the target.
  if (const auto q = rotatedPointAt(m_press.pressedAt()))
    m_bloc.add<ViewfinderTapEvent>(*q, &m_controller);
}
