#pragma once

#include "core/global_settings/app_mode.h"

#include <QAbstractButton>

class ElidedLabel;
class Localization;
class QLabel;

// A large outlined button for one app mode: the mode's icon, name and description. A selected
// card sits on the selected background inside a stronger border.
class AppModeCard : public QAbstractButton {
  Q_OBJECT

 public:
  AppModeCard(AppMode mode, const Localization& localization, QWidget* parent = nullptr);

  AppMode mode() const { return m_mode; }
  bool isSelected() const { return m_selected; }
  void setSelected(bool selected);
  QString name() const;
  QString description() const;

  // The icon of each mode (a ligature of the icon font).
  static QString iconName(AppMode mode);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  AppMode m_mode;
  bool m_selected = false;
  QLabel* m_icon;
  ElidedLabel* m_name;
  ElidedLabel* m_description;
};
