#pragma once

#include <QAbstractButton>
#include <QColor>

#include <functional>
#include <optional>

class DelayedToolTip;
struct KestrovaTheme;

// A round button showing one icon of the icon font, with a light veil under the pointer.
class IconButton : public QAbstractButton {
  Q_OBJECT

 public:
  IconButton(const QString& iconName, int iconSize, QWidget* parent = nullptr);

  QString iconName() const { return m_iconName; }
  void setIconName(const QString& name);
  // The icon's colour; by default the on-surface variant colour of the theme.
  void setColor(std::function<QColor(const KestrovaTheme&)> color);
  // A tooltip shown after `delayMs`.
  void setToolTipText(const QString& text, int delayMs = 500);
  QString toolTipText() const;

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString m_iconName;
  int m_iconSize;
  std::function<QColor(const KestrovaTheme&)> m_color;
  DelayedToolTip* m_toolTip = nullptr;
};
