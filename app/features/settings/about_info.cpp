/*
 * Builds the about section as a column: the version line, texts that follow the language, the
 * supporter's row with its logo, and the site link. The constructor lays out the widgets and then
 * starts a coroutine that asks the platform for the version. Until the answer comes the version
 * label is hidden and the progress indicator stands in its place; showVersion swaps the two.
 */
#include "features/settings/about_info.h"

#include "core/themes/theme.h"
#include "core/widgets/asset_pictures.h"
#include "core/widgets/elided_label.h"
#include "core/widgets/progress_indicator.h"
#include "features/settings/website_url.h"
#include "platform/package_info.h"
#include "core/app_services.h"
#include "translations/localization.h"
#include "translations/text_binding.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

namespace {

constexpr QSize kLogoMaxSize{150, 70};

// The plug-in wrapper travels with the request, so the section may close before the answer.
QCoro::Task<void> loadVersion(std::shared_ptr<platform::PackageInfo> info,
                              QPointer<AboutInfo> target,
                              std::function<void(AboutInfo*, const QString&)> show) {
  QString version;
  try {
    const platform::PackageInfoData data = co_await info->packageInfo();
    version = data.version;
  } catch (...) {
    co_return;  // without a version the indicator stays
  }
  // The section may have been destroyed while the request was pending; the QPointer is null then
  // and the answer is dropped.
  if (target) show(target.data(), version);
}

QString logoPath(const QString& language) {
  return language == QLatin1String("ru")
             ? QStringLiteral(":/assets/icons/about/QMT_rus_horizontal.png")
             : QStringLiteral(":/assets/icons/about/QMT_eng_horizontal.png");
}

}  // namespace

AboutInfo::AboutInfo(const AppServices& services, QWidget* parent)
    : QWidget(parent), m_version(new QLabel(this)), m_progress(new ProgressIndicator(this)) {
  const Localization& localization = *services.localization;
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(6, 6, 6, 6);
  column->setSpacing(8);

  m_version->setAlignment(Qt::AlignCenter);
  m_version->hide();
  theming::bindTextStyle(m_version, TextRole::titleMedium);
  column->addWidget(m_version);
  column->addWidget(m_progress, 0, Qt::AlignHCenter);

  const auto addText = [&](const QString& key, const QString& suffix) {
    auto* label = new QLabel(this);
    label->setWordWrap(true);
    // The label starts empty and gets its text in this callback, which puts the suffix after the
    // translated text.
    onLanguageChanged(label, localization, [label, &localization, key, suffix] {
      label->setText(localization.tr(key) + suffix);
    });
    column->addWidget(label);
  };
  addText(QStringLiteral("about_info.developers"), QStringLiteral(":"));
  addText(QStringLiteral("about_info.members"), QString());
  addText(QStringLiteral("about_info.supported_by"), QStringLiteral(":"));

  auto* supporter = new QWidget(this);
  auto* row = new QHBoxLayout(supporter);
  row->setContentsMargins(0, 0, 0, 0);
  auto* fund = new ExpandedText(QString(), 1, TextRole::bodyLarge, supporter);
  bindText(fund, localization, QStringLiteral("about_info.QMT"));
  row->addWidget(fund, 1);
  auto* logo = new QLabel(supporter);
  logo->setMaximumSize(kLogoMaxSize);
  row->addWidget(logo);
  onLanguageChanged(logo, localization, [logo, &localization] {
    AssetPictures::load(logoPath(localization.language()), logo, [logo](const QPixmap& picture) {
      // A null picture hides the label, so it takes no room in the row; a later language change
      // can bring it back.
      logo->setVisible(!picture.isNull());
      if (!picture.isNull()) {
        // Fitted into the 150 × 70 box with its proportions kept: a 300 × 70 picture becomes 150 ×
        // 35, and a smaller one is enlarged.
        logo->setPixmap(
            picture.scaled(kLogoMaxSize, Qt::KeepAspectRatio, Qt::SmoothTransformation));
      }
    });
  });
  column->addWidget(supporter);
  column->addWidget(new WebsiteURL(*services.urlLauncher, this), 0, Qt::AlignHCenter);

  // showVersion is private, so the free coroutine reaches it through a lambda written inside a
  // member.
  loadVersion(std::make_shared<platform::PackageInfo>(*services.engine), this,
              [](AboutInfo* about, const QString& version) { about->showVersion(version); });
}

void AboutInfo::showVersion(const QString& version) {
  m_version->setText(QStringLiteral("Kestrova ") + version);
  m_version->show();
  m_progress->hide();
}

QString AboutInfo::versionText() const {
  // isHidden() follows the explicit hide and show calls, so the text is reported even while the
  // window itself is not on screen.
  return m_version->isHidden() ? QString() : m_version->text();
}
