#pragma once

#include <QWidget>

class GlobalSettings;
class Localization;
class VersionOutOfDate;
namespace platform {
class UrlLauncher;
}

// The version check's screens, each inside the intro frame.

// While the check runs: "checking for updates" above a progress indicator.
class VersionLoadingView : public QWidget {
  Q_OBJECT
 public:
  VersionLoadingView(GlobalSettings& settings, Localization& localization,
                     QWidget* parent = nullptr);
};

// When the check failed in an unexpected way.
class VersionErrorView : public QWidget {
  Q_OBJECT
 public:
  VersionErrorView(GlobalSettings& settings, Localization& localization, QWidget* parent = nullptr);
};

// The update notice: the app's and the latest version with a link to the product's web site, and
// for a non-critical update the button that goes on anyway.
class VersionOutOfDateView : public QWidget {
  Q_OBJECT
 public:
  // `urlLauncher` opens the link; may be null (the link then does nothing).
  VersionOutOfDateView(const QString& websiteUrl, const VersionOutOfDate& state,
                       GlobalSettings& settings, Localization& localization,
                       platform::UrlLauncher* urlLauncher, QWidget* parent = nullptr);

  // The notice as rich text, in the current language.
  static QString notice(const VersionOutOfDate& state, const Localization& localization,
                        const QString& websiteUrl, const QString& websiteName);

 Q_SIGNALS:
  void continueRequested();
};
