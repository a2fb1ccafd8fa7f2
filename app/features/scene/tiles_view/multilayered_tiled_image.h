#pragma once

#include <QColor>
#include <QList>
#include <QWidget>

// The slide's drawing surface: filled with the theme's surface colour, its layers stacked on it
// bottom to top, each filling it and clipped to it.
class MultilayeredTiledImage : public QWidget {
  Q_OBJECT

 public:
  explicit MultilayeredTiledImage(QWidget* parent = nullptr);

  // Puts `layer` on top of the stack (taking it as a child).
  void addLayer(QWidget* layer);
  const QList<QWidget*>& layers() const { return m_layers; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  QList<QWidget*> m_layers;
  QColor m_surface;
};
