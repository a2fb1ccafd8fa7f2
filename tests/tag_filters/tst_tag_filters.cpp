// The tag filter's holder and its two layouts against the real kestrova-server, with the data
// selector and the session's holders around it. Every scenario has its own user, whose favourites
// are its datasets.

#include "content_builder.h"
#include "selector_client.h"
#include "server_harness.h"

#include "features/tag_filters/tag_filter_view.h"
#include "test_support.h"

#include <QTest>

using namespace std::chrono_literals;
using namespace selector_testing;
using kestrova::testing::ContentBuilder;

class TestTagFilters : public QObject {
  Q_OBJECT

  ServerHarness m_server;
  ContentBuilder m_content{m_server};
  int m_users = 0;

  struct User {
    std::string sid;
    int id = 0;
  };
  User newUser() {
    const auto user = m_server.createUser(kestrova::server::kBasic,
                                          "tags" + std::to_string(++m_users) + "@kestrova.test");
    return {m_server.loginSid(user), m_content.userId(user.email)};
  }
  int addFavourite(const User& user, const QString& name, const QStringList& images,
                   QList<int>* ids) {
    const int id = m_content.dataset(name);
    ids->append(m_content.images(id, images, {.seed = 3}));
    m_content.favourite(user.id, id);
    return id;
  }
  static QList<int> sortedIds(QList<int> ids) {
    std::sort(ids.begin(), ids.end());
    return ids;
  }
  static QList<int> shownIds(const Client& client) {
    return client.loaded() ? sortedIds(client.loaded()->dsContent->filteredIds()) : QList<int>{-1};
  }
  static bool appliedFor(const Client& client, int datasetId) {
    const auto* applied = std::get_if<TagFiltersApplied>(&client.tagFilter->state());
    return applied && applied->ds == datasetId;
  }

 private Q_SLOTS:
  void initTestCase() { QVERIFY(m_server.start()); }

  // Two tags of different families let through the images that carry either; the picks are
  // remembered for the dataset and come back with it.
  void aRememberedFilterComesBackWithItsDataset() {
    const User user = newUser();
    QList<int> a, b;
    const int first = addFavourite(user, "A", {"a0", "a1", "a2", "a3"}, &a);
    const int second = addFavourite(user, "B", {"b0"}, &b);
    const int he = m_content.tag(m_content.tagFamily(first, "stain"), "HE");
    const int tumour = m_content.tag(m_content.tagFamily(first, "region"), "tumour");
    m_content.tagImages(he, {a[0]});
    m_content.tagImages(tumour, {a[2]});

    Client client(m_server, user.sid);
    QVERIFY(client.loadAndSettle());
    QVERIFY(client.pickTags({he, tumour}));
    QVERIFY(client.settle());
    QCOMPARE(shownIds(client), QList<int>({a[0], a[2]}));

    client.selector->add<DsEventSelectDataset>(second);
    QVERIFY(client.settle());
    QVERIFY(waitUntil([&] { return appliedFor(client, second); }));
    QCOMPARE(client.tagFilter->getFilters(), QList<int>());
    QCOMPARE(shownIds(client), QList<int>({b[0]}));

    client.selector->add<DsEventSelectDataset>(first);
    QVERIFY(client.settle());
    QVERIFY(appliedFor(client, first));
    QCOMPARE(client.tagFilter->getFilters(), QList<int>({he, tumour}));
    QCOMPARE(shownIds(client), QList<int>({a[0], a[2]}));
    QCOMPARE(client.loaded()->dsContent->nImages(), 4);
  }

  // The "all" entry of a family, pressed in the chip layout; the column layout shows the same.
  void allOfAFamily_data() {
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<QString>("family");
    QTest::addColumn<bool>("allWasSelected");
    QTest::addColumn<QStringList>("after");
    QTest::addColumn<QString>("columnLabel");
    // The rest joins in the family's order.
    QTest::newRow("some picked: the rest joins")
        << QStringList{"t2"} << "F" << false << QStringList{"t2", "t3", "t1"} << "F (3/3)";
    QTest::newRow("all picked: again drops them all")
        << QStringList{"t1", "t2", "t3", "u"} << "F" << true << QStringList{"u"} << "F";
    QTest::newRow("family without tags reads all picked")
        << QStringList{"t1"} << "Empty" << true << QStringList{"t1"} << "Empty";
  }
  void allOfAFamily() {
    QFETCH(QStringList, before);
    QFETCH(QString, family);
    QFETCH(bool, allWasSelected);
    QFETCH(QStringList, after);
    QFETCH(QString, columnLabel);

    const User user = newUser();
    QList<int> a;
    const int ds = addFavourite(user, "A", {"a0", "a1"}, &a);
    QHash<QString, int> families{{"F", m_content.tagFamily(ds, "F")},
                                 {"G", m_content.tagFamily(ds, "G")},
                                 {"Empty", m_content.tagFamily(ds, "Empty")}};
    QHash<QString, int> tags;
    // Listed out of name order: the layouts sort by name.
    for (const QString name : {"t3", "t1", "t2"})
      tags.insert(name, m_content.tag(families["F"], name));
    tags.insert("u", m_content.tag(families["G"], "u"));
    m_content.tagImages(tags["t1"], {a[0]});

    Client client(m_server, user.sid);
    QVERIFY(client.loadAndSettle());
    QList<int> picks;
    for (const QString& name : before) picks << tags[name];
    QVERIFY(client.pickTags(picks));
    QVERIFY(client.settle());

    TagFilterChipView chips(*client.tagFilter, *client.localization);
    TagFilterColumnView column(*client.tagFilter, *client.localization);
    const QList<TagChip*> familyChips = chips.chips(families[family]);
    QVERIFY(!familyChips.isEmpty());
    if (family == "F") {
      QStringList names;
      for (TagChip* chip : familyChips.mid(1)) names << chip->text();
      QCOMPARE(names, (QStringList{"t1", "t2", "t3"}));
    }
    QCOMPARE(familyChips.first()->isSelected(), allWasSelected);
    Q_EMIT familyChips.first()->tapped();

    QList<int> expected;
    for (const QString& name : after) expected << tags[name];
    QCOMPARE(client.tagFilter->getFilters(), expected);
    QCOMPARE(column.labelText(families[family]), columnLabel);
    QCOMPARE(chips.chips(families[family]).first()->isSelected(),
             family == "Empty" || !allWasSelected);
    QVERIFY(client.settle());
    QCOMPARE(client.loaded()->dsContent->filter(), expected);
  }

  // The drop-down of the column layout shows the picked names and keeps its list open while its
  // rows are tapped; three quick taps reach the data selector as one filter change.
  void quickPicksInTheColumnLayoutAreOneChange() {
    const User user = newUser();
    QList<int> a;
    const int ds = addFavourite(user, "A", {"a0", "a1", "a2", "a3"}, &a);
    const int family = m_content.tagFamily(ds, "F");
    QList<int> tags;
    for (int i = 0; i < 3; ++i) {
      tags << m_content.tag(family, QStringLiteral("<b>t%1</b>").arg(i));
      m_content.tagImages(tags.last(), {a[i]});
    }
    Client client(m_server, user.sid);
    QVERIFY(client.loadAndSettle());
    QVERIFY(waitUntil([&] { return appliedFor(client, ds); }));
    QSet<const void*> contents;
    connect(client.selector.get(), &StateHolder::stateChanged, this, [&] {
      if (client.loaded()) contents.insert(client.loaded()->dsContent.get());
    });

    TagFilterColumnView column(*client.tagFilter, *client.localization);
    TagFamilyDropDown* dropDown = column.dropDown(family);
    QVERIFY(dropDown);
    const QString nothingPicked = dropDown->faceText();
    QVERIFY(!nothingPicked.isEmpty() && !nothingPicked.contains(QStringLiteral("t0")));
    dropDown->openList();
    const QList<TagMenuItem*> rows = dropDown->rows();
    QCOMPARE(rows.size(), 4);
    for (int i = 1; i <= 3; ++i) Q_EMIT rows[i]->tapped();
    QVERIFY(dropDown->isListOpen());
    QVERIFY(rows[0]->isTicked());
    // Markup in a name is text.
    QCOMPARE(dropDown->faceText(), QStringLiteral("<b>t0</b>, <b>t1</b>, <b>t2</b>"));
    QCOMPARE(column.labelText(family), QStringLiteral("F (3/3)"));
    QVERIFY(client.settle());
    QCOMPARE(contents.size(), 1);
    QCOMPARE(shownIds(client), QList<int>({a[0], a[1], a[2]}));
  }

  // Leaving C before its families arrive: C's late answer is dropped and nothing is remembered
  // for C; a filter event about C does not touch A's list or C's saved selection.
  void aLateAnswerForTheDatasetLeftIsDropped() {
    const User user = newUser();
    QList<int> a, c;
    const int first = addFavourite(user, "A", {"a0", "a1"}, &a);
    const int third = addFavourite(user, "C", {"c0", "c1"}, &c);
    const int tagC = m_content.tag(m_content.tagFamily(third, "stain"), "HE");
    m_content.tagImages(tagC, {c[0]});
    Client client(m_server, user.sid);
    QVERIFY(client.loadAndSettle());
    QCOMPARE(client.loaded()->selectedId, first);

    // C's attributes were never read, A's are kept: asking for C and at once for A leaves C's
    // answer on the wire while A's families are there at once.
    TagFilterCubit filter(*client.dataRepo);
    filter.setDataSelector(client.selector.get());
    filter.updateSelectedDataset(third);
    filter.updateSelectedDataset(first);
    QVERIFY(waitUntil([&] {
      const auto* applied = std::get_if<TagFiltersApplied>(&filter.state());
      return applied && applied->ds == first;
    }));
    QVERIFY(waitUntil([&] {
      return client.dataRepo->keptFavDatasets()->find(third)->get()->keptAttributes() != nullptr;
    }));
    QTest::qWait(100);
    QCOMPARE(std::get<TagFiltersApplied>(filter.state()).ds, first);
    QVERIFY(!filter.remembered(third));

    const auto contentA = client.loaded()->dsContent;
    client.selector->add<DsEventFilterImages>(third, QList<int>{tagC});
    QVERIFY(client.settle());
    QCOMPARE(client.loaded()->selectedId, first);
    QCOMPARE(client.loaded()->dsContent, contentA);
    QVERIFY(client.selector->savedSelection(third).isEmpty());
    filter.close();
  }
};

QTEST_MAIN(TestTagFilters)
#include "tst_tag_filters.moc"
