#pragma once

#include "features/control_center/access_grants_table.h"
#include "features/control_center/paged_table.h"

#include <QWidget>

#include <optional>

class CCntrDsAccessCubit;
class CCntrDsAccessNewCubit;
class CCntrStatusCubit;
class DataRepository;
class CCntrLoadStack;
class Localization;
class PagedTableView;
class QCalendarWidget;
class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QStackedLayout;
class QVBoxLayout;
class RemoteControlConnector;
namespace platform {
class Clipboard;
}

// The grants for a paged table of twenty rows; every column but the action sorts.
class AccessGrantsModel : public PagedTableModel {
  Q_OBJECT

 public:
  AccessGrantsModel(AccessGrantsTable table, const Localization& localization,
                    QObject* parent = nullptr);

  const AccessGrantsTable& table() const { return m_table; }
  // The grant shown at a page row.
  const records::AccessGrant* grantAt(int pageRow) const;

  int totalRows() const override { return int(m_order.size()); }
  int dataColumnCount() const override { return AccessGrantsTable::kColumnCount; }
  QString headerTitle(int dataColumn) const override;
  bool isSortable(int dataColumn) const override { return dataColumn != AccessGrantsTable::action; }
  void sortBy(int dataColumn, bool ascending) override;
  QVariant cell(int row, int dataColumn, int role) const override;
  QList<QList<int>> textLengths() const override;

 private:
  AccessGrantsTable m_table;
  const Localization& m_localization;
  QList<int> m_order;
};

// What the access tab and its dialog need besides their holders.
struct AccessViewServices {
  RemoteControlConnector* connector = nullptr;
  DataRepository* dataRepo = nullptr;
  CCntrStatusCubit* status = nullptr;
  platform::Clipboard* clipboard = nullptr;
  const Localization* localization = nullptr;
};

// The access tab: a progress indicator, the error's text, or the new-grant and reload buttons
// above the grants table. A different table recreates the table part.
class DatasetAccessView : public QWidget {
  Q_OBJECT

 public:
  DatasetAccessView(CCntrDsAccessCubit& cubit, AccessViewServices services,
                    QWidget* parent = nullptr);

  PagedTableView* tableView() const { return m_tableView; }
  QString errorText() const;
  // Opens the new-grant dialog (what the new-grant button does); answers it.
  QWidget* openNewGrantDialog();
  // What a press on a cell's button does: copies the code, or asks before deleting the grant.
  void pressCellButton(int pageRow, int column);

 private:
  void render();

  CCntrDsAccessCubit& m_cubit;
  AccessViewServices m_services;
  CCntrLoadStack* m_faces;
  QWidget* m_loaded;
  QVBoxLayout* m_loadedLayout;
  PagedTableView* m_tableView = nullptr;
  std::optional<AccessGrantsTable> m_shownTable;
};

// The new grant's form and its outcome, following its own holder.
class NewDsAccessDialog : public QWidget {
  Q_OBJECT

 public:
  NewDsAccessDialog(CCntrDsAccessNewCubit& cubit, AccessViewServices services,
                    QWidget* parent = nullptr);

  QCheckBox* timeLimitSwitch() const { return m_timeLimit; }
  QCheckBox* freeSwitch() const { return m_free; }
  QCheckBox* watermarkSwitch() const { return m_watermark; }
  QCalendarWidget* datePicker() const { return m_calendar; }
  QPlainTextEdit* commentField() const { return m_comment; }
  QPushButton* grantButton() const { return m_grant; }
  // "form", "progress", "error", "success".
  QString shownKind() const { return m_kind; }
  QWidget* successView() const { return m_success; }
  QString messageText() const;
  void pressGrant();

 private:
  void render();
  void buildForm();
  void syncForm();
  void showSuccess();

  CCntrDsAccessNewCubit& m_cubit;
  AccessViewServices m_services;
  QStackedLayout* m_stack;
  QWidget* m_progress;
  QLabel* m_message;
  QWidget* m_form = nullptr;
  QWidget* m_success = nullptr;
  QWidget* m_selectorBox = nullptr;
  QCheckBox* m_timeLimit = nullptr;
  QCalendarWidget* m_calendar = nullptr;
  QCheckBox* m_free = nullptr;
  QCheckBox* m_watermark = nullptr;
  QWidget* m_commentBox = nullptr;
  QPlainTextEdit* m_comment = nullptr;
  QPushButton* m_grant = nullptr;
  QString m_kind;
  bool m_syncing = false;
};
