/*
 * Shows the product's site as a styled label and opens it through the platform's launcher. The
 * launch runs as a coroutine that nobody waits for, so its errors are swallowed there.
 */
#include "features/settings/website_url.h"

#include "core/themes/theme.h"
#include "core/utils/constants.h"
#include "platform/url_launcher.h"

#include <QMouseEvent>

namespace {

// The address is taken by value because the coroutine can outlive the call that started it; the
// launcher is only referenced and must last until the launch ends.
QCoro::Task<void> launchQuietly(platform::UrlLauncher& launcher, QUrl url) {
  try {
    co_await launcher.launch(std::move(url));
  } catch (...) {
    // Nothing to show: the link simply did not open.
  }
}

}  // namespace

WebsiteURL::WebsiteURL(platform::UrlLauncher& launcher, QWidget* parent)
    : QLabel(kProductWebsiteName, parent), m_launcher(launcher) {
  setCursor(Qt::PointingHandCursor);
  setAlignment(Qt::AlignCenter);
  theming::bind(this, [this](const KestrovaTheme& theme) {
    QFont font = theme.text.bodyLarge.font;
    font.setUnderline(true);
    setFont(font);
    QPalette p = palette();
    p.setColor(QPalette::WindowText, theme.scheme.primary);
    setPalette(p);
  });
}

void WebsiteURL::open() {
  launchQuietly(m_launcher, QUrl(kProductWebsiteUrl));
}

void WebsiteURL::mouseReleaseEvent(QMouseEvent* event) {
  // Qt sends the release to the widget that was pressed even if the pointer has left it, so
  // dragging off the link cancels the click.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) open();
  QLabel::mouseReleaseEvent(event);
}
