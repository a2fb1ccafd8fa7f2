/*
 * Shows a card for each app mode the user's role allows and stores the chosen mode in
 * GlobalSettings. The page form adds a header and a maximum width. The dialog form marks the
 * current mode and follows later settings changes. Both forms announce a choice through
 * modeChosen.
 */
#include "features/app_modes/app_mode_selector.h"

#include "core/global_settings/global_settings.h"
#include "core/widgets/kestrova_dialog.h"
#include "core/widgets/page_header.h"
#include "features/app_modes/app_mode_card.h"
#include "features/app_modes/do_not_ask_again_check_box.h"
#include "translations/text_binding.h"

#include <QVBoxLayout>

AppModeSelector::AppModeSelector(Form form, GlobalSettings& settings,
                                 const Localization& localization, QWidget* parent)
    : QWidget(parent),
      m_form(form),
      m_settings(settings),
      m_checkBox(new DoNotAskAgainCheckBox(settings, localization, this)) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(12);
  if (form == Form::page) {
    setMaximumWidth(kPageMaxWidth);
    auto* header = new PageHeader(QString(), QString(), this);
    bindText(header, localization, QStringLiteral("app_modes.choose_title"));
    column->addWidget(header);
    column->addSpacing(4);
  }
  // Without credentials the basic role applies. The role is read once, so a later change does not
  // alter the cards.
  const UserRole role = settings.credentials() ? settings.credentials()->role : UserRole::basic;
  for (const AppMode mode : availableModes(role)) {
    auto* card = new AppModeCard(mode, localization, this);
    connect(card, &AppModeCard::clicked, this, [this, mode] { choose(mode); });
    column->addWidget(card);
    m_cards.append(card);
  }
  column->addSpacing(4);
  column->addWidget(m_checkBox, 0, Qt::AlignHCenter);
  if (form == Form::dialog) {
    connect(&m_settings, &GlobalSettings::changed, this, &AppModeSelector::showCurrentMode);
    showCurrentMode();
  }
}

// Stores the mode before emitting, so the signal comes after the settings call. The page form
// leaves its cards unmarked.
void AppModeSelector::choose(AppMode mode) {
  m_settings.setAppMode(mode);
  if (m_form == Form::dialog) showCurrentMode();
  Q_EMIT modeChosen(mode);
}

void AppModeSelector::showCurrentMode() {
  const AppMode current = m_settings.appMode();
  for (AppModeCard* card : m_cards) card->setSelected(card->mode() == current);
}

// The selector starts without a parent and is handed to the dialog as its content. The dialog is
// returned already opened, and a choice does not close it from here.
KestrovaDialog* AppModeSelector::openDialog(GlobalSettings& settings,
                                            const Localization& localization, QWidget* parent) {
  auto* selector = new AppModeSelector(Form::dialog, settings, localization);
  selector->setMinimumWidth(380);
  KestrovaDialog::Options options;
  options.titleKey = QStringLiteral("app_modes.app_mode");
  auto* dialog = KestrovaDialog::singleContent(selector, localization, options, nullptr, parent);
  dialog->open();
  return dialog;
}
