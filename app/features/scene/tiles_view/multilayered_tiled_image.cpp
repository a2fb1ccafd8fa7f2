/*
 * Fills itself with the theme's surface colour and stacks child widgets over it, giving each the
 * full rectangle when it is added and again on every resize.
 */
#include "features/scene/tiles_view/multilayered_tiled_image.h"

#include "core/themes/theme.h"

#include <QPaintEvent>
#include <QPainter>

MultilayeredTiledImage::MultilayeredTiledImage(QWidget* parent) : QWidget(parent) {
  // Everything under the layers is painted here: nothing behind needs drawing first.
  setAttribute(Qt::WA_OpaquePaintEvent);
  theming::bind(this, [this](const KestrovaTheme& theme) {
    m_surface = theme.scheme.surface;
    update();
  });
}

void MultilayeredTiledImage::addLayer(QWidget* layer) {
  layer->setParent(this);
  layer->setGeometry(rect());
  layer->raise();
  layer->show();
  // Kept in the order added, bottom to top; resizeEvent relies on this list to reach each layer.
  m_layers.append(layer);
}

void MultilayeredTiledImage::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  painter.fillRect(event->rect(), m_surface);
}

void MultilayeredTiledImage::resizeEvent(QResizeEvent*) {
  for (QWidget* layer : std::as_const(m_layers)) layer->setGeometry(rect());
}
