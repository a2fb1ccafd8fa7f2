/*
 * Assembles the control center screen: it makes the status holder first, then the holders the
 * session's services allow, then one view per holder, and finally puts the views into tabs. Each
 * tab holder receives the same status holder, which the title bar's indicator watches, so an
 * operation in any tab can show there. A tab whose holder could not be made gets a placeholder
 * with its title instead. The order of m_tabList is the order of the tabs, and later title updates
 * depend on it. On destruction the holders are closed before the widgets go.
 */
#include "features/control_center/control_center.h"

#include "core/themes/icons.h"
#include "core/themes/theme.h"
#include "core/widgets/icon_button.h"
#include "features/control_center/access_view.h"
#include "features/control_center/ccntr_status_cubit.h"
#include "features/control_center/ccntr_widgets.h"
#include "features/control_center/ds_access_cubit.h"
#include "features/control_center/ds_attr_cubit.h"
#include "features/control_center/ds_attr_view.h"
#include "features/control_center/ds_table_cubit.h"
#include "features/control_center/ds_table_view.h"
#include "features/control_center/groups_cubit.h"
#include "features/control_center/groups_view.h"
#include "features/control_center/img_attr_cubit.h"
#include "features/control_center/img_attr_view.h"
#include "features/control_center/invites_cubit.h"
#include "features/control_center/invites_view.h"
#include "features/control_center/users_cubit.h"
#include "features/control_center/users_view.h"
#include "platform/clipboard.h"
#include "translations/localization.h"
#include "translations/text_binding.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

constexpr int kTabHeight = 40;

// Holds a tab whose screen comes with later work: its title, centred.
QWidget* comingTab(const QString& titleKey, const Localization& localization) {
  // The page has no parent yet; it must be handed to the tab widget, which takes ownership when
  // the tab is added.
  auto* page = new QWidget;
  auto* layout = new QVBoxLayout(page);
  auto* label = new QLabel(page);
  bindText(label, localization, titleKey);
  layout->addWidget(label, 0, Qt::AlignCenter);
  return page;
}

}  // namespace

// The indicator takes a reference to the status holder in the initialiser list, so m_status must
// stay declared before m_indicator in the class. Holders and widgets are children of the screen,
// while the clipboard is owned by the unique_ptr and exists only when there is an engine.
ControlCenter::ControlCenter(const AppServices& app, const SessionServices& session,
                             QWidget* parent)
    : QWidget(parent),
      m_clipboard(app.engine ? std::make_unique<platform::Clipboard>(*app.engine) : nullptr),
      m_status(new CCntrStatusCubit(this)),
      m_indicator(new CCntrStatusIndicator(*m_status, this)),
      m_tabs(new QTabWidget(this)) {
  // Dereferenced without a check, unlike the engine: the application must supply a Localization,
  // and it must outlive this screen because the language callbacks keep a reference to it.
  const Localization& localization = *app.localization;
  // A child widget does not paint a background by default, so without this whatever lies beneath
  // the screen would show through.
  setAutoFillBackground(true);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);

  auto* titleBar = new QHBoxLayout();
  titleBar->setContentsMargins(8, 4, 8, 4);
  auto* back = new IconButton(QStringLiteral("arrow_back"), 25, this);
  // The screen does not close itself; it only passes the wish on, and its owner decides what to
  // show next.
  connect(back, &IconButton::clicked, this, &ControlCenter::backRequested);
  titleBar->addWidget(back);
  titleBar->addStretch(1);
  auto* title = new QLabel(this);
  bindText(title, localization, QStringLiteral("control_center.title"));
  QFont titleFont = title->font();
  titleFont.setPixelSize(22);
  title->setFont(titleFont);
  titleBar->addWidget(title);
  titleBar->addStretch(1);
  titleBar->addWidget(m_indicator);
  column->addLayout(titleBar);

  // The clipboard pointer is borrowed and is null when there is no engine, a case
  // CopyToClipboardButton accepts.
  AccessViewServices services{session.controlConnector, session.dataRepo, m_status,
                              m_clipboard.get(), &localization};
  // Holders that talk to the server and also use the records need both services; with either one
  // absent their pointers stay null and the tabs below fall back to placeholders.
  if (session.controlConnector && session.dataRepo) {
    m_access =
        new CCntrDsAccessCubit(*session.controlConnector, *session.dataRepo, *m_status, this);
  }
  // This holder needs only the data repository, so its tab works even without a control connector.
  if (session.dataRepo) m_dsTable = new CCntrDsTableCubit(*session.dataRepo, *m_status, this);
  if (session.controlConnector && session.dataRepo) {
    m_imgAttr =
        new CCntrImgAttrCubit(*session.controlConnector, *session.dataRepo, *m_status, this);
    m_dsAttr = new CCntrDsAttrCubit(*session.controlConnector, *session.dataRepo, *m_status, this);
    // The image attribute holder is made first so that the dataset attribute holder is linked to
    // an existing one.
    m_dsAttr->linkImageAttributes(m_imgAttr);
    m_groups = new CCntrGroupsCubit(*session.controlConnector, *session.dataRepo, *m_status, this);
  }

  // The first five tabs are appended whatever services exist, so their number and positions stay
  // fixed and only their content varies. The views are created without a parent and get one when
  // they are added to the tab widget.
  m_tabList.append(
      {QStringLiteral("control_center.section.access.title"), QStringLiteral("lock_open"),
       m_access ? static_cast<QWidget*>(new DatasetAccessView(*m_access, services))
                : comingTab(QStringLiteral("control_center.section.access.title"), localization)});
  m_tabList.append(
      {QStringLiteral("control_center.section.attributes.title"), QStringLiteral("list_alt"),
       m_dsAttr
           ? static_cast<QWidget*>(new DatasetsAttrView(*m_dsAttr, localization))
           : comingTab(QStringLiteral("control_center.section.attributes.title"), localization)});
  m_tabList.append(
      {QStringLiteral("control_center.section.groups.title"), QStringLiteral("workspaces"),
       m_groups ? static_cast<QWidget*>(new DatasetGroupsView(*m_groups, localization))
                : comingTab(QStringLiteral("control_center.section.groups.title"), localization)});
  m_tabList.append(
      {QStringLiteral("control_center.section.images.title"), QStringLiteral("image"),
       m_imgAttr ? static_cast<QWidget*>(new ImagesAttrView(*m_imgAttr, localization))
                 : comingTab(QStringLiteral("control_center.section.images.title"), localization)});
  m_tabList.append(
      {QStringLiteral("control_center.section.dataset_table.title"), QStringLiteral("table_chart"),
       m_dsTable ? static_cast<QWidget*>(new DatasetTableView(*m_dsTable, localization))
                 : comingTab(QStringLiteral("control_center.section.dataset_table.title"),
                             localization)});
  // Users and invites are an administrator's: nobody else gets their tabs, nor their holders,
  // which would only collect refusals from the server.
  if (session.credentials.accessControlCenterUsers()) {
    // These two holders need no data repository. For an administrator without a connector both
    // tabs still appear, as placeholders, so the total remains seven.
    if (session.controlConnector) {
      m_users = new CCntrUsersCubit(*session.controlConnector, *m_status, this);
      m_invites = new CCntrInvitesCubit(*session.controlConnector, *m_status, this);
    }
    m_tabList.append(
        {QStringLiteral("control_center.section.invites.title"), QStringLiteral("mail"),
         m_invites
             ? static_cast<QWidget*>(new InvitesControlView(
                   *m_invites, {session.controlConnector, m_clipboard.get(), &localization}))
             : comingTab(QStringLiteral("control_center.section.invites.title"), localization)});
    m_tabList.append(
        {QStringLiteral("control_center.section.users.title"), QStringLiteral("people"),
         m_users ? static_cast<QWidget*>(
                       new UsersView(*m_users, session.credentials.role, localization))
                 : comingTab(QStringLiteral("control_center.section.users.title"), localization)});
  }

  const auto theme = KestrovaTheme::of(this);
  m_tabs->tabBar()->setExpanding(true);
  m_tabs->tabBar()->setMinimumHeight(kTabHeight);
  m_tabs->setIconSize(QSize(20, 20));
  // Tabs are added in list order, which makes position i in m_tabList the tab index i: access is 0
  // and, for an administrator, invites is 5 and users 6. Their text starts empty because the
  // language callback below sets it.
  for (const ControlCenterTab& tab : m_tabList) {
    m_tabs->addTab(tab.content, Icons::icon(tab.iconName, 20, theme->scheme.primary), QString());
  }
  onLanguageChanged(this, localization, [this, &localization] {
    // Titles are matched by index alone, so a tab inserted or moved in m_tabs without the same
    // change to m_tabList would get the wrong title.
    for (int i = 0; i < m_tabList.size(); ++i) {
      m_tabs->setTabText(i, localization.tr(m_tabList[i].titleKey));
    }
  });
  column->addWidget(m_tabs, 1);
}

// The body runs before the members and the child widgets are destroyed, so every holder is closed
// while the views and the indicator still exist. The status holder comes last, after the holders
// that were given a reference to it. A new holder must be added to this list too.
ControlCenter::~ControlCenter() {
  // The holders go with the screen: nothing they still await may emit into it.
  for (StateHolder* holder : std::initializer_list<StateHolder*>{
           m_dsAttr, m_imgAttr, m_access, m_dsTable, m_groups, m_users, m_invites, m_status}) {
    // Holders that were not made, for lack of a service or of the user's rights, are null here and
    // skipped.
    if (holder) holder->close();
  }
}
