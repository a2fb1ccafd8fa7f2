/*
 * Shows the access grants as a paged table and runs the dialog that creates a new one. Both views
 * work in the same cycle: a user action calls a cubit, the cubit emits a state, and render brings
 * the widgets in line with it. The table model keeps its own copy of the grants and reaches them
 * through a list of sorted positions. The form writes the state back into its controls under a
 * flag, so that those writes do not return to the cubit as edits. Deleting a grant, or creating
 * one that carries a warning, first goes through a puzzle dialog.
 */
#include "features/control_center/access_view.h"

#include "core/data_repo/data_repository.h"
#include "core/widgets/kestrova_dialog.h"
#include "core/widgets/progress_indicator.h"
#include "features/control_center/ccntr_widgets.h"
#include "features/control_center/column_widths.h"
#include "features/control_center/ds_access_cubit.h"
#include "platform/clipboard.h"
#include "translations/localization.h"
#include "translations/text_binding.h"

#include <QCalendarWidget>
#include <QCheckBox>
#include <QFontDatabase>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedLayout>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr int kRowsPerPage = 20;
const PagedTableView::Metrics kMetrics{20, 40, 90};
constexpr int kCalendarSide = 340;
// 3650 days of 86,400 seconds, roughly ten years.
constexpr qint64 kDateRangeSeconds = 315'360'000;

QWidget* centredProgress(QWidget* parent) {
  auto* page = new QWidget(parent);
  auto* layout = new QVBoxLayout(page);
  layout->addWidget(new ProgressIndicator(page), 0, Qt::AlignCenter);
  return page;
}

}  // namespace

// AccessGrantsModel

AccessGrantsModel::AccessGrantsModel(AccessGrantsTable table, const Localization& localization,
                                     QObject* parent)
    : PagedTableModel(kRowsPerPage, parent),
      m_table(std::move(table)),
      m_localization(localization),
      m_order(m_table.rowOrder()) {}

// Two steps lead to the grant: with page() at 2 and 20 rows per page, pageRow 3 is position 43 of
// the sorted list, and m_order[43] is the grant's index in the table. A row past the end, as on a
// last page that is not full, gives null. The pointer leads into m_table and must not be kept
// beyond the model's life.
const records::AccessGrant* AccessGrantsModel::grantAt(int pageRow) const {
  const int row = page() * rowsPerPage() + pageRow;
  if (pageRow < 0 || row >= m_order.size()) return nullptr;
  return &m_table.grants().at(m_order[row]);
}

// value() yields an empty key for a column outside the titles, where at() would assert.
QString AccessGrantsModel::headerTitle(int dataColumn) const {
  return m_localization.tr(AccessGrantsTable::titleKeys().value(dataColumn));
}

// Only the positions are recomputed; m_table stays as it is. The new order is in place before
// listChanged() is called, so cells read in response already follow it.
void AccessGrantsModel::sortBy(int dataColumn, bool ascending) {
  m_order = m_table.rowOrder(dataColumn, ascending);
  listChanged();
}

// row is a position in the whole sorted list, not on the page as in grantAt. An empty QVariant
// means that the cell has nothing for that role.
QVariant AccessGrantsModel::cell(int row, int dataColumn, int role) const {
  if (row < 0 || row >= m_order.size()) return {};
  const int index = m_order[row];
  const records::AccessGrant& grant = m_table.grants().at(index);
  switch (dataColumn) {
    case AccessGrantsTable::code:
      // A grant without a code gets a chip and no text, icon or tooltip, so its cell offers
      // nothing to copy.
      if (grant.code.isEmpty()) {
        if (role == table_roles::kChips) {
          return QStringList{
              m_localization.tr(QStringLiteral("control_center.section.access.chip_free"))};
        }
        return {};
      }
      if (role == Qt::DisplayRole) return grant.code;
      if (role == table_roles::kMonospace) return true;
      if (role == table_roles::kButtonIcon) return QStringLiteral("content_copy");
      if (role == Qt::ToolTipRole) {
        return m_localization.tr(QStringLiteral("control_center.btn_tooltip.clipboard"));
      }
      return {};
    case AccessGrantsTable::watermark:
      // Without a watermark the cell stays empty, although cellText still says "No" for sorting
      // and measuring.
      if (role == table_roles::kChips && grant.watermark) {
        return QStringList{
            m_localization.tr(QStringLiteral("control_center.section.access.chip_watermark"))};
      }
      return {};
    case AccessGrantsTable::action:
      if (role == table_roles::kButtonIcon) return QStringLiteral("delete");
      return {};
    default:
      if (role == Qt::DisplayRole) return m_table.cellText(index, dataColumn);
      // The cut at 2000 characters keeps a long text, such as a comment, from making a huge
      // tooltip. An empty text returns no value, so no empty tooltip is asked for.
      if (role == Qt::ToolTipRole) {
        const QString text = m_table.cellText(index, dataColumn);
        return text.isEmpty() ? QVariant() : QVariant(text.left(2000));
      }
      return {};
  }
}

// The lengths come from cellText and not from what is drawn: a delete button counts as the digits
// of its id, so id 1234 gives 4. The indices go straight to the table, which makes the result
// independent of the current sorting.
QList<QList<int>> AccessGrantsModel::textLengths() const {
  QList<QList<int>> lengths;
  for (int i : column_widths::measuredRows(m_table.rowCount())) {
    QList<int> row(AccessGrantsTable::kColumnCount);
    for (int c = 0; c < AccessGrantsTable::kColumnCount; ++c) {
      row[c] = int(m_table.cellText(i, c).size());
    }
    lengths.append(std::move(row));
  }
  return lengths;
}

// DatasetAccessView

DatasetAccessView::DatasetAccessView(CCntrDsAccessCubit& cubit, AccessViewServices services,
                                     QWidget* parent)
    : QWidget(parent),
      m_cubit(cubit),
      m_services(services),
      m_faces(new CCntrLoadStack(*m_services.localization, this)),
      m_loaded(m_faces->loaded()),
      m_loadedLayout(new QVBoxLayout(m_loaded)) {
  auto* faces = new QVBoxLayout(this);
  faces->setContentsMargins(0, 0, 0, 0);
  faces->addWidget(m_faces);

  const Localization& localization = *m_services.localization;
  auto* row = new QHBoxLayout();
  row->addWidget(new AddButton(
      QStringLiteral("control_center.section.access.new_btn"), [this] { openNewGrantDialog(); },
      localization, m_loaded));
  // The button keeps the cubit's address and this view a reference to it, so the cubit must
  // outlive both.
  CCntrDsAccessCubit* holder = &m_cubit;
  row->addWidget(new ReloadButton([holder] { holder->reload(); }, localization, m_loaded));
  row->addStretch(1);
  m_loadedLayout->addLayout(row);

  connect(&m_cubit, &StateHolder::stateChanged, this, &DatasetAccessView::render);
  // stateChanged reports only later changes, so the state the cubit already holds has to be drawn
  // here. The button row is in the layout by now, which keeps it above the table that render
  // appends.
  render();
}

QString DatasetAccessView::errorText() const {
  return m_faces->errorText();
}

void DatasetAccessView::render() {
  const CCntrDsAccessState& state = m_cubit.state();
  if (std::holds_alternative<CCntrDsAccessStateInitial>(state)) {
    m_faces->showProgress();
    return;
  }
  if (const auto* error = std::get_if<CCntrDsAccessStateError>(&state)) {
    m_faces->showError(error->message);
    return;
  }
  const auto& loaded = std::get<CCntrDsAccessStateLoaded>(state);
  // A reload that brings the same set of grants keeps the present table and with it the user's
  // sorting. Any difference builds a new model, which starts in the order of the list again.
  if (!m_tableView || !m_shownTable || !(*m_shownTable == loaded.table)) {
    if (m_tableView) {
      // Deletion waits for the event loop, so the old table is hidden at once; otherwise both
      // would show until then.
      m_tableView->hide();
      m_tableView->deleteLater();
    }
    auto* model = new AccessGrantsModel(loaded.table, *m_services.localization);
    m_tableView = new PagedTableView(model, kMetrics, m_loaded);
    // The view's columns are one ahead of the data's: view column 5 is data column 4, the code.
    connect(m_tableView->delegate(), &CellDelegate::buttonPressed, this,
            [this](const QModelIndex& index) { pressCellButton(index.row(), index.column() - 1); });
    m_loadedLayout->addWidget(m_tableView, 1);
    m_shownTable = loaded.table;
  }
  m_faces->showLoaded();
}

// The code column copies at once and the action column asks before deleting; a press in another
// column does nothing. The cast rests on render, which builds the table view with an
// AccessGrantsModel.
void DatasetAccessView::pressCellButton(int pageRow, int column) {
  if (!m_tableView) return;
  const auto* model = static_cast<AccessGrantsModel*>(m_tableView->model());
  const records::AccessGrant* grant = model->grantAt(pageRow);
  if (!grant) return;
  if (column == AccessGrantsTable::code) {
    if (m_services.clipboard && !grant->code.isEmpty()) m_services.clipboard->setText(grant->code);
    return;
  }
  if (column != AccessGrantsTable::action) return;
  // Deleting a grant always asks for the puzzle.
  CCntrDsAccessCubit* holder = &m_cubit;
  // The puzzle may be solved much later, when the cubit is gone or a reload has replaced the
  // model. The callback therefore holds a QPointer and a copy of the id, not the grant pointer,
  // which leads into the model.
  QPointer<CCntrDsAccessCubit> guard(holder);
  const qint64 id = grant->id;
  auto* dialog = DangerousAction::puzzle(
      DangerousAction::text(m_services.localization->tr(
          QStringLiteral("control_center.section.access.delete_warning"))),
      [guard, id] {
        if (guard) guard->deleteAccessGrant(id);
      },
      *m_services.localization, this);
  dialog->open();
}

// Returns the form, not the dialog around it. The new cubit and the form are both children of
// content and are deleted with it, so the pointer must not be used after the dialog has gone.
QWidget* DatasetAccessView::openNewGrantDialog() {
  auto* content = new QWidget();
  // The cubit comes before the form, whose constructor reads its state.
  auto* holder = new CCntrDsAccessNewCubit(m_cubit, *m_services.connector, *m_services.dataRepo,
                                           *m_services.status, content);
  auto* form = new NewDsAccessDialog(*holder, m_services, content);
  auto* layout = new QVBoxLayout(content);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(form);
  KestrovaDialog::Options options;
  options.titleKey = QStringLiteral("control_center.section.access_new.title");
  options.showCloseButton = false;
  options.width = KestrovaDialogWidth::normal;
  auto* dialog =
      KestrovaDialog::singleContent(content, *m_services.localization, options, nullptr, this);
  // The holder ends with its dialog.
  connect(dialog, &QObject::destroyed, holder, [holder] { holder->close(); });
  dialog->open();
  return form;
}

// NewDsAccessDialog

NewDsAccessDialog::NewDsAccessDialog(CCntrDsAccessNewCubit& cubit, AccessViewServices services,
                                     QWidget* parent)
    : QWidget(parent),
      m_cubit(cubit),
      m_services(services),
      m_stack(new QStackedLayout(this)),
      m_progress(centredProgress(this)),
      m_message(plainLabel({}, this)) {
  // Only the progress and message pages exist from the start; render adds the form and the success
  // page when a state first needs them.
  m_message->setWordWrap(true);
  m_stack->addWidget(m_progress);
  m_stack->addWidget(m_message);
  connect(&m_cubit, &StateHolder::stateChanged, this, &NewDsAccessDialog::render);
  render();
}

QString NewDsAccessDialog::messageText() const {
  return m_message->text();
}

// Maps the cubit's state to one of four pages and records its name in m_kind. The form is the last
// branch and takes whatever is not named above; buildForm then expects the loaded state, and its
// std::get throws on another one.
void NewDsAccessDialog::render() {
  const Localization& l = *m_services.localization;
  const CCntrDsAccessNewState& state = m_cubit.state();
  if (std::holds_alternative<CCntrDsAccessNewStateInitial>(state) ||
      std::holds_alternative<CCntrDsAccessNewStateRequest>(state)) {
    m_kind = QStringLiteral("progress");
    m_stack->setCurrentWidget(m_progress);
  } else if (const auto* error = std::get_if<CCntrDsAccessNewStateError>(&state)) {
    m_kind = QStringLiteral("error");
    m_message->setText(l.tr(QStringLiteral("control_center.error")) + QStringLiteral(": ") +
                       error->message);
    m_stack->setCurrentWidget(m_message);
  } else if (const auto* failed = std::get_if<CCntrDsAccessNewStateRequestFailed>(&state)) {
    m_kind = QStringLiteral("error");
    m_message->setText(l.tr(QStringLiteral("control_center.error")) + QStringLiteral(": ") +
                       failed->error);
    m_stack->setCurrentWidget(m_message);
  } else if (std::holds_alternative<CCntrDsAccessNewStateRequestSuccess>(state)) {
    m_kind = QStringLiteral("success");
    showSuccess();
  } else {
    m_kind = QStringLiteral("form");
    // fresh is taken before buildForm sets m_form. The date proposal at the end may emit a state
    // and so enter render again; that inner call finds m_form set and does not build a second
    // form.
    const bool fresh = m_form == nullptr;
    if (fresh) buildForm();
    syncForm();
    m_stack->setCurrentWidget(m_form);
    // Each showing of the form proposes the default end when none is held.
    if (fresh) m_cubit.updateExpirationDateIfNotSet(CCntrDsAccessNewCubit::defaultExpirationDate());
  }
}

// Creates the controls and their connections once; the switches and the calendar get their values
// from syncForm, which has to follow. Must run in the loaded state.
void NewDsAccessDialog::buildForm() {
  const Localization& l = *m_services.localization;
  const auto& loaded = std::get<CCntrDsAccessNewStateLoaded>(m_cubit.state());
  m_form = new QWidget(this);
  auto* column = new QVBoxLayout(m_form);

  auto* datasetRow = new QHBoxLayout();
  auto* datasetLabel = new QLabel(m_form);
  bindText(datasetLabel, l, QStringLiteral("control_center.ds_selector"));
  datasetRow->addWidget(datasetLabel);
  QList<records::DatasetPtr> datasets;
  for (const auto& entry : *loaded.datasets) datasets.append(entry.second);
  // Names compare by character code, so "Zebra" comes before "apple"; datasets with equal names
  // keep the order they have in the source.
  std::stable_sort(datasets.begin(), datasets.end(),
                   [](const auto& a, const auto& b) { return a->name() < b->name(); });
  CCntrDsAccessNewCubit* holder = &m_cubit;
  // The list and the selection are handed over once, and syncForm leaves the selector alone: from
  // here on the choice goes from the selector to the cubit.
  m_selectorBox = new CCntrDatasetSelector(
      datasets, loaded.selectedDataset,
      [holder](records::DatasetPtr d) { holder->selectDataset(std::move(d)); }, l, false, m_form);
  datasetRow->addWidget(m_selectorBox, 1);
  column->addLayout(datasetRow);

  // Each call appends its box to the column, so the order of the calls is the order on screen.
  const auto switchRow = [&](const QString& key) {
    auto* box = new QCheckBox(m_form);
    bindText(box, l, key);
    column->addWidget(box);
    return box;
  };
  m_timeLimit = switchRow(QStringLiteral("control_center.section.access_new.time_limit"));
  // toggled fires for setChecked as well as for the user. Without the m_syncing test, syncForm's
  // own writes would call the cubit in the middle of a render.
  connect(m_timeLimit, &QCheckBox::toggled, this, [this](bool on) {
    if (!m_syncing) m_cubit.updateTimeLimited(on);
  });
  m_calendar = new QCalendarWidget(m_form);
  m_calendar->setFixedSize(kCalendarSide, kCalendarSide);
  // One reading of the clock serves both ends of the range, which stays fixed for the life of the
  // form.
  const QDateTime now = QDateTime::currentDateTime();
  m_calendar->setDateRange(now.date(), now.addSecs(kDateRangeSeconds).date());
  // A click on the day already selected changes no selection and fires only clicked, while the
  // arrow keys fire only selectionChanged; both are needed to catch every choice. A click on
  // another day reports the same date twice.
  connect(m_calendar, &QCalendarWidget::clicked, this, [this](QDate date) {
    if (!m_syncing) m_cubit.updateExpirationDate(date);
  });
  connect(m_calendar, &QCalendarWidget::selectionChanged, this, [this] {
    if (!m_syncing) m_cubit.updateExpirationDate(m_calendar->selectedDate());
  });
  column->addWidget(m_calendar, 0, Qt::AlignHCenter);

  m_free = switchRow(QStringLiteral("control_center.section.access_new.free_everyone"));
  // The switch is the inverse of the state: on means restrictedScope is false. syncForm applies
  // the same inversion.
  connect(m_free, &QCheckBox::toggled, this, [this](bool on) {
    if (!m_syncing) m_cubit.updateRestrictedScope(!on);
  });
  m_watermark = switchRow(QStringLiteral("control_center.section.access_new.add_watermark"));
  connect(m_watermark, &QCheckBox::toggled, this, [this](bool on) {
    if (!m_syncing) m_cubit.updateWatermark(on);
  });

  m_commentBox = new QWidget(m_form);
  auto* commentColumn = new QVBoxLayout(m_commentBox);
  commentColumn->setContentsMargins(0, 0, 0, 0);
  auto* commentLabel = new QLabel(m_commentBox);
  bindText(commentLabel, l, QStringLiteral("control_center.section.access_new.comment"));
  commentColumn->addWidget(commentLabel);
  m_comment = new QPlainTextEdit(m_commentBox);
  // Room for two lines of text plus 14 pixels: with a line spacing of 17 that is 48.
  m_comment->setFixedHeight(2 * m_comment->fontMetrics().lineSpacing() + 14);
  connect(m_comment, &QPlainTextEdit::textChanged, this, [this] {
    if (!m_syncing) m_cubit.updateComment(m_comment->toPlainText());
  });
  commentColumn->addWidget(m_comment);
  column->addWidget(m_commentBox);

  m_grant = new QPushButton(m_form);
  // Push buttons in a QDialog are auto-default, so Enter could otherwise press this one and create
  // a grant.
  m_grant->setAutoDefault(false);
  bindText(m_grant, l, QStringLiteral("control_center.section.access_new.access_btn"));
  connect(m_grant, &QPushButton::clicked, this, &NewDsAccessDialog::pressGrant);
  column->addWidget(m_grant, 0, Qt::AlignRight);
  m_stack->addWidget(m_form);
}

// Copies the loaded state into the controls and does nothing in other states or before the form
// exists. The comment's text is not written back: the edit box is its source, and setting it again
// would move the cursor while the user types.
void NewDsAccessDialog::syncForm() {
  const auto* loaded = std::get_if<CCntrDsAccessNewStateLoaded>(&m_cubit.state());
  if (!loaded || !m_form) return;
  // The setters below emit their signals before they return, so the flag must cover them all. It
  // must be cleared at the end, or the user's edits would no longer reach the cubit.
  m_syncing = true;
  m_timeLimit->setChecked(loaded->timeLimited);
  m_calendar->setVisible(loaded->timeLimited);
  // With no end date held, the calendar shows the default one; m_syncing keeps that from being
  // stored as the user's choice.
  const QDate shown =
      loaded->expirationDate.value_or(CCntrDsAccessNewCubit::defaultExpirationDate());
  if (m_calendar->selectedDate() != shown) m_calendar->setSelectedDate(shown);
  m_free->setChecked(!loaded->restrictedScope);
  m_watermark->setChecked(loaded->watermark);
  // Hiding the box does not clear it, so a typed comment is back when the free switch is turned
  // off again.
  m_commentBox->setVisible(loaded->restrictedScope);
  m_grant->setEnabled(loaded->selectedDataset != nullptr);
  m_syncing = false;
}

// Without a warning the grant is requested at once; with one, only a solved puzzle leads to the
// request. The result arrives as a new state, which render shows.
void NewDsAccessDialog::pressGrant() {
  const std::optional<GrantAccessWarning> warning = m_cubit.checkGrantAccessWarning();
  CCntrDsAccessNewCubit* holder = &m_cubit;
  if (!warning) {
    holder->grantAccess();
    return;
  }
  const Localization& l = *m_services.localization;
  // The cubit ends with its own dialog and may be gone when the puzzle is solved; the callback
  // then does nothing.
  QPointer<CCntrDsAccessNewCubit> guard(holder);
  // The warning is two translated pieces with the dataset's name, as it stands, between them.
  auto* dialog = DangerousAction::puzzle(
      DangerousAction::text(l.tr(warning->keyBefore) + warning->datasetName +
                            l.tr(warning->keyAfter)),
      [guard] {
        if (guard) guard->grantAccess();
      },
      l, this);
  dialog->open();
}

// Needs the success state, which render has checked before the call. The page is built anew for
// each success, since its labels hold the values of one grant.
void NewDsAccessDialog::showSuccess() {
  const Localization& l = *m_services.localization;
  const records::AccessGrant& grant =
      std::get<CCntrDsAccessNewStateRequestSuccess>(m_cubit.state()).grant;
  if (m_success) m_success->deleteLater();
  m_success = new QWidget(this);
  auto* column = new QVBoxLayout(m_success);
  auto* heading =
      new QLabel(l.tr(QStringLiteral("control_center.section.access_new.successfull")), m_success);
  QFont headingFont = heading->font();
  headingFont.setPixelSize(20);
  heading->setFont(headingFont);
  column->addWidget(heading);
  const auto line = [&](const QString& key, const QString& value) {
    auto* label = plainLabel(l.tr(key) + QStringLiteral(": ") + value, m_success);
    label->setWordWrap(true);
    column->addWidget(label);
  };
  const QString never = l.tr(QStringLiteral("control_center.section.access_new.expires_never"));
  line(QStringLiteral("control_center.ds_selector"),
       grant.dataset ? grant.dataset->name() : QString());
  line(QStringLiteral("control_center.section.access_new.granter"), grant.email);
  line(QStringLiteral("control_center.section.access_new.creation"),
       AccessGrantsTable::dateText(grant.creationDate));
  // A grant without an end date reads as the "never" text here, while the table shows "-" for it.
  line(QStringLiteral("control_center.section.access_new.expiration"),
       grant.expirationDate ? AccessGrantsTable::dateText(*grant.expirationDate) : never);
  line(QStringLiteral("control_center.section.access_new.add_watermark"),
       l.tr(grant.watermark ? QStringLiteral("control_center.section.access_new.yes")
                            : QStringLiteral("control_center.section.access_new.no")));
  // The comment appears only with a code, in line with the form, which hides the comment box when
  // the grant is free for everyone.
  if (grant.hasCode) {
    line(QStringLiteral("control_center.section.access_new.comment"), grant.comment);
    column->addWidget(plainLabel(
        l.tr(QStringLiteral("control_center.section.access_new.code")) + QStringLiteral(":"),
        m_success));
    auto* codeRow = new QHBoxLayout();
    auto* code = plainLabel(grant.code, m_success);
    // The object names let the code and its copy button be found with findChild.
    code->setObjectName(QStringLiteral("grantCode"));
    QFont codeFont = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    codeFont.setPixelSize(36);
    code->setFont(codeFont);
    // A QLabel's text cannot be selected by default; this allows the code to be copied by hand as
    // well as with the button.
    code->setTextInteractionFlags(Qt::TextSelectableByMouse);
    codeRow->addWidget(code);
    auto* copy = new CopyToClipboardButton(grant.code, 25, m_services.clipboard, l, m_success);
    copy->setObjectName(QStringLiteral("copyCode"));
    codeRow->addWidget(copy);
    codeRow->addStretch(1);
    column->addLayout(codeRow);
  } else {
    column->addWidget(plainLabel(
        l.tr(QStringLiteral("control_center.section.access_new.free_everyone")), m_success));
  }
  column->addStretch(1);
  // The page joins the stack and becomes current only when it is complete.
  m_stack->addWidget(m_success);
  m_stack->setCurrentWidget(m_success);
}
