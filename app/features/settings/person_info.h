#pragma once

#include "core/user/auth_credentials.h"

#include <QWidget>

class KestrovaDialog;
class Localization;
class QPushButton;
class SessionCubit;

// Who is logged in: name, e-mail and role, and the "Sign out" button, which ends the session (and
// closes the dialog around the screen).
class PersonInfo : public QWidget {
  Q_OBJECT

 public:
  PersonInfo(bool inDialog, SessionCubit& session, AuthCredentials credentials,
             const Localization& localization, QWidget* parent = nullptr);

  // The dialog form, 400 wide and without a close button, over `parent`'s window; it deletes
  // itself when closed.
  static KestrovaDialog* openDialog(SessionCubit& session, const AuthCredentials& credentials,
                                    const Localization& localization, QWidget* parent);

  QPushButton* signOutButton() const { return m_signOut; }

 Q_SIGNALS:
  void signedOut();

 private:
  QPushButton* m_signOut;
};
