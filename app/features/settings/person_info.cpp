/*
 * Shows the account's name, e-mail and role above a sign-out button, either as a page with its own
 * header or as the content of a dialog. The button first emits signedOut and then asks the session
 * to sign out; openDialog ties that signal to closing the dialog. The session and the localization
 * are held by reference in the callbacks, so both must outlive the widget.
 */
#include "features/settings/person_info.h"

#include "core/themes/icons.h"
#include "core/themes/theme.h"
#include "core/widgets/elided_label.h"
#include "core/widgets/kestrova_dialog.h"
#include "core/widgets/page_header.h"
#include "features/session/session_cubit.h"
#include "translations/localization.h"
#include "translations/text_binding.h"

#include <QPushButton>
#include <QVBoxLayout>

namespace {

const QString kTitleKey = QStringLiteral("dialogs.user_info.title");
const QString kIcon = QStringLiteral("person");

}  // namespace

PersonInfo::PersonInfo(bool inDialog, SessionCubit& session, AuthCredentials credentials,
                       const Localization& localization, QWidget* parent)
    : QWidget(parent), m_signOut(new QPushButton(QStringLiteral("Sign out"))) {
  // Made without a parent: the layout that receives it below, or the page wrapper, takes it over.
  auto* body = new QWidget;
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(8);
  const auto addLine = [&](const QString& key, const QString& value) {
    auto* line = new ElidedLabel(QString(), TextRole::bodyLarge, body);
    // A long name or address may wrap once; what exceeds two lines is elided.
    line->setMaxLines(2);
    onLanguageChanged(line, localization, [line, &localization, key, value] {
      line->setText(localization.tr(key) + QStringLiteral(": ") + value);
    });
    column->addWidget(line);
  };
  addLine(QStringLiteral("dialogs.user_info.name"), credentials.fullname);
  addLine(QStringLiteral("dialogs.user_info.email"), credentials.email);
  addLine(QStringLiteral("dialogs.user_info.role"), userRoleText(credentials.role));

  // The icon is made again in each theme callback, because its colour is fixed when it is drawn.
  theming::bind(m_signOut, [button = m_signOut](const KestrovaTheme& theme) {
    button->setIcon(Icons::icon(QStringLiteral("logout"), 20, theme.scheme.onPrimary));
  });
  column->addSpacing(8);
  column->addWidget(m_signOut, 0, Qt::AlignHCenter);
  // The credentials are captured by value, so the handler does not depend on the constructor's
  // argument. The signal must come before signout: its receivers run directly, inside the emit,
  // while the session still exists.
  connect(m_signOut, &QPushButton::clicked, this, [this, &session, credentials] {
    Q_EMIT signedOut();
    session.signout(credentials);
  });

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  // A dialog brings its own title and icon, so only the page form adds a header.
  if (inDialog) {
    layout->addWidget(body);
  } else {
    auto* header = new PageHeader(QString(), kIcon);
    bindText(header, localization, kTitleKey);
    layout->addWidget(new PageWithHeader(header, body));
  }
}

KestrovaDialog* PersonInfo::openDialog(SessionCubit& session, const AuthCredentials& credentials,
                                       const Localization& localization, QWidget* parent) {
  auto* info = new PersonInfo(true, session, credentials, localization);
  KestrovaDialog::Options options;
  options.titleKey = kTitleKey;
  options.iconName = kIcon;
  options.width = KestrovaDialogWidth::narrow;
  options.showCloseButton = false;
  KestrovaDialog* dialog =
      KestrovaDialog::singleContent(info, localization, options, nullptr, parent);
  // Closed before the session ends, so that nothing of the session is shown any more.
  connect(info, &PersonInfo::signedOut, dialog, &QDialog::close);
  // open() returns at once, without waiting for the dialog to close, so the caller gets a dialog
  // that is already showing.
  dialog->open();
  return dialog;
}
