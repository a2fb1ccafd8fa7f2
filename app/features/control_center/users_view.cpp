/*
 * Shows the users tab from the cubit's state and sends the user's actions back to the cubit.
 * render() runs on every state change and picks the progress, error or loaded face; it builds a
 * new model and table view only when the accounts differ, and otherwise just passes on the search
 * text. UsersModel reaches a user through m_order, the filtered and sorted indices into its table.
 * A click on a role cell opens a menu whose choice goes to changeUserRole, and the accounts loaded
 * after it come back through render().
 */
#include "features/control_center/users_view.h"

#include "core/themes/icons.h"
#include "core/widgets/icon_button.h"
#include "core/widgets/kestrova_dialog.h"
#include "core/widgets/progress_indicator.h"
#include "features/control_center/ccntr_widgets.h"
#include "features/control_center/column_widths.h"
#include "features/control_center/users_cubit.h"
#include "translations/localization.h"
#include "translations/text_binding.h"

#include <QCursor>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QTableView>
#include <QVBoxLayout>

namespace {

constexpr int kRowsPerPage = 20;
// Minimum and maximum row height, then minimum column width.
const PagedTableView::Metrics kMetrics{20, 40, 100};
constexpr int kTooltipLimit = 2000;

// The account types as the server's operators describe them.
const char kHelpText[] =
    "Типы учетных записей:\n"
    "1) basic – базовая учетная запись, предназначена для студентов;\n"
    "2) advanced – более продвинутая учетная запись; позволяет работать с разметкой;\n"
    "3) expert – продвинутая учетная запись; предназначена для преподавателей и менеджеров "
    "датасетов; то же что и advanced, но позволяет открывать и редактировать доступы к датасетам "
    "и редактировать описание датасетов;\n"
    "4) admin – то же, что и expert, но дополнительно имеется возможность изменять типы учетных "
    "записей пользователей на уровнях basic - expert;\n"
    "5) developer – то же, что и admin, но дополнительно имеется возможность запускать режим "
    "бенчмарка;\n"
    "6) root – учетная запись admin, права которой нельзя отозвать или отредактировать; может "
    "назначать и отзывать админов;";

}  // namespace

QColor roleChipColour(UserRole role) {
  // QColor ignores the alpha byte of a single number, so these colours are opaque without one.
  switch (role) {
    case UserRole::basic:
      return QColor(0xE0E0E0);  // grey 300
    case UserRole::advanced:
      return QColor(0xFFE082);  // amber 200
    case UserRole::expert:
      return QColor(0xA5D6A7);  // green 200
    case UserRole::admin:
      return QColor(0x81D4FA);  // light blue 200
    case UserRole::developer:
      return QColor(0xF48FB1);  // pink 200
    case UserRole::root:
      return QColor(0xCE93D8);  // purple 200
  }
  return QColor(0xE0E0E0);
}

// UsersModel

UsersModel::UsersModel(UsersTable table, QString filter, const Localization& localization,
                       QObject* parent)
    : PagedTableModel(kRowsPerPage, parent),
      m_table(std::move(table)),
      m_filter(std::move(filter)),
      m_localization(localization) {
  // Sets the order directly instead of calling order(), as no view is attached yet that would need
  // a reset.
  m_order = m_table.rows(m_sortColumn, m_ascending, m_filter);
}

// `pageRow` counts within the current page: on page 1 at 20 a page, row 3 is m_order[23]. Gives
// null past the end of the filtered list. The pointer leads into this model's table, so it must
// not be kept beyond the model's life.
const User* UsersModel::userAt(int pageRow) const {
  const int row = page() * rowsPerPage() + pageRow;
  if (pageRow < 0 || row >= m_order.size()) return nullptr;
  return &m_table.users().at(m_order[row]);
}

// The new order has to be in place before listChanged, whose reset makes the view read the rows
// again.
void UsersModel::order() {
  m_order = m_table.rows(m_sortColumn, m_ascending, m_filter);
  listChanged();
}

// render() passes the text on even when it is unchanged; without this test such a call would throw
// the user back to the first page.
void UsersModel::setFilter(const QString& filter) {
  if (filter == m_filter) return;
  m_filter = filter;
  order();
}

QString UsersModel::headerTitle(int dataColumn) const {
  return m_localization.tr(UsersTable::titleKeys().value(dataColumn));
}

void UsersModel::sortBy(int dataColumn, bool ascending) {
  m_sortColumn = dataColumn;
  m_ascending = ascending;
  order();
}

// The role column has no display text, only a chip and its colour, which is what makes the
// delegate take its chip branch.
QVariant UsersModel::cell(int row, int dataColumn, int role) const {
  if (row < 0 || row >= m_order.size()) return {};
  const User& user = m_table.users().at(m_order[row]);
  if (dataColumn == UsersTable::role) {
    if (role == table_roles::kChips) return QStringList{userRoleText(user.role)};
    if (role == table_roles::kChipColour) return roleChipColour(user.role);
    return {};
  }
  const QString text = dataColumn == UsersTable::email ? user.email : user.name;
  if (role == Qt::DisplayRole) return text;
  if (role == Qt::ToolTipRole)
    return text.isEmpty() ? QVariant() : QVariant(text.left(kTooltipLimit));
  return {};
}

// Measures the unfiltered table, so the column widths do not depend on the search text present
// when the view is built.
QList<QList<int>> UsersModel::textLengths() const {
  QList<QList<int>> lengths;
  for (int i : column_widths::measuredRows(m_table.rowCount())) {
    QList<int> row(UsersTable::kColumnCount);
    for (int c = 0; c < UsersTable::kColumnCount; ++c) row[c] = int(m_table.cellText(i, c).size());
    lengths.append(std::move(row));
  }
  return lengths;
}

// UsersView

UsersView::UsersView(CCntrUsersCubit& cubit, UserRole loggedInRole,
                     const Localization& localization, QWidget* parent)
    : QWidget(parent),
      m_cubit(cubit),
      m_loggedInRole(loggedInRole),
      m_localization(localization),
      m_faces(new CCntrLoadStack(m_localization, this)),
      m_loaded(m_faces->loaded()),
      m_loadedLayout(new QVBoxLayout(m_loaded)),
      m_search(new QLineEdit(m_loaded)) {
  auto* faces = new QVBoxLayout(this);
  faces->setContentsMargins(0, 0, 0, 0);
  faces->addWidget(m_faces);

  auto* row = new QHBoxLayout();
  m_search->addAction(Icons::icon(QStringLiteral("search"), 18, palette().text().color()),
                      QLineEdit::LeadingPosition);
  bindPlaceholderText(m_search, localization,
                      QStringLiteral("control_center.section.users.search"));
  row->addWidget(m_search, 1);
  auto* help = new IconButton(QStringLiteral("help_outline"), 22, m_loaded);
  bindToolTip(help, localization, QStringLiteral("control_center.section.users.help_title"));
  connect(help, &IconButton::clicked, this, [this] { openHelp(); });
  row->addWidget(help);
  CCntrUsersCubit* holder = &m_cubit;
  row->addWidget(new ReloadButton([holder] { holder->reload(); }, localization, m_loaded));
  m_loadedLayout->addLayout(row);
  // Typing does not filter the table directly: the text goes to the cubit, and the resulting state
  // brings it to the model through render().
  connect(m_search, &QLineEdit::textChanged, this,
          [holder](const QString& text) { holder->updateFilter(text); });

  connect(&m_cubit, &StateHolder::stateChanged, this, &UsersView::render);
  // The signal covers only later changes, so the state the cubit already has is drawn here.
  render();
}

QString UsersView::errorText() const {
  return m_faces->errorText();
}

void UsersView::render() {
  const CCntrUsersState& state = m_cubit.state();
  if (std::holds_alternative<CCntrUsersStateInitial>(state)) {
    m_faces->showProgress();
    return;
  }
  if (const auto* error = std::get_if<CCntrUsersStateError>(&state)) {
    m_faces->showError(error->message);
    return;
  }
  const auto& loaded = std::get<CCntrUsersStateLoaded>(state);
  if (!m_tableView || !m_shownTable || !(*m_shownTable == loaded.usersTable)) {
    if (m_tableView) {
      // deleteLater waits for the event loop, so the old view is hidden at once to keep it from
      // showing beside the new one. Its model is its child and goes with it.
      m_tableView->hide();
      m_tableView->deleteLater();
    }
    // Created without a parent because PagedTableView adopts it.
    auto* model = new UsersModel(loaded.usersTable, loaded.oneFilter, m_localization);
    m_tableView = new PagedTableView(model, kMetrics, m_loaded);
    // The clicked column counts the row number column, hence the - 1 before comparing with a data
    // column.
    connect(m_tableView->table(), &QTableView::clicked, this, [this](const QModelIndex& index) {
      if (index.column() - 1 == UsersTable::role) openRoleMenu(index.row());
    });
    m_loadedLayout->addWidget(m_tableView, 1);
    m_shownTable = loaded.usersTable;
  } else {
    // The cast holds because the views made here are given a UsersModel and nothing else.
    static_cast<UsersModel*>(m_tableView->model())->setFilter(loaded.oneFilter);
  }
  // While the user types, the texts already match; setting the field again would move the cursor
  // to the end. They differ after a load, which empties the search text.
  if (m_search->text() != loaded.oneFilter) m_search->setText(loaded.oneFilter);
  m_faces->showLoaded();
}

// Empty when there is no table yet, when the row is past the end, or when the logged-in role may
// not change this account.
QList<UserRole> UsersView::roleOptionsAt(int pageRow) const {
  if (!m_tableView) return {};
  const User* user = static_cast<UsersModel*>(m_tableView->model())->userAt(pageRow);
  return user ? roleOptions(m_loggedInRole, user->role) : QList<UserRole>{};
}

// Finding the role among the row's options also proves that the row has a user, so the pointer
// below needs no null check.
void UsersView::chooseRole(int pageRow, UserRole role) {
  if (!m_tableView || !roleOptionsAt(pageRow).contains(role)) return;
  const User* user = static_cast<UsersModel*>(m_tableView->model())->userAt(pageRow);
  m_cubit.changeUserRole(user->email, role);
}

void UsersView::openRoleMenu(int pageRow) {
  if (!m_tableView) return;
  const User* user = static_cast<UsersModel*>(m_tableView->model())->userAt(pageRow);
  if (!user) return;
  // The choice names the account, not the row: the table may be loaded again while the menu is
  // open.
  const QString email = user->email;
  auto* menu = new QMenu(this);
  // The menu is shown without waiting for the choice, so it has to delete itself when it closes.
  menu->setAttribute(Qt::WA_DeleteOnClose);
  for (UserRole role : roleOptions(m_loggedInRole, user->role)) {
    QPointer<UsersView> self(this);
    menu->addAction(userRoleText(role), this, [self, email, role] {
      if (self) self->m_cubit.changeUserRole(email, role);
    });
  }
  menu->popup(QCursor::pos());
}

// The dialog deletes itself on closing, so the returned pointer is good only until then.
KestrovaDialog* UsersView::openHelp() {
  auto* body = new QLabel(QString::fromUtf8(kHelpText));
  // Plain text keeps the line breaks of the list and stops QLabel from guessing at rich text.
  body->setTextFormat(Qt::PlainText);
  body->setWordWrap(true);
  KestrovaDialog::Options options;
  options.titleKey = QStringLiteral("control_center.section.users.help_title");
  auto* dialog = KestrovaDialog::singleContent(body, m_localization, options, nullptr, this);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->open();
  return dialog;
}
