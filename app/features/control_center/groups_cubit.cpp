/*
 * Holds the image groups of a selected dataset and carries out changes to them on the server.
 * Loading the datasets selects the first one and starts two independent loads, for its images and
 * its groups, which fill in the same loaded state as they answer. Each new state is built as a
 * separate value and then emitted, while the status cubit is told about progress and failures
 * alongside. Every edit runs through change(), which makes one connector call and then reads the
 * groups again instead of altering them locally. After a wait, the coroutines check that the cubit
 * is still open and that their dataset is still the selected one before they publish content.
 */
#include "features/control_center/groups_cubit.h"

#include "core/async/errors.h"
#include "core/async/with_timeout.h"
#include "core/data_repo/data_repository.h"
#include "core/data_repo/remote_control_connector.h"
#include "features/control_center/ccntr_status_cubit.h"

#include <QSet>

#include <algorithm>

using records::DatasetPtr;
using records::ImageGroup;
using records::ImagePtr;
using records::ModifyingResult;

namespace {

QString errorText(const std::exception& e) {
  return QString::fromUtf8(e.what());
}

// The identifier decides between equal names. std::sort is not stable, so without it two images of
// the same name could swap places from one build of the list to the next.
bool byName(const ImagePtr& a, const ImagePtr& b) {
  if (a->name() != b->name()) return a->name() < b->name();
  return a->id() < b->id();
}

// The order is also part of state equality, which compares the groups position by position: the
// same groups in another order would count as a change.
QList<ImageGroup> sortedGroups(QList<ImageGroup> groups) {
  std::sort(groups.begin(), groups.end(), [](const ImageGroup& a, const ImageGroup& b) {
    if (a.name != b.name) return a.name < b.name;
    return a.id < b.id;
  });
  return groups;
}

}  // namespace

// CCntrGroupsStateLoaded

CCntrGroupsStateLoaded::CCntrGroupsStateLoaded()
    : images(std::make_shared<const records::ImagesMap>()) {}

// The datasets are compared as a set of pointers, so [a, b] equals [b, a], while the groups must
// match in order. The cheap tests come first and the images last.
bool CCntrGroupsStateLoaded::operator==(const CCntrGroupsStateLoaded& other) const {
  if (dataset != other.dataset || selectedImage != other.selectedImage ||
      imagesLoaded != other.imagesLoaded || groupsLoaded != other.groupsLoaded ||
      groups != other.groups || datasets.size() != other.datasets.size()) {
    return false;
  }
  for (const DatasetPtr& d : datasets) {
    if (!other.datasets.contains(d)) return false;
  }
  // States copied from one another share the map, so the pointer test usually settles it; two
  // separate maps are compared by content.
  return images == other.images || *images == *other.images;
}

// Gathers the members of all groups in a set, then passes once over the images. Before the groups
// have answered, the group list is empty and every image would count as ungrouped, so ready() has
// to be checked before the result is shown.
QList<ImagePtr> CCntrGroupsStateLoaded::ungroupedImages() const {
  QSet<int> grouped;
  for (const ImageGroup& g : groups) {
    for (int id : g.imageIds) grouped.insert(id);
  }
  QList<ImagePtr> out;
  out.reserve(images->size());
  for (const auto& [id, image] : *images) {
    if (!grouped.contains(id)) out.append(image);
  }
  std::sort(out.begin(), out.end(), byName);
  return out;
}

// An identifier listed twice yields one image. With members {4, 9, 4} and no image 9 in the map,
// the result is image 4 alone.
QList<ImagePtr> CCntrGroupsStateLoaded::imagesOf(const ImageGroup& group) const {
  QList<ImagePtr> out;
  out.reserve(group.imageIds.size());
  QSet<int> seen;
  for (int id : group.imageIds) {
    // A member the image list lacks (added after the list was read) is shown once it is read.
    const ImagePtr* image = images->find(id);
    if (image && !seen.contains(id)) {
      seen.insert(id);
      out.append(*image);
    }
  }
  std::sort(out.begin(), out.end(), byName);
  return out;
}

// The pointer leads into this state's own list and must not be kept beyond it. Null when no group
// has the identifier.
const ImageGroup* CCntrGroupsStateLoaded::group(int groupId) const {
  const auto it = std::find_if(groups.begin(), groups.end(),
                               [groupId](const ImageGroup& g) { return g.id == groupId; });
  return it == groups.end() ? nullptr : &*it;
}

// CCntrGroupsCubit

CCntrGroupsCubit::CCntrGroupsCubit(RemoteControlConnector& connector, DataRepository& dataRepo,
                                   CCntrStatusCubit& status, QObject* parent)
    : CCntrGroupsCubit(connector, dataRepo, status, Limits{}, parent) {}

CCntrGroupsCubit::CCntrGroupsCubit(RemoteControlConnector& connector, DataRepository& dataRepo,
                                   CCntrStatusCubit& status, Limits limits, QObject* parent)
    : Cubit(CCntrGroupsStateInitial{}, parent),
      m_connector(&connector),
      m_dataRepo(dataRepo),
      m_status(status),
      m_limits(limits) {
  // The task runs up to its first wait inside this constructor, so the members it uses must be set
  // by now. Nobody awaits it; its outcome arrives as a state.
  loadDatasets();
}

// Null unless the current state is the loaded one. The pointer leads into that state, so it must
// be asked for again after a wait or after emitState().
const CCntrGroupsStateLoaded* CCntrGroupsCubit::loaded() const {
  return std::get_if<CCntrGroupsStateLoaded>(&state());
}

QCoro::Task<void> CCntrGroupsCubit::loadDatasets() {
  // Taken before the wait and tested after it, before a member is touched: the cubit may have been
  // closed in between.
  const OpenGuard open = openGuard();
  m_status.updating();
  try {
    QCoro::Task<std::shared_ptr<DatasetMap>> pending =
        withTimeout(this, m_dataRepo.allDatasets(true), m_limits.datasets);
    const std::shared_ptr<DatasetMap> all = co_await pending;
    if (!open) co_return;
    QList<DatasetPtr> datasets;
    for (const auto& entry : *all) datasets.append(entry.second);
    // Stable, so datasets of equal name keep the order in which the map gave them.
    std::stable_sort(
        datasets.begin(), datasets.end(),
        [](const DatasetPtr& a, const DatasetPtr& b) { return a->name() < b->name(); });
    // Starts from an empty state, so a repeated load also drops the images, the groups, the chosen
    // image and both flags.
    CCntrGroupsStateLoaded next;
    // A server without datasets: loaded, with nothing selected and nothing to load.
    next.dataset = datasets.isEmpty() ? nullptr : datasets.first();
    next.datasets = std::move(datasets);
    // Has to come before the two loads below, which take their dataset from the current state.
    emitState(std::move(next));
    m_status.updated();
  } catch (const CancelledError&) {
    co_return;
  } catch (const std::exception& e) {
    if (!open) co_return;
    const QString message =
        QStringLiteral("CCntrGroupsCubit. Load datasets error: ") + errorText(e);
    emitState(CCntrGroupsStateError{message});
    m_status.error(message);
    co_return;
  }
  // Both at once; each answer is checked against the selection when it comes.
  QCoro::Task<void> images = loadImages();
  QCoro::Task<void> groups = loadDsGroups();
  // Both tasks are already running; awaiting them in turn only makes this one end after both.
  co_await images;
  co_await groups;
}

// Ignored without a loaded state or with a null dataset. The list of datasets is carried over,
// while images, groups and the chosen image start empty. The dataset list has to be copied before
// the new state is emitted, because `now` points into the old one.
QCoro::Task<void> CCntrGroupsCubit::selectDataset(DatasetPtr dataset) {
  const CCntrGroupsStateLoaded* now = loaded();
  if (!now || !dataset) co_return;
  CCntrGroupsStateLoaded next;
  next.datasets = now->datasets;
  next.dataset = std::move(dataset);
  // The previous dataset's loads still on the wire now answer a selection that is gone.
  ++m_imagesGeneration;
  ++m_groupsGeneration;
  emitState(std::move(next));
  m_status.updated();
  QCoro::Task<void> images = loadImages();
  QCoro::Task<void> groups = loadDsGroups();
  co_await images;
  co_await groups;
}

// Does nothing without a selected dataset. Starting it again replaces an earlier load of the
// images, whose answer is then dropped.
QCoro::Task<void> CCntrGroupsCubit::loadImages() {
  const CCntrGroupsStateLoaded* now = loaded();
  if (!now || !now->dataset) co_return;
  const DatasetPtr dataset = now->dataset;
  const int generation = ++m_imagesGeneration;
  const OpenGuard open = openGuard();
  // Both the number and the dataset are compared. After selecting A, B and A again, the first load
  // of A still matches the dataset, but it carries generation 1 while the counter stands at 5.
  const auto current = [&] {
    const CCntrGroupsStateLoaded* s = open ? loaded() : nullptr;
    return s && generation == m_imagesGeneration && s->dataset == dataset;
  };
  m_status.updating();
  try {
    QCoro::Task<std::shared_ptr<const records::ImagesMap>> pending = dataset->images();
    std::shared_ptr<const records::ImagesMap> images = co_await pending;
    if (!current()) co_return;
    // Copied after the wait, not before it, so groups or a chosen image that arrived meanwhile are
    // kept.
    CCntrGroupsStateLoaded next = *loaded();
    // A null answer becomes an empty map, since the state's other methods dereference the pointer
    // without a test.
    next.images = images ? std::move(images) : std::make_shared<const records::ImagesMap>();
    next.imagesLoaded = true;
    emitState(std::move(next));
    m_status.updated();
  } catch (const CancelledError&) {
    co_return;
  } catch (const std::exception& e) {
    // A failure of an outdated load is dropped like its answer would be. A current one replaces
    // the whole loaded state, which also makes the groups load still running fail its own check.
    if (!current()) co_return;
    const QString message = QStringLiteral("CCntrGroupsCubit. Load images error: ") + errorText(e);
    emitState(CCntrGroupsStateError{message});
    m_status.error(message);
  }
}

QCoro::Task<void> CCntrGroupsCubit::loadDsGroups() {
  co_await loadGroups(true);
}

// With `report` false the status is not touched and a failure changes nothing; a successful answer
// is published either way.
QCoro::Task<void> CCntrGroupsCubit::loadGroups(bool report) {
  const CCntrGroupsStateLoaded* now = loaded();
  if (!now || !now->dataset) {
    if (now && report) m_status.updated();
    co_return;
  }
  const DatasetPtr dataset = now->dataset;
  // The counter is separate from that of the images, so reading the groups again does not
  // invalidate an images load under way. A quiet load takes a number too and thereby replaces an
  // earlier one.
  const int generation = ++m_groupsGeneration;
  const OpenGuard open = openGuard();
  const auto current = [&] {
    const CCntrGroupsStateLoaded* s = open ? loaded() : nullptr;
    return s && generation == m_groupsGeneration && s->dataset == dataset;
  };
  if (report) m_status.updating();
  try {
    QCoro::Task<records::DatasetStructure> pending = dataset->getStructure(true);
    const records::DatasetStructure structure = co_await pending;
    if (!current()) co_return;
    CCntrGroupsStateLoaded next = *loaded();
    next.groups = sortedGroups(structure.groups);
    next.groupsLoaded = true;
    emitState(std::move(next));
    if (report) m_status.updated();
  } catch (const CancelledError&) {
    co_return;
  } catch (const std::exception& e) {
    if (!current() || !report) co_return;
    const QString message = QStringLiteral("CCntrGroupsCubit. Load groups error: ") + errorText(e);
    emitState(CCntrGroupsStateError{message});
    m_status.error(message);
  }
}

// Null clears the choice. The copied state shares the image map, so this stays cheap with many
// images.
void CCntrGroupsCubit::selectImage(ImagePtr image) {
  const CCntrGroupsStateLoaded* now = loaded();
  if (!now) return;
  CCntrGroupsStateLoaded next = *now;
  next.selectedImage = std::move(image);
  emitState(std::move(next));
  m_status.updated();
}

// Runs one change and then brings the groups up to date. `call` is taken by value because the
// coroutine's frame must keep it, with the arguments it captured, until the answer comes.
QCoro::Task<void> CCntrGroupsCubit::change(QString failure, Change call) {
  const CCntrGroupsStateLoaded* now = loaded();
  if (!now || !now->dataset) co_return;
  const DatasetPtr dataset = now->dataset;
  const OpenGuard open = openGuard();
  m_status.updating();
  // Empty means success from here on; a refusal and an exception both end as text in it.
  QString message;
  try {
    // The connector can be destroyed before this cubit. Throwing inside the try block sends that
    // case through the same path as a failed call.
    if (!m_connector) throw StateError(QStringLiteral("the session ended"));
    QCoro::Task<ModifyingResult> pending = withTimeout(this, call(*m_connector), m_limits.change);
    const ModifyingResult result = co_await pending;
    if (!open) co_return;
    if (!result.success) {
      message = failureText(failure, result.message);
    }
  } catch (const CancelledError&) {
    co_return;
  } catch (const std::exception& e) {
    if (!open) co_return;
    message = failure + QStringLiteral(": ") + errorText(e);
  }
  // Another dataset was selected meanwhile: its own loads are under way.
  const CCntrGroupsStateLoaded* after = loaded();
  // Nothing is read again here. A failure is still reported, a success is passed over in silence.
  if (!after || after->dataset != dataset) {
    if (!message.isEmpty()) m_status.error(message);
    co_return;
  }
  if (message.isEmpty()) {
    // The groups on screen change through this read alone; it also moves the status on from
    // updating.
    co_await loadGroups(true);
    co_return;
  }
  // What is shown stays as it was; reading the groups again shows what the server holds (a group
  // deleted meanwhile disappears) while the status keeps the failure.
  m_status.error(message);
  co_await loadGroups(false);
}

// Awaited work is held in a local first, and the changes hand their arguments to change() from
// plain functions: this compiler destroys a temporary with a destructor twice when it sits in a
// co_await expression that throws.

QCoro::Task<void> CCntrGroupsCubit::newGroup() {
  const CCntrGroupsStateLoaded* now = loaded();
  // The 0 never reaches the connector: change() returns at once in the same case, without a loaded
  // state or a dataset.
  const int datasetId = now && now->dataset ? now->dataset->id() : 0;
  return change(QStringLiteral("new group error"),
                [datasetId](RemoteControlConnector& c) { return c.newImageGroup(datasetId); });
}

// The name is moved into the callable, which change() keeps for the whole call, so it outlives the
// caller's string.
QCoro::Task<void> CCntrGroupsCubit::renameImageGroup(int groupId, QString name) {
  return change(QStringLiteral("rename group error"),
                [groupId, name = std::move(name)](RemoteControlConnector& c) {
                  return c.renameImageGroup(groupId, name);
                });
}

// The images of the group need no step of their own: once the groups are read again, those listed
// in no other group count as ungrouped.
QCoro::Task<void> CCntrGroupsCubit::removeGroup(int groupId) {
  return change(QStringLiteral("remove group error"),
                [groupId](RemoteControlConnector& c) { return c.deleteImageGroup(groupId); });
}

// The images are not loaded again, because membership is held in the groups' identifier lists.
QCoro::Task<void> CCntrGroupsCubit::addImageToGroup(int groupId, int imageId) {
  return change(QStringLiteral("add image to group error"),
                [groupId, imageId](RemoteControlConnector& c) {
                  return c.addImageToGroup(groupId, imageId);
                });
}

QCoro::Task<void> CCntrGroupsCubit::removeImageFromGroup(int groupId, int imageId) {
  return change(QStringLiteral("remove image from group error"),
                [groupId, imageId](RemoteControlConnector& c) {
                  return c.removeImageFromGroup(groupId, imageId);
                });
}
