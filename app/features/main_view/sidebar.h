#pragma once

#include <QAbstractButton>
#include <QList>
#include <QString>
#include <QWidget>

#include <functional>

class DelayedToolTip;
class QVBoxLayout;

// An entry of the sidebar's upper group: an icon, the page shown beside the bar, and its label.
struct SidebarTab {
  QString icon;
  std::function<QWidget*()> page;
  QString labelKey;
};

// An entry of the lower group: an icon, what pressing it does, and its label.
struct SidebarQuickButton {
  QString icon;
  std::function<void()> action;
  QString labelKey;
};

// A button of the bar: the icon in the primary colour while the pointer is over it or its tab is
// open, else in the secondary colour; an open tab also carries the selection mark at the bar's
// edge. Its label shows as a tooltip after the pointer rests for a second.
class SidebarButton : public QAbstractButton {
  Q_OBJECT

 public:
  SidebarButton(const QString& icon, QWidget* parent = nullptr);

  void setSelected(bool selected);
  bool isSelected() const { return m_selected; }
  void setLabel(const QString& label);
  QString label() const;
  QString icon() const { return m_icon; }
  int toolTipDelay() const;

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  QString m_icon;
  bool m_selected = false;
  bool m_hovered = false;
  DelayedToolTip* m_toolTip;
};

// The bar: tab buttons at the top, quick buttons at the bottom, 50 wide.
class SidebarBar : public QWidget {
  Q_OBJECT

 public:
  explicit SidebarBar(QWidget* parent = nullptr);

  // Replaces the buttons; the caller connects them.
  void setButtons(QList<SidebarButton*> tabs, QList<SidebarButton*> quick);
  const QList<SidebarButton*>& tabButtons() const { return m_tabs; }
  const QList<SidebarButton*>& quickButtons() const { return m_quick; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QVBoxLayout* m_layout;
  QList<SidebarButton*> m_tabs;
  QList<SidebarButton*> m_quick;
};
