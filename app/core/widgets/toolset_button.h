#pragma once

#include <QIcon>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <optional>

class DelayedToolTip;

// A toolbar button: a rounded box (radius 12), 40 × 40 with a 20-pixel icon, or 32 × 32 with a
// 16-pixel icon when small. Its fill and icon colour follow the theme's button rules for its
// active, hovered and selected states. Pressing emits pressed(); with a cool-down the button is
// then blocked — drawn inactive and deaf to the pointer — until the cool-down has passed. A
// disabled or blocked button ignores all pointer input.
class ToolsetButton : public QWidget {
  Q_OBJECT

 public:
  // `iconName`: a ligature of the icon font.
  explicit ToolsetButton(const QString& iconName, QWidget* parent = nullptr);
  explicit ToolsetButton(const QIcon& icon, QWidget* parent = nullptr);

  void setIconName(const QString& name);
  QString iconName() const { return m_iconName; }

  bool isSelected() const { return m_selected; }
  void setSelected(bool selected);
  // Shown after the pointer rests on the button for 600 ms.
  void setToolTipText(const QString& text);
  // A button that does not light up under the pointer.
  void setHoverInsensitive(bool insensitive);
  void setSmall(bool small);
  bool isSmall() const { return m_small; }
  void setCoolDown(std::optional<std::chrono::milliseconds> coolDown) { m_coolDown = coolDown; }

  bool isHovered() const { return m_hovered; }
  bool isBlocked() const { return m_blocked; }
  // Enabled and not blocked.
  bool isActive() const { return isEnabled() && !m_blocked; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 Q_SIGNALS:
  void pressed();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void press();
  void unblock();

  QString m_iconName;
  QIcon m_icon;
  bool m_selected = false;
  bool m_hoverInsensitive = false;
  bool m_small = false;
  bool m_hovered = false;
  bool m_blocked = false;
  bool m_down = false;
  std::optional<std::chrono::milliseconds> m_coolDown;
  QTimer m_coolDownTimer;
  DelayedToolTip* m_toolTip = nullptr;
};
