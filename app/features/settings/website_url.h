#pragma once

#include <QLabel>

namespace platform {
class UrlLauncher;
}

// The product's web site as a link: underlined, in the primary colour, with a pointing hand; a
// click asks the platform to open the address.
class WebsiteURL : public QLabel {
  Q_OBJECT

 public:
  explicit WebsiteURL(platform::UrlLauncher& launcher, QWidget* parent = nullptr);

  // Asks the launcher to open the address, without waiting for it.
  void open();

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  platform::UrlLauncher& m_launcher;
};
