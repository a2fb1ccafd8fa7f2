/*
 * Keeps the selected dataset's content in step with the server. loadDatasets fills the list and
 * picks a selection, then loadDsAttributes adds the rest; selectDataset enters at that second
 * step. Edits go through sendRequestAndUpdateAttrs, which sends one operation and reloads the
 * parts named by its flags instead of changing the content itself. Loads, selections and failed
 * edits raise the shared m_generation, and a load whose number is no longer the newest drops its
 * answer. The warning methods only count what a deletion would remove.
 */
#include "features/control_center/ds_attr_cubit.h"

#include "core/async/errors.h"
#include "core/async/with_timeout.h"
#include "core/data_repo/data_repository.h"
#include "core/data_repo/remote_control_connector.h"
#include "core/data_repo/remote_info_connector.h"
#include "features/control_center/ccntr_status_cubit.h"
#include "features/control_center/img_attr_cubit.h"

#include <algorithm>

using records::DatasetPtr;
using records::ModifyingResult;

namespace {

QString errorText(const std::exception& e) {
  return QString::fromUtf8(e.what());
}

// Ignores order: equal sizes, and each family of `a` found in `b`. This relies on neither list
// holding a family twice.
bool sameFamilySet(const QList<records::TagFamily>& a, const QList<records::TagFamily>& b) {
  if (a.size() != b.size()) return false;
  return std::all_of(a.begin(), a.end(),
                     [&](const records::TagFamily& f) { return b.contains(f); });
}

// The warning of one kind of deletion:
// "control_center.section.attributes.delete_<kind>_warning_p1", the count, and its "_p2".
CCntrDeleteWarning deleteWarning(const QString& kind, int count) {
  const QString prefix = QStringLiteral("control_center.section.attributes.delete_") + kind;
  return {prefix + QStringLiteral("_warning_p1"), count, prefix + QStringLiteral("_warning_p2")};
}

}  // namespace

// Datasets and families are compared without order but fields with it, so a reordered field list
// counts as a change.
bool CCntrDsAttrStateLoaded::operator==(const CCntrDsAttrStateLoaded& other) const {
  if (dataset != other.dataset || datasets.size() != other.datasets.size()) return false;
  for (const DatasetPtr& d : datasets) {
    if (!other.datasets.contains(d)) return false;
  }
  if (descriptionShort != other.descriptionShort ||
      descriptionDetailed != other.descriptionDetailed || fields != other.fields) {
    return false;
  }
  // None means not arrived yet and differs from an arrived empty list. Past this line both are set
  // or both are none.
  if (tagFamilies.has_value() != other.tagFamilies.has_value()) return false;
  return !tagFamilies || sameFamilySet(*tagFamilies, *other.tagFamilies);
}

CCntrDsAttrCubit::CCntrDsAttrCubit(RemoteControlConnector& connector, DataRepository& dataRepo,
                                   CCntrStatusCubit& status, QObject* parent)
    : CCntrDsAttrCubit(connector, dataRepo, status, Limits{}, parent) {}

CCntrDsAttrCubit::CCntrDsAttrCubit(RemoteControlConnector& connector, DataRepository& dataRepo,
                                   CCntrStatusCubit& status, Limits limits, QObject* parent)
    : Cubit(CCntrDsAttrStateInitial{}, parent),
      m_connector(&connector),
      m_dataRepo(dataRepo),
      m_status(status),
      m_limits(limits) {
  // Must come after m_limits is set, since loadDatasets reads it before its first wait.
  loadDatasets();
}

// An id that is not listed, or no id, falls back to the first dataset by name. The new state
// starts without descriptions, fields and families, which loadDsAttributes then fills in.
QCoro::Task<void> CCntrDsAttrCubit::loadDatasets(std::optional<int> selectDatasetId) {
  const OpenGuard open = openGuard();
  const int generation = ++m_generation;
  const auto current = [&] { return open && generation == m_generation; };
  m_status.updating();
  try {
    const std::shared_ptr<DatasetMap> all =
        co_await withTimeout(this, m_dataRepo.allDatasets(true), m_limits.datasets);
    if (!current()) co_return;
    QList<DatasetPtr> datasets;
    for (const auto& entry : *all) datasets.append(entry.second);
    // QString's comparison is case-sensitive, so "Zoo" comes before "apple"; equal names keep the
    // order of the map.
    std::stable_sort(
        datasets.begin(), datasets.end(),
        [](const DatasetPtr& a, const DatasetPtr& b) { return a->name() < b->name(); });
    DatasetPtr selected;
    if (selectDatasetId) {
      const auto found = std::find_if(datasets.begin(), datasets.end(), [&](const DatasetPtr& d) {
        return d->id() == *selectDatasetId;
      });
      if (found != datasets.end()) selected = *found;
    }
    // A server without datasets: loaded with nothing selected, and nothing to change.
    if (!selected && !datasets.isEmpty()) selected = datasets.first();
    CCntrDsAttrStateLoaded loaded{std::move(datasets), selected, {}, {}, {}, {}};
    // Stored before the move below empties `loaded`. selectDataset needs this copy when an error
    // has replaced the state.
    m_lastLoaded = loaded;
    emitState(std::move(loaded));
    m_status.updated();
  } catch (const CancelledError&) {
    co_return;
  } catch (const std::exception& e) {
    if (!current()) co_return;
    const QString message =
        QStringLiteral("CCntrDsAttrCubit. Load datasets error: ") + errorText(e);
    emitState(CCntrDsAttrStateError{message});
    m_status.error(message);
    co_return;
  }
  co_await loadDsAttributes();
}

QCoro::Task<void> CCntrDsAttrCubit::loadDsAttributes() {
  const auto* loaded = std::get_if<CCntrDsAttrStateLoaded>(&state());
  if (!loaded) co_return;
  // Copied out, because `loaded` points into a state that may be replaced during the wait.
  const DatasetPtr dataset = loaded->dataset;
  const OpenGuard open = openGuard();
  const int generation = ++m_generation;
  // Still the load the screen waits for: the holder lives, and no selection or load came since.
  const auto current = [&] { return open && generation == m_generation; };
  m_status.updating();
  if (!dataset) {
    m_status.updated();
    co_return;
  }
  try {
    const std::shared_ptr<const records::DatasetAttributes> attributes =
        co_await withTimeout(this, dataset->attributes(true), m_limits.operation);
    if (!current()) co_return;
    // Read again after the wait: the state may now be an error or hold another dataset. The answer
    // is merged into this present state, not into the one seen at the start.
    const auto* now = std::get_if<CCntrDsAttrStateLoaded>(&state());
    if (!now || now->dataset != dataset) co_return;
    CCntrDsAttrStateLoaded next = *now;
    next.descriptionShort = dataset->shortDescription();
    next.descriptionDetailed = dataset->description();
    next.fields = attributes->fields();
    QList<records::TagFamily> families;
    for (const auto& entry : attributes->families()) families.append(entry.second);
    next.tagFamilies = std::move(families);
    m_lastLoaded = next;
    emitState(std::move(next));
    m_status.updated();
  } catch (const CancelledError&) {
    co_return;
  } catch (const std::exception& e) {
    if (!current()) co_return;
    const QString message =
        QStringLiteral("CCntrDsAttrCubit. Load attributes error: ") + errorText(e);
    emitState(CCntrDsAttrStateError{message});
    m_status.error(message);
  }
}

QCoro::Task<void> CCntrDsAttrCubit::selectDataset(DatasetPtr dataset) {
  if (!dataset) co_return;
  // An error state has no dataset list, so the list is taken from m_lastLoaded. Before the first
  // successful load there is none, and the call does nothing.
  const auto* loaded = std::get_if<CCntrDsAttrStateLoaded>(&state());
  const CCntrDsAttrStateLoaded* base =
      loaded                                                                   ? loaded
      : std::holds_alternative<CCntrDsAttrStateError>(state()) && m_lastLoaded ? &*m_lastLoaded
                                                                               : nullptr;
  if (!base) co_return;
  // The new selection starts empty: the previous dataset's content is never shown under it,
  // and whatever of it is still on the way is dropped.
  CCntrDsAttrStateLoaded next{base->datasets, std::move(dataset), {}, {}, {}, {}};
  // Makes older answers stale before the new state goes out. Example: dataset A's load runs as 2;
  // selecting B makes 3 and B's own load 4, so A's answer finds 2 against 4 and is dropped.
  ++m_generation;
  emitState(std::move(next));
  m_status.updated();
  co_await loadDsAttributes();
}

// Runs one edit on the dataset selected at the call, then reloads by the bits of `reload`:
// kAttributes | kImages is 1 + 4 = 5, so the attributes come first and the linked image holder
// after them. `operation` is taken by value, so its captures live as long as the coroutine.
QCoro::Task<void> CCntrDsAttrCubit::sendRequestAndUpdateAttrs(Operation operation,
                                                              QString errorMessage, int reload) {
  const auto* loaded = std::get_if<CCntrDsAttrStateLoaded>(&state());
  if (!loaded || !loaded->dataset) co_return;
  const int datasetId = loaded->dataset->id();
  const OpenGuard open = openGuard();
  m_status.updating();
  // Stays empty on success; a refusal by the server and an exception both fill it, so one block
  // below reports either.
  QString failure;
  try {
    if (!m_connector) throw StateError(QStringLiteral("the session ended"));
    const ModifyingResult result =
        co_await withTimeout(this, operation(*m_connector, datasetId), m_limits.operation);
    if (!open) co_return;
    if (!result.success) {
      failure = failureText(errorMessage, result.message);
    }
  } catch (const CancelledError&) {
    co_return;
  } catch (const std::exception& e) {
    if (!open) co_return;
    failure = failureText(errorMessage, errorText(e));
  }
  if (!failure.isEmpty()) {
    // Loads still on the way must not cover the error.
    ++m_generation;
    // The error replaces the content, but m_lastLoaded still holds the datasets, so selectDataset
    // can lead out of it.
    emitState(CCntrDsAttrStateError{errorMessage});
    m_status.error(failure);
    co_return;
  }
  // kDatasets covers the attributes too, since loadDatasets ends by loading them.
  if (reload & kDatasets) {
    const auto* now = std::get_if<CCntrDsAttrStateLoaded>(&state());
    std::optional<int> keep = datasetId;
    // The selection may have moved during the request: if A was edited and B is selected now, B
    // stays selected.
    if (now && now->dataset) keep = now->dataset->id();
    co_await loadDatasets(keep);
  } else if (reload & kAttributes) {
    co_await loadDsAttributes();
  }
  // The reloads above are waits too, so the holder may be gone before m_images is read. That
  // pointer is null when no image holder is linked or the linked one is gone.
  if (!open) co_return;
  if ((reload & kImages) && m_images) m_images->loadImgAttributes();
}

// Needs kDatasets, because loadDsAttributes reads the descriptions from the dataset objects, not
// from the attributes.
QCoro::Task<void> CCntrDsAttrCubit::updateShortDescription(QString text) {
  return sendRequestAndUpdateAttrs(
      [text](RemoteControlConnector& c, int datasetId) {
        return c.updShortDescription(datasetId, text);
      },
      QStringLiteral("update short description error"), kDatasets);
}

QCoro::Task<void> CCntrDsAttrCubit::updateDetailedDescription(QString text) {
  return sendRequestAndUpdateAttrs(
      [text](RemoteControlConnector& c, int datasetId) {
        return c.updDetailedDescription(datasetId, text);
      },
      QStringLiteral("update detailed description error"), kDatasets);
}

QCoro::Task<void> CCntrDsAttrCubit::newField() {
  return sendRequestAndUpdateAttrs(
      [](RemoteControlConnector& c, int datasetId) { return c.newField(datasetId); },
      QStringLiteral("Add field error"), kAttributes);
}

QCoro::Task<void> CCntrDsAttrCubit::renameField(int fieldId, QString name) {
  return sendRequestAndUpdateAttrs(
      [fieldId, name](RemoteControlConnector& c, int) { return c.renameField(fieldId, name); },
      QStringLiteral("Rename field error"), kAttributes | kImages);
}

// Deletes without asking or counting; warningDeleteField is a separate call to make beforehand.
QCoro::Task<void> CCntrDsAttrCubit::deleteField(int fieldId) {
  return sendRequestAndUpdateAttrs(
      [fieldId](RemoteControlConnector& c, int) { return c.deleteField(fieldId); },
      QStringLiteral("Delete field error"), kAttributes | kImages);
}

QCoro::Task<void> CCntrDsAttrCubit::newTagFamily() {
  return sendRequestAndUpdateAttrs(
      [](RemoteControlConnector& c, int datasetId) { return c.newTagFamily(datasetId); },
      QStringLiteral("New tag family error"), kAttributes | kImages);
}

QCoro::Task<void> CCntrDsAttrCubit::renameTagFamily(int familyId, QString name) {
  return sendRequestAndUpdateAttrs(
      [familyId, name](RemoteControlConnector& c, int) {
        return c.renameTagFamily(familyId, name);
      },
      QStringLiteral("Rename tag family error"), kAttributes | kImages);
}

QCoro::Task<void> CCntrDsAttrCubit::deleteTagFamily(int familyId) {
  return sendRequestAndUpdateAttrs(
      [familyId](RemoteControlConnector& c, int) { return c.deleteTagFamily(familyId); },
      QStringLiteral("Delete tag family error"), kAttributes | kImages);
}

QCoro::Task<void> CCntrDsAttrCubit::newTag(int familyId) {
  return sendRequestAndUpdateAttrs(
      [familyId](RemoteControlConnector& c, int) { return c.newTag(familyId); },
      QStringLiteral("New tag error"), kAttributes | kImages);
}

QCoro::Task<void> CCntrDsAttrCubit::renameTag(int tagId, QString name) {
  return sendRequestAndUpdateAttrs(
      [tagId, name](RemoteControlConnector& c, int) { return c.renameTag(tagId, name); },
      QStringLiteral("Rename tag error"), kAttributes);
}

QCoro::Task<void> CCntrDsAttrCubit::deleteTag(int tagId) {
  return sendRequestAndUpdateAttrs(
      [tagId](RemoteControlConnector& c, int) { return c.deleteTag(tagId); },
      QStringLiteral("Delete tag error"), kAttributes | kImages);
}

// Warnings

QCoro::Task<std::shared_ptr<const records::DatasetAttributes>> CCntrDsAttrCubit::freshAttributes(
    DatasetPtr dataset) {
  // Exceptions pass through here and the warnings to whoever awaits them, with state and status
  // untouched.
  co_return co_await withTimeout(this, dataset->attributes(true), m_limits.operation);
}

// Counts by field id through the repository's connector, not m_connector. After the wait only the
// local count is used, so no OpenGuard is taken.
QCoro::Task<std::optional<CCntrDeleteWarning>> CCntrDsAttrCubit::warningDeleteField(int fieldId) {
  const auto* loaded = std::get_if<CCntrDsAttrStateLoaded>(&state());
  if (!loaded || !loaded->dataset) co_return std::nullopt;
  const ::FieldValueCountResponse count = co_await withTimeout(
      this, m_dataRepo.connector().getFieldValueCount(fieldId), m_limits.operation);
  co_return deleteWarning(QStringLiteral("field"), count.count());
}

QCoro::Task<std::optional<CCntrDeleteWarning>> CCntrDsAttrCubit::warningDeleteTagFamily(
    records::TagFamily family) {
  const auto* loaded = std::get_if<CCntrDsAttrStateLoaded>(&state());
  if (!loaded || !loaded->dataset) co_return std::nullopt;
  const auto attributes = co_await freshAttributes(loaded->dataset);
  // The family's tags as the server lists them now (it may have gained some since it was shown).
  QSet<int> tagIds;
  // Starts from the tags the caller passed and adds the current ones: {1, 2} shown and {2, 3} now
  // give {1, 2, 3}. A family no longer listed leaves just the caller's tags.
  for (const records::Tag& tag : family.tags) tagIds.insert(tag.id);
  if (const records::TagFamily* now = attributes->families().find(family.id)) {
    for (const records::Tag& tag : now->tags) tagIds.insert(tag.id);
  }
  int images = 0;
  for (const QSet<int>& tags : attributes->imageTags()) {
    // Counts images, not tags: with tagIds {1, 2, 3}, images tagged {1, 3}, {2} and {9} give 2.
    if (tags.intersects(tagIds)) ++images;
  }
  co_return deleteWarning(QStringLiteral("family"), images);
}

// A tag that no image carries still gives a warning, with count 0; none is returned only without a
// loaded selection.
QCoro::Task<std::optional<CCntrDeleteWarning>> CCntrDsAttrCubit::warningDeleteTag(int tagId) {
  const auto* loaded = std::get_if<CCntrDsAttrStateLoaded>(&state());
  if (!loaded || !loaded->dataset) co_return std::nullopt;
  const auto attributes = co_await freshAttributes(loaded->dataset);
  int images = 0;
  for (const QSet<int>& tags : attributes->imageTags()) {
    if (tags.contains(tagId)) ++images;
  }
  co_return deleteWarning(QStringLiteral("tag"), images);
}
