#pragma once

#include <QWidget>

#include <chrono>

class QLabel;
class QTimer;

// A short-lived message bar at the bottom of a window. A newer bar replaces the one shown.
class SnackBar : public QWidget {
  Q_OBJECT

 public:
  SnackBar(QWidget* window, const QString& text, std::chrono::milliseconds duration);

  QString text() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void place();

  QLabel* m_label;
};

// Shows `text` in a bar at the bottom of the window of `context` for `duration`. Answers the bar
// (owned by the window; it deletes itself when its time is up).
SnackBar* showSnackBar(QWidget* context, const QString& text,
                       std::chrono::milliseconds duration = std::chrono::milliseconds(4000));
