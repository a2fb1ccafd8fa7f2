// The control center's datasets table and access tab with a big dataset, end to end: the real
// kestrova-server with a dataset of 5 000 procedural images, 20 fields (a value on every image),
// 10 tag families of 20 tags (about ten tags on every image) and 200 access grants; in this
// process the real holders, repository and views in an offscreen window.
//
// Each run makes a fresh repository and measures the longest pause of the UI thread's event loop
// (a 1-ms heartbeat) while:
//   - open:   the datasets table loads and shows its first page;
//   - sort:   a field column is sorted, then sorted the other way;
//   - page:   ten pages forward;
//   - filter: one value of a tag family's filter, then a second family;
//   - image attrs: the image attributes tab loads the dataset's images and the first image's
//             values and tags and shows them, then steps to the next image;
//   - grants: the access tab loads its 200 grants and shows them;
//   - users:  an administrator's users tab loads 10 000 accounts, is searched (a letter at a
//             time), and sorted by role and by e-mail;
//   - groups: the groups tab opens on the 5 000 images (none grouped; a repository of its own, so
//             the images come over the wire), then another dataset of 5 000 images is selected,
//             3 000 of them in 100 groups.
// Figures are medians over the runs, with the smallest and largest value.
//
//   build/bin/bench_control_center [--runs N]

#include "bench_stats.h"
#include "content_builder.h"
#include "server_harness.h"
#include "ui_thread_watch.h"

#include "core/connection/connection_config.h"
#include "core/data_repo/data_repository.h"
#include "core/data_repo/remote_control_connector.h"
#include "features/control_center/access_view.h"
#include "features/control_center/ccntr_status_cubit.h"
#include "features/control_center/ds_access_cubit.h"
#include "features/control_center/ds_table_cubit.h"
#include "features/control_center/ds_table_view.h"
#include "features/control_center/groups_cubit.h"
#include "features/control_center/groups_view.h"
#include "features/control_center/image_chip_list.h"
#include "features/control_center/img_attr_cubit.h"
#include "features/control_center/img_attr_view.h"
#include "features/control_center/users_cubit.h"
#include "features/control_center/users_view.h"
#include "platform/preferences_store.h"
#include "test_support.h"
#include "translations/localization.h"

#include <engine/engine.h>

#include <QApplication>
#include <QComboBox>
#include <QCommandLineParser>
#include <QEventLoop>
#include <QLineEdit>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

using kestrova::testing::ContentBuilder;
using kestrova::testing::ServerHarness;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

using bench::Heartbeat;
using bench::ms;
using bench::runUntil;

// Runs `action` on a later turn with the heartbeat on, lets the loop run until `done`, and
// answers the longest pause.
double stallOf(Heartbeat& heartbeat, const std::function<void()>& action,
               const std::function<bool()>& done, std::chrono::milliseconds limit = 60s) {
  heartbeat.start();
  QTimer::singleShot(2, action);
  bool started = false;
  QTimer::singleShot(3, [&] { started = true; });
  runUntil([&] { return started && done(); }, limit);
  // A few more turns: what the action left for later counts too.
  bool settled = false;
  QTimer::singleShot(30, [&] { settled = true; });
  runUntil([&] { return settled; }, 1s);
  return heartbeat.stop();
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  qputenv("KESTROVA_ASSETS_DIR", KESTROVA_BENCH_ASSETS_DIR);
  QApplication application(argc, argv);
  QCommandLineParser parser;
  parser.addOption({"runs", "runs", "n", "5"});
  parser.process(application);
  const int runs = std::max(1, parser.value("runs").toInt());

  ServerHarness server;
  if (!server.start()) return 1;
  const ContentBuilder content(server);
  const int big = content.dataset("Big");
  content.images(big, ContentBuilder::numbered(5000, "slide %d"));
  for (int f = 0; f < 20; ++f)
    content.field(big, QStringLiteral("field %1").arg(f, 2, 10, QLatin1Char('0')));
  const std::string ds = std::to_string(big);
  server.sql(
      "INSERT INTO image_field_values(image_id, field_id, value) SELECT i.id, f.id, "
      "'value ' || ((i.id * 7 + f.id * 13) % 300) FROM images i, fields f "
      "WHERE i.dataset_id = " +
      ds + " AND f.dataset_id = " + ds);
  for (int family = 0; family < 10; ++family) {
    const int id = content.tagFamily(big, QStringLiteral("family %1").arg(family));
    for (int t = 0; t < 20; ++t) content.tag(id, QStringLiteral("tag %1-%2").arg(family).arg(t));
  }
  server.sql(
      "INSERT INTO image_tags(image_id, tag_id) SELECT i.id, t.id FROM images i, tags t "
      "JOIN tag_families tf ON tf.id = t.family_id WHERE i.dataset_id = " +
      ds + " AND tf.dataset_id = " + ds + " AND (i.id * 3 + t.id) % 20 = 0");
  // Sorted after "Big", which the groups tab opens first.
  const int grouped = content.dataset("Grouped");
  const QList<int> groupedImages =
      content.images(grouped, ContentBuilder::numbered(5000, "section %d"));
  for (int g = 0; g < 100; ++g) {
    content.group(grouped, QStringLiteral("group %1").arg(g, 3, 10, QLatin1Char('0')),
                  groupedImages.mid(g * 30, 30));
  }
  for (int g = 0; g < 199; ++g)
    content.codeGrant(big, QStringLiteral("CODE%1").arg(g, 4, 10, QLatin1Char('0')));
  const std::string sid = server.loginSid(server.createUser(2));
  server.sql(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 10000) "
      "INSERT INTO users(email, fullname, role, password_hash, confirmed, created_at) "
      "SELECT 'bench' || i || '@kestrova.test', 'Bench Person ' || i, i % 3, 'x', 1, 0 FROM n");
  const std::string adminSid = server.loginSid(server.createUser(3));
  AuthCredentials adminCredentials;
  adminCredentials.sid = QString::fromStdString(adminSid);
  adminCredentials.role = UserRole::admin;

  engine::Engine engine;
  testing_support::fakePreferences(engine, {{QStringLiteral("locale"), "en"}});
  auto preferences = testing_support::runTask(platform::PreferencesStore::open(engine));
  Localization localization(*preferences);
  AuthCredentials credentials;
  credentials.sid = QString::fromStdString(sid);
  credentials.role = UserRole::expert;
  const ConnectionConfig config(QStringLiteral("localhost"), server.servicePorts());

  std::map<std::string, std::vector<double>> figures;
  Heartbeat heartbeat;
  for (int run = 0; run < runs; ++run) {
    DataRepository repo(credentials, config.infoService());
    RemoteControlConnector connector(config.controlService(),
                                     MetadataFromSid::buildCallOptions(credentials));
    CCntrStatusCubit status;
    std::unique_ptr<CCntrDsTableCubit> cubit;
    std::unique_ptr<DatasetTableView> view;
    const auto loaded = [&] {
      return view && view->tableView() && view->tableView()->model()->totalRows() == 5000;
    };
    figures["open"].push_back(stallOf(
        heartbeat,
        [&] {
          cubit = std::make_unique<CCntrDsTableCubit>(repo, status);
          view = std::make_unique<DatasetTableView>(*cubit, localization);
          view->resize(1600, 1000);
          view->show();
        },
        loaded));
    if (!loaded()) {
      std::fprintf(stderr, "the table did not load\n");
      return 1;
    }
    PagedTableView* table = view->tableView();
    auto* model = static_cast<DsTableModel*>(table->model());
    figures["sort"].push_back(stallOf(
        heartbeat, [&] { table->sortByColumn(4); }, [] { return true; }));
    figures["sort back"].push_back(stallOf(
        heartbeat, [&] { table->sortByColumn(4); }, [] { return true; }));
    figures["page x10"].push_back(stallOf(
        heartbeat,
        [&] {
          for (int p = 1; p <= 10; ++p)
            QTimer::singleShot(p * 5, [model, p] { model->setPage(p); });
        },
        [&] { return model->page() == 10; }));
    const int firstFamily = model->table().families().at(0).id;
    const int secondFamily = model->table().families().at(1).id;
    figures["filter"].push_back(stallOf(
        heartbeat,
        [&] {
          model->toggleFilter(firstFamily, model->table().families().at(0).tags.at(0).id, true);
        },
        [] { return true; }));
    figures["filter 2nd family"].push_back(stallOf(
        heartbeat,
        [&] {
          model->toggleFilter(secondFamily, model->table().families().at(1).tags.at(3).id, true);
        },
        [] { return true; }));

    // The image attributes tab on the same dataset: its 5 000 images in the image selector, the
    // first image's 20 values and ten families of tags; then a step to the next image. The tab
    // opens inside a window that is already on screen, as it does in the control center.
    QWidget host;
    auto* hostLayout = new QVBoxLayout(&host);
    host.resize(1600, 1000);
    host.show();
    bool hostShown = false;
    QTimer::singleShot(50, [&] { hostShown = true; });
    runUntil([&] { return hostShown; }, 1s);
    std::unique_ptr<CCntrImgAttrCubit> images;
    std::unique_ptr<ImagesAttrView> imagesView;
    const auto imageShown = [&](const QString& name) {
      return imagesView && imagesView->imageSelector() &&
             imagesView->imageSelector()->count() == 5000 &&
             imagesView->imageSelector()->currentText() == name && imagesView->tagsView() &&
             imagesView->tagsView()->rows().size() == 10;
    };
    figures["image attrs open"].push_back(stallOf(
        heartbeat,
        [&] {
          images = std::make_unique<CCntrImgAttrCubit>(connector, repo, status);
          imagesView = std::make_unique<ImagesAttrView>(*images, localization, &host);
          hostLayout->addWidget(imagesView.get());
          imagesView->show();
        },
        [&] { return imageShown(QStringLiteral("slide 0")); }));
    if (!imageShown(QStringLiteral("slide 0"))) {
      std::fprintf(stderr, "the image attributes did not load\n");
      return 1;
    }
    figures["image attrs next"].push_back(stallOf(
        heartbeat, [&] { images->nextImage(); },
        [&] { return imageShown(QStringLiteral("slide 1")); }));
    imagesView.reset();
    images.reset();

    std::unique_ptr<CCntrDsAccessCubit> access;
    std::unique_ptr<DatasetAccessView> accessView;
    const auto grantsShown = [&] {
      return accessView && accessView->tableView() &&
             accessView->tableView()->model()->totalRows() >= 200;
    };
    figures["grants open"].push_back(stallOf(
        heartbeat,
        [&] {
          access = std::make_unique<CCntrDsAccessCubit>(connector, repo, status);
          accessView = std::make_unique<DatasetAccessView>(
              *access, AccessViewServices{&connector, &repo, &status, nullptr, &localization});
          accessView->resize(1600, 1000);
          accessView->show();
        },
        grantsShown));
    accessView.reset();
    access.reset();

    RemoteControlConnector adminConnector(config.controlService(),
                                          MetadataFromSid::buildCallOptions(adminCredentials));
    std::unique_ptr<CCntrUsersCubit> users;
    std::unique_ptr<UsersView> usersView;
    const auto usersShown = [&] {
      return usersView && usersView->tableView() &&
             usersView->tableView()->model()->totalRows() > 10000;
    };
    figures["users open"].push_back(stallOf(
        heartbeat,
        [&] {
          users = std::make_unique<CCntrUsersCubit>(adminConnector, status);
          usersView = std::make_unique<UsersView>(*users, UserRole::admin, localization);
          usersView->resize(1600, 1000);
          usersView->show();
        },
        usersShown));
    if (!usersShown()) {
      std::fprintf(stderr, "the users did not load\n");
      return 1;
    }
    const QString typed = QStringLiteral("person 12");
    figures["users search"].push_back(stallOf(
        heartbeat,
        [&] {
          for (int i = 1; i <= typed.size(); ++i)
            QTimer::singleShot(i * 5, [&, i] { usersView->searchField()->setText(typed.left(i)); });
        },
        [&] { return usersView->searchField()->text() == typed; }));
    usersView->searchField()->clear();
    figures["users sort role"].push_back(stallOf(
        heartbeat, [&] { usersView->tableView()->sortByColumn(3); }, [] { return true; }));
    figures["users sort e-mail"].push_back(stallOf(
        heartbeat, [&] { usersView->tableView()->sortByColumn(1); }, [] { return true; }));
    usersView.reset();
    users.reset();

    DataRepository groupsRepo(credentials, config.infoService());
    std::unique_ptr<CCntrGroupsCubit> groups;
    std::unique_ptr<DatasetGroupsView> groupsView;
    const auto groupsShown = [&](int datasetId, int rows, int ungrouped) {
      const auto* l = groups ? std::get_if<CCntrGroupsStateLoaded>(&groups->state()) : nullptr;
      return l && l->dataset && l->dataset->id() == datasetId && l->ready() &&
             groupsView->groupsView()->rows().size() == rows &&
             groupsView->ungroupedView()->imageList()->model()->rowCount() == ungrouped;
    };
    figures["groups open"].push_back(stallOf(
        heartbeat,
        [&] {
          groups = std::make_unique<CCntrGroupsCubit>(connector, groupsRepo, status);
          groupsView = std::make_unique<DatasetGroupsView>(*groups, localization);
          groupsView->resize(1600, 1000);
          groupsView->show();
        },
        [&] { return groupsShown(big, 0, 5000); }));
    if (!groupsShown(big, 0, 5000)) {
      std::fprintf(stderr, "the groups tab did not load\n");
      return 1;
    }
    figures["groups select"].push_back(stallOf(
        heartbeat,
        [&] {
          const auto& datasets = std::get<CCntrGroupsStateLoaded>(groups->state()).datasets;
          for (const auto& d : datasets) {
            if (d->id() == grouped) groups->selectDataset(d);
          }
        },
        [&] { return groupsShown(grouped, 100, 2000); }));
    if (!groupsShown(grouped, 100, 2000)) {
      std::fprintf(stderr, "the grouped dataset did not load\n");
      return 1;
    }
    groupsView.reset();
    groups.reset();
    groupsRepo.close();
    view.reset();
    cubit.reset();
    repo.close();
  }

  std::printf(
      "control center, 5 000 images x 20 fields x 200 tags, 200 grants, 10 000 users, 100 "
      "groups; %d runs\n",
      runs);
  std::printf("%-20s %10s %10s %10s   (longest UI-thread pause, ms)\n", "case", "median", "min",
              "max");
  for (const auto& [name, values] : figures) {
    std::printf("%-20s %10.1f %10.1f %10.1f\n", name.c_str(), bench::median(values),
                *std::min_element(values.begin(), values.end()),
                *std::max_element(values.begin(), values.end()));
  }
  return 0;
}
