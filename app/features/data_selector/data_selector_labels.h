#pragma once

#include <QList>
#include <QString>
#include <QWidget>

class Localization;

// A scene's name: the short form is its number (index + 1), the full form "Scene" (translated)
// followed by the number.
QString sceneIdToStr(int index);
QString sceneIdToStr(int index, bool full, const Localization& localization);

// A small text on a rounded fill, painted in one go (cards show many of them).
class RoundedTag : public QWidget {
  Q_OBJECT

 public:
  explicit RoundedTag(QWidget* parent = nullptr);

  QString text() const { return m_text; }
  void setText(const QString& text);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  // The fill and the text colour.
  virtual QColor fill() const;
  virtual QColor ink() const;
  // Space kept at the right for what a subclass paints after the text.
  virtual int trailingSpace() const { return 0; }
  virtual void paintTrailing(QPainter&, const QRectF&) const {}
  int radius() const { return m_radius; }
  void setRadius(int radius) { m_radius = radius; }

 private:
  QString m_text;
  int m_radius = 8;
};

// The scenes that show an image: their numbers, ascending, joined by ", ".
class SceneChip : public RoundedTag {
  Q_OBJECT

 public:
  explicit SceneChip(QWidget* parent = nullptr);
  void setScenes(QList<int> sceneIndices);
};

// The number of a dataset's images followed by a small image icon, on the tertiary container
// colour (radius 4). Dataset cards show it over the preview.
class NImages : public RoundedTag {
  Q_OBJECT

 public:
  explicit NImages(int count, QWidget* parent = nullptr);

 protected:
  QColor fill() const override;
  QColor ink() const override;
  int trailingSpace() const override;
  void paintTrailing(QPainter& painter, const QRectF& box) const override;
};

// A dataset's total size in gigapixels ("123 GPX", "12.3 GPX", "1.23 GPX").
class PixelsSize : public RoundedTag {
  Q_OBJECT

 public:
  explicit PixelsSize(double gigapixels, QWidget* parent = nullptr);
};
