#pragma once

#include "core/app_services.h"
#include "features/session/session_services.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <memory>

class CCntrDsAccessCubit;
class CCntrDsAttrCubit;
class CCntrImgAttrCubit;
class CCntrDsTableCubit;
class CCntrGroupsCubit;
class CCntrInvitesCubit;
class CCntrUsersCubit;
class CCntrStatusCubit;
class CCntrStatusIndicator;
class QTabWidget;
namespace platform {
class Clipboard;
}

// One tab of the control center: the catalogue key of its title, its icon and its screen.
struct ControlCenterTab {
  QString titleKey;
  QString iconName;
  QWidget* content = nullptr;
};

// The administration screen: a title bar (back, title, status indicator) above the tabs the
// user's role opens — five for experts, seven (with invites and users) for administrators. It
// makes the status holder and the holders of its tabs, and closes them when it goes away; the
// holders of the users and invites tabs are made only for users who may open those tabs.
class ControlCenter : public QWidget {
  Q_OBJECT

 public:
  ControlCenter(const AppServices& app, const SessionServices& session, QWidget* parent = nullptr);
  ~ControlCenter() override;

  QTabWidget* tabs() const { return m_tabs; }
  const QList<ControlCenterTab>& tabList() const { return m_tabList; }
  CCntrStatusCubit& status() const { return *m_status; }
  CCntrStatusIndicator* statusIndicator() const { return m_indicator; }
  CCntrDsTableCubit* dsTableCubit() const { return m_dsTable; }
  CCntrDsAccessCubit* accessCubit() const { return m_access; }
  CCntrDsAttrCubit* dsAttrCubit() const { return m_dsAttr; }
  CCntrImgAttrCubit* imgAttrCubit() const { return m_imgAttr; }
  CCntrGroupsCubit* groupsCubit() const { return m_groups; }
  // None unless the user may open the users tab.
  CCntrUsersCubit* usersCubit() const { return m_users; }
  CCntrInvitesCubit* invitesCubit() const { return m_invites; }

 Q_SIGNALS:
  void backRequested();

 private:
  std::unique_ptr<platform::Clipboard> m_clipboard;
  CCntrStatusCubit* m_status;
  CCntrDsTableCubit* m_dsTable = nullptr;
  CCntrDsAccessCubit* m_access = nullptr;
  CCntrDsAttrCubit* m_dsAttr = nullptr;
  CCntrImgAttrCubit* m_imgAttr = nullptr;
  CCntrGroupsCubit* m_groups = nullptr;
  CCntrUsersCubit* m_users = nullptr;
  CCntrInvitesCubit* m_invites = nullptr;
  CCntrStatusIndicator* m_indicator;
  QTabWidget* m_tabs;
  QList<ControlCenterTab> m_tabList;
};
