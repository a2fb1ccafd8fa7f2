#include "features/check_version/check_version_views.h"

#include "core/widgets/progress_indicator.h"
#include "features/check_version/check_version_state.h"
#include "translations/localization.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QVBoxLayout* centredColumn(QWidget* view) {
  auto* layout = new QVBoxLayout(view);
  layout->addStretch(1);
  return layout;
}

QLabel* bodyLarge(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setAlignment(Qt::AlignCenter);
  label->setWordWrap(true);
  QFont font = label->font();
  font.setPointSizeF(12);
  label->setFont(font);
  return label;
}

}  // namespace

VersionLoadingView::VersionLoadingView(const Localization& localization, QWidget* parent)
    : QWidget(parent) {
  auto* layout = centredColumn(this);
  layout->addWidget(bodyLarge(localization.tr(QStringLiteral("check_version.checking_updates")), this));
  layout->addSpacing(16);
  layout->addWidget(new ProgressIndicator(this), 0, Qt::AlignHCenter);
  layout->addStretch(1);
}

VersionErrorView::VersionErrorView(QWidget* parent) : QWidget(parent) {
  auto* layout = centredColumn(this);
  layout->addWidget(bodyLarge(QStringLiteral("Something went wrong..."), this));
  layout->addStretch(1);
}

VersionOutOfDateView::VersionOutOfDateView(const QString& websiteUrl, const VersionOutOfDate& state,
                                           QWidget* parent)
    : QWidget(parent) {
  auto* layout = centredColumn(this);
  auto* notice = bodyLarge(QStringLiteral("Kestrova %1 → %2\n%3")
                               .arg(state.app().toString(), state.latest().toString(), websiteUrl),
                           this);
  notice->setMaximumWidth(300);
  layout->addWidget(notice, 0, Qt::AlignHCenter);
  if (!state.critical()) {
    auto* button = new QPushButton(QStringLiteral("→"), this);
    connect(button, &QPushButton::clicked, this, &VersionOutOfDateView::continueRequested);
    layout->addWidget(button, 0, Qt::AlignHCenter);
  }
  layout->addStretch(1);
}
