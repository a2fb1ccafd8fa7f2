// The image information against the real kestrova-server: field values in the dataset's order
// with " - " for a missing one, tag families with the image's tags, nothing for a dataset without
// fields and an image without tags, the error text when the attributes cannot be had, the preview
// or the image icon, and a view closed before the answer.

#include "../widgets/settings_fixture.h"
#include "content_builder.h"
#include "server_harness.h"
#include "test_support.h"

#include "core/connection/connection_config.h"
#include "core/data_repo/data_repository.h"
#include "core/user/auth_credentials.h"
#include "core/widgets/kestrova_dialog.h"
#include "features/image_info/image_info_view.h"

#include <QPointer>
#include <QTest>

#include <memory>

using kestrova::testing::ContentBuilder;
using kestrova::testing::ServerHarness;
using testing_support::runTask;
using namespace std::chrono_literals;

namespace {

constexpr int kWait = 20'000;

}  // namespace

class TestImageInfo : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void initTestCase() {
    m_server = std::make_unique<ServerHarness>();
    QVERIFY(m_server->start());
    const ContentBuilder content(*m_server);
    const auto user = m_server->createUser(0, "reader@kestrova.test");
    m_credentials.sid = QString::fromStdString(m_server->loginSid(user));

    m_described = content.dataset(QStringLiteral("Described"));
    const QList<int> images = content.images(
        m_described, {{QStringLiteral("tagged"), 1}, {QStringLiteral("untagged"), 2}});
    m_tagged = images[0];
    m_untagged = images[1];
    const int stain = content.field(m_described, QStringLiteral("Stain"));
    const int organ = content.field(m_described, QStringLiteral("Organ"));
    content.fieldValue(m_tagged, stain, QStringLiteral("H&E"));
    // Server text is shown as it is, never as markup.
    content.fieldValue(m_tagged, organ, QStringLiteral("<b>liver</b>"));
    content.fieldValue(m_untagged, organ, QStringLiteral("kidney"));
    const int grade = content.tagFamily(m_described, QStringLiteral("Grade"));
    const int unused = content.tagFamily(m_described, QStringLiteral("Unused"));
    const int g1 = content.tag(grade, QStringLiteral("G1"));
    const int g2 = content.tag(grade, QStringLiteral("G2"));
    content.tag(unused, QStringLiteral("never"));
    content.tagImages(g1, {m_tagged});
    content.tagImages(g2, {m_tagged});

    m_plain = content.dataset(QStringLiteral("Plain"));
    m_bare = content.image(m_plain, {QStringLiteral("bare"), 3});

    m_repository = std::make_unique<DataRepository>(
        m_credentials,
        ConnectionConfig(QStringLiteral("localhost"), m_server->servicePorts()).infoService());
  }

  void cleanupTestCase() {
    m_repository.reset();
    m_server.reset();
  }

  void showsFieldsAndTags_data() {
    QTest::addColumn<bool>("plain");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("lines");
    QTest::addRow("fields and tags")
        << false << "tagged"
        << QStringList{"Stain:", "H&E", "Organ:", "<b>liver</b>", "Grade:", "G1, G2"};
    QTest::addRow("no tags, a missing value")
        << false << "untagged" << QStringList{"Stain:", " - ", "Organ:", "kidney"};
    QTest::addRow("no fields, no tags") << true << "bare" << QStringList{};
  }
  void showsFieldsAndTags() {
    QFETCH(bool, plain);
    QFETCH(QString, name);
    QFETCH(QStringList, lines);
    const records::ImagePtr image = imageNamed(plain ? m_plain : m_described, name);
    QVERIFY(image);
    QPointer<KestrovaDialog> dialog =
        ImageInfoView::openDialog(image, *m_settings.localization, nullptr);
    QCOMPARE(dialog->title(), name);
    auto* info = dialog->findChild<ImageInfoView*>();
    QVERIFY(info);
    QCOMPARE(info->status(), ImageInfoView::Status::loading);
    QTRY_VERIFY_WITH_TIMEOUT(info->status() != ImageInfoView::Status::loading, kWait);
    QCOMPARE(info->status(), ImageInfoView::Status::shown);
    QCOMPARE(info->lines(), lines);
    QVERIFY(info->errorText().isEmpty());
    // The preview arrives (or the icon stays when the server has none); either way it settles.
    QTRY_VERIFY_WITH_TIMEOUT(info->picture()->status() != ImageInfoPicture::Status::waiting, kWait);
    QCOMPARE(info->picture()->status(), ImageInfoPicture::Status::picture);
    dialog->close();
    QTRY_VERIFY(!dialog);
  }

  // Closed before the attributes and the preview arrive: the answers find no view and nothing
  // breaks; the record still answers the next view.
  void closingWhileLoadingIsSafe() {
    const records::ImagePtr image = imageNamed(m_described, QStringLiteral("tagged"));
    QVERIFY(image);
    for (int i = 0; i < 5; ++i) {
      QPointer<KestrovaDialog> dialog =
          ImageInfoView::openDialog(image, *m_settings.localization, nullptr);
      auto* info = dialog->findChild<ImageInfoView*>();
      QCOMPARE(info->status(), ImageInfoView::Status::loading);
      dialog->close();
      QTRY_VERIFY(!dialog);
    }
    QTest::qWait(300);
    ImageInfoView again(image, *m_settings.localization);
    QTRY_VERIFY_WITH_TIMEOUT(again.status() == ImageInfoView::Status::shown, kWait);
  }

  // Attributes that cannot be had show the error text; the picture falls back to the icon.
  void aFailedLoadShowsTheError() {
    auto repository = std::make_unique<DataRepository>(
        m_credentials,
        ConnectionConfig(QStringLiteral("localhost"), m_server->servicePorts()).infoService());
    const records::DatasetPtr dataset = *runTask(repository->allDatasets(), 20s)->find(m_plain);
    const records::ImagePtr image = *runTask(dataset->images(), 20s)->find(m_bare);
    repository->close();
    ImageInfoView info(image, *m_settings.localization);
    QTRY_VERIFY_WITH_TIMEOUT(info.status() != ImageInfoView::Status::loading, kWait);
    QCOMPARE(info.status(), ImageInfoView::Status::failed);
    QCOMPARE(info.errorText(), QStringLiteral("ups... ImageAttributesError occured"));
    QVERIFY(info.lines().isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(info.picture()->status(), ImageInfoPicture::Status::failed, kWait);
  }

 private:
  records::ImagePtr imageNamed(int datasetId, const QString& name) {
    const auto datasets = runTask(m_repository->allDatasets(), 20s);
    const records::DatasetPtr* dataset = datasets->find(datasetId);
    if (!dataset) return {};
    const auto images = runTask((*dataset)->images(), 20s);
    for (int id : images->keys()) {
      const records::ImagePtr image = *images->find(id);
      if (image->name() == name) return image;
    }
    return {};
  }

  SettingsFixture m_settings;
  std::unique_ptr<ServerHarness> m_server;
  AuthCredentials m_credentials;
  std::unique_ptr<DataRepository> m_repository;
  int m_described = 0;
  int m_tagged = 0;
  int m_untagged = 0;
  int m_plain = 0;
  int m_bare = 0;
};

QTEST_MAIN(TestImageInfo)
#include "tst_image_info.moc"
