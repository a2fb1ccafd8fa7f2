#pragma once

#include "core/data_repo/control_records.h"

#include <QWidget>

class CCntrInvitesCubit;
class CCntrInvitesNewCubit;
class CCntrLoadStack;
class Localization;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QStackedLayout;
class QVBoxLayout;
class RemoteControlConnector;
namespace platform {
class Clipboard;
}

// What the invites tab and its dialog need besides their holders.
struct InvitesViewServices {
  RemoteControlConnector* connector = nullptr;
  platform::Clipboard* clipboard = nullptr;
  const Localization* localization = nullptr;
};

// A request as text: the system's mark for an issued invitation, else the stranger's name, date
// and answers, all as plain text (the raw text when it is not the expected JSON). Collapsible:
// only the title line shows until expanded.
QWidget* inviteRequestText(const records::InviteRequest& request, bool collapsible,
                           const Localization& localization, QWidget* parent = nullptr);

// A decided record: the request, the reviewer, the comment and, when approved, the invitation
// code with its uses and a copy button.
QWidget* inviteDecisionCard(const records::InviteRecord& record, InvitesViewServices services,
                            QWidget* parent = nullptr);

// The invites tab: a progress indicator, the error's text, or the new-invitation and reload
// buttons above the waiting requests (left) and the decided ones (right).
class InvitesControlView : public QWidget {
  Q_OBJECT

 public:
  InvitesControlView(CCntrInvitesCubit& cubit, InvitesViewServices services,
                     QWidget* parent = nullptr);

  QString errorText() const;
  QWidget* waitingList() const { return m_waiting; }
  QWidget* reviewedList() const { return m_reviewed; }
  // Opens the new-invitation dialog (what the new-invitation button does); answers its form.
  QWidget* openNewInviteDialog();

 private:
  void render();

  CCntrInvitesCubit& m_cubit;
  InvitesViewServices m_services;
  CCntrLoadStack* m_faces;
  QWidget* m_loaded;
  QWidget* m_waiting;
  QWidget* m_reviewed;
};

// The new invitation's form and its outcome, following its own holder.
class NewInviteDialog : public QWidget {
  Q_OBJECT

 public:
  NewInviteDialog(CCntrInvitesNewCubit& cubit, InvitesViewServices services,
                  QWidget* parent = nullptr);

  QLineEdit* numberField() const { return m_number; }
  QPlainTextEdit* commentField() const { return m_comment; }
  QPushButton* createButton() const { return m_create; }
  // "form", "progress", "error", "success".
  QString shownKind() const { return m_kind; }
  QString messageText() const;

 private:
  void render();

  CCntrInvitesNewCubit& m_cubit;
  InvitesViewServices m_services;
  QStackedLayout* m_stack;
  QWidget* m_progress;
  QLabel* m_message;
  QWidget* m_form;
  QLineEdit* m_number;
  QPlainTextEdit* m_comment;
  QPushButton* m_create;
  QWidget* m_success = nullptr;
  QString m_kind;
};
