// The records of datasets and images: built from wire messages (no server), and their lazy loads
// against the real kestrova-server (its own binary, a temporary database, gRPC over mutual TLS).

#include "content_library.h"

#include "core/async/errors.h"
#include "core/data_repo/data_repository.h"
#include "core/data_repo/growable_list.h"
#include "core/data_repo/preview_cache.h"
#include "core/data_repo/records.h"
#include "core/data_repo/remote_info_connector.h"
#include "test_support.h"

#include <QImage>
#include <QTest>

#include <functional>

using namespace std::chrono_literals;
using data_repo_testing::ContentLibrary;
using data_repo_testing::logCount;
using data_repo_testing::ServerHarness;
using Attributes = records::DatasetAttributes;
using records::DatasetContent;
using records::ImageRecord;
using testing_support::runTask;
using testing_support::waitUntil;

using AttributesEdit = std::function<void(::DatasetAttributes&)>;
// Lets the type travel through the QVariant in which QTest::addColumn and QFETCH keep a row's
// data.
Q_DECLARE_METATYPE(AttributesEdit)
// One use of a dataset's record, or of one of its images'.
using RecordUse = std::function<void(const records::DatasetPtr&, const records::ImagePtr&)>;
Q_DECLARE_METATYPE(RecordUse)
Q_DECLARE_METATYPE(records::AccessStruct)

namespace {

// Used for the connector that init() makes. The longest value is 3 s, less than the 10 s given to
// runTask where favouriteMarkFollowsTheServer calls a stopped server.
const RemoteInfoConnector::Limits kShort{1000ms, 3000ms, 3000ms};

// The wire attributes of a dataset: fields Patient (1), Age (2); families Stain (10) with HE (100)
// and IHC (101), Organ (11) with Kidney (110); image 1 carries Kidney and HE, image 2 IHC.
::DatasetAttributes wireAttributes() {
  ::DatasetAttributes wire;
  // The three helpers append to the message, so the order of the calls below is the order on the
  // wire. The equality rows address the elements by that order.
  const auto field = [&](int id, const char* name) {
    auto* f = wire.add_fields();
    f->set_id(id);
    f->set_name(name);
  };
  field(1, "Patient");
  field(2, "Age");
  const auto family = [&](int id, const char* name) {
    auto* f = wire.add_tagfamilies();
    f->set_id(id);
    f->set_name(name);
  };
  family(10, "Stain");
  family(11, "Organ");
  const auto tag = [&](int id, int familyId, const char* name) {
    auto* t = wire.add_tags();
    t->set_id(id);
    t->set_familyid(familyId);
    t->set_name(name);
  };
  // Kidney stands between the two Stain tags on purpose of the checks that follow: a family must
  // collect its tags by family id, not by neighbourhood. By position, 0 is HE, 1 is Kidney and 2
  // is IHC.
  tag(100, 10, "HE");
  tag(110, 11, "Kidney");
  tag(101, 10, "IHC");
  auto* first = wire.add_imagetags();
  first->set_imageid(1);
  // Listed with 110 before 100, so that a test can tell wire order, which imageTagIds() keeps,
  // from sorted order.
  first->add_tagids(110);
  first->add_tagids(100);
  auto* second = wire.add_imagetags();
  second->set_imageid(2);
  second->add_tagids(101);
  return wire;
}

// Waits until the future has finished, because result() on an unfinished one would block this
// thread. result() also rethrows an exception stored in the future, which is how a StateError
// reaches the check. Running out of time throws a plain runtime_error, so a future that never
// finishes cannot pass for the expected failure.
template <typename T>
T waitForResult(const QFuture<T>& future) {
  if (!waitUntil([&] { return future.isFinished(); }, 10s)) throw std::runtime_error("unfinished");
  return future.result();
}

// Gives -1 for bytes that do not decode as a picture, which no expected size equals.
int longestSide(const QByteArray& picture) {
  const QImage image = QImage::fromData(picture);
  return image.isNull() ? -1 : std::max(image.width(), image.height());
}

// "name" for an item of one image without group, "group:[names]" for a group's item.
QStringList describe(const QList<records::DatasetItem>& items) {
  QStringList out;
  for (const auto& item : items) {
    QStringList names;
    for (const auto& image : item.images) names << image->name();
    // For example, G1 with Beta and alpha gives "G1:[Beta,alpha]", and delta without a group gives
    // "delta".
    out << (item.group ? item.group->name + ":[" + names.join(',') + ']' : names.join(','));
  }
  return out;
}

// Gives one entry per family, such as "Stain:HE,IHC". Nothing is sorted here, so comparing the
// result also checks the order of the families and of their tags.
QStringList tagText(const records::ImageTags& tags) {
  QStringList out;
  for (const auto& [family, list] : tags) {
    QStringList names;
    for (const auto& tag : list) names << tag.name;
    out << family.name + ":" + names.join(',');
  }
  return out;
}

// An empty value stays visible as "Patient=", so a field without a value differs from a field that
// is missing.
QStringList fieldText(const records::FieldValues& values) {
  QStringList out;
  for (const auto& [field, value] : values) out << field.name + "=" + value;
  return out;
}

// Tries `attempt` until it succeeds: a channel that lost its server waits out a short back-off
// before it connects again.
template <typename F>
bool succeedsSoon(F attempt) {
  // Up to 30 attempts with 200 ms between them: about 6 s of pauses, plus the time the attempts
  // themselves take.
  for (int i = 0; i < 30; ++i) {
    try {
      attempt();
      return true;
    } catch (const KestrovaError&) {
      // The condition is never true, so this is a plain pause. Only a KestrovaError leads here;
      // another exception leaves the function and fails the test.
      waitUntil([] { return false; }, 200ms);
    }
  }
  return false;
}

}  // namespace

// The first tests build records from messages alone and use `offline`; the later ones read the
// library from the server. Server and library are made once, while connector and cache are new for
// each test. A test that changes the library has to undo it, and one that stops the server has to
// start it again.
class TestDataRecords : public QObject {
  Q_OBJECT

  // Records that need no server still refer to a connector and a cache; neither is called.
  RemoteInfoConnector offline{ServiceConnectionConfig{QStringLiteral("localhost"), 1, true}, {}};
  // Holds a reference to `offline`, so it must stay declared after it: members are built in this
  // order and destroyed in reverse.
  PreviewCache offlineCache{offline};

  ServerHarness server;
  ContentLibrary library;
  std::unique_ptr<RemoteInfoConnector> connector;
  // Refers to *connector and must not outlive it.
  std::unique_ptr<PreviewCache> cache;

  // Images 1 "Beta", 2 "alpha", 3 "Gamma", 4 "delta", 5 "epsilon" in this order; groups G1 =
  // [alpha, Beta], G2 = [Beta, Gamma]; tags: Beta HE (100) + Kidney (110), alpha IHC (101),
  // delta HE, epsilon Kidney, and HE on image 999, which the dataset does not have.
  std::shared_ptr<const DatasetContent> content(records::IdList filter) {
    ::Dataset wireDataset;
    // The same id as in the structure below.
    wireDataset.set_id(7);
    // This record lives only as long as the function runs, since an image does not keep its
    // dataset alive. The images returned are good for ids, names and comparisons, not for loads
    // that go through the dataset.
    const auto dataset = records::Dataset::fromGRPC(wireDataset, offlineCache, offline);
    auto images = std::make_shared<records::ImagesMap>();
    int id = 1;
    for (const char* name : {"Beta", "alpha", "Gamma", "delta", "epsilon"}) {
      ::Image wire;
      wire.set_id(id);
      wire.set_name(name);
      images->insertOrAssign(id++, std::make_shared<const records::Image>(dataset, wire));
    }
    // G1 names its images as 2, 1, that is alpha before Beta, while the items are expected as
    // Beta, alpha. The order inside a group must therefore come from sorting by name.
    records::DatasetStructure structure{
        7, images->keys(), {{20, "G1", {2, 1}}, {21, "G2", {1, 3}}}};
    // Image 3 has no entry at all, and 999 has one without being in the map: both have to be
    // bearable for the filter.
    QHash<int, QSet<int>> imageTags{
        {1, {100, 110}}, {2, {101}}, {4, {100}}, {5, {110}}, {999, {100}}};
    return std::make_shared<const DatasetContent>(images, structure, imageTags, filter);
  }

  // Gives a new record on each call, with nothing loaded yet. It refers to the cache and connector
  // of the running test, so it is of use only until cleanup().
  records::DatasetPtr remoteDataset(int id) {
    return records::Dataset::fromGRPC(runTask(connector->getDataset(id)), *cache, *connector);
  }

 private Q_SLOTS:
  void initTestCase() {
    QVERIFY(server.start());
    library = ContentLibrary::create(server);
    QVERIFY(!library.sid.empty());
  }
  void init() {
    // Two tests stop the server and start it again themselves. If one of them fails in between,
    // this restart keeps the failure from spreading to the tests after it.
    if (!server.running()) QVERIFY(server.start());
    // A new connector for each test, so that no test inherits a channel that is still backing off
    // after the server was stopped.
    connector = std::make_unique<RemoteInfoConnector>(library.infoService(server),
                                                      library.callOptions(), kShort);
    cache = std::make_unique<PreviewCache>(*connector);
  }
  void cleanup() {
    // The cache goes first because it refers to the connector.
    cache.reset();
    connector.reset();
  }

  // Records from wire messages

  void accessFromTheWire_data() {
    QTest::addColumn<bool>("withAccess");
    QTest::addColumn<bool>("withExpiration");
    QTest::addColumn<qint64>("seconds");
    QTest::addColumn<records::AccessStruct>("expected");
    // Without an access message, the result must equal a default-made AccessStruct.
    QTest::newRow("no access") << false << false << qint64(0) << records::AccessStruct{};
    QTest::newRow("no end") << true << false << qint64(0)
                            << records::AccessStruct{true, true, true, std::nullopt};
    // Zero seconds is a real end, not a missing one: what counts is whether the expiration message
    // is present, not its value.
    QTest::newRow("ends at the epoch")
        << true << true << qint64(0)
        << records::AccessStruct{true, true, true, QDateTime::fromSecsSinceEpoch(0, Qt::UTC)};
    QTest::newRow("ends later") << true << true << qint64(1'700'000'000)
                                << records::AccessStruct{
                                       true, true, true,
                                       QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC)};
  }
  void accessFromTheWire() {
    QFETCH(bool, withAccess);
    QFETCH(bool, withExpiration);
    QFETCH(qint64, seconds);
    QFETCH(records::AccessStruct, expected);
    ::Dataset wire;
    // The mutable_ accessors create the message they return, so merely calling one would make
    // access or expiration present. That is why both calls stand behind conditions.
    if (withAccess) {
      wire.mutable_access()->set_priveleged(true);
      wire.mutable_access()->set_limited(true);
      wire.mutable_access()->set_watermark(true);
      if (withExpiration) wire.mutable_access()->mutable_expiration()->set_seconds(seconds);
    }
    const records::AccessStruct access = records::AccessStruct::fromGRPC(wire);
    QVERIFY(access == expected);
    // Equality of QDateTime compares instants, so the same moment in local time would pass the
    // check above. The time zone needs a check of its own.
    if (access.expiration) QCOMPARE(access.expiration->timeSpec(), Qt::UTC);
  }

  void attributesAreBuiltFromTheWire() {
    const Attributes attributes = Attributes::fromGRPC(wireAttributes());
    QCOMPARE(attributes.simple().fieldNames, QStringList({"Patient", "Age"}));
    QCOMPARE(attributes.simple().familyNames, QStringList({"Stain", "Organ"}));
    // Stain must hold HE and IHC in wire order, although Kidney came between them in the message.
    const records::TagFamily& stain = *attributes.families().find(10);
    QCOMPARE(stain.tags.size(), 2);
    QCOMPARE(stain.tags[0].name, QStringLiteral("HE"));
    QCOMPARE(stain.tags[1].name, QStringLiteral("IHC"));
    // The search by tag id runs across the families; an unknown id gives an empty result instead
    // of an error.
    QCOMPARE(attributes.getTag(110)->familyId, 11);
    QVERIFY(!attributes.getTag(12345));
    // The same tags in two forms: as a set, where order does not matter, and as a list in wire
    // order, 110 before 100. Image 3 carries no tags and has no entry, rather than an empty one.
    QCOMPARE(attributes.imageTags().value(1), QSet<int>({100, 110}));
    QCOMPARE(attributes.imageTagIds(1), QList<int>({110, 100}));
    QVERIFY(!attributes.imageTags().contains(3));
  }

  void aTagOfAnUnknownFamilyFailsTheBuild() {
    ::DatasetAttributes wire = wireAttributes();
    // Element 1 is Kidney. Family 12 does not exist beside 10 and 11, and the build must fail as a
    // whole instead of dropping the tag.
    wire.mutable_tags(1)->set_familyid(12);
    QVERIFY_THROWS_EXCEPTION(DataFormatError, Attributes::fromGRPC(wire));
  }

  void attributesEquality_data() {
    // Each edit is applied to a fresh copy of the wire attributes, which is then compared with an
    // unedited one. The rows fix the rule: families and their tags compare without order, fields
    // compare with order, and the tags of images do not count.
    QTest::addColumn<AttributesEdit>("edit");
    QTest::addColumn<bool>("equal");
    QTest::newRow("same") << AttributesEdit([](::DatasetAttributes&) {}) << true;
    QTest::newRow("families in another order") << AttributesEdit([](::DatasetAttributes& w) {
      w.mutable_tagfamilies()->SwapElements(0, 1);
    }) << true;
    // Swaps HE and IHC, both of Stain, so the order inside that family really changes.
    QTest::newRow("tags in another order")
        << AttributesEdit([](::DatasetAttributes& w) { w.mutable_tags()->SwapElements(0, 2); })
        << true;
    QTest::newRow("other image tags")
        << AttributesEdit([](::DatasetAttributes& w) { w.mutable_imagetags()->RemoveLast(); })
        << true;
    QTest::newRow("fields in another order")
        << AttributesEdit([](::DatasetAttributes& w) { w.mutable_fields()->SwapElements(0, 1); })
        << false;
    QTest::newRow("a family renamed") << AttributesEdit([](::DatasetAttributes& w) {
      w.mutable_tagfamilies(1)->set_name("Tissue");
    }) << false;
    QTest::newRow("a tag renamed")
        << AttributesEdit([](::DatasetAttributes& w) { w.mutable_tags(2)->set_name("PAS"); })
        << false;
    // Drops IHC while image 2 still refers to it. Since the tags of images do not count, the
    // difference comes from Stain's shorter list.
    QTest::newRow("a tag less") << AttributesEdit([](::DatasetAttributes& w) {
      w.mutable_tags()->RemoveLast();
    }) << false;
  }
  void attributesEquality() {
    QFETCH(AttributesEdit, edit);
    QFETCH(bool, equal);
    ::DatasetAttributes other = wireAttributes();
    edit(other);
    QCOMPARE(Attributes::fromGRPC(wireAttributes()) == Attributes::fromGRPC(other), equal);
  }

  void tagsCompareWithoutTheirFamily() {
    // The extra parentheses keep the preprocessor from splitting the macro's argument at the
    // commas inside the braces. The first number is the family, the second the tag: the same id
    // and name are equal under another family, another name is not.
    QVERIFY((records::Tag{10, 100, "HE"}) == (records::Tag{11, 100, "HE"}));
    QVERIFY(!((records::Tag{10, 100, "HE"}) == (records::Tag{10, 100, "H&E"})));
  }

  // The two expected lists follow different orders: filteredIds is the order in which the filter
  // finds the images, while items are sorted by name. The empty filter lets each image pass,
  // unlike a filter whose tag nobody carries.
  void contentFiltersGroupsAndSorts_data() {
    QTest::addColumn<records::IdList>("filter");
    QTest::addColumn<bool>("grouped");
    QTest::addColumn<QList<int>>("filteredIds");
    QTest::addColumn<QStringList>("items");
    // Capitals sort before small letters.
    QTest::newRow("no filter") << records::IdList{} << false << QList<int>{1, 2, 3, 4, 5}
                               << QStringList{"Beta", "Gamma", "alpha", "delta", "epsilon"};
    // Tag 100 is on Beta (1), delta (4) and the unknown 999, which drops out.
    QTest::newRow("one tag") << records::IdList{100} << false << QList<int>{1, 4}
                             << QStringList{"Beta", "delta"};
    // Either tag lets an image through; epsilon carries another tag only. Order of first
    // insertion over the filter; image 999 is not among the images.
    QTest::newRow("two tags") << records::IdList{101, 100} << false << QList<int>{2, 1, 4}
                              << QStringList{"Beta", "alpha", "delta"};
    QTest::newRow("a tag nobody carries")
        << records::IdList{555} << false << QList<int>{} << QStringList{};
    // Groups come first, then the images that are in no group. Beta belongs to two groups and so
    // appears in both.
    QTest::newRow("grouped, no filter")
        << records::IdList{} << true << QList<int>{1, 2, 3, 4, 5}
        << QStringList{"G1:[Beta,alpha]", "G2:[Beta,Gamma]", "delta", "epsilon"};
    // Beta is in both groups; G2 keeps only it.
    QTest::newRow("grouped, an image of two groups")
        << records::IdList{100} << true << QList<int>{1, 4}
        << QStringList{"G1:[Beta]", "G2:[Beta]", "delta"};
    // None of G2's images passes: no G2 item.
    QTest::newRow("grouped, a group without filtered images")
        << records::IdList{101} << true << QList<int>{2} << QStringList{"G1:[alpha]"};
  }
  void contentFiltersGroupsAndSorts() {
    QFETCH(records::IdList, filter);
    QFETCH(bool, grouped);
    QFETCH(QList<int>, filteredIds);
    QFETCH(QStringList, items);
    const auto c = content(filter);
    QCOMPARE(c->filteredIds(), filteredIds);
    // The total stays 5 whatever the filter is; only the filtered count follows it.
    QCOMPARE(c->nImages(), 5);
    QCOMPARE(c->nImagesFiltered(), filteredIds.size());
    QCOMPARE(describe(c->getItems(grouped)), items);
  }

  // The constructor already makes element 0. Asking for index 3 makes 1, 2 and 3 in turn, so the
  // length becomes 4; asking for index 1 afterwards returns the kept element without calling the
  // function again.
  void aGrowableListMakesElementsInIndexOrder() {
    QList<int> made;
    GrowableList<QString> list([&](int i) {
      made << i;
      return QString::number(i);
    });
    QCOMPARE(made, QList<int>{0});
    QCOMPARE(list.length(), 1);
    QCOMPARE(list[3], QStringLiteral("3"));
    QCOMPARE(made, QList<int>({0, 1, 2, 3}));
    QCOMPARE(list[1], QStringLiteral("1"));
    QCOMPARE(list.length(), 4);
    QCOMPARE(made.size(), 4);
  }

  void imageRecordsCompareAsSets() {
    const auto c = content({});
    const records::ImagePtr beta = *c->images().find(1);
    const records::Field patient{1, "Patient"}, age{2, "Age"};
    const records::Tag he{10, 100, "HE"}, ihc{10, 101, "IHC"}, kidney{11, 110, "Kidney"};
    const records::TagFamily stain{10, "Stain", {he, ihc}}, organ{11, "Organ", {kidney}};
    const records::ImageGroup g1{20, "G1", {2, 1}};
    const ImageRecord record{
        beta, {{patient, "P1"}, {age, "40"}}, {{stain, {he, ihc}}, {organ, {kidney}}}, g1};

    // The same record with its fields, its families and the tags inside Stain in another order:
    // all three must compare as sets.
    ImageRecord reordered{
        beta, {{age, "40"}, {patient, "P1"}}, {{organ, {kidney}}, {stain, {ihc, he}}}, g1};
    QVERIFY(record == reordered);
    // From here on each copy differs from the record in a single part, so a comparison that
    // overlooked that part would show up by itself.
    ImageRecord otherValue = record;
    otherValue.fieldValues[1].second = "41";
    QVERIFY(!(record == otherValue));
    ImageRecord fewerTags = record;
    fewerTags.tags[0].second = {he};
    QVERIFY(!(record == fewerTags));
    ImageRecord noGroup = record;
    noGroup.group.reset();
    QVERIFY(!(record == noGroup));
    ImageRecord otherImage = record;
    otherImage.image = *c->images().find(2);
    QVERIFY(!(record == otherImage));

    // Name, group, each field, each family.
    const records::Field notes{3, "Notes"};
    const records::TagFamily scanner{12, "Scanner", {}};
    using Cell = ImageRecord::Cell;
    // The row has 2 + 3 + 2 = 7 cells: name, group, then one for each field and family asked for,
    // in the order asked. Notes has no value and gives empty text, Scanner gives an empty tag
    // list. Organ is not asked for, so Kidney does not appear.
    QCOMPARE(record.tableRow({age, notes, patient}, {stain, scanner}),
             (QList<Cell>{{"Beta", {}},
                          {"G1", {}},
                          {"40", {}},
                          {"", {}},
                          {"P1", {}},
                          {"", QList<records::Tag>{he, ihc}},
                          {"", QList<records::Tag>{}}}));
    // Cell 1 is the group's; an image without a group shows a dash there.
    QCOMPARE(noGroup.tableRow({}, {})[1].text, QStringLiteral("-"));
  }

  void pixelsSizeText_data() {
    // The limits are exclusive: above 100 there are no decimals, above 10 there is one, otherwise
    // two. So 100.0 still has one decimal and 10.0 still has two.
    QTest::addColumn<double>("gigapixels");
    QTest::addColumn<QString>("text");
    QTest::newRow("above 100") << 123.456 << "123 GPX";
    QTest::newRow("100") << 100.0 << "100.0 GPX";
    QTest::newRow("above 10") << 12.345 << "12.3 GPX";
    QTest::newRow("10") << 10.0 << "10.00 GPX";
    QTest::newRow("small") << 1.234 << "1.23 GPX";
    QTest::newRow("none") << 0.0 << "0.00 GPX";
  }
  void pixelsSizeText() {
    QFETCH(double, gigapixels);
    QFETCH(QString, text);
    QCOMPARE(records::pixelsSizeText(gigapixels), text);
  }

  void aDatasetFromTheWire() {
    ::Dataset wire;
    wire.set_id(3);
    wire.set_name("Kidney biopsies");
    wire.set_nimages(12);
    // 1.5 is exact in binary, so it survives the step from float to double and the comparison
    // below can be exact.
    wire.set_sizegpx(1.5f);
    wire.set_favourite(true);
    wire.set_descriptionshort("short");
    wire.set_description("long");
    const auto dataset = records::Dataset::fromGRPC(wire, offlineCache, offline);
    // The count in the text comes from the message: no images have been loaded, as the last check
    // confirms.
    QCOMPARE(dataset->toShortString(), QStringLiteral("Kidney biopsies (12 imgs)"));
    QCOMPARE(dataset->size(), 1.5);
    QVERIFY(dataset->favourite());
    QVERIFY(!dataset->keptImages() && !dataset->keptStructure() && !dataset->keptAttributes());
  }

  // Against the server

  void lazyLoadsAskTheServerOnce() {
    const auto dataset = remoteDataset(library.alpha);
    const auto images = runTask(dataset->images());
    // The images come in name order with capitals first, not in the order of creation, which was
    // Beta, alpha, Gamma, delta.
    QCOMPARE(images->keys(), QList<int>({library.image["Beta"], library.image["Gamma"],
                                         library.image["alpha"], library.image["delta"]}));
    const records::Image& beta = **images->find(library.image["Beta"]);
    QCOMPARE(beta.name(), QStringLiteral("Beta"));
    QCOMPARE(beta.width(), 3000);
    QCOMPARE(beta.height(), 2000);
    QCOMPARE(beta.magnification(), 20.0);
    QCOMPARE(beta.datasetId(), library.alpha);
    // The image leads back to the very record it was loaded through.
    QCOMPARE(beta.dataset(), dataset);

    const auto structure = runTask(dataset->structure());
    QCOMPARE(structure.groups.size(), 2);
    QCOMPARE(structure.groups[1].imageIds,
             QList<int>({library.image["Beta"], library.image["Gamma"]}));
    const auto attributes = runTask(dataset->attributes());
    QCOMPARE(attributes->fields().size(), 2);

    // Counted after the first loads, so that equal numbers further down mean the repeated calls
    // sent nothing.
    const int imagesCalls = logCount(server, "/DatasetContentProvider/getImages");
    const int structureCalls = logCount(server, "/DatasetContentProvider/getDatasetStructure");
    const int attributeCalls = logCount(server, "/AttributeProvider/getAttributes");
    // Images and attributes are held by pointer, so equality here means the same object came back.
    // The structure is compared by its content.
    QCOMPARE(runTask(dataset->images()), images);
    QCOMPARE(runTask(dataset->structure()), structure);
    QCOMPARE(runTask(dataset->attributes()), attributes);
    // The content is put together from images, structure and attributes; as all three are kept by
    // now, it must not cause a request either.
    runTask(dataset->getContent({library.he}));
    QCOMPARE(logCount(server, "/DatasetContentProvider/getImages"), imagesCalls);
    QCOMPARE(logCount(server, "/DatasetContentProvider/getDatasetStructure"), structureCalls);
    QCOMPARE(logCount(server, "/AttributeProvider/getAttributes"), attributeCalls);

    // Forced loads ask again and keep the new answer.
    QVERIFY(runTask(dataset->attributes(true)) != attributes);
    // The forced attributes above are a new object and differ by pointer, though the server's data
    // is the same. The structure is a value and therefore still equal.
    QCOMPARE(runTask(dataset->getStructure(true)), structure);
    // Polls instead of checking once, because the log line may appear a little after the answer
    // has reached the client.
    QTRY_COMPARE(logCount(server, "/AttributeProvider/getAttributes"), attributeCalls + 1);
    QTRY_COMPARE(logCount(server, "/DatasetContentProvider/getDatasetStructure"),
                 structureCalls + 1);
  }

  void aFailedLoadKeepsNothingAndTheNextCallLoadsAgain() {
    const auto dataset = remoteDataset(library.alpha);
    // The dataset record was fetched just before, but nothing has been loaded through it, so the
    // calls below have no kept answer to fall back on.
    server.stop();
    QVERIFY_THROWS_EXCEPTION(KestrovaError, runTask(dataset->images()));
    QVERIFY_THROWS_EXCEPTION(KestrovaError, runTask(dataset->structure()));
    QVERIFY_THROWS_EXCEPTION(KestrovaError, runTask(dataset->attributes()));
    QVERIFY_THROWS_EXCEPTION(KestrovaError, runTask(dataset->getContent({})));
    QVERIFY(!dataset->keptImages() && !dataset->keptStructure() && !dataset->keptAttributes());

    QVERIFY(server.start());
    // Uses the same record as before the stop: the failures must not have left it in a state that
    // blocks a later load.
    QVERIFY(succeedsSoon([&] { runTask(dataset->images()); }));
    QCOMPARE(dataset->keptImages()->size(), 4);
    QVERIFY(succeedsSoon([&] { runTask(dataset->structure()); }));
    QVERIFY(succeedsSoon([&] { runTask(dataset->attributes()); }));
  }

  void imageTagsAndFieldValues() {
    // Must stay in scope for the whole test, because the images read tags and fields through their
    // dataset.
    const auto dataset = remoteDataset(library.alpha);
    const auto images = runTask(dataset->images());
    const auto image = [&](const char* name) { return *images->find(library.image[name]); };

    // Families follow the dataset's order, Stain before Organ, although the library put Kidney on
    // the image before HE. A family without tags on the image is left out, as alpha's missing
    // Organ shows.
    QCOMPARE(tagText(runTask(image("Beta")->tags())), QStringList({"Stain:HE", "Organ:Kidney"}));
    QCOMPARE(tagText(runTask(image("alpha")->tags())), QStringList({"Stain:IHC"}));
    QVERIFY(runTask(image("Gamma")->tags()).isEmpty());

    // Every field in the dataset's order, "" where the image has no value.
    QCOMPARE(fieldText(runTask(image("Beta")->fieldsValues())),
             QStringList({"Patient=P1", "Age=40"}));
    QCOMPARE(fieldText(runTask(image("alpha")->fieldsValues())),
             QStringList({"Patient=", "Age=33"}));
    QCOMPARE(fieldText(runTask(image("Gamma")->fieldsValues())), QStringList({"Patient=", "Age="}));

    // The simple forms carry names only, without ids, but keep the same order.
    const records::SimpleImageAttributes simple = runTask(image("Beta")->attributesSimple());
    QCOMPARE(simple.fields, (QList<records::SimpleField>{{"Patient", "P1"}, {"Age", "40"}}));
    QCOMPARE(simple.tags, (QList<records::SimpleTag>{{"Stain", {"HE"}}, {"Organ", {"Kidney"}}}));
    const records::SimpleDatasetAttributes datasetSimple = runTask(dataset->attributesSimple());
    QCOMPARE(datasetSimple.fieldNames, QStringList({"Patient", "Age"}));
    QCOMPARE(datasetSimple.familyNames, QStringList({"Stain", "Organ"}));

    // A dataset without attributes.
    const auto bravo = remoteDataset(library.bravo);
    const auto one = *runTask(bravo->images())->find(library.image["one"]);
    QVERIFY(runTask(one->tags()).isEmpty());
    QVERIFY(runTask(one->fieldsValues()).isEmpty());
  }

  void anImageOfADroppedDatasetFailsToReadItsAttributes() {
    records::ImagePtr image;
    {
      // The only owner of the dataset record ends with this block. The image remains, but its link
      // to the dataset does not keep the record alive.
      const auto dataset = remoteDataset(library.alpha);
      image = *runTask(dataset->images())->find(library.image["Beta"]);
    }
    QVERIFY(!image->dataset());
    QVERIFY_THROWS_EXCEPTION(StateError, runTask(image->tags()));
  }

  // Records outlive their session (a screen or an event may still hold one); used after it ended,
  // they fail instead of reaching the session's connector and preview cache.
  void aRecordOfAnEndedSessionFailsWithStateError_data() {
    QTest::addColumn<RecordUse>("use");
    QTest::addColumn<bool>("destroyed");  // the repository is gone, not only closed
    using records::PreviewSizeLabel;
    // A row passes if its use throws StateError. The preview uses go through waitForResult, since
    // they give a QFuture and not a task.
    const QList<QPair<const char*, RecordUse>> uses{
        {"images", [](auto& d, auto&) { runTask(d->images()); }},
        {"structure", [](auto& d, auto&) { runTask(d->structure()); }},
        {"attributes", [](auto& d, auto&) { runTask(d->attributes()); }},
        {"content", [](auto& d, auto&) { runTask(d->getContent({})); }},
        {"previews of the images", [](auto& d, auto&) { runTask(d->loadPreviews()); }},
        {"dataset preview", [](auto& d, auto&) { waitForResult(d->preview()); }},
        {"image preview", [](auto&, auto& i) { waitForResult(i->preview(PreviewSizeLabel::s)); }},
        {"image tags", [](auto&, auto& i) { runTask(i->tags()); }},
        {"image fields", [](auto&, auto& i) { runTask(i->fieldsValues()); }},
    };
    // Each use runs once against a repository that is closed but still exists and once against one
    // that is destroyed, where a record must not follow a reference into freed memory.
    for (const bool destroyed : {false, true}) {
      for (const auto& [name, use] : uses) {
        QTest::addRow("%s, %s", name, destroyed ? "repository destroyed" : "session closed")
            << use << destroyed;
      }
    }
  }
  void aRecordOfAnEndedSessionFailsWithStateError() {
    QFETCH(RecordUse, use);
    QFETCH(bool, destroyed);
    AuthCredentials credentials;
    credentials.sid = QString::fromStdString(library.sid);
    // A repository of its own, separate from the test's connector, so that its session can be
    // ended here.
    auto repository = std::make_unique<DataRepository>(credentials, library.infoService(server));
    const records::DatasetPtr dataset = *runTask(repository->allDatasets())->find(library.alpha);
    // This loads the images successfully before the session ends. The "images" row thus also shows
    // that a kept answer is not handed out afterwards. The dataset stays held as well, so a
    // failing image use is due to the session and not to a dropped dataset.
    const records::ImagePtr image = *runTask(dataset->images())->find(library.image["Beta"]);

    if (destroyed) {
      repository.reset();
    } else {
      repository->close();
    }
    QVERIFY_THROWS_EXCEPTION(StateError, use(dataset, image));
    // The favourite mark never fails: it answers that the server did not take it.
    QCOMPARE(runTask(dataset->addToFavourites()), false);
  }

  void contentEndToEnd() {
    const auto dataset = remoteDataset(library.alpha);
    // Beta and delta carry HE, hence 2 of 4. Both groups shrink to Beta, and delta follows as an
    // image without a group.
    const auto content = runTask(dataset->getContent({library.he}));
    QCOMPARE(content->nImages(), 4);
    QCOMPARE(content->nImagesFiltered(), 2);
    QCOMPARE(describe(content->getItems(true)), QStringList({"G1:[Beta]", "G2:[Beta]", "delta"}));
    QCOMPARE(describe(runTask(dataset->getContent({}))->getItems(true)),
             QStringList({"G1:[Beta,alpha]", "G2:[Beta,Gamma]", "delta"}));
  }

  void previewsComeThroughTheCache() {
    const auto dataset = remoteDataset(library.alpha);
    QCOMPARE(longestSide(waitForResult(dataset->preview())), 256);

    // Counted after the dataset's own preview, so that whatever it requested is not taken for a
    // request of the steps below.
    const int streams = logCount(server, "/DatasetContentProvider/getPreviews");
    const int singles = logCount(server, "/DatasetContentProvider/getImagePreview");
    // Fetches the previews of the images in one stream. The loop after it must find each of them
    // in the cache: one more stream is logged and not one single-image request.
    runTask(dataset->loadPreviews());
    const auto images = runTask(dataset->images());
    for (const auto& [id, image] : *images)
      QCOMPARE(longestSide(waitForResult(image->preview(records::PreviewSizeLabel::s))), 128);
    QTRY_COMPARE(logCount(server, "/DatasetContentProvider/getPreviews"), streams + 1);
    QCOMPARE(logCount(server, "/DatasetContentProvider/getImagePreview"), singles);

    // A group's thumbnail is its first image by name: "Beta" before "Gamma".
    const auto items = runTask(dataset->getContent({}))->getItems(true);
    const auto g2 = std::find_if(items.begin(), items.end(),
                                 [](const auto& item) { return item.name() == "G2"; });
    // Compares the picture's bytes with Beta's preview.
    QCOMPARE(waitForResult(g2->thumbnail()),
             waitForResult(
                 (*images->find(library.image["Beta"]))->preview(records::PreviewSizeLabel::s)));
  }

  void favouriteMarkFollowsTheServer() {
    const auto dataset = remoteDataset(library.bravo);
    QVERIFY(!dataset->favourite());
    QVERIFY(runTask(dataset->addToFavourites()));
    QVERIFY(dataset->favourite());
    // A new record asks the server, so this shows that the mark was stored there and not only set
    // on the first record.
    QVERIFY(remoteDataset(library.bravo)->favourite());

    server.stop();
    // With the server gone the call answers false instead of throwing, and the mark stays on: it
    // changes only once the server has accepted the change.
    QCOMPARE(runTask(dataset->removeFromFavourites(), 10s), false);
    QVERIFY(dataset->favourite());
    QVERIFY(server.start());
    // Turns the answer false into an exception, since succeedsSoon tries again only on a
    // KestrovaError. The success at the end also leaves Bravo without a mark, as the test found
    // it.
    QVERIFY(succeedsSoon([&] {
      if (!runTask(dataset->removeFromFavourites())) throw KestrovaError();
    }));
    QVERIFY(!dataset->favourite());
  }
};

// QImage decodes without a GUI application, so the guiless main is enough here too.
QTEST_GUILESS_MAIN(TestDataRecords)
#include "tst_data_records.moc"
