/*
 * Keeps the image attributes state in step with the server in three stages: the datasets, the
 * images of the selected one, and the attributes of its current image, each stage starting the
 * next. The stages share m_generation: a selection or a load raises it, and a stage that finds
 * another number after a co_await gives up without touching the state. Changes of an image share
 * one request path which, on success, reads the attributes again, so the state holds what the
 * server answers, not what was sent. Progress and failures also go to the status holder.
 */
#include "features/control_center/img_attr_cubit.h"

#include "core/async/errors.h"
#include "core/async/with_timeout.h"
#include "core/data_repo/control_records.h"
#include "core/data_repo/data_repository.h"
#include "core/data_repo/remote_control_connector.h"
#include "core/data_repo/remote_info_connector.h"
#include "features/control_center/ccntr_status_cubit.h"

#include <QCoro/QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

using records::DatasetPtr;
using records::ImagePtr;
using records::ModifyingResult;

namespace {

QString errorText(const std::exception& e) {
  return QString::fromUtf8(e.what());
}

// The selector's index counts in this order. The sort is stable, so images with equal names stay
// in the order the map gave them.
QList<ImagePtr> sortedByName(const records::ImagesMap& images) {
  QList<ImagePtr> sorted;
  sorted.reserve(qsizetype(images.size()));
  for (const auto& entry : images) sorted.append(entry.second);
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const ImagePtr& a, const ImagePtr& b) { return a->name() < b->name(); });
  return sorted;
}

// Every field of the dataset in its order with the image's value, "" where it has none.
records::FieldValues fieldValuesOf(const records::DatasetAttributes& attributes,
                                   const ::ImageFieldsValues& wire) {
  QHash<int, QString> byField;
  for (const ::ImageFieldValue& value : wire.fields()) {
    // An id that occurs twice keeps its last value, since insert replaces. Values of fields the
    // dataset doesn't have are never looked up below, so they drop out.
    byField.insert(value.fieldid(), QString::fromStdString(value.value()));
  }
  records::FieldValues values;
  for (const records::Field& field : attributes.fields()) {
    values.append({field, byField.value(field.id)});
  }
  return values;
}

// The image's tags grouped by family, in the order the families first occur.
records::ImageTags imageTagsOf(const records::DatasetAttributes& attributes, int imageId) {
  // For tags 5, 2 and 7 of families A, B and A the result is A with 5 and 7, then B with 2.
  records::ImageTags result;
  for (int tagId : attributes.imageTagIds(imageId)) {
    const std::optional<records::Tag> tag = attributes.getTag(tagId);
    // An id the dataset has no tag for is skipped, and so is a tag whose family is unknown: one
    // such entry doesn't fail the whole load.
    if (!tag) continue;
    auto entry = std::find_if(result.begin(), result.end(),
                              [&](const auto& e) { return e.first.id == tag->familyId; });
    if (entry == result.end()) {
      const records::TagFamily* family = attributes.families().find(tag->familyId);
      if (!family) continue;
      result.append({*family, {}});
      // append may move the elements and leave the old iterator dangling, so the new entry is
      // located again from the end.
      entry = std::prev(result.end());
    }
    entry->second.append(*tag);
  }
  return result;
}

// The dataset's attributes with their lookup tables, or why the answer could not be read.
struct BuiltAttributes {
  // Null exactly when building failed; `error` then holds the reason.
  std::shared_ptr<const records::DatasetAttributes> attributes;
  QString error;
};

// A worker thread: the tables of a big dataset (every image's tags) take a while to build.
BuiltAttributes buildAttributes(::DatasetAttributes wire) {
  try {
    return {std::make_shared<const records::DatasetAttributes>(
                records::DatasetAttributes::fromGRPC(wire)),
            {}};
  } catch (const std::exception& e) {
    // The failure travels back as text: QtConcurrent would hand an exception that is no QException
    // to the waiting side wrapped in QUnhandledException. loadImgAttributes() throws the text
    // again on its own thread.
    return {nullptr, QString::fromUtf8(e.what())};
  }
}

}  // namespace

bool CCntrImgSelectorState::operator==(const CCntrImgSelectorState& other) const {
  if (dataset != other.dataset || index != other.index || images != other.images ||
      datasets.size() != other.datasets.size()) {
    return false;
  }
  // The order of the datasets doesn't count: with the sizes equal, {A, B} matches {B, A}.
  return std::all_of(datasets.begin(), datasets.end(),
                     [&](const DatasetPtr& d) { return other.datasets.contains(d); });
}

bool CCntrImgAttrStateLoaded::operator==(const CCntrImgAttrStateLoaded& other) const {
  return selectorState == other.selectorState && tagFamilies == other.tagFamilies &&
         fieldValues == other.fieldValues && imageTags == other.imageTags;
}

CCntrImgAttrCubit::CCntrImgAttrCubit(RemoteControlConnector& connector, DataRepository& dataRepo,
                                     CCntrStatusCubit& status, QObject* parent)
    : CCntrImgAttrCubit(connector, dataRepo, status, Limits{}, parent) {}

CCntrImgAttrCubit::CCntrImgAttrCubit(RemoteControlConnector& connector, DataRepository& dataRepo,
                                     CCntrStatusCubit& status, Limits limits, QObject* parent)
    : Cubit(CCntrImgAttrStateInitial{}, parent),
      m_connector(&connector),
      m_dataRepo(dataRepo),
      m_status(status),
      m_limits(limits) {
  // QCoro tasks start at once, so this runs up to its first real wait inside the constructor. The
  // members it uses are all initialized by then, and the returned task may be dropped without
  // stopping it.
  loadDatasets();
}

QCoro::Task<void> CCntrImgAttrCubit::loadDatasets() {
  const OpenGuard open = openGuard();
  const int generation = ++m_generation;
  // `open` must be tested first: once the holder is gone, m_generation can't be read any more.
  const auto current = [&] { return open && generation == m_generation; };
  m_status.updating();
  try {
    const std::shared_ptr<DatasetMap> all =
        co_await withTimeout(this, m_dataRepo.allDatasets(true), m_limits.datasets);
    if (!current()) co_return;
    CCntrImgSelectorState selection;
    for (const auto& entry : *all) selection.datasets.append(entry.second);
    std::stable_sort(
        selection.datasets.begin(), selection.datasets.end(),
        [](const DatasetPtr& a, const DatasetPtr& b) { return a->name() < b->name(); });
    // No dataset, or a first dataset without images: loaded, with no image current.
    if (!selection.datasets.isEmpty()) {
      selection.dataset = selection.datasets.first();
      const std::shared_ptr<const records::ImagesMap> images =
          co_await withTimeout(this, selection.dataset->images(), m_limits.images);
      if (!current()) co_return;
      selection.images = sortedByName(*images);
      // −1 goes with an empty list and 0 with the first image; currentImage() gives null for −1,
      // which ends loadImgAttributes() early.
      selection.index = selection.images.isEmpty() ? -1 : 0;
    }
    // Remembered before the move below empties `selection`. selectDataset() falls back on it when
    // an error has replaced the loaded state.
    m_lastSelection = selection;
    emitState(CCntrImgAttrStateLoaded{std::move(selection), {}, {}, {}});
    m_status.updated();
  } catch (const CancelledError&) {
    // A cancelled wait ends silently: neither an error state nor a status message comes of it.
    co_return;
  } catch (const std::exception& e) {
    if (!current()) co_return;
    const QString message =
        QStringLiteral("CCntrImgAttrCubit. Load datasets error: ") + errorText(e);
    emitState(CCntrImgAttrStateError{message});
    m_status.error(message);
    co_return;
  }
  // Reached only after a successful load. It stands outside the try because loadImgAttributes()
  // reports its own failures, under its own message.
  co_await loadImgAttributes();
}

QCoro::Task<void> CCntrImgAttrCubit::selectDataset(DatasetPtr dataset) {
  if (!dataset) co_return;
  // `base` points into the current state or, after an error, into m_lastSelection; only its list
  // of datasets is used. Before the first successful load there is neither, and the call does
  // nothing. The list is copied into `selection` before emitState() replaces the state that `base`
  // may point into.
  const auto* loaded = std::get_if<CCntrImgAttrStateLoaded>(&state());
  const CCntrImgSelectorState* base =
      loaded ? &loaded->selectorState
      : std::holds_alternative<CCntrImgAttrStateError>(state()) && m_lastSelection
          ? &*m_lastSelection
          : nullptr;
  if (!base) co_return;
  // The new selection starts empty: nothing of the previous dataset is shown under it, and
  // whatever of it is still on the way is dropped.
  CCntrImgSelectorState selection{base->datasets, std::move(dataset), {}, -1};
  // loadImages() gets this number instead of raising its own, so a newer selection made while the
  // images are on the way outdates it.
  const int generation = ++m_generation;
  m_status.updating();
  emitState(CCntrImgAttrStateLoaded{selection, {}, {}, {}});
  co_await loadImages(selection.dataset, generation);
}

QCoro::Task<void> CCntrImgAttrCubit::loadImages(DatasetPtr dataset, int generation) {
  const OpenGuard open = openGuard();
  const auto current = [&] { return open && generation == m_generation; };
  try {
    const std::shared_ptr<const records::ImagesMap> images =
        co_await withTimeout(this, dataset->images(), m_limits.images);
    if (!current()) co_return;
    const auto* loaded = std::get_if<CCntrImgAttrStateLoaded>(&state());
    // The images belong under the dataset they were asked for, so the state must still be loaded
    // and show that one.
    if (!loaded || loaded->selectorState.dataset != dataset) co_return;
    // A copy, because emitState() below replaces the state that `loaded` points into.
    CCntrImgSelectorState selection = loaded->selectorState;
    selection.images = sortedByName(*images);
    selection.index = selection.images.isEmpty() ? -1 : 0;
    m_lastSelection = selection;
    emitState(CCntrImgAttrStateLoaded{std::move(selection), {}, {}, {}});
    m_status.updated();
  } catch (const CancelledError&) {
    co_return;
  } catch (const std::exception& e) {
    if (!current()) co_return;
    const QString message = QStringLiteral("CCntrImgAttrCubit. Load images error: ") + errorText(e);
    emitState(CCntrImgAttrStateError{message});
    m_status.error(message);
    co_return;
  }
  co_await loadImgAttributes();
}

QCoro::Task<void> CCntrImgAttrCubit::moveTo(int index) {
  const auto* loaded = std::get_if<CCntrImgAttrStateLoaded>(&state());
  if (!loaded) co_return;
  CCntrImgSelectorState selection = loaded->selectorState;
  // nextImage() and prevImage() pass −1 to say there is nowhere to go, and it ends here. The index
  // that is already current passes: its attributes are cleared and loaded again.
  if (index < 0 || index >= selection.images.size()) co_return;
  selection.index = index;
  // Outdates the loads on the way before the new image is shown. The number itself isn't kept, as
  // loadImgAttributes() takes its own.
  ++m_generation;
  m_lastSelection = selection;
  // The previous image's values and tags go at once: they must not stand under the new one.
  emitState(CCntrImgAttrStateLoaded{std::move(selection), {}, {}, {}});
  m_status.updated();
  co_await loadImgAttributes();
}

QCoro::Task<void> CCntrImgAttrCubit::selectImage(int index) {
  return moveTo(index);
}

QCoro::Task<void> CCntrImgAttrCubit::nextImage() {
  const auto* loaded = std::get_if<CCntrImgAttrStateLoaded>(&state());
  // Not a coroutine itself, so it must return some task; moveTo(-1) gives one that has already
  // finished.
  if (!loaded) return moveTo(-1);
  const CCntrImgSelectorState& s = loaded->selectorState;
  const int n = int(s.images.size());
  // With 3 images, index 2 goes to (2 + 1) % 3 = 0. An empty list is caught first, since % 0 is
  // undefined.
  return moveTo(n == 0 ? -1 : (s.index + 1) % n);
}

QCoro::Task<void> CCntrImgAttrCubit::prevImage() {
  const auto* loaded = std::get_if<CCntrImgAttrStateLoaded>(&state());
  if (!loaded) return moveTo(-1);
  const CCntrImgSelectorState& s = loaded->selectorState;
  const int n = int(s.images.size());
  // n is added because % keeps the sign in C++: with 3 images, index 0 gives (0 - 1 + 3) % 3 = 2,
  // where -1 % 3 would stay −1.
  return moveTo(n == 0 ? -1 : (s.index - 1 + n) % n);
}

QCoro::Task<void> CCntrImgAttrCubit::loadImgAttributes() {
  const auto* loaded = std::get_if<CCntrImgAttrStateLoaded>(&state());
  if (!loaded) co_return;
  // Own copies of both pointers: the state they come from can be replaced during the waits below,
  // and `loaded` must not be used after them.
  const DatasetPtr dataset = loaded->selectorState.dataset;
  const ImagePtr image = loaded->selectorState.currentImage();
  const OpenGuard open = openGuard();
  const int generation = ++m_generation;
  // Still the load the screen waits for: the holder lives, and no selection or load came since.
  const auto current = [&] { return open && generation == m_generation; };
  m_status.updating();
  if (!dataset || !image) {
    // Without an image the status is settled at once, or it would stay at updating with no answer
    // to end it.
    m_status.updated();
    co_return;
  }
  try {
    // Read afresh from the server; built off the UI thread, which a dataset of thousands of
    // tagged images would otherwise hold up at every step from image to image.
    ::DatasetAttributes answer = co_await withTimeout(
        this, dataset->connector().getAttributes(dataset->id()), m_limits.operation);
    if (!current()) co_return;
    // The message is moved to the worker, which therefore shares nothing with this object while it
    // builds.
    const BuiltAttributes built = co_await QtConcurrent::run(buildAttributes, std::move(answer));
    if (!current()) co_return;
    // Brings a failed build into the handler below, together with failed requests and timeouts.
    if (!built.attributes) throw DataFormatError(built.error);
    const std::shared_ptr<const records::DatasetAttributes> attributes = built.attributes;
    const ::ImageFieldsValues wire = co_await withTimeout(
        this, dataset->connector().getImageFieldsValues(image->id()), m_limits.operation);
    if (!current()) co_return;
    // Looked up anew after the waits. The answer is put only into a loaded state that still shows
    // the same dataset and image.
    const auto* now = std::get_if<CCntrImgAttrStateLoaded>(&state());
    if (!now || now->selectorState.dataset != dataset ||
        now->selectorState.currentImage() != image) {
      co_return;
    }
    // Starts from the state as it is now, so the selection is carried over and only the attributes
    // are replaced.
    CCntrImgAttrStateLoaded next = *now;
    QList<records::TagFamily> families;
    for (const auto& entry : attributes->families()) families.append(entry.second);
    next.tagFamilies = std::move(families);
    next.fieldValues =
        std::make_shared<const records::FieldValues>(fieldValuesOf(*attributes, wire));
    next.imageTags =
        std::make_shared<const records::ImageTags>(imageTagsOf(*attributes, image->id()));
    emitState(std::move(next));
    m_status.updated();
  } catch (const CancelledError&) {
    co_return;
  } catch (const std::exception& e) {
    if (!current()) co_return;
    const QString message =
        QStringLiteral("CCntrImgAttrCubit. Load image attributes error: ") + errorText(e);
    emitState(CCntrImgAttrStateError{message});
    m_status.error(message);
  }
}

// `operation` is taken by value: it lives in the coroutine's frame, and its captures last until
// the request has finished. The image's id is fixed when the request is sent.
QCoro::Task<void> CCntrImgAttrCubit::sendRequestAndUpdateImageAttrs(Operation operation,
                                                                    QString errorMessage) {
  const auto* loaded = std::get_if<CCntrImgAttrStateLoaded>(&state());
  if (!loaded) co_return;
  const ImagePtr image = loaded->selectorState.currentImage();
  if (!image) co_return;
  const OpenGuard open = openGuard();
  m_status.updating();
  QString failure;
  try {
    // m_connector turns null when the connector is destroyed. Thrown inside the try, this is
    // reported like any other failed change.
    if (!m_connector) throw StateError(QStringLiteral("the session ended"));
    const ModifyingResult result =
        co_await withTimeout(this, operation(*m_connector, image->id()), m_limits.operation);
    // Only the holder's life is checked, not the generation: the outcome of a change counts even
    // after a move. If image 4 was chosen while a change of image 3 was under way, success reloads
    // image 4, and failure still shows the error.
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
  // `failure` is still empty when the change succeeded. The state gets the short message, the
  // status the one with the reason.
  if (!failure.isEmpty()) {
    // Loads still on the way must not cover the error.
    ++m_generation;
    emitState(CCntrImgAttrStateError{errorMessage});
    m_status.error(failure);
    co_return;
  }
  co_await loadImgAttributes();
}

QCoro::Task<void> CCntrImgAttrCubit::updateFieldValue(int fieldId, QString text) {
  // The callback copies the id and the text, because the request outlives this call's arguments.
  return sendRequestAndUpdateImageAttrs(
      [fieldId, text](RemoteControlConnector& c, int imageId) {
        return c.updImageField(
            records::ImageFieldUpdate{records::ImageId(imageId), records::FieldId(fieldId), text});
      },
      QStringLiteral("Update field error"));
}

QCoro::Task<void> CCntrImgAttrCubit::addTag(int tagId) {
  return sendRequestAndUpdateImageAttrs(
      [tagId](RemoteControlConnector& c, int imageId) { return c.addTagToImage(imageId, tagId); },
      QStringLiteral("add tag to image error"));
}

QCoro::Task<void> CCntrImgAttrCubit::removeTag(int tagId) {
  return sendRequestAndUpdateImageAttrs(
      [tagId](RemoteControlConnector& c, int imageId) {
        return c.removeTagFromImage(imageId, tagId);
      },
      QStringLiteral("remove tag from image error"));
}
