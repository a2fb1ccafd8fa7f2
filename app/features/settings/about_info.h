#pragma once

#include <QWidget>

struct AppServices;
class QLabel;
class ProgressIndicator;

// The about section: the app's name and version (as the platform reports it; a progress indicator
// until then), the developers, the supporter with its logo, and the web-site link.
class AboutInfo : public QWidget {
  Q_OBJECT

 public:
  explicit AboutInfo(const AppServices& services, QWidget* parent = nullptr);

  // "Kestrova " and the version, once known; empty before.
  QString versionText() const;

 private:
  void showVersion(const QString& version);

  QLabel* m_version;
  ProgressIndicator* m_progress;
};
