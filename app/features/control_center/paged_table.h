#pragma once

// The paged tables of the control center: a model that exposes one page of an ordered list of
// rows, a header whose filterable columns open a filter menu, delegates that paint chips and
// icon buttons (no widget per cell), and the view with its pager.

#include <QAbstractTableModel>
#include <QHeaderView>
#include <QList>
#include <QStringList>
#include <QStyledItemDelegate>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QTableView;
class IconButton;

// Roles beyond Qt's: a cell's chips (QStringList) and a cell's icon button (its icon name).
namespace table_roles {
inline constexpr int kChips = Qt::UserRole + 1;
inline constexpr int kButtonIcon = Qt::UserRole + 2;
inline constexpr int kMonospace = Qt::UserRole + 3;
// The chips' background (QColor), with black text; by default the primary container colour.
inline constexpr int kChipColour = Qt::UserRole + 4;
}  // namespace table_roles

// One page of a table whose rows the subclass keeps in their shown order. Column 0 is the row
// number (1-based over the whole list); the data columns follow.
class PagedTableModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  PagedTableModel(int rowsPerPage, QObject* parent = nullptr);

  int rowsPerPage() const { return m_rowsPerPage; }
  int page() const { return m_page; }
  int pageCount() const;
  void setPage(int page);

  // The whole list.
  virtual int totalRows() const = 0;
  virtual int dataColumnCount() const = 0;
  virtual QString headerTitle(int dataColumn) const = 0;
  virtual bool isSortable(int dataColumn) const = 0;
  virtual bool isFilterable(int /*dataColumn*/) const { return false; }
  // Sorts the list by a data column; the page goes back to the first.
  virtual void sortBy(int dataColumn, bool ascending) = 0;
  // A cell of the whole list's row `row` (in the shown order).
  virtual QVariant cell(int row, int dataColumn, int role) const = 0;
  // The texts' lengths by row and data column, for the width estimation.
  virtual QList<QList<int>> textLengths() const = 0;

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

 Q_SIGNALS:
  void pageChanged();

 protected:
  // After the list changed as a whole: back to the first page.
  void listChanged();

 private:
  int m_rowsPerPage;
  int m_page = 0;
};

// A header whose filterable sections show a filter icon before the title; pressing the icon asks
// for the section's filter menu instead of sorting.
class FilterHeaderView : public QHeaderView {
  Q_OBJECT

 public:
  explicit FilterHeaderView(QWidget* parent = nullptr);
  // The icon's place in a section's rectangle.
  static QRect filterIconRect(const QRect& section);

 Q_SIGNALS:
  void filterRequested(int section, QPoint globalPosition);

 protected:
  void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;
  void mousePressEvent(QMouseEvent* event) override;
};

// Paints a cell's chips (tag names, sorted as given) wrapped with spacing 4, or its text in at
// most four lines with an ellipsis, or a small icon button that reports its presses.
class CellDelegate : public QStyledItemDelegate {
  Q_OBJECT

 public:
  explicit CellDelegate(QObject* parent = nullptr);
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
  bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;
  // The button's place in a cell's rectangle.
  static QRect buttonRect(const QRect& cell);

 Q_SIGNALS:
  void buttonPressed(const QModelIndex& index);
};

// A paged table filling its width: the table with the estimated column widths (computed once,
// when the width is first known), sortable headers (the sort column and direction start at the
// row number, ascending) and a pager below.
class PagedTableView : public QWidget {
  Q_OBJECT

 public:
  struct Metrics {
    int minRowHeight = 20;
    int maxRowHeight = 40;
    double minColumnWidth = 100;
  };

  PagedTableView(PagedTableModel* model, Metrics metrics, QWidget* parent = nullptr);

  QTableView* table() const { return m_table; }
  FilterHeaderView* header() const { return m_header; }
  CellDelegate* delegate() const { return m_delegate; }
  PagedTableModel* model() const { return m_model; }
  // The widths given to the columns (empty until the width was known).
  const QList<double>& columnWidths() const { return m_widths; }
  int sortColumn() const { return m_sortColumn; }
  bool sortAscending() const { return m_sortAscending; }
  // Clicks a column's header: sorts by it, toggling the direction on the sorted one.
  void sortByColumn(int column);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void fitRows();
  void updatePager();

  PagedTableModel* m_model;
  Metrics m_metrics;
  QTableView* m_table;
  FilterHeaderView* m_header;
  CellDelegate* m_delegate;
  IconButton* m_previous;
  IconButton* m_next;
  QLabel* m_pageLabel;
  QList<double> m_weights;
  QList<double> m_widths;
  int m_sortColumn = 0;
  bool m_sortAscending = true;
};
