#pragma once

#include <QWidget>

class Localization;
class VersionOutOfDate;

// Shown while the version check runs: "checking for updates" above a progress indicator.
class VersionLoadingView : public QWidget {
  Q_OBJECT
 public:
  explicit VersionLoadingView(const Localization& localization, QWidget* parent = nullptr);
};

// Shown when the check failed in an unexpected way.
class VersionErrorView : public QWidget {
  Q_OBJECT
 public:
  explicit VersionErrorView(QWidget* parent = nullptr);
};

// The update notice. A first form: the versions and, for a non-critical update, a way on.
class VersionOutOfDateView : public QWidget {
  Q_OBJECT
 public:
  VersionOutOfDateView(const QString& websiteUrl, const VersionOutOfDate& state,
                       QWidget* parent = nullptr);

 Q_SIGNALS:
  void continueRequested();
};
