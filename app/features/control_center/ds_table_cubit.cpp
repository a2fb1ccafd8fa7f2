/*
 * Loads the list of datasets and then the table of the selected one, publishing each step as a
 * state and reporting progress to the status cubit. Construction starts loadDatasets, which
 * selects the first dataset by name and goes on to loadTableData; selectDataset and reload change
 * the loaded state first and then use the same load. Loads can overlap, since each is a coroutine
 * with several waits. m_generation numbers them, and a load that finds a newer number after a wait
 * stops without publishing anything.
 */
#include "features/control_center/ds_table_cubit.h"

#include "core/async/errors.h"
#include "core/async/next_turn.h"
#include "core/async/with_timeout.h"
#include "core/data_repo/data_repository.h"
#include "core/data_repo/remote_info_connector.h"
#include "features/control_center/ccntr_status_cubit.h"

#include <algorithm>

using records::DatasetPtr;
using records::ImageRecord;

namespace {

// How many table records are built in one turn of the event loop (a few milliseconds' work).
constexpr int kRecordsPerTurn = 250;

QString errorText(const std::exception& e) {
  return QString::fromUtf8(e.what());
}

}  // namespace

// The order of the datasets does not matter. The table is compared last because it can mean going
// through every record.
bool CCntrDsTableStateLoaded::operator==(const CCntrDsTableStateLoaded& other) const {
  if (dataset != other.dataset || datasets.size() != other.datasets.size()) return false;
  for (const DatasetPtr& d : datasets) {
    if (!other.datasets.contains(d)) return false;
  }
  return tableData == other.tableData;
}

CCntrDsTableCubit::CCntrDsTableCubit(DataRepository& dataRepo, CCntrStatusCubit& status,
                                     QObject* parent)
    : CCntrDsTableCubit(dataRepo, status, Limits{}, parent) {}

CCntrDsTableCubit::CCntrDsTableCubit(DataRepository& dataRepo, CCntrStatusCubit& status,
                                     Limits limits, QObject* parent)
    : Cubit(CCntrDsTableStateInitial{}, parent),
      m_dataRepo(dataRepo),
      m_status(status),
      m_limits(limits) {
  // The coroutine starts running inside the constructor, up to its first wait, and goes on by
  // itself after the returned task is dropped. All members it uses must therefore be set before
  // this call.
  loadDatasets();
}

QCoro::Task<void> CCntrDsTableCubit::loadDatasets() {
  const OpenGuard open = openGuard();
  m_status.updating();
  try {
    const std::shared_ptr<DatasetMap> all =
        co_await withTimeout(this, m_dataRepo.allDatasets(true), m_limits.datasets);
    // The cubit may have been closed during the wait, so this check comes before members are
    // touched again.
    if (!open) co_return;
    QList<DatasetPtr> datasets;
    for (const auto& entry : *all) datasets.append(entry.second);
    std::stable_sort(
        datasets.begin(), datasets.end(),
        [](const DatasetPtr& a, const DatasetPtr& b) { return a->name() < b->name(); });
    // A server without datasets: loaded, with nothing selected and nothing to load.
    const DatasetPtr first = datasets.isEmpty() ? nullptr : datasets.first();
    // `first` is its own copy, taken before the list is moved into the state.
    emitState(CCntrDsTableStateLoaded{std::move(datasets), first, DsTable()});
    m_status.updated();
  } catch (const CancelledError&) {
    // Caught ahead of std::exception so that a cancelled wait ends quietly, without an error
    // state.
    co_return;
  } catch (const std::exception& e) {
    if (!open) co_return;
    const QString message =
        QStringLiteral("CCntrDsTableCubit. Load datasets error: ") + errorText(e);
    emitState(CCntrDsTableStateError{message});
    m_status.error(message);
    co_return;
  }
  // Outside the try block, since loadTableData reports its own errors and they should not appear
  // as a failure to load the list.
  co_await loadTableData();
}

QCoro::Task<void> CCntrDsTableCubit::selectDataset(DatasetPtr dataset) {
  const auto* loaded = std::get_if<CCntrDsTableStateLoaded>(&state());
  if (!loaded || !dataset) co_return;
  m_status.updating();
  // `loaded` points into the current state, which emitState replaces, so the change is made on a
  // copy.
  CCntrDsTableStateLoaded next = *loaded;
  next.dataset = std::move(dataset);
  emitState(std::move(next));
  co_await loadTableData();
}

QCoro::Task<void> CCntrDsTableCubit::reload() {
  const auto* loaded = std::get_if<CCntrDsTableStateLoaded>(&state());
  if (!loaded) co_return;
  m_status.updating();
  CCntrDsTableStateLoaded next = *loaded;
  // An empty table goes out first, so the old rows are not shown while the new ones load.
  next.tableData = DsTable();
  emitState(std::move(next));
  co_await loadTableData();
}

// Expects a loaded state with the wanted dataset already selected. It waits for attributes,
// structure, image list and field values in turn, joins them by identifier into records and puts
// the finished table into the state.
QCoro::Task<void> CCntrDsTableCubit::loadTableData() {
  const auto* loaded = std::get_if<CCntrDsTableStateLoaded>(&state());
  if (!loaded) co_return;
  // Copied because `loaded` does not stay valid across the waits below, while the dataset must
  // live until the load ends.
  const DatasetPtr dataset = loaded->dataset;
  // Raised even when no dataset is selected, so any earlier load is overtaken. If load 5 is
  // waiting when load 6 starts, load 5 wakes, finds 5 != 6 and stops.
  const int generation = ++m_generation;
  const OpenGuard open = openGuard();
  // Still the load the screen waits for: the holder lives, and no selection or reload came since.
  const auto current = [&] { return open && generation == m_generation; };
  if (!dataset) {
    m_status.updated();
    co_return;
  }
  try {
    const auto attributes = co_await dataset->attributes(true);
    if (!current()) co_return;
    const records::DatasetStructure structure = co_await dataset->getStructure(true);
    if (!current()) co_return;
    const auto images = co_await dataset->images();
    if (!current()) co_return;
    auto stream = co_await withTimeout(
        this, dataset->connector().getImageFieldsValuesStream(dataset->id()), m_limits.streamOpen);
    if (!current()) co_return;
    // Any error of the stream, a gap time-out included, fails the whole load: a partial table
    // is never shown as a loaded one.
    const QList<::ImageFieldsValues> values = co_await collectStream(this, std::move(stream));
    if (!current()) co_return;

    QHash<int, records::Field> fieldsById;
    for (const records::Field& field : attributes->fields()) fieldsById.insert(field.id, field);
    // An image can be in several groups but the table shows one: the first in the structure's
    // order wins.
    QHash<int, records::ImageGroup> firstGroup;
    for (const records::ImageGroup& group : structure.groups) {
      for (int imageId : group.imageIds) {
        if (!firstGroup.contains(imageId)) firstGroup.insert(imageId, group);
      }
    }
    IdMap<ImageRecord> rows;
    int sinceTurn = 0;
    for (const ::ImageFieldsValues& message : values) {
      // A big dataset is built over several turns, so that the screen keeps drawing meanwhile.
      if (++sinceTurn == kRecordsPerTurn) {
        // The pause comes before the 250th message is handled: the first turn handles 249
        // messages, the following ones 250 each. A newer selection may arrive during the pause,
        // hence the check after it.
        sinceTurn = 0;
        co_await nextTurn(this);
        if (!current()) co_return;
      }
      const records::ImagePtr* image = images->find(message.imageid());
      if (!image) continue;  // an image added after the list was read
      ImageRecord record;
      record.image = *image;
      for (const auto& value : message.fields()) {
        const auto field = fieldsById.constFind(value.fieldid());
        // Values of a field that is not among the loaded attributes are left out, as the table has
        // no column for them.
        if (field == fieldsById.cend()) continue;
        record.fieldValues.append({*field, QString::fromStdString(value.value())});
      }
      // The image's tags grouped by family, from the attributes just loaded.
      for (int tagId : attributes->imageTagIds(message.imageid())) {
        const std::optional<records::Tag> tag = attributes->getTag(tagId);
        if (!tag) continue;
        auto entry = std::find_if(record.tags.begin(), record.tags.end(),
                                  [&](const auto& e) { return e.first.id == tag->familyId; });
        if (entry == record.tags.end()) {
          const records::TagFamily* family = attributes->families().find(tag->familyId);
          if (!family) continue;
          record.tags.append({*family, {}});
          // Appending can move the list's storage and invalidate `entry`, so it is taken again
          // from the end.
          entry = record.tags.end() - 1;
        }
        // A family's entry is created only when a tag is about to go into it, so these records
        // have no empty families.
        entry->second.append(*tag);
      }
      if (firstGroup.contains(message.imageid()))
        record.group = firstGroup.value(message.imageid());
      // If the stream names an image twice, the later message replaces the earlier record.
      rows.insertOrAssign(message.imageid(), std::move(record));
    }
    QList<records::TagFamily> families;
    for (const auto& entry : attributes->families()) families.append(entry.second);
    DsTable table(attributes->fields(), std::move(families), std::move(rows));

    // The state is read again because it may have changed during the waits. The table goes in only
    // if its dataset is still the selected one, and into a copy of the present state, so the
    // dataset list is kept.
    const auto* now = std::get_if<CCntrDsTableStateLoaded>(&state());
    if (!now || now->dataset != dataset) co_return;
    CCntrDsTableStateLoaded next = *now;
    next.tableData = std::move(table);
    emitState(std::move(next));
    m_status.updated();
  } catch (const CancelledError&) {
    co_return;
  } catch (const std::exception& e) {
    // A load that was overtaken must not replace the newer load's state with its own error.
    if (!current()) co_return;
    emitState(CCntrDsTableStateError{QStringLiteral("Load image fields error")});
    // The exception's text goes only to the status; the error state carries the general message.
    m_status.error(QStringLiteral("Load image fields error ") + errorText(e));
  }
}
