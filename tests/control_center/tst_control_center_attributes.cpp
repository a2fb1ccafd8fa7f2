// The dataset and image attribute holders against the real kestrova-server: every change read
// back from the server's database, the counts of the deletion warnings, walking through the
// images, answers that come after a newer selection, an empty server, and refused input.

#include "content_builder.h"
#include "server_harness.h"

#include "core/async/errors.h"
#include "core/data_repo/data_repository.h"
#include "core/data_repo/remote_control_connector.h"
#include "features/control_center/ccntr_status_cubit.h"
#include "features/control_center/ds_attr_cubit.h"
#include "features/control_center/img_attr_cubit.h"
#include "test_support.h"

#include <QTest>

using kestrova::testing::ContentBuilder;
using kestrova::testing::ServerHarness;
using testing_support::runTask;
using testing_support::waitUntil;
using namespace std::chrono_literals;

namespace {

AuthCredentials credentialsOf(const std::string& sid) {
  AuthCredentials credentials;
  credentials.sid = QString::fromStdString(sid);
  return credentials;
}

// The last status report: "updating", "updated" or "error: …".
struct LastStatus {
  // Stays empty until the first report arrives.
  QString text;
  explicit LastStatus(CCntrStatusCubit& status) {
    // Connected without a context object, so the connection lasts as long as the status cubit. The
    // lambda holds a pointer to this struct, which therefore must not be copied or moved.
    QObject::connect(&status, &StateHolder::stateChanged, [this, &status] {
      std::visit(
          [this](const auto& s) {
            using S = std::decay_t<decltype(s)>;
            if constexpr (std::is_same_v<S, CCntrStatusStateLoading>) text = "updating";
            if constexpr (std::is_same_v<S, CCntrStatusStateLoaded>) text = "updated";
            // if constexpr keeps s.message from being compiled for the other alternatives. A state
            // that is none of the three leaves the text as it was.
            if constexpr (std::is_same_v<S, CCntrStatusStateError>) text = "error: " + s.message;
          },
          status.state());
    });
  }
};

// Null while the cubit is loading or in error. The pointer leads into the cubit's current state,
// so fetch it again after anything that may change that state, as the wait conditions do on each
// poll.
const CCntrDsAttrStateLoaded* loadedOf(const CCntrDsAttrCubit& cubit) {
  return std::get_if<CCntrDsAttrStateLoaded>(&cubit.state());
}
const CCntrImgAttrStateLoaded* loadedOf(const CCntrImgAttrCubit& cubit) {
  return std::get_if<CCntrImgAttrStateLoaded>(&cubit.state());
}

// Fields that have not arrived give the same empty list as a dataset without fields, so wait for
// `fields` before comparing. Sorting makes the result independent of the order the server answers
// in.
QStringList fieldNames(const CCntrDsAttrStateLoaded& s) {
  QStringList names;
  for (const records::Field& f : s.fields.value_or(QList<records::Field>{})) names << f.name;
  names.sort();
  return names;
}

// "Family: tag, tag" per family, sorted.
QStringList familyLines(const QList<records::TagFamily>& families) {
  // A family with tags IHC and HE becomes "Stain: HE, IHC", and one without tags "Stain: ". Tags
  // are sorted inside the line and the lines among themselves, so expected lists can be written in
  // alphabetical order.
  QStringList lines;
  for (const records::TagFamily& family : families) {
    QStringList tags;
    for (const records::Tag& t : family.tags) tags << t.name;
    tags.sort();
    lines << family.name + ": " + tags.join(", ");
  }
  lines.sort();
  return lines;
}

}  // namespace

class TestControlCenterAttributes : public QObject {
  Q_OBJECT

  ServerHarness server;
  std::string expertSid;
  // Shared by the tests, as is the control connector, while the cubits are built anew in each.
  // Both are declared after the server and so are destroyed before it.
  std::unique_ptr<DataRepository> repo;
  std::unique_ptr<RemoteControlConnector> control;
  // Grows over the whole execution, data rows included, so a row that is run after another also
  // gets a fresh dataset name.
  int datasetCounter = 0;

  ConnectionConfig config() const { return ConnectionConfig("localhost", server.servicePorts()); }
  std::string sql(const QString& statement) const { return server.sql(statement.toStdString()); }
  // For comparisons with QString literals: the server's answer is one piece of text, which is why
  // counts are compared with "1" and not 1.
  QString sqlText(const QString& statement) const { return QString::fromStdString(sql(statement)); }

  // A dataset of its own for each test, so that no test sees another's changes.
  QString uniqueName(const QString& base) { return base + QString::number(++datasetCounter); }

  // Selects the dataset of `id` and waits until its attributes are shown.
  // The datasets the holder lists, or after a failure those the repository keeps.
  QList<records::DatasetPtr> datasetsOf(const CCntrDsAttrCubit& cubit) const {
    // An error state carries no list, so without the fallback to the repository select() could not
    // bring a cubit back after a refused change.
    if (const auto* l = loadedOf(cubit)) return l->datasets;
    QList<records::DatasetPtr> all;
    for (const auto& entry : *repo->keptAllDatasets()) all << entry.second;
    return all;
  }
  QList<records::DatasetPtr> datasetsOf(const CCntrImgAttrCubit& cubit) const {
    // The image holder keeps its datasets one level deeper, in the selector state, hence a second
    // overload.
    if (const auto* l = loadedOf(cubit)) return l->selectorState.datasets;
    QList<records::DatasetPtr> all;
    for (const auto& entry : *repo->keptAllDatasets()) all << entry.second;
    return all;
  }

  // Works in two waits: first until the cubit has finished loading or failed, since there is no
  // list to search before that, then until the chosen dataset is shown. Returns false on a timeout
  // or when the id is not listed, so callers wrap it in QVERIFY. The dataset must exist before the
  // cubit is built.
  bool select(CCntrDsAttrCubit& cubit, int id) {
    if (!waitUntil(
            [&] {
              return (loadedOf(cubit) && loadedOf(cubit)->fields) ||
                     std::holds_alternative<CCntrDsAttrStateError>(cubit.state());
            },
            10s)) {
      return false;
    }
    // Tests know the id the server gave, but selectDataset wants the record, so it is looked up by
    // id.
    for (const records::DatasetPtr& d : datasetsOf(cubit)) {
      if (d->id() != id) continue;
      cubit.selectDataset(d);
      return waitUntil(
          [&] {
            const auto* l = loadedOf(cubit);
            // The id alone is not enough, because the dataset can be shown as selected while its
            // fields are still on their way.
            return l && l->dataset && l->dataset->id() == id && l->fields;
          },
          10s);
    }
    return false;
  }
  // Selects the dataset of `id` and waits until its images, and the first one's attributes,
  // are shown.
  bool select(CCntrImgAttrCubit& cubit, int id) {
    // Unlike the overload for datasets this does not wait for attributes, because a first dataset
    // without images has none to show.
    if (!waitUntil(
            [&] {
              return loadedOf(cubit) ||
                     std::holds_alternative<CCntrImgAttrStateError>(cubit.state());
            },
            10s)) {
      return false;
    }
    for (const records::DatasetPtr& d : datasetsOf(cubit)) {
      if (d->id() != id) continue;
      cubit.selectDataset(d);
      return waitUntil(
          [&] {
            const auto* l = loadedOf(cubit);
            // The image count is compared with the record's own, so a list that is still empty
            // does not pass for a dataset that has images. With nImages() at 0 there is no current
            // image, and waiting for field values would run into the timeout.
            return l && l->selectorState.dataset && l->selectorState.dataset->id() == id &&
                   l->selectorState.images.size() == d->nImages() &&
                   (d->nImages() == 0 || l->fieldValues != nullptr);
          },
          10s);
    }
    return false;
  }
  // Waits until the image holder shows the attributes of image `name`.
  static bool showsImage(const CCntrImgAttrCubit& cubit, const QString& name) {
    // The name is checked together with both values and tags, so a new selection whose content is
    // still loading does not pass. A missing state or an empty selection simply keeps the wait
    // going.
    return waitUntil(
        [&] {
          const auto* l = loadedOf(cubit);
          const records::ImagePtr image = l ? l->selectorState.currentImage() : nullptr;
          return image && image->name() == name && l->fieldValues && l->imageTags;
        },
        10s);
  }

 private Q_SLOTS:
  void initTestCase() {
    QVERIFY(server.start());
    expertSid = server.loginSid(server.createUser(2));
    // Both connections use the one session created above: the repository for reading, the
    // connector for changes, with the sid sent as call options.
    repo = std::make_unique<DataRepository>(credentialsOf(expertSid), config().infoService());
    control = std::make_unique<RemoteControlConnector>(
        config().controlService(), MetadataFromSid::buildCallOptions(credentialsOf(expertSid)));
  }

  // The counts of what a deletion takes away: values of a field, images tagged with a family or
  // a tag, as the server holds them when the confirmation opens.
  void deletionWarningsCountWhatGoes_data() {
    QTest::addColumn<QString>("what");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("count");
    QTest::newRow("field with values on two images") << "field"
                                                     << "Patient" << 2;
    QTest::newRow("field without values") << "field"
                                          << "Unused" << 0;
    QTest::newRow("family: images with any of its tags") << "family"
                                                         << "Stain" << 3;
    QTest::newRow("family without tagged images") << "family"
                                                  << "Empty" << 0;
    QTest::newRow("tag on two images") << "tag"
                                       << "IHC" << 2;
    QTest::newRow("tag on one image") << "tag"
                                      << "Kidney" << 1;
  }
  // Every row builds the same content and asks for one warning. Patient has values on a and b,
  // which makes 2. Stain covers a and b through HE, and b and c through IHC, which makes 3 images
  // although there are 4 taggings. Kidney is on d alone.
  void deletionWarningsCountWhatGoes() {
    QFETCH(QString, what);
    QFETCH(QString, name);
    QFETCH(int, count);
    const ContentBuilder content(server);
    const int ds = content.dataset(uniqueName("Warn "));
    const QList<int> img = content.images(ds, QStringList{"a", "b", "c", "d"});
    const int patient = content.field(ds, "Patient");
    content.field(ds, "Unused");
    content.fieldValue(img[0], patient, "P1");
    content.fieldValue(img[1], patient, "P2");
    const int stain = content.tagFamily(ds, "Stain");
    content.tagFamily(ds, "Empty");
    const int he = content.tag(stain, "HE");
    const int ihc = content.tag(stain, "IHC");
    content.tagImages(he, {img[0], img[1]});
    content.tagImages(ihc, {img[1], img[2]});  // b carries both: counted once for the family
    content.tagImages(content.tag(content.tagFamily(ds, "Organ"), "Kidney"), {img[3]});
    // Another dataset's values of a same-named field do not count.
    const int other = content.dataset(uniqueName("Warn other "));
    // An image and a value in a second dataset, so that counting by field name and not by field id
    // would give 3 for Patient.
    const int otherImage = content.image(other, {.name = "x"});
    content.fieldValue(otherImage, content.field(other, "Patient"), "P9");

    CCntrStatusCubit status;
    CCntrDsAttrCubit cubit(*control, *repo, status);
    QVERIFY(select(cubit, ds));
    // A reference into the cubit's state. The lookups below walk through it across the warning
    // calls, so it depends on those calls not emitting a new state.
    const CCntrDsAttrStateLoaded& loaded = *loadedOf(cubit);
    // Stays empty if no item has the row's name, and then the check after the loop fails, so a
    // misspelt row cannot pass as a count of 0.
    std::optional<CCntrDeleteWarning> warning;
    if (what == "field") {
      // Both field rows name a field created above, so the search has a match to dereference.
      const auto field = std::find_if(loaded.fields->begin(), loaded.fields->end(),
                                      [&](const auto& f) { return f.name == name; });
      warning = runTask(cubit.warningDeleteField(field->id), 10s);
    } else {
      for (const records::TagFamily& family : *loaded.tagFamilies) {
        if (what == "family" && family.name == name) {
          warning = runTask(cubit.warningDeleteTagFamily(family), 10s);
        }
        for (const records::Tag& tag : family.tags) {
          if (what == "tag" && tag.name == name) warning = runTask(cubit.warningDeleteTag(tag.id));
        }
      }
    }
    QVERIFY(warning);
    QCOMPARE(warning->count, count);
    // For the "tag" row this makes "control_center.section.attributes.delete_tag_warning_p1" and
    // "_p2", so the values of the `what` column must match the translation keys.
    const QString prefix = "control_center.section.attributes.delete_" + what + "_warning_";
    QCOMPARE(warning->keyBefore, prefix + "p1");
    QCOMPARE(warning->keyAfter, prefix + "p2");
  }

  // Each change reaches the server, and the holders show the result once they reloaded.
  void changesReachTheServerAndAreShown_data() {
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("serverQuery");  // %1 the dataset
    QTest::addColumn<QString>("serverAnswer");
    QTest::addColumn<QStringList>("shownFields");
    QTest::addColumn<QStringList>("shownFamilies");
    // The order is set in the inner query so that group_concat joins the names alphabetically, for
    // example "Age|Patient".
    const QString fields =
        "SELECT group_concat(name, '|') FROM (SELECT name FROM fields WHERE "
        "dataset_id = %1 ORDER BY name)";
    // Families read simply: "family=tag" pairs.
    const QString pairs =
        "SELECT group_concat(p, '|') FROM (SELECT f.name || '=' || "
        "coalesce(t.name, '') AS p FROM tag_families f LEFT JOIN tags t ON "
        "t.family_id = f.id WHERE f.dataset_id = %1 ORDER BY p)";
    // What is shown when a row does not touch that half, so each row also checks that the other
    // half stayed as it was.
    const QStringList noFields{"Age", "Patient"};
    const QStringList noFamilies{"Organ: Kidney", "Stain: HE, IHC"};
    QTest::newRow("rename field") << "renameField" << fields << "Age|Years"
                                  << QStringList{"Age", "Years"} << noFamilies;
    QTest::newRow("delete field (and its values)")
        << "deleteField"
        << "SELECT count(*) FROM fields WHERE dataset_id = %1"
        << "1" << QStringList{"Age"} << noFamilies;
    QTest::newRow("rename tag family")
        << "renameTagFamily" << pairs << "Site=Kidney|Stain=HE|Stain=IHC" << noFields
        << QStringList{"Site: Kidney", "Stain: HE, IHC"};
    QTest::newRow("delete tag family (and its tags)")
        << "deleteTagFamily" << pairs << "Stain=HE|Stain=IHC" << noFields
        << QStringList{"Stain: HE, IHC"};
    QTest::newRow("rename tag") << "renameTag" << pairs << "Organ=Kidney|Stain=HE|Stain=PAS"
                                << noFields << QStringList{"Organ: Kidney", "Stain: HE, PAS"};
    // Neither the database nor the screen can tell this case from doing nothing, so the test
    // counts the requests in the server's log.
    QTest::newRow("rename tag to the same name still sends")
        << "renameTagSame" << pairs << "Organ=Kidney|Stain=HE|Stain=IHC" << noFields << noFamilies;
    QTest::newRow("delete tag") << "deleteTag" << pairs << "Organ=Kidney|Stain=HE" << noFields
                                << QStringList{"Organ: Kidney", "Stain: HE"};
  }
  void changesReachTheServerAndAreShown() {
    QFETCH(QString, change);
    QFETCH(QString, serverQuery);
    QFETCH(QString, serverAnswer);
    QFETCH(QStringList, shownFields);
    QFETCH(QStringList, shownFamilies);
    const ContentBuilder content(server);
    const int ds = content.dataset(uniqueName("Change "));
    const int img = content.image(ds, {.name = "only"});
    const int patient = content.field(ds, "Patient");
    content.field(ds, "Age");
    content.fieldValue(img, patient, "P1");
    const int stain = content.tagFamily(ds, "Stain");
    const int organ = content.tagFamily(ds, "Organ");
    content.tag(stain, "HE");
    const int ihc = content.tag(stain, "IHC");
    content.tag(organ, "Kidney");
    content.tagImages(ihc, {img});

    CCntrStatusCubit status;
    LastStatus last(status);
    CCntrDsAttrCubit cubit(*control, *repo, status);
    CCntrImgAttrCubit images(*control, *repo, status);
    // Passes the dataset cubit's changes on to the image cubit, which the last part of this test
    // depends on.
    cubit.linkImageAttributes(&images);
    QVERIFY(select(cubit, ds));
    QVERIFY(select(images, ds));
    // The log covers the server's whole life, so only the difference counts. The space after the
    // name keeps "renameTagFamily" out of the count.
    const int renameLogBefore = int(server.serverLog().count("/DataControlProvider/renameTag "));
    if (change == "renameField") runTask(cubit.renameField(patient, "Years"), 10s);
    if (change == "deleteField") runTask(cubit.deleteField(patient), 10s);
    if (change == "renameTagFamily") runTask(cubit.renameTagFamily(organ, "Site"), 10s);
    if (change == "deleteTagFamily") runTask(cubit.deleteTagFamily(organ), 10s);
    if (change == "renameTag") runTask(cubit.renameTag(ihc, "PAS"), 10s);
    if (change == "renameTagSame") runTask(cubit.renameTag(ihc, "IHC"), 10s);
    if (change == "deleteTag") runTask(cubit.deleteTag(ihc), 10s);
    // Read without a wait: once the task has finished, the change must already be in the database.
    QCOMPARE(sqlText(serverQuery.arg(ds)), serverAnswer);
    QVERIFY(waitUntil([&] { return last.text == "updated"; }));
    // After a change the cubit reloads and may be without fields for a moment, so the comparison
    // waits until they are back.
    QVERIFY(waitUntil([&] { return loadedOf(cubit) && loadedOf(cubit)->fields; }));
    QCOMPARE(fieldNames(*loadedOf(cubit)), shownFields);
    QCOMPARE(familyLines(*loadedOf(cubit)->tagFamilies), shownFamilies);
    if (change == "renameTagSame") {
      QVERIFY(waitUntil([&] {
        return server.serverLog().count("/DataControlProvider/renameTag ") == renameLogBefore + 1;
      }));
    }
    // Changes of fields and families also reload the image tab.
    if (change == "renameField" || change == "deleteField" || change == "deleteTag") {
      // The image tab lists a pair for each field of the dataset, also where the image has no
      // value: only Patient was filled in, yet Age is expected too. The image carried IHC and
      // nothing else, so deleting that tag must leave it with no tags.
      QVERIFY(waitUntil([&] {
        const auto* l = loadedOf(images);
        if (!l || !l->fieldValues || !l->imageTags) return false;
        QStringList shown;
        for (const auto& [field, value] : *l->fieldValues) shown << field.name;
        shown.sort();
        return shown == shownFields && (change != "deleteTag" || l->imageTags->isEmpty());
      }));
    }
  }

  // New fields, families and tags get the server's default names, and appear at once.
  void newItemsAppear() {
    const ContentBuilder content(server);
    const int ds = content.dataset(uniqueName("New "));
    CCntrStatusCubit status;
    CCntrDsAttrCubit cubit(*control, *repo, status);
    QVERIFY(select(cubit, ds));
    // Starting from nothing makes the sizes of 1 below prove that exactly one item was added.
    QVERIFY(loadedOf(cubit)->fields->isEmpty());
    runTask(cubit.newField(), 10s);
    runTask(cubit.newTagFamily(), 10s);
    // One wait for both additions, because the second reload may replace the state the first one
    // brought.
    QVERIFY(waitUntil([&] {
      const auto* l = loadedOf(cubit);
      return l && l->fields && l->fields->size() == 1 && l->tagFamilies->size() == 1;
    }));
    // The id is taken from the shown state, since newTagFamily() does not hand it to the test and
    // newTag() needs it.
    const int family = loadedOf(cubit)->tagFamilies->first().id;
    runTask(cubit.newTag(family), 10s);
    QVERIFY(waitUntil([&] {
      const auto* l = loadedOf(cubit);
      return l && l->tagFamilies && l->tagFamilies->first().tags.size() == 1;
    }));
    QCOMPARE(sqlText(QString("SELECT count(*) FROM fields WHERE dataset_id = %1").arg(ds)), "1");
    // The new tag must hang on the family passed in, not merely exist somewhere.
    QCOMPARE(sqlText(QString("SELECT count(*) FROM tags WHERE family_id = %1").arg(family)), "1");
  }

  // Descriptions are kept on the server, and the same dataset stays selected after the reload.
  void descriptionsKeepTheSelection() {
    const ContentBuilder content(server);
    const int ds = content.dataset(
        {.name = uniqueName("Described "), .shortDescription = "short", .description = "long"});
    CCntrStatusCubit status;
    CCntrDsAttrCubit cubit(*control, *repo, status);
    QVERIFY(select(cubit, ds));
    QCOMPARE(loadedOf(cubit)->descriptionShort, std::optional<QString>("short"));
    QCOMPARE(loadedOf(cubit)->descriptionDetailed, std::optional<QString>("long"));
    runTask(cubit.updateShortDescription("new short"), 10s);
    runTask(cubit.updateDetailedDescription("new\nlong"), 10s);
    // Waits for the second change alone. The check of the short description after it then shows
    // that the later reload did not bring back the old text.
    QVERIFY(waitUntil([&] {
      const auto* l = loadedOf(cubit);
      return l && l->descriptionDetailed == std::optional<QString>("new\nlong");
    }));
    QCOMPARE(loadedOf(cubit)->dataset->id(), ds);
    QCOMPARE(loadedOf(cubit)->descriptionShort, std::optional<QString>("new short"));
  }

  // next and previous wrap around over the images sorted by name; in a dataset without images
  // they do nothing.
  void walkingThroughImages() {
    const ContentBuilder content(server);
    const int ds = content.dataset(uniqueName("Walk "));
    // Created out of order, so walking in order of creation would fail. Sorted by name, a is index
    // 0, b is 1 and c is 2.
    content.images(ds, QStringList{"c", "a", "b"});
    const int empty = content.dataset(uniqueName("Walk empty "));
    CCntrStatusCubit status;
    CCntrImgAttrCubit cubit(*control, *repo, status);
    QVERIFY(select(cubit, ds));
    QVERIFY(showsImage(cubit, "a"));
    // From index 0 back to the last one, 2. The step forward after it wraps from 2 to 0 again.
    cubit.prevImage();
    QVERIFY(showsImage(cubit, "c"));
    cubit.nextImage();
    QVERIFY(showsImage(cubit, "a"));
    cubit.nextImage();
    QVERIFY(showsImage(cubit, "b"));
    cubit.selectImage(2);
    QVERIFY(showsImage(cubit, "c"));
    cubit.nextImage();
    QVERIFY(showsImage(cubit, "a"));
    cubit.selectImage(3);  // past the end: nothing
    cubit.selectImage(-1);
    // Three images allow 0 to 2, so both 3 and -1 must leave the index where it was.
    QCOMPARE(loadedOf(cubit)->selectorState.index, 0);

    QVERIFY(select(cubit, empty));
    // A copy and not a reference, so that it can be compared with the state after the calls below.
    const CCntrImgAttrStateLoaded before = *loadedOf(cubit);
    // With no images the index is -1, and currentImage() must give null for it rather than reach
    // into an empty list.
    QCOMPARE(before.selectorState.index, -1);
    QVERIFY(!before.selectorState.currentImage());
    cubit.nextImage();
    cubit.prevImage();
    cubit.selectImage(0);
    // The ids passed here do not matter: without a current image there is nothing to apply them
    // to.
    runTask(cubit.updateFieldValue(1, "x"));
    runTask(cubit.addTag(1));
    // Gives a late emission time to arrive before the states are compared.
    QTest::qWait(100);
    QVERIFY(*loadedOf(cubit) == before);
  }

  // A server without any dataset: both tabs are loaded with nothing selected, and every change
  // is a no-op rather than a request about nothing.
  void anEmptyServerShowsNothingAndChangesNothing() {
    // The shared server already holds datasets of other tests, so this one needs its own, with its
    // own user, session and connections.
    ServerHarness bare;
    QVERIFY(bare.start());
    const std::string sid = bare.loginSid(bare.createUser(2));
    const ConnectionConfig bareConfig("localhost", bare.servicePorts());
    DataRepository bareRepo(credentialsOf(sid), bareConfig.infoService());
    RemoteControlConnector bareControl(bareConfig.controlService(),
                                       MetadataFromSid::buildCallOptions(credentialsOf(sid)));
    CCntrStatusCubit status;
    LastStatus last(status);
    CCntrDsAttrCubit attributes(bareControl, bareRepo, status);
    CCntrImgAttrCubit images(bareControl, bareRepo, status);
    // With no datasets there is nothing to select, so select() cannot be used and the test waits
    // for the loaded states themselves.
    QVERIFY(waitUntil([&] { return loadedOf(attributes) && loadedOf(images); }, 10s));
    QVERIFY(waitUntil([&] { return last.text == "updated"; }));
    QVERIFY(!loadedOf(attributes)->dataset);
    QVERIFY(loadedOf(attributes)->datasets.isEmpty());
    QVERIFY(!loadedOf(images)->selectorState.dataset);
    QVERIFY(!loadedOf(images)->selectorState.currentImage());
    runTask(attributes.newField());
    runTask(attributes.newTagFamily());
    runTask(attributes.updateShortDescription("x"));
    runTask(images.nextImage());
    runTask(images.prevImage());
    runTask(images.updateFieldValue(1, "x"));
    // No warning at all rather than one with a count of 0, so nothing is offered for deletion.
    QVERIFY(!runTask(attributes.warningDeleteField(1)));
    QVERIFY(loadedOf(attributes) && loadedOf(images));
    // Looks for the service's path without a method name, so a request to any method of it would
    // be found, not just those of the calls above.
    QVERIFY(!bare.serverLog().contains("/DataControlProvider/"));
  }

  // The value goes to the current image's row of that field, and nowhere else.
  void aFieldValueLandsOnTheImageAndFieldShown() {
    const ContentBuilder content(server);
    const int ds = content.dataset(uniqueName("Values "));
    const QList<int> img = content.images(ds, QStringList{"first", "second"});
    const int f1 = content.field(ds, "F1");
    const int f2 = content.field(ds, "F2");
    CCntrStatusCubit status;
    CCntrImgAttrCubit cubit(*control, *repo, status);
    QVERIFY(select(cubit, ds));
    // Moves off the first image, so that a value written to index 0 regardless of the selection
    // would be noticed.
    cubit.nextImage();
    QVERIFY(showsImage(cubit, "second"));
    runTask(cubit.updateFieldValue(f2, "marked"), 10s);
    // Deliberately not limited to this dataset: a stray row anywhere in the table would add a
    // second pair to the text.
    QCOMPARE(sqlText("SELECT group_concat(image_id || ':' || field_id) FROM image_field_values "
                     "WHERE value = 'marked'"),
             QString("%1:%2").arg(img[1]).arg(f2));
    // Also catches a row written with some other value, which the search for 'marked' would miss.
    QCOMPARE(sqlText(QString("SELECT count(*) FROM image_field_values WHERE image_id IN (%1, %2)")
                         .arg(img[0])
                         .arg(img[1])),
             "1");
    Q_UNUSED(f1);
    QVERIFY(waitUntil([&] {
      const auto* l = loadedOf(cubit);
      // Two entries although one value was written, because F1 is listed without one. F2 comes
      // second, at index 1.
      return l && l->fieldValues && l->fieldValues->size() == 2 &&
             l->fieldValues->at(1).first.id == f2 && l->fieldValues->at(1).second == "marked";
    }));
  }

  // Tags go on and come off the current image.
  void tagsGoOnAndOff() {
    const ContentBuilder content(server);
    const int ds = content.dataset(uniqueName("Tags "));
    const int img = content.image(ds, {.name = "only"});
    const int stain = content.tagFamily(ds, "Stain");
    const int he = content.tag(stain, "HE");
    const int ihc = content.tag(stain, "IHC");
    // One tag is there beforehand and the other is not, so adding and removing each have something
    // to change.
    content.tagImages(ihc, {img});
    CCntrStatusCubit status;
    CCntrImgAttrCubit cubit(*control, *repo, status);
    QVERIFY(select(cubit, ds));
    runTask(cubit.addTag(he), 10s);
    runTask(cubit.removeTag(ihc), 10s);
    // Reading the whole set of tag ids checks both changes at once: HE arrived and IHC is gone.
    QCOMPARE(
        sqlText(
            QString("SELECT group_concat(tag_id) FROM image_tags WHERE image_id = %1").arg(img)),
        QString::number(he));
    QVERIFY(waitUntil([&] {
      const auto* l = loadedOf(cubit);
      // Tags are grouped by family, so a single entry whose second part is the list of its tags.
      // The braces give the family id, the tag id and the name.
      return l && l->imageTags && l->imageTags->size() == 1 &&
             l->imageTags->first().second == QList<records::Tag>{{stain, he, "HE"}};
    }));
  }

  // Selections made before the previous one answered: the content of the newest selection only,
  // never another dataset's fields under it, and the next change goes to the newest selection.
  void lateAnswersAreDropped() {
    const ContentBuilder content(server);
    // A's answers are the heavier ones, so they tend to arrive after B's.
    const int a = content.dataset(uniqueName("Late A "));
    const QList<int> aImages =
        content.images(a, ContentBuilder::numbered(1500, "a %04d", {.seed = 1}));
    const int aFamily = content.tagFamily(a, "A family");
    content.tagImages(content.tag(aFamily, "A tag"), aImages);
    content.field(a, "A field");
    const int b = content.dataset(uniqueName("Late B "));
    const QList<int> bImages = content.images(b, QStringList{"b1", "b2"});
    content.field(b, "B field");

    CCntrStatusCubit status;
    CCntrDsAttrCubit attributes(*control, *repo, status);
    CCntrImgAttrCubit images(*control, *repo, status);
    QVERIFY(waitUntil([&] { return loadedOf(attributes) && loadedOf(images); }, 10s));
    records::DatasetPtr dsA, dsB;
    // The records are picked once and passed to both cubits, and the checks below compare the
    // selection with dsB itself.
    for (const auto& d : loadedOf(attributes)->datasets) {
      if (d->id() == a) dsA = d;
      if (d->id() == b) dsB = d;
    }
    QVERIFY(dsA && dsB);
    // Every state shown under B must hold B's content or none.
    QStringList wrong;
    QObject::connect(&attributes, &StateHolder::stateChanged, [&] {
      const auto* l = loadedOf(attributes);
      // Missing fields are allowed, since that is how B looks while it is still loading. A's
      // fields under B are the mistake being looked for.
      if (l && l->dataset == dsB && l->fields && fieldNames(*l) != QStringList{"B field"})
        wrong << "fields " + fieldNames(*l).join(',');
    });
    QObject::connect(&images, &StateHolder::stateChanged, [&] {
      const auto* l = loadedOf(images);
      if (!l || l->selectorState.dataset != dsB) return;
      for (const auto& image : l->selectorState.images) {
        // The images are tested by the dataset they belong to, so this holds whatever they are
        // called.
        if (image->datasetId() != b) wrong << "image " + image->name();
      }
      if (l->fieldValues) {
        for (const auto& [field, value] : *l->fieldValues) {
          if (field.name != "B field") wrong << "image field " + field.name;
        }
      }
    });
    // No wait between A and B, so A's answers are still outstanding when B is chosen. Three rounds
    // give the timing more chances to go wrong, and from the second on there is older content of B
    // to be replaced.
    for (int round = 0; round < 3; ++round) {
      attributes.selectDataset(dsA);
      attributes.selectDataset(dsB);
      images.selectDataset(dsA);
      images.selectDataset(dsB);
      QVERIFY(waitUntil(
          [&] {
            const auto* l = loadedOf(attributes);
            const auto* i = loadedOf(images);
            return l && l->dataset == dsB && l->fields && i && i->fieldValues;
          },
          10s));
    }
    // Image 5 then 6 of A, one after the other: the holder ends on 6 with 6's content.
    images.selectDataset(dsA);
    QVERIFY(waitUntil([&] { return loadedOf(images) && loadedOf(images)->fieldValues; }, 10s));
    images.selectImage(5);
    // Follows at once on the selection of 5, so the answers for 5 may come in when 6 is already
    // current.
    images.selectImage(6);
    QVERIFY(showsImage(images, "a 0006"));
    QCOMPARE(loadedOf(images)->selectorState.index, 6);
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join("; ")));
    // The walk through A's images was done in the image tab, so the dataset tab must still show B.
    QCOMPARE(fieldNames(*loadedOf(attributes)), QStringList{"B field"});

    runTask(attributes.newField(), 10s);
    // B had one field and gets the new one, which makes 2. A keeps its single field.
    QCOMPARE(sqlText(QString("SELECT count(*) FROM fields WHERE dataset_id = %1").arg(b)), "2");
    QCOMPARE(sqlText(QString("SELECT count(*) FROM fields WHERE dataset_id = %1").arg(a)), "1");
    Q_UNUSED(bImages);
  }

  // Names the server refuses, markup and right-to-left text: a refusal shows the operation's
  // error and the server's reason, and the server keeps what it had; other text is kept exactly.
  void badInput_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("10 000 characters") << QString(10'000, 'n') << false;
    QTest::newRow("markup") << "<b>bold</b> <img src=x>" << true;
    // Includes U+202E, an invisible character that reverses the direction of the text after it, so
    // the row fails if control characters are stripped or the text is reordered on the way.
    QTest::newRow("right-to-left")
        << QString::fromUtf8("\u05e9\u05dc\u05d5\u05dd \u202eabc") << true;
  }
  void badInput() {
    QFETCH(QString, name);
    QFETCH(bool, accepted);
    const ContentBuilder content(server);
    const int ds = content.dataset(uniqueName("Bad "));
    const int field = content.field(ds, "Kept");
    CCntrStatusCubit status;
    LastStatus last(status);
    CCntrDsAttrCubit cubit(*control, *repo, status);
    QVERIFY(select(cubit, ds));
    // The task also finishes when the server refuses. The outcome has to be read from the database
    // and the cubit's state.
    runTask(cubit.renameField(field, name), 10s);
    const QString onServer = sqlText(QString("SELECT name FROM fields WHERE id = %1").arg(field));
    if (accepted) {
      QCOMPARE(onServer, name);
      QVERIFY(waitUntil([&] { return loadedOf(cubit) && loadedOf(cubit)->fields; }));
      QCOMPARE(fieldNames(*loadedOf(cubit)), QStringList{name});
      // The remaining checks are about a refusal, so an accepted name ends here.
      return;
    }
    QCOMPARE(onServer, QStringLiteral("Kept"));
    const auto* error = std::get_if<CCntrDsAttrStateError>(&cubit.state());
    QVERIFY(error);
    // The state holds just the name of the failed operation, while the status line adds the
    // server's reason after it.
    QCOMPARE(error->message, QStringLiteral("Rename field error"));
    QVERIFY2(last.text.startsWith("error: Rename field error: ") && last.text.contains("200"),
             qPrintable(last.text));
    // Selecting the dataset again shows it as the server keeps it.
    QVERIFY(select(cubit, ds));
    QCOMPARE(fieldNames(*loadedOf(cubit)), QStringList{"Kept"});
  }

  // A refused change of the current image: the operation's error, the image unchanged.
  void aRefusedImageChangeIsReported() {
    const ContentBuilder content(server);
    const int ds = content.dataset(uniqueName("Refused "));
    const int img = content.image(ds, {.name = "only"});
    const int other = content.dataset(uniqueName("Refused other "));
    // A tag that exists but belongs to another dataset, so the refusal is about where it is used
    // and not about an unknown id.
    const int foreignTag = content.tag(content.tagFamily(other, "Theirs"), "T");
    CCntrStatusCubit status;
    LastStatus last(status);
    CCntrImgAttrCubit cubit(*control, *repo, status);
    QVERIFY(select(cubit, ds));
    runTask(cubit.addTag(foreignTag), 10s);
    const auto* error = std::get_if<CCntrImgAttrStateError>(&cubit.state());
    QVERIFY(error);
    QCOMPARE(error->message, QStringLiteral("add tag to image error"));
    QVERIFY(last.text.startsWith("error: add tag to image error"));
    // The refused tag must not have been stored before the error was reported.
    QCOMPARE(sqlText(QString("SELECT count(*) FROM image_tags WHERE image_id = %1").arg(img)), "0");
    // The error is not final: choosing the dataset again must bring the image and its attributes
    // back.
    QVERIFY(select(cubit, ds));
  }
};

// Creates the application object before the test class, so the harness and the connections it
// holds are built when an application already exists.
QTEST_MAIN(TestControlCenterAttributes)
#include "tst_control_center_attributes.moc"
