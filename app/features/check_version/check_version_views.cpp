/*
 * Builds the three screens of the version check from the same pieces: a content widget, a
 * vertically centred column with wrapped text, and the intro frame put around it last. The loading
 * and error screens only show their content. The out-of-date screen composes its notice as rich
 * text, hands link clicks to the launcher and passes a click on its button on as a signal, so it
 * changes no state itself.
 */
#include "features/check_version/check_version_views.h"

#include "core/themes/theme.h"
#include "core/widgets/progress_indicator.h"
#include "features/check_version/check_version_state.h"
#include "features/intro/intro_view.h"
#include "platform/url_launcher.h"
#include "translations/text_binding.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// The link's colour: plain blue, whatever the theme.
const QString kLinkColor = QStringLiteral("#2196F3");

// Puts `content` in the intro frame, which fills `view`.
void frame(QWidget* view, QWidget* content, GlobalSettings& settings, Localization& localization) {
  // Adding the intro view to this layout makes `view` its parent, so it is deleted together with
  // the screen.
  auto* layout = new QVBoxLayout(view);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(new IntroView(content, settings, localization));
}

QLabel* bodyLarge(QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setAlignment(Qt::AlignCenter);
  label->setWordWrap(true);
  theming::bindTextStyle(label, TextRole::bodyLarge);
  return label;
}

QVBoxLayout* centredColumn(QWidget* content) {
  // Only the upper half of the centring: the caller must add a closing stretch after its last
  // item, or the content sinks to the bottom.
  auto* column = new QVBoxLayout(content);
  column->addStretch(1);
  return column;
}

}  // namespace

VersionLoadingView::VersionLoadingView(GlobalSettings& settings, Localization& localization,
                                       QWidget* parent)
    : QWidget(parent) {
  auto* content = new QWidget;
  auto* column = centredColumn(content);
  auto* text = bodyLarge(content);
  bindText(text, localization, QStringLiteral("check_version.checking_updates"));
  column->addWidget(text);
  column->addSpacing(16);
  column->addWidget(new ProgressIndicator(content), 0, Qt::AlignHCenter);
  column->addStretch(1);
  frame(this, content, settings, localization);
}

VersionErrorView::VersionErrorView(GlobalSettings& settings, Localization& localization,
                                   QWidget* parent)
    : QWidget(parent) {
  auto* content = new QWidget;
  auto* column = centredColumn(content);
  auto* text = bodyLarge(content);
  text->setText(QStringLiteral("Something went wrong..."));
  column->addWidget(text);
  column->addStretch(1);
  frame(this, content, settings, localization);
}

VersionOutOfDateView::VersionOutOfDateView(const QString& websiteUrl, const VersionOutOfDate& state,
                                           GlobalSettings& settings, Localization& localization,
                                           platform::UrlLauncher* urlLauncher, QWidget* parent)
    : QWidget(parent) {
  auto* content = new QWidget;
  auto* column = centredColumn(content);
  auto* text = bodyLarge(content);
  text->setMaximumWidth(300);
  text->setTextFormat(Qt::RichText);
  text->setTextInteractionFlags(Qt::LinksAccessibleByMouse);  // and the pointing hand over it
  // With this on, QLabel would open the link by itself and never emit linkActivated, so the
  // launcher would be bypassed.
  text->setOpenExternalLinks(false);
  // The lambda holds copies of the state and the address, because the constructor's references may
  // be gone when it runs again; `localization` is held by reference and must outlive this binding.
  onLanguageChanged(text, localization, [text, state, &localization, websiteUrl] {
    // The visible link name is the host alone. The address needs its scheme: without one QUrl
    // reads the text as a path and the host comes out empty.
    text->setText(notice(state, localization, websiteUrl, QUrl(websiteUrl).host()));
  });
  connect(text, &QLabel::linkActivated, this, [urlLauncher](const QString& link) {
    if (urlLauncher) urlLauncher->launch(QUrl(link));
  });
  // Centred by stretches, not by an alignment flag: an aligned item loses its height-for-width and
  // the wrapped notice would be cut off.
  auto* row = new QHBoxLayout;
  row->addStretch(1);
  // The large factor gives the label nearly the whole row until it reaches its maximum width; in a
  // row of 500 the remaining 200 is then split between the two sides.
  row->addWidget(text, 100);
  row->addStretch(1);
  column->addLayout(row);
  if (!state.critical()) {
    auto* button = new QPushButton(content);
    bindText(button, localization, QStringLiteral("check_version.continue"));
    connect(button, &QPushButton::clicked, this, &VersionOutOfDateView::continueRequested);
    column->addSpacing(16);
    column->addWidget(button, 0, Qt::AlignHCenter);
  }
  column->addStretch(1);
  frame(this, content, settings, localization);
}

QString VersionOutOfDateView::notice(const VersionOutOfDate& state,
                                     const Localization& localization, const QString& websiteUrl,
                                     const QString& websiteName) {
  // Translations go into rich text, where an unescaped "<" would start a tag and swallow the words
  // after it.
  const auto t = [&](const char* key) {
    return localization.tr(QString::fromLatin1(key)).toHtmlEscaped();
  };
  const QString product = QStringLiteral(" Kestrova ");
  const QString app = state.app().toString().toHtmlEscaped();
  const QString latest = state.latest().toString().toHtmlEscaped();
  const QString paragraph = QStringLiteral("<br><br>");
  // The three values are filled in by one arg() call on purpose: with chained calls, a "%2F"
  // inside the address would itself be taken for place marker 2. Escaping also covers double
  // quotes, so the address cannot end the href attribute early.
  const QString link =
      QStringLiteral(" <i><a href=\"%1\" style=\"color:%2; text-decoration:none\">%3</a></i>")
          .arg(websiteUrl.toHtmlEscaped(), kLinkColor, websiteName.toHtmlEscaped());
  if (state.critical()) {
    return t("check_version.version_greeting") + product + app + QLatin1Char(' ') +
           t("check_version.critical.outdated1") + QStringLiteral(" <b>") +
           t("check_version.critical.outdated2") + QStringLiteral("</b>.") + paragraph +
           t("check_version.critical.update_req") + product + latest + QStringLiteral(". ") +
           t("check_version.download_at") + link + QLatin1Char('.');
  }
  // The order of the fragments is fixed here for every language. Nothing separates the latest
  // version from update_req2, so a translation that needs a space there has to begin with it.
  return t("check_version.version_greeting") + product + app + QLatin1Char(' ') +
         t("check_version.non_critical.outdated") + QLatin1Char('.') + paragraph +
         t("check_version.non_critical.update_req1") + product + latest +
         t("check_version.non_critical.update_req2") + QStringLiteral(". ") +
         t("check_version.download_at") + link + QLatin1Char('.');
}
