#pragma once

#include <QWidget>

class ConnectionSpeedCubit;
class ExpandedText;
class GlobalSettings;
class IconButton;
class Localization;

// The settings row of the connection speed test: "Connection speed: <value>" on the left, a gauge
// button in the row's 60-wide slot on the right that starts a test at the image quality the user
// has set. The value is empty before a test, "<run> / 10" during one, the figure when finished and
// the error text after a failure.
class TileSpeedTestWidget : public QWidget {
  Q_OBJECT

 public:
  TileSpeedTestWidget(ConnectionSpeedCubit& cubit, GlobalSettings& settings,
                      const Localization& localization, QWidget* parent = nullptr);

  QString text() const;
  IconButton* startButton() const { return m_button; }

 private:
  void showState();

  ConnectionSpeedCubit& m_cubit;
  const Localization& m_localization;
  ExpandedText* m_label;
  IconButton* m_button;
};
