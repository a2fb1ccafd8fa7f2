#pragma once

#include <QWidget>

class Localization;

// Holds the place of a screen that later work builds (the scene area, the
// annotation spaces, the control center): its title, centred, on the surface.
class PendingView : public QWidget {
  Q_OBJECT

 public:
  PendingView(const QString& titleKey, const Localization& localization, QWidget* parent = nullptr);

  const QString& titleKey() const { return m_titleKey; }

 private:
  QString m_titleKey;
};

// The history tab's page: "Time machine!" on light green.
class HistoryPage : public QWidget {
  Q_OBJECT

 public:
  explicit HistoryPage(QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
};
