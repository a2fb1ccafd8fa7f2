/*
 * Turns the server's messages into the records the screens use and loads a dataset's parts on
 * request. Dataset::fromGRPC fills the plain fields at once; images, structure and attributes are
 * fetched by coroutines on first use and then kept in the record. getContent joins these three
 * into a DatasetContent, which filters the images by tag and builds the items to show. Datasets
 * and images reach the connector and the preview cache through a SessionLink, which refuses access
 * once the session has ended.
 */
#include "core/data_repo/records.h"

#include "core/async/errors.h"
#include "core/data_repo/preview_cache.h"
#include "core/data_repo/remote_info_connector.h"

#include <QFuture>

#include <algorithm>
#include <functional>

namespace records {

namespace {

QString text(const std::string& utf8) {
  return QString::fromStdString(utf8);
}

// Plain comparison by character codes: a capital letter sorts before every small one.
bool byName(const ImagePtr& a, const ImagePtr& b) {
  return QString::compare(a->name(), b->name(), Qt::CaseSensitive) < 0;
}

// Lists that stand for sets: equal when each holds every element of the other.
template <typename T, typename Equal>
bool sameElements(const QList<T>& a, const QList<T>& b, Equal equal) {
  // Repeats are not counted, so [1, 1, 2] equals [1, 2]. Both directions are needed: [1] is
  // contained in [1, 2], but not the other way round. The cost grows with the product of the two
  // lengths.
  const auto containedIn = [&](const QList<T>& from, const QList<T>& in) {
    return std::all_of(from.begin(), from.end(), [&](const T& x) {
      return std::any_of(in.begin(), in.end(), [&](const T& y) { return equal(x, y); });
    });
  };
  return containedIn(a, b) && containedIn(b, a);
}

template <typename T>
bool sameElements(const QList<T>& a, const QList<T>& b) {
  return sameElements(a, b, [](const T& x, const T& y) { return x == y; });
}

// An image holds its dataset only weakly. The caller must keep the returned pointer for as long as
// it uses the dataset, also across a co_await.
std::shared_ptr<Dataset> owningDataset(const std::weak_ptr<Dataset>& dataset) {
  auto owner = dataset.lock();
  if (!owner) throw StateError(QStringLiteral("the image's dataset is gone"));
  return owner;
}

// Returned rather than thrown, so that ensureOpen can throw it and previewOf can put the same
// error into a future.
StateError sessionEnded() {
  return StateError(QStringLiteral("the session of this record has ended"));
}

// An ended session is reported through the future, so callers of preview() handle it like a failed
// picture call. `ask` runs before this returns, so its lambda may capture by reference.
PictureFuture previewOf(const SessionLink& link,
                        const std::function<PictureFuture(PreviewCache&)>& ask) {
  if (!link.isOpen())
    return QtFuture::makeExceptionalFuture<QByteArray>(std::make_exception_ptr(sessionEnded()));
  return ask(link.previewCache());
}

}  // namespace

// SessionLink

SessionLink::SessionLink(RemoteInfoConnector& connector, PreviewCache& previewCache)
    : m_connector(&connector), m_previewCache(&previewCache) {}

SessionLink::~SessionLink() = default;

bool SessionLink::isOpen() const {
  // A link whose connector or cache pointer is null counts as ended, even when it was not closed.
  return !m_closed && m_connector && m_previewCache;
}

void SessionLink::ensureOpen() const {
  if (!isOpen()) throw sessionEnded();
}

// The test is made on each access, so a coroutine that asks for the connector again after a wait
// gets StateError if the session ended meanwhile.
RemoteInfoConnector& SessionLink::connector() const {
  ensureOpen();
  return *m_connector;
}

PreviewCache& SessionLink::previewCache() const {
  ensureOpen();
  return *m_previewCache;
}

// AccessStruct, groups, structure

AccessStruct AccessStruct::fromGRPC(const ::Dataset& dataset) {
  AccessStruct access;
  // Without access data the record keeps the defaults of AccessStruct.
  if (!dataset.has_access()) return access;
  const ::DatasetAccess& wire = dataset.access();
  access.privileged = wire.priveleged();
  access.limited = wire.limited();
  access.watermark = wire.watermark();
  // Present at 0 s is an end at the epoch, unlike an absent expiration.
  if (wire.has_expiration()) {
    // Seconds and nanoseconds are joined into milliseconds, and the integer division cuts off the
    // rest: 2 s and 345678901 ns give 2345 ms.
    access.expiration = QDateTime::fromMSecsSinceEpoch(
        wire.expiration().seconds() * 1000 + wire.expiration().nanos() / 1'000'000, Qt::UTC);
  }
  return access;
}

ImageGroup ImageGroup::fromGRPC(const ::Group& group) {
  ImageGroup out;
  out.id = group.id();
  out.name = text(group.name());
  // Identifiers are taken as sent, even if the dataset has no such image; DatasetContent::getItems
  // leaves out those that are not among its filtered images.
  out.imageIds = QList<int>(group.imgids().begin(), group.imgids().end());
  return out;
}

DatasetStructure DatasetStructure::fromGRPC(const ::DatasetStructure& structure) {
  DatasetStructure out;
  out.datasetId = structure.datasetid();
  out.imageIds = QList<int>(structure.imgids().begin(), structure.imgids().end());
  for (const ::Group& group : structure.groups()) out.groups.append(ImageGroup::fromGRPC(group));
  return out;
}

// Attributes

bool TagFamily::operator==(const TagFamily& other) const {
  return id == other.id && name == other.name && sameElements(tags, other.tags);
}

DatasetAttributes DatasetAttributes::fromGRPC(const ::DatasetAttributes& wire) {
  DatasetAttributes out;
  for (const ::Field& field : wire.fields())
    out.m_fields.append(Field{field.id(), text(field.name())});
  // Families must be filled in before the tags, because each tag is attached to its family by
  // identifier.
  for (const ::TagFamily& family : wire.tagfamilies()) {
    out.m_families.insertOrAssign(family.id(), TagFamily{family.id(), text(family.name()), {}});
  }
  for (const ::Tag& wireTag : wire.tags()) {
    TagFamily* family = out.m_families.find(wireTag.familyid());
    // One tag without a family rejects the whole message. This keeps the rule that the family of a
    // stored tag can be found in m_families, on which Image::tags relies.
    if (!family) {
      throw DataFormatError(QStringLiteral("tag %1 names the unknown tag family %2")
                                .arg(wireTag.id())
                                .arg(wireTag.familyid()));
    }
    const Tag tag{wireTag.familyid(), wireTag.id(), text(wireTag.name())};
    out.m_tagsById.insert(tag.id, tag);
    if (!family->tags.contains(tag)) family->tags.append(tag);
  }
  for (const ::ImageTags& imageTags : wire.imagetags()) {
    // The set answers whether a tag is present and the list keeps the server's order, so both must
    // change together. Tag identifiers 5, 2, 5 give the order 5, 2. A second entry for the same
    // image adds to the first.
    QSet<int>& set = out.m_imageTags[imageTags.imageid()];
    QList<int>& order = out.m_imageTagOrder[imageTags.imageid()];
    for (const int tagId : imageTags.tagids()) {
      if (set.contains(tagId)) continue;
      set.insert(tagId);
      order.append(tagId);
    }
  }
  return out;
}

// Image tags are stored without checking that the tag exists, so callers must expect an empty
// answer here.
std::optional<Tag> DatasetAttributes::getTag(int tagId) const {
  const auto it = m_tagsById.constFind(tagId);
  if (it == m_tagsById.cend()) return std::nullopt;
  return *it;
}

SimpleDatasetAttributes DatasetAttributes::simple() const {
  SimpleDatasetAttributes out;
  for (const Field& field : m_fields) out.fieldNames.append(field.name);
  for (const auto& [id, family] : m_families) out.familyNames.append(family.name);
  return out;
}

bool DatasetAttributes::operator==(const DatasetAttributes& other) const {
  // Fields are compared in order. With equal family counts and unique identifiers, finding each
  // family of this side on the other is enough. Which image bears which tag is not compared.
  if (m_fields != other.m_fields || m_families.size() != other.m_families.size()) return false;
  // Families as a set: their identifiers are unique, so each must find its equal by identifier.
  return std::all_of(m_families.begin(), m_families.end(), [&](const auto& entry) {
    const TagFamily* theirs = other.m_families.find(entry.first);
    return theirs && *theirs == entry.second;
  });
}

// Image

Image::Image(const std::shared_ptr<Dataset>& dataset, const ::Image& wire)
    : m_dataset(dataset),
      m_link(dataset->link()),
      m_id(wire.id()),
      m_datasetId(dataset->id()),
      m_height(wire.height()),
      m_width(wire.width()),
      m_name(text(wire.name())),
      m_magnification(wire.magn()) {}

QCoro::Task<ImageTags> Image::tags() const {
  // Holding `self` keeps the image alive while the coroutine is suspended, even if the caller
  // drops its pointer. The other coroutines of images and datasets do the same, so these objects
  // must be owned by a shared_ptr.
  auto self = shared_from_this();
  m_link->ensureOpen();
  const auto dataset = owningDataset(m_dataset);
  const std::shared_ptr<const DatasetAttributes> attributes = co_await dataset->attributes();
  ImageTags result;
  // Groups the image's tags by family, in the order in which the families first turn up. Tags a
  // and c of family 1 with b of family 2 between them give family 1 with a, c and then family 2
  // with b. Tags without a definition are skipped.
  for (const int tagId : attributes->imageTagIds(m_id)) {
    const std::optional<Tag> tag = attributes->getTag(tagId);
    if (!tag) continue;
    auto entry = std::find_if(result.begin(), result.end(),
                              [&](const auto& e) { return e.first.id == tag->familyId; });
    if (entry == result.end()) {
      // The dereference relies on DatasetAttributes::fromGRPC having rejected tags of unknown
      // families.
      result.append({*attributes->families().find(tag->familyId), {}});
      // Appending may move the list's storage, so the iterator is taken anew.
      entry = std::prev(result.end());
    }
    entry->second.append(*tag);
  }
  co_return result;
}

QCoro::Task<FieldValues> Image::fieldsValues() const {
  auto self = shared_from_this();
  m_link->ensureOpen();
  const auto dataset = owningDataset(m_dataset);
  const std::shared_ptr<const DatasetAttributes> attributes = co_await dataset->attributes();
  // connector() tests the link again here, since the session may have ended while the attributes
  // were loading.
  const ::ImageFieldsValues values = co_await m_link->connector().getImageFieldsValues(m_id);
  FieldValues result;
  for (const Field& field : attributes->fields()) {
    const auto& wire = values.fields();
    const auto value = std::find_if(wire.begin(), wire.end(), [&](const ::ImageFieldValue& v) {
      return v.fieldid() == field.id;
    });
    // Each field of the dataset gets an entry, in field order; one the server sent no value for
    // gets a null string.
    result.append({field, value == wire.end() ? QString() : text(value->value())});
  }
  co_return result;
}

QCoro::Task<SimpleImageAttributes> Image::attributesSimple() const {
  auto self = shared_from_this();
  // The two parts are loaded one after the other, and a failure of either ends the whole call with
  // its exception.
  const FieldValues values = co_await fieldsValues();
  const ImageTags imageTags = co_await this->tags();
  SimpleImageAttributes out;
  for (const auto& [field, value] : values) out.fields.append(SimpleField{field.name, value});
  for (const auto& [family, tags] : imageTags) {
    SimpleTag simple{family.name, {}};
    for (const Tag& tag : tags) simple.tagNames.append(tag.name);
    out.tags.append(simple);
  }
  co_return out;
}

PictureFuture Image::preview(PreviewSizeLabel size) const {
  return previewOf(*m_link, [&](PreviewCache& cache) { return cache.getImagePreview(m_id, size); });
}

// DatasetItem

QString DatasetItem::name() const {
  // For an ungrouped item the name is that of its first image, so it depends on the order of
  // `images`; an item with neither group nor images has a null name.
  if (group) return group->name;
  return images.isEmpty() ? QString() : images.first()->name();
}

PictureFuture DatasetItem::thumbnail() const {
  // min_element must not be dereferenced on an empty list; empty bytes stand for "no picture".
  // Otherwise the image with the smallest name is taken, whether or not the list is sorted.
  if (images.isEmpty()) return QtFuture::makeReadyFuture(QByteArray());
  return (*std::min_element(images.begin(), images.end(), byName))->preview(PreviewSizeLabel::s);
}

// DatasetContent

DatasetContent::DatasetContent(std::shared_ptr<const ImagesMap> images, DatasetStructure structure,
                               QHash<int, QSet<int>> imageTags, IdList filter)
    : m_images(std::move(images)),
      m_structure(std::move(structure)),
      m_imageTags(std::move(imageTags)),
      m_filter(std::move(filter)) {
  // An empty filter lets every image pass, in the server's order. `images` must not be null.
  if (m_filter.isEmpty()) {
    m_filteredIds = m_images->keys();
    return;
  }
  // A union over the filter's tags, in order of first insertion. Walking the images (rather than
  // the tag entries) skips identifiers that are not among them and keeps the server's order
  // within one tag.
  QSet<int> passed;
  // Example: the filter is 5, 2 and images 10, 11 and 12 bear the tags {2}, {5} and {2, 5}. Tag 5
  // lets 11 and 12 pass, then tag 2 adds 10, so the result is 11, 12, 10.
  for (const int tagId : m_filter) {
    for (const auto& [imageId, image] : *m_images) {
      if (!passed.contains(imageId) && m_imageTags.value(imageId).contains(tagId)) {
        passed.insert(imageId);
        m_filteredIds.append(imageId);
      }
    }
  }
}

QList<DatasetItem> DatasetContent::getItems(bool grouped) const {
  QList<DatasetItem> items;
  if (!grouped) {
    // The lookup cannot fail, because the filtered identifiers were taken from the keys of
    // m_images.
    for (const int id : m_filteredIds) items.append(DatasetItem{{*m_images->find(id)}, {}});
  } else {
    // Every filtered image of a group, each once, in the order of the groups.
    const QSet<int> filtered(m_filteredIds.begin(), m_filteredIds.end());
    // Example: group A lists 3, 1 and group B lists 1, 4, while 1, 3 and 5 passed the filter.
    // groupedIds becomes 3, 1; image 5 gets an item of its own, A gets 3 and 1, and B gets 1. An
    // image in two groups thus appears in both.
    QList<int> groupedIds;
    QSet<int> groupedSet;
    for (const ImageGroup& group : m_structure.groups) {
      for (const int id : group.imageIds) {
        if (filtered.contains(id) && !groupedSet.contains(id)) {
          groupedSet.insert(id);
          groupedIds.append(id);
        }
      }
    }
    for (const int id : m_filteredIds) {
      if (!groupedSet.contains(id)) items.append(DatasetItem{{*m_images->find(id)}, {}});
    }
    for (const ImageGroup& group : m_structure.groups) {
      DatasetItem item{{}, group};
      for (const int id : groupedIds) {
        if (group.imageIds.contains(id)) item.images.append(*m_images->find(id));
      }
      // A group none of whose images passed the filter gets no item.
      if (!item.images.isEmpty()) items.append(std::move(item));
    }
  }

  for (DatasetItem& item : items) std::stable_sort(item.images.begin(), item.images.end(), byName);
  // The sort is stable, so items of equal name keep their order: single images before groups, and
  // groups as the structure lists them.
  std::stable_sort(items.begin(), items.end(), [](const DatasetItem& a, const DatasetItem& b) {
    return QString::compare(a.name(), b.name(), Qt::CaseSensitive) < 0;
  });
  return items;
}

// Dataset

DatasetPtr Dataset::fromGRPC(const ::Dataset& wire, PreviewCache& previewCache,
                             RemoteInfoConnector& connector) {
  // This makes a separate link for the record, which DataRepository::close does not end.
  return fromGRPC(wire, std::make_shared<SessionLink>(connector, previewCache));
}

DatasetPtr Dataset::fromGRPC(const ::Dataset& wire, SessionLinkPtr link) {
  // The record is put under a shared_ptr at once, as its coroutines call shared_from_this. Images,
  // structure and attributes stay unloaded until asked for.
  DatasetPtr dataset(new Dataset());
  dataset->m_link = std::move(link);
  dataset->m_id = wire.id();
  dataset->m_name = text(wire.name());
  dataset->m_nImages = wire.nimages();
  dataset->m_favourite = wire.favourite();
  dataset->m_size = wire.sizegpx();
  dataset->m_shortDescription = text(wire.descriptionshort());
  dataset->m_description = text(wire.description());
  dataset->m_access = AccessStruct::fromGRPC(wire);
  return dataset;
}

QCoro::Task<std::shared_ptr<const ImagesMap>> Dataset::images() {
  auto self = shared_from_this();
  m_link->ensureOpen();
  // Copies of what is kept: QCoro moves from an lvalue handed to `co_return`.
  if (m_images) co_return std::shared_ptr<const ImagesMap>(m_images);
  auto stream = co_await m_link->connector().getImages(m_id);
  const QList<::Image> wire = co_await collectStream(&m_link->connector(), std::move(stream));
  auto images = std::make_shared<ImagesMap>();
  for (const ::Image& image : wire) {
    // The images refer back to the dataset weakly, so the dataset can own them without a cycle
    // that would keep both alive.
    images->insertOrAssign(image.id(), std::make_shared<const Image>(self, image));
  }
  // Two loads may have run at once: the first one kept stays, so images stay the same objects.
  if (!m_images) m_images = std::move(images);
  co_return std::shared_ptr<const ImagesMap>(m_images);
}

QCoro::Task<DatasetStructure> Dataset::getStructure(bool force) {
  auto self = shared_from_this();
  m_link->ensureOpen();
  if (m_structure && !force) co_return DatasetStructure(*m_structure);
  const ::DatasetStructure wire = co_await m_link->connector().getDatasetStructure(m_id);
  // Unlike with images, the last answer to arrive replaces what is kept. Callers get copies, so a
  // later forced load does not change the structure they hold.
  m_structure = DatasetStructure::fromGRPC(wire);
  co_return DatasetStructure(*m_structure);
}

QCoro::Task<std::shared_ptr<const DatasetAttributes>> Dataset::attributes(bool force) {
  auto self = shared_from_this();
  m_link->ensureOpen();
  if (m_attributes && !force) co_return std::shared_ptr<const DatasetAttributes>(m_attributes);
  const ::DatasetAttributes wire = co_await m_link->connector().getAttributes(m_id);
  // A forced load puts a new object in place and leaves the old one untouched, so whoever still
  // holds that one goes on reading consistent data.
  m_attributes = std::make_shared<const DatasetAttributes>(DatasetAttributes::fromGRPC(wire));
  co_return std::shared_ptr<const DatasetAttributes>(m_attributes);
}

QCoro::Task<std::shared_ptr<const DatasetContent>> Dataset::getContent(IdList tagFilter) {
  auto self = shared_from_this();
  // The parts are awaited in turn, and those already kept cost no call. The content is a snapshot:
  // later forced loads do not alter it.
  DatasetStructure structure = co_await getStructure(false);
  std::shared_ptr<const ImagesMap> images = co_await this->images();
  std::shared_ptr<const DatasetAttributes> attributes = co_await this->attributes(false);
  co_return std::make_shared<const DatasetContent>(std::move(images), std::move(structure),
                                                   attributes->imageTags(), std::move(tagFilter));
}

QCoro::Task<SimpleDatasetAttributes> Dataset::attributesSimple() {
  auto self = shared_from_this();
  const std::shared_ptr<const DatasetAttributes> attributes = co_await this->attributes(false);
  co_return attributes->simple();
}

QCoro::Task<void> Dataset::loadPreviews() {
  auto self = shared_from_this();
  const std::shared_ptr<const ImagesMap> images = co_await this->images();
  // previewCache() throws StateError if the session ended while the images were loading. The
  // callbacks do nothing, because the pictures are read from the cache through Image::preview.
  m_link->previewCache().cacheImagePreviews(
      m_id, images->keys(), [](const BatchKey&) {}, [](const BatchKey&) {});
}

PictureFuture Dataset::preview() const {
  return previewOf(*m_link, [&](PreviewCache& cache) { return cache.getDatasetPreview(m_id); });
}

QCoro::Task<bool> Dataset::addToFavourites() {
  auto self = shared_from_this();
  // An ended session answers false, as a refusal by the server does, instead of throwing. A
  // failing call still throws.
  if (!m_link->isOpen()) co_return false;
  const bool taken = co_await m_link->connector().addDatasetToFavourites(m_id);
  // The flag changes only once the server has agreed. Just this record is updated; the lists kept
  // by DataRepository are not.
  if (taken) m_favourite = true;
  co_return taken;
}

QCoro::Task<bool> Dataset::removeFromFavourites() {
  auto self = shared_from_this();
  if (!m_link->isOpen()) co_return false;
  const bool taken = co_await m_link->connector().removeDatasetFromFavourites(m_id);
  // After a refusal the record stays a favourite.
  if (taken) m_favourite = false;
  co_return taken;
}

QString Dataset::toShortString() const {
  // A dataset named Sample with 12 images gives "Sample (12 imgs)".
  return m_name + QStringLiteral(" (") + QString::number(m_nImages) + QStringLiteral(" imgs)");
}

// ImageRecord

bool ImageRecord::operator==(const ImageRecord& other) const {
  // Images are compared by identifier, not by object, so records from separate loads can be equal.
  // -1 stands for a missing image, which makes two records without one match here.
  const int id = image ? image->id() : -1;
  const int otherId = other.image ? other.image->id() : -1;
  if (id != otherId || group != other.group) return false;
  if (!sameElements(fieldValues, other.fieldValues)) return false;
  return sameElements(tags, other.tags, [](const auto& a, const auto& b) {
    return a.first == b.first && sameElements(a.second, b.second);
  });
}

QList<ImageRecord::Cell> ImageRecord::tableRow(const QList<Field>& fields,
                                               const QList<TagFamily>& families) const {
  // The row has a fixed layout that must match the table's columns: image name, group name, one
  // cell per field, one per tag family. Three fields and two families give 7 cells, whatever
  // values the record has.
  QList<Cell> row;
  row.append(Cell{image ? image->name() : QString(), std::nullopt});
  row.append(Cell{group ? group->name : QStringLiteral("-"), std::nullopt});
  for (const Field& field : fields) {
    const auto value = std::find_if(fieldValues.begin(), fieldValues.end(),
                                    [&](const auto& entry) { return entry.first == field; });
    row.append(Cell{value == fieldValues.end() ? QString() : value->second, std::nullopt});
  }
  for (const TagFamily& family : families) {
    // Families are matched by full equality, which includes their name and their tags, not by
    // identifier alone.
    const auto entry =
        std::find_if(tags.begin(), tags.end(), [&](const auto& e) { return e.first == family; });
    // A tag cell carries a list even when it is empty, which tells it from a text cell, where the
    // list is absent.
    row.append(Cell{QString(), entry == tags.end() ? QList<Tag>() : entry->second});
  }
  return row;
}

QString pixelsSizeText(double gigapixels) {
  // Larger sizes get fewer decimals: 150.4 gives "150 GPX", 12.34 gives "12.3 GPX" and 1.5 gives
  // "1.50 GPX". The limits themselves belong to the finer step, so 10 gives "10.00 GPX" and 100
  // gives "100.0 GPX".
  const int decimals = gigapixels > 100 ? 0 : gigapixels > 10 ? 1 : 2;
  return QString::number(gigapixels, 'f', decimals) + QStringLiteral(" GPX");
}

}  // namespace records
