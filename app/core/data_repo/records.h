#pragma once

// The app's records of datasets, images, image groups and attributes, built from the information
// messages. Records live on the UI thread; their asynchronous operations complete there.
//
// Ownership: the data repository holds the datasets, a dataset holds its images, structure and
// attributes. Datasets and images are shared objects (std::shared_ptr) handed out as they are,
// never copied; an image refers to its dataset weakly, and every record reaches the information
// connector and the preview cache through its session's link, which owns neither. Records may
// outlive their session (a screen or a bus event may hold one): once it has ended, their
// operations fail with StateError.
//
//   auto images = co_await dataset->images();           // loaded once, then kept
//   auto content = co_await dataset->getContent({tagId});
//   for (const records::DatasetItem& item : content->getItems(/*grouped=*/true)) …

#include "core/data_repo/id_map.h"
#include "core/data_repo/preview_size.h"

#include "info_service.pb.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QPair>
#include <QPointer>
#include <QSet>
#include <QString>

#include <memory>
#include <optional>

class PreviewCache;
class RemoteInfoConnector;

namespace records {

class Dataset;
class Image;

// What the records of one session reach without owning: the information connector and the
// preview cache. The repository that owns both closes the link when its session ends; from then on,
// and once either of them is destroyed, the records' operations fail with StateError instead of
// reaching them. UI thread.
class SessionLink {
 public:
  SessionLink(RemoteInfoConnector& connector, PreviewCache& previewCache);
  ~SessionLink();
  SessionLink(const SessionLink&) = delete;
  SessionLink& operator=(const SessionLink&) = delete;

  bool isOpen() const;
  void close() { m_closed = true; }
  // These fail with StateError unless the link is open.
  void ensureOpen() const;
  RemoteInfoConnector& connector() const;
  PreviewCache& previewCache() const;

 private:
  QPointer<RemoteInfoConnector> m_connector;
  QPointer<PreviewCache> m_previewCache;
  bool m_closed = false;
};
using SessionLinkPtr = std::shared_ptr<SessionLink>;

using ImagePtr = std::shared_ptr<const Image>;
using DatasetPtr = std::shared_ptr<Dataset>;
using ImagesMap = IdMap<ImagePtr>;
// A set of identifiers that keeps the order of insertion (tag filters).
using IdList = QList<int>;

struct AccessStruct {
  bool privileged = false;
  bool limited = false;
  bool watermark = false;
  std::optional<QDateTime> expiration;  // UTC; none when the access does not end

  // A dataset without `access` reads as every flag false and no expiration.
  static AccessStruct fromGRPC(const ::Dataset& dataset);
  bool operator==(const AccessStruct&) const = default;
};

struct ImageGroup {
  int id = 0;
  QString name;
  QList<int> imageIds;  // in the server's order

  static ImageGroup fromGRPC(const ::Group& group);
  bool operator==(const ImageGroup&) const = default;
};

struct DatasetStructure {
  int datasetId = 0;
  QList<int> imageIds;
  QList<ImageGroup> groups;  // in the server's order

  static DatasetStructure fromGRPC(const ::DatasetStructure& structure);
  bool operator==(const DatasetStructure&) const = default;
};

struct Field {
  int id = 0;
  QString name;

  bool operator==(const Field&) const = default;
};

// Equal when identifier and name are equal (the family does not take part).
struct Tag {
  int familyId = 0;
  int id = 0;
  QString name;

  bool operator==(const Tag& other) const { return id == other.id && name == other.name; }
};

// Equal when identifier, name and the set of tags are equal.
struct TagFamily {
  int id = 0;
  QString name;
  QList<Tag> tags;  // a set, in the order the tags were listed

  bool operator==(const TagFamily& other) const;
};

// A family with the image's tags of that family, in the order the families first occur.
using ImageTags = QList<QPair<TagFamily, QList<Tag>>>;
// Every field of the dataset, in its order, with the image's value ("" when it has none).
using FieldValues = QList<QPair<Field, QString>>;

struct SimpleField {
  QString name;
  QString value;
  bool operator==(const SimpleField&) const = default;
};
struct SimpleTag {
  QString familyName;
  QStringList tagNames;
  bool operator==(const SimpleTag&) const = default;
};
// Flat copies for the information views.
struct SimpleDatasetAttributes {
  QStringList fieldNames;
  QStringList familyNames;
  bool operator==(const SimpleDatasetAttributes&) const = default;
};
struct SimpleImageAttributes {
  QList<SimpleField> fields;
  QList<SimpleTag> tags;
  bool operator==(const SimpleImageAttributes&) const = default;
};

// Equal when the field lists and the sets of families are equal.
class DatasetAttributes {
 public:
  // Fails with DataFormatError when a tag names a family that the response does not list.
  static DatasetAttributes fromGRPC(const ::DatasetAttributes& attributes);

  const QList<Field>& fields() const { return m_fields; }
  const IdMap<TagFamily>& families() const { return m_families; }
  const QHash<int, Tag>& tagsById() const { return m_tagsById; }
  // Only images that carry tags.
  const QHash<int, QSet<int>>& imageTags() const { return m_imageTags; }
  // The image's tag identifiers in the server's order (empty when it carries none).
  QList<int> imageTagIds(int imageId) const { return m_imageTagOrder.value(imageId); }

  std::optional<Tag> getTag(int tagId) const;
  SimpleDatasetAttributes simple() const;

  bool operator==(const DatasetAttributes& other) const;

 private:
  QList<Field> m_fields;
  IdMap<TagFamily> m_families;
  QHash<int, Tag> m_tagsById;
  QHash<int, QSet<int>> m_imageTags;
  // The sets above lose the server's order, which the image's tag list shows.
  QHash<int, QList<int>> m_imageTagOrder;
};

class Image : public std::enable_shared_from_this<Image> {
 public:
  Image(const std::shared_ptr<Dataset>& dataset, const ::Image& wire);

  int id() const { return m_id; }
  int datasetId() const { return m_datasetId; }
  int height() const { return m_height; }
  int width() const { return m_width; }
  const QString& name() const { return m_name; }
  double magnification() const { return m_magnification; }
  // The owning dataset; none once the repository dropped it.
  std::shared_ptr<Dataset> dataset() const { return m_dataset.lock(); }

  // The image's tags grouped by family (empty when the image has none). Fails when the dataset is
  // gone or its attributes cannot be loaded (and, as every operation below, when the session
  // ended).
  QCoro::Task<ImageTags> tags() const;
  // Every field of the dataset in order with the image's value, "" where it has none.
  QCoro::Task<FieldValues> fieldsValues() const;
  QCoro::Task<SimpleImageAttributes> attributesSimple() const;
  // The preview of this size from the preview cache; a failed future once the session ended.
  PictureFuture preview(PreviewSizeLabel size) const;

 private:
  std::weak_ptr<Dataset> m_dataset;
  SessionLinkPtr m_link;
  int m_id;
  int m_datasetId;
  int m_height;
  int m_width;
  QString m_name;
  double m_magnification;
};

// One entry of the data selector's list: at least one image, and the group when it is a group's.
struct DatasetItem {
  QList<ImagePtr> images;
  std::optional<ImageGroup> group;

  // The group's name, else the first image's.
  QString name() const;
  // The `s` preview of the item's first image by name.
  PictureFuture thumbnail() const;
};

// The images of one dataset that pass a tag filter. The filter is a union: an image passes when it
// carries at least one of the filter's tags; an empty filter lets every image through. Image
// identifiers that the tags list but that are not among the images are skipped.
class DatasetContent {
 public:
  DatasetContent(std::shared_ptr<const ImagesMap> images, DatasetStructure structure,
                 QHash<int, QSet<int>> imageTags, IdList filter);

  int nImages() const { return int(m_images->size()); }
  int nImagesFiltered() const { return int(m_filteredIds.size()); }
  // In the images' order without a filter, else in order of first insertion over the filter.
  const QList<int>& filteredIds() const { return m_filteredIds; }
  const IdList& filter() const { return m_filter; }
  const ImagesMap& images() const { return *m_images; }
  const DatasetStructure& structure() const { return m_structure; }

  // Without grouping one item per filtered image; with grouping the ungrouped images, then one
  // item per group that kept an image. Images inside an item and the items are sorted by name
  // (character codes).
  QList<DatasetItem> getItems(bool grouped) const;

 private:
  std::shared_ptr<const ImagesMap> m_images;
  DatasetStructure m_structure;
  QHash<int, QSet<int>> m_imageTags;
  IdList m_filter;
  QList<int> m_filteredIds;
};

// A dataset of the user's. Its images, structure and attributes are loaded on first request and
// kept; a load that fails keeps nothing (the next request loads again) and reaches the caller.
// Once the session ended, every operation fails with StateError (the favourite marks, which never
// fail, answer false).
class Dataset : public std::enable_shared_from_this<Dataset> {
 public:
  static DatasetPtr fromGRPC(const ::Dataset& wire, SessionLinkPtr link);
  // A record with a link of its own, open while the connector and the cache live.
  static DatasetPtr fromGRPC(const ::Dataset& wire, PreviewCache& previewCache,
                             RemoteInfoConnector& connector);

  int id() const { return m_id; }
  const QString& name() const { return m_name; }
  int nImages() const { return m_nImages; }
  bool favourite() const { return m_favourite; }
  double size() const { return m_size; }  // gigapixels
  const QString& shortDescription() const { return m_shortDescription; }
  const QString& description() const { return m_description; }
  const AccessStruct& access() const { return m_access; }
  const SessionLinkPtr& link() const { return m_link; }
  // Fail with StateError once the session ended.
  RemoteInfoConnector& connector() const { return m_link->connector(); }
  PreviewCache& previewCache() const { return m_link->previewCache(); }

  // What is kept so far (none before the first successful load).
  std::shared_ptr<const ImagesMap> keptImages() const { return m_images; }
  std::optional<DatasetStructure> keptStructure() const { return m_structure; }
  std::shared_ptr<const DatasetAttributes> keptAttributes() const { return m_attributes; }

  // Image stream collected in order; a repeated identifier keeps the last image.
  QCoro::Task<std::shared_ptr<const ImagesMap>> images();
  QCoro::Task<DatasetStructure> getStructure(bool force = false);
  QCoro::Task<DatasetStructure> structure() { return getStructure(false); }
  QCoro::Task<std::shared_ptr<const DatasetAttributes>> attributes(bool force = false);
  // Structure, images and attributes (in this order), then the content for the filter.
  QCoro::Task<std::shared_ptr<const DatasetContent>> getContent(IdList tagFilter);
  QCoro::Task<SimpleDatasetAttributes> attributesSimple();

  // Asks the preview cache for every image preview (`s`) as one batch.
  QCoro::Task<void> loadPreviews();
  // The dataset's `m` preview; a failed future once the session ended.
  PictureFuture preview() const;

  // Set the mark on the server; the record follows when the server took it. Never fail.
  QCoro::Task<bool> addToFavourites();
  QCoro::Task<bool> removeFromFavourites();

  // "name (n imgs)"
  QString toShortString() const;

 private:
  Dataset() = default;

  SessionLinkPtr m_link;
  int m_id = 0;
  QString m_name;
  int m_nImages = 0;
  bool m_favourite = false;
  double m_size = 0;
  QString m_shortDescription;
  QString m_description;
  AccessStruct m_access;
  std::optional<DatasetStructure> m_structure;
  std::shared_ptr<const DatasetAttributes> m_attributes;
  std::shared_ptr<const ImagesMap> m_images;
};

// One row of the control center's datasets table. Equal when image identifier, field values, tags
// (as sets) and group are equal.
struct ImageRecord {
  ImagePtr image;
  QList<QPair<Field, QString>> fieldValues;
  QList<QPair<TagFamily, QList<Tag>>> tags;
  std::optional<ImageGroup> group;

  bool operator==(const ImageRecord& other) const;

  // A table cell: a text, or a family's tags (empty when the image has none of that family).
  struct Cell {
    QString text;
    std::optional<QList<Tag>> tags;
    bool operator==(const Cell&) const = default;
  };
  // Name, group name or "-", each field's value or "", each family's tags (an empty list when the
  // image has none of that family; only family cells carry `tags`).
  QList<Cell> tableRow(const QList<Field>& fields, const QList<TagFamily>& families) const;
};

// "123 GPX", "12.3 GPX", "1.23 GPX": no decimals above 100, one above 10, else two.
QString pixelsSizeText(double gigapixels);

}  // namespace records
