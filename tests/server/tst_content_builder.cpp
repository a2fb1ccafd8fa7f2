// The content builder that other tests arrange their libraries with: what it writes must be what
// they asked for, whatever the names, or their assertions would test the wrong thing.

#include "content_builder.h"
#include "server_harness.h"

#include <QTest>

#include <algorithm>

using kestrova::testing::ContentBuilder;
using kestrova::testing::ServerHarness;

// Tests write through the builder and read back with their own SQL. They share one server and one
// database, so each query is limited to the ids that the test itself has made.
class TestContentBuilder : public QObject {
  Q_OBJECT

  ServerHarness m_server;
  // Keeps a reference to m_server, so it has to be declared after it: members are built in this
  // order and destroyed in reverse.
  ContentBuilder m_content{m_server};

  std::string one(const std::string& query) const { return m_server.sql(query); }
  // Joins the rows of a query into one string, since sql() answers a single value. The query must
  // call its column v, and group_concat() leaves out NULLs, which is why callers turn them into a
  // dash.
  std::string list(const std::string& query) const {
    return m_server.sql("SELECT group_concat(v, '|') FROM (" + query + ")");
  }

 private Q_SLOTS:
  void initTestCase() { QVERIFY(m_server.start()); }

  void textIsStoredAsGiven_data() {
    QTest::addColumn<QString>("text");
    QTest::newRow("plain") << QStringLiteral("Alpha");
    QTest::newRow("quotes") << QStringLiteral("O'Brien's ''slides'");
    QTest::newRow("statement end") << QStringLiteral("x'); DROP TABLE datasets; --");
    QTest::newRow("non-Latin") << QStringLiteral("Niere – Färbung 腎臓");
  }
  void textIsStoredAsGiven() {
    QFETCH(QString, text);
    // The suffixes 1 and 2 tell the two descriptions apart, so swapped columns would be noticed.
    // The free grant is on by default; with the code that makes two grants, read back below as a
    // dash and then the text.
    const int ds = m_content.dataset(
        {.name = text, .shortDescription = text + u'1', .description = text + u'2', .code = text});
    QVERIFY(ds > 0);
    const QList<int> images = m_content.images(ds, QStringList{text});
    QCOMPARE(images.size(), 1);
    const int field = m_content.field(ds, text);
    m_content.fieldValue(images[0], field, text);
    const int tag = m_content.tag(m_content.tagFamily(ds, text), text);
    m_content.tagImages(tag, images);
    m_content.group(ds, text, images);
    m_content.slideImage(ds, text, text);

    const std::string id = std::to_string(ds);
    const std::string expected = text.toStdString();
    QCOMPARE(one("SELECT name FROM datasets WHERE id = " + id), expected);
    QCOMPARE(one("SELECT description_short FROM datasets WHERE id = " + id), expected + "1");
    QCOMPARE(one("SELECT description FROM datasets WHERE id = " + id), expected + "2");
    QCOMPARE(list("SELECT coalesce(code, '-') AS v FROM access_grants WHERE dataset_id = " + id +
                  " ORDER BY id"),
             "-|" + expected);
    // The first image is procedural and has no path; the second comes from slideImage(), which was
    // given the text as its path.
    QCOMPARE(list("SELECT name || '/' || coalesce(path, '-') AS v FROM images WHERE dataset_id = " +
                  id + " ORDER BY id"),
             expected + "/-|" + expected + "/" + expected);
    QCOMPARE(one("SELECT value FROM image_field_values WHERE field_id = " + std::to_string(field)),
             expected);
    QCOMPARE(one("SELECT f.name || t.name FROM tags t JOIN tag_families f ON f.id = t.family_id "
                 "WHERE t.id = " +
                 std::to_string(tag)),
             expected + expected);
    QCOMPARE(one("SELECT name FROM image_groups WHERE dataset_id = " + id), expected);
  }

  void manyImagesAnswerTheirIdsInTheOrderGiven() {
    const int ds = m_content.dataset("Many", false);
    QList<kestrova::testing::ProceduralImage> specs =
        ContentBuilder::numbered(300, "slide %03d", {.seed = 50, .width = 4000});
    std::reverse(specs.begin(), specs.end());  // names against id order
    const QList<int> ids = m_content.images(ds, specs);
    QCOMPARE(ids.size(), 300);
    // After the reversal the entry at i is number 299 - i: at 150 that is slide 149 with seed 50 +
    // 149 = 199. Width comes from the template, height 2000 from the struct's default.
    for (int i : {0, 150, 299}) {
      const std::string row =
          one("SELECT name || ' ' || seed || ' ' || width || 'x' || height "
              "FROM images WHERE id = " +
              std::to_string(ids[i]));
      QCOMPARE(row, QStringLiteral("slide %1 %2 4000x2000")
                        .arg(299 - i, 3, 10, QLatin1Char('0'))
                        .arg(50 + 299 - i)
                        .toStdString());
    }
    // No free grant was asked for.
    QCOMPARE(one("SELECT COUNT(*) FROM access_grants WHERE dataset_id = " + std::to_string(ds)),
             std::string("0"));
  }

  void groupMembersKeepTheirOrder() {
    const int ds = m_content.dataset("Grouped");
    const QList<int> ids = m_content.images(ds, QStringList{"a", "b", "c"});
    // This order follows neither the names nor the ids, so c|a|b can only come from the order of
    // the list.
    const int group = m_content.group(ds, "g", {ids[2], ids[0], ids[1]});
    QCOMPARE(
        list("SELECT i.name AS v FROM image_group_members m JOIN images i ON i.id = m.image_id "
             "WHERE m.group_id = " +
             std::to_string(group) + " ORDER BY m.id"),
        std::string("c|a|b"));
  }

  void usersAreFoundByEmail() {
    const auto user = m_server.createUser(0);
    const int id = m_content.userId(user.email);
    QVERIFY(id > 0);
    const int ds = m_content.dataset("Liked");
    m_content.favourite(id, ds);
    QCOMPARE(one("SELECT dataset_id FROM favourites WHERE user_id = " + std::to_string(id)),
             std::to_string(ds));
    // The apostrophe would end an unescaped literal; a properly quoted one finds nobody and gives
    // 0.
    QCOMPARE(m_content.userId("o'nobody@kestrova.test"), 0);
  }
};

QTEST_GUILESS_MAIN(TestContentBuilder)
#include "tst_content_builder.moc"
