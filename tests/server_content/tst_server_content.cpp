// The information and control services of kestrova-server over real gRPC with mutual TLS, against
// the real binary with the demo library (`sample-library`) and small datasets arranged per test.

#include "content_builder.h"
#include "server_harness.h"

#include "server/core/crypto.h"

#include "control_service.grpc.pb.h"
#include "info_service.grpc.pb.h"
#include "tile_service.grpc.pb.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <atomic>
#include <functional>
#include <map>
#include <set>
#include <thread>

using namespace kestrova::testing;
using kestrova::server::kAdmin;
using kestrova::server::kAdvanced;
using kestrova::server::kBasic;
using kestrova::server::kDeveloper;
using kestrova::server::kExpert;
using kestrova::server::kRoot;

namespace {

// A call made on behalf of the session `sid` ("" for none).
using Call = std::function<grpc::Status(const std::string& sid)>;

// Exercises the information and control services of one running server through gRPC stubs, and
// checks status codes, answers and the content that results. initTestCase starts the server and
// makes the stubs; after that the slots share its database, the demo library that loadLibrary
// creates on first need, and one logged-in user per role from sid(). Tests that change content
// work on datasets or accounts of their own, or put back what they changed. Two maps of named
// calls, infoCalls and controlCalls, let the session and role tables cover the methods without a
// test for each.
template <typename Msg>
grpc::Status drain(std::unique_ptr<grpc::ClientReader<Msg>> reader, std::vector<Msg>* out) {
  // Reused for each message, as push_back stores a copy. Messages are appended, so a caller that
  // uses its vector again has to clear it first.
  Msg m;
  while (reader->Read(&m)) out->push_back(m);
  // Finish gives the final status once Read has answered false. Messages that came before a
  // failure stay in the vector.
  return reader->Finish();
}

// Looks only at the two bytes that start a JPEG. The size is checked first so that the indexing
// stays in range, and the casts matter where char is signed: 0xFF would otherwise compare as -1.
bool isJpeg(const std::string& bytes) {
  return bytes.size() > 4 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
         static_cast<unsigned char>(bytes[1]) == 0xD8;
}

// Whole seconds since 1970, the unit of the protobuf timestamps and of the expires_at column that
// accessCodes rewrites.
std::int64_t now() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Names the codes these tests expect or are likely to meet, so that a failed COMPARE_STATUS reads
// well. It plays no part in the comparison itself.
const char* statusName(grpc::StatusCode code) {
  switch (code) {
    case grpc::OK:
      return "OK";
    case grpc::INVALID_ARGUMENT:
      return "INVALID_ARGUMENT";
    case grpc::NOT_FOUND:
      return "NOT_FOUND";
    case grpc::PERMISSION_DENIED:
      return "PERMISSION_DENIED";
    case grpc::UNAUTHENTICATED:
      return "UNAUTHENTICATED";
    case grpc::UNAVAILABLE:
      return "UNAVAILABLE";
    case grpc::INTERNAL:
      return "INTERNAL";
    default:
      return "other";
  }
}

// Evaluates `call` once and compares its status code.
#define COMPARE_STATUS(call, expected)                                            \
  do {                                                                            \
    const grpc::Status status_ = (call);                                          \
    QVERIFY2(status_.error_code() == (expected),                                  \
             qPrintable(QString("got %1 (%2), expected %3")                       \
                            .arg(statusName(status_.error_code()))                \
                            .arg(QString::fromStdString(status_.error_message())) \
                            .arg(statusName(expected))));                         \
  } while (false)

}  // namespace

// The helpers that fetch attributes, structure and stamps ask as root, so what they answer does
// not depend on the role a test is about.
class TestServerContent : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void initTestCase();
  // Has to stay ahead of the slots that load the library or add datasets: Qt runs test functions
  // in the order of their declaration, and all of them use the same server.
  void emptyServerAnswersEmptyStreams();
  void everyCallNeedsASession_data();
  void everyCallNeedsASession();
  void datasetsPerRole_data();
  void datasetsPerRole();
  void datasetCarriesAccessAndSize();
  void accessCodes();
  void repeatedWrongCodesAreSlowedDown();
  void favouritesArePerUser();
  void streams();
  void previews();
  void controlRoles_data();
  void controlRoles();
  void dataControlChangesContent();
  void itemsThatDoNotBelongAreRefused_data();
  void itemsThatDoNotBelongAreRefused();
  void roleChanges_data();
  void roleChanges();
  void accessGrants();
  void invites();
  void backdoorInvite_data();
  void backdoorInvite();
  void badInputIsRefused_data();
  void badInputIsRefused();
  void whatOneDatasetHoldsIsBounded();
  void writeBlockedByAnotherProcessIsUnavailable();
  void cleanupTestCase();

 private:
  std::string sid(int role);
  void loadLibrary();
  // A dataset with `images` procedural images, optionally opened by a free grant; answers its id
  // and fills `imageIds`.
  int addDataset(const std::string& name, int images, bool freeGrant,
                 std::vector<int>* imageIds = nullptr);
  // Keyed by method name. The map is sorted, so table rows built from it run in name order, not in
  // the order in which the calls are entered.
  std::map<QString, Call> controlCalls();
  std::map<QString, Call> infoCalls();

  std::vector<::Dataset> datasets(const std::string& sid, bool onlyFavourite = false);
  // StorageProvider/accessDataset with `code`; a failed call warns and answers no access.
  ::DatasetAccessResponse accessDataset(const std::string& sid, const std::string& code);
  ::DatasetAttributes attributes(int datasetId);
  ::DatasetStructure structure(int datasetId);
  int stamp(int datasetId);

  // Declared before the stubs and therefore destroyed after them.
  ServerHarness m_server;
  std::unique_ptr<::StorageProvider::Stub> m_storage;
  std::unique_ptr<::DatasetContentProvider::Stub> m_content;
  std::unique_ptr<::AttributeProvider::Stub> m_attributes;
  std::unique_ptr<::DataControlProvider::Stub> m_data;
  std::unique_ptr<::UserControlProvider::Stub> m_users;
  std::unique_ptr<::DsAccessControlProvider::Stub> m_access;
  std::unique_ptr<::InviteControlProvider::Stub> m_invites;
  std::unique_ptr<tile_service::TileProvider::Stub> m_tiles;
  // One session per role, filled by sid() and kept for the whole run.
  std::map<int, std::string> m_sids;
  // The accounts behind m_sids. Tests compare their addresses with the creator of a grant or the
  // manager of an invite decision, so sid() has to have run for that role first.
  std::map<int, TestUser> m_roleUsers;

  // The demo library.
  std::map<std::string, int> m_libraryIds;  // by dataset name
  std::string m_code;                       // the access code of "Kidney biopsies"
  // Zero until loadLibrary has run. It checks that all four were found.
  int m_cmu = 0, m_kidney = 0, m_teaching = 0, m_archive = 0;

  // A dataset that the control-role table may change freely.
  int m_scratch = 0;
  // Filled together with m_scratch on the first controlCalls(). The calls use its first image.
  std::vector<int> m_scratchImages;
  // Numbers the datasets made by tests that may need a fresh name each time they run.
  int m_counter = 0;
};

// Starts the server before anything connects, then makes each stub for the port that carries its
// service: Info for reading, Control for changes, Image for the speed test.
void TestServerContent::initTestCase() {
  kestrova::server::initCrypto();
  QVERIFY(m_server.start());
  m_storage = m_server.stub<::StorageProvider>(PortRole::Info);
  m_content = m_server.stub<::DatasetContentProvider>(PortRole::Info);
  m_attributes = m_server.stub<::AttributeProvider>(PortRole::Info);
  m_data = m_server.stub<::DataControlProvider>(PortRole::Control);
  m_users = m_server.stub<::UserControlProvider>(PortRole::Control);
  m_access = m_server.stub<::DsAccessControlProvider>(PortRole::Control);
  m_invites = m_server.stub<::InviteControlProvider>(PortRole::Control);
  m_tiles = m_server.stub<tile_service::TileProvider>(PortRole::Image);
}

// Logs a user of the role in on first use and answers the same session afterwards. Tests that
// redeem codes, mark favourites or change roles create separate users instead, so that these
// shared ones keep their plain rights.
std::string TestServerContent::sid(int role) {
  if (!m_sids.count(role)) {
    m_roleUsers[role] = m_server.createUser(role);
    m_sids[role] = m_server.loginSid(m_roleUsers[role]);
  }
  return m_sids[role];
}

// Fills the database through the server's own command and reads the ids and the access code from
// what it prints. Each test that needs the library calls this, so a test can also be run alone.
void TestServerContent::loadLibrary() {
  // The ids double as the sign that the library exists; running the command again would be a
  // second import.
  if (!m_libraryIds.empty()) return;
  const auto r = m_server.runCommand({"sample-library"});
  QVERIFY2(r.exitCode == 0, qPrintable(r.err));
  // Takes the id first and the name second: a line "dataset 3: Teaching set" stores 3 under
  // "Teaching set". Trimming the line keeps trailing white space out of the name.
  static const QRegularExpression dataset(R"(dataset (\d+): (.+))");
  for (const auto& line : r.out.split('\n')) {
    const auto m = dataset.match(line.trimmed());
    if (m.hasMatch()) m_libraryIds[m.captured(2).toStdString()] = m.captured(1).toInt();
  }
  // Searches the whole output. The greedy part runs to the last colon and space of the line that
  // has a word after it, so the capture is the code even if the dataset name held a colon.
  const auto codeMatch = QRegularExpression(R"(access code of .*: (\S+))").match(r.out);
  QVERIFY(codeMatch.hasMatch());
  m_code = codeMatch.captured(1).toStdString();
  m_cmu = m_libraryIds["CMU-1 sample scans"];
  m_kidney = m_libraryIds["Kidney biopsies"];
  m_teaching = m_libraryIds["Teaching set"];
  m_archive = m_libraryIds["Research archive"];
  // operator[] yields 0 for a name that was not printed, so a renamed or missing demo dataset
  // fails here and not later as a puzzling NOT_FOUND.
  QVERIFY(m_cmu && m_kidney && m_teaching && m_archive);
}

// Arranges content through ContentBuilder and not through the control services, so that tests of
// those services do not depend on them for their setup. Without a free grant the dataset is open
// only to roles with privilege.
int TestServerContent::addDataset(const std::string& name, int images, bool freeGrant,
                                  std::vector<int>* imageIds) {
  const ContentBuilder content(m_server);
  const int id = content.dataset(QString::fromStdString(name), freeGrant);
  const QList<int> ids =
      content.images(id, ContentBuilder::numbered(images, "image %d", {.seed = 100}));
  // Appends to the caller's list and leaves what it already holds in place.
  if (imageIds) imageIds->insert(imageIds->end(), ids.cbegin(), ids.cend());
  return id;
}

::DatasetAccessResponse TestServerContent::accessDataset(const std::string& sid,
                                                         const std::string& code) {
  ::DatasetAccessRequest req;
  req.set_code(code);
  ::DatasetAccessResponse resp;
  auto ctx = ServerHarness::context(sid);
  const auto st = m_storage->accessDataset(ctx.get(), req, &resp);
  if (!st.ok()) qWarning("accessDataset: %s", st.error_message().c_str());
  return resp;
}

// Lists what the session's user can see, or with onlyFavourite only what that user marked. A
// failed call warns and answers whatever had arrived, usually an empty list.
std::vector<::Dataset> TestServerContent::datasets(const std::string& sid, bool onlyFavourite) {
  ::DatasetsRequest req;
  req.set_onlyfavourite(onlyFavourite);
  auto ctx = ServerHarness::context(sid);
  std::vector<::Dataset> out;
  const auto st = drain(m_storage->getDatasets(ctx.get(), req), &out);
  if (!st.ok()) qWarning("getDatasets: %s", st.error_message().c_str());
  return out;
}

::DatasetAttributes TestServerContent::attributes(int datasetId) {
  ::DatasetIdentificator req;
  req.set_datasetid(datasetId);
  ::DatasetAttributes resp;
  auto ctx = ServerHarness::context(sid(kRoot));
  const auto st = m_attributes->getAttributes(ctx.get(), req, &resp);
  if (!st.ok()) qWarning("getAttributes: %s", st.error_message().c_str());
  return resp;
}

::DatasetStructure TestServerContent::structure(int datasetId) {
  ::DatasetIdentificator req;
  req.set_datasetid(datasetId);
  ::DatasetStructure resp;
  auto ctx = ServerHarness::context(sid(kRoot));
  const auto st = m_content->getDatasetStructure(ctx.get(), req, &resp);
  if (!st.ok()) qWarning("getDatasetStructure: %s", st.error_message().c_str());
  return resp;
}

// Reads the number the server moves whenever the content of a dataset changes. Tests take it
// before and after a call: a different value means a change went through, the same value that
// nothing was touched.
int TestServerContent::stamp(int datasetId) {
  ::DatasetIdentificator req;
  req.set_datasetid(datasetId);
  ::Dataset resp;
  auto ctx = ServerHarness::context(sid(kRoot));
  m_storage->getDataset(ctx.get(), req, &resp);
  return resp.timestamp().value();
}

// One call per information method, on the demo library.
std::map<QString, Call> TestServerContent::infoCalls() {
  const int ds = m_cmu;
  const int image = structure(m_cmu).imgids(0);
  std::map<QString, Call> calls;
  calls["getDatasets"] = [this](const std::string& s) {
    auto ctx = ServerHarness::context(s);
    std::vector<::Dataset> out;
    // Only the status matters to the callers, so the messages are collected and dropped. The
    // stream still has to be read to its end before its status is known.
    return drain(m_storage->getDatasets(ctx.get(), ::DatasetsRequest()), &out);
  };
  calls["getDataset"] = [this, ds](const std::string& s) {
    auto ctx = ServerHarness::context(s);
    ::DatasetIdentificator r;
    r.set_datasetid(ds);
    ::Dataset resp;
    return m_storage->getDataset(ctx.get(), r, &resp);
  };
  calls["getDatasetPreview"] = [this, ds](const std::string& s) {
    auto ctx = ServerHarness::context(s);
    ::DatasetPreviewRequest r;
    r.set_datasetid(ds);
    ::ImageData resp;
    return m_storage->getDatasetPreview(ctx.get(), r, &resp);
  };
  calls["getDsPreviews"] = [this](const std::string& s) {
    auto ctx = ServerHarness::context(s);
    std::vector<::DatasetPreview> out;
    return drain(m_storage->getDsPreviews(ctx.get(), ::AllDsPreviewsRequest()), &out);
  };
  calls["accessDataset"] = [this](const std::string& s) {
    auto ctx = ServerHarness::context(s);
    ::DatasetAccessRequest r;
    // Matches no grant. An unknown code is not an error, as accessCodes shows, so an error status
    // from this call comes from the session and not from the code.
    r.set_code("NOTACODE");
    ::DatasetAccessResponse resp;
    return m_storage->accessDataset(ctx.get(), r, &resp);
  };
  calls["addDatasetToFavourites"] = [this, ds](const std::string& s) {
    auto ctx = ServerHarness::context(s);
    ::DatasetIdentificator r;
    r.set_datasetid(ds);
    google::protobuf::Empty resp;
    return m_storage->addDatasetToFavourites(ctx.get(), r, &resp);
  };
  calls["removeDatasetFromFavourites"] = [this, ds](const std::string& s) {
    auto ctx = ServerHarness::context(s);
    ::DatasetIdentificator r;
    r.set_datasetid(ds);
    google::protobuf::Empty resp;
    return m_storage->removeDatasetFromFavourites(ctx.get(), r, &resp);
  };
  calls["getImages"] = [this, ds](const std::string& s) {
    auto ctx = ServerHarness::context(s);
    ::DatasetIdentificator r;
    r.set_datasetid(ds);
    std::vector<::Image> out;
    return drain(m_content->getImages(ctx.get(), r), &out);
  };
  calls["getImagePreview"] = [this, image](const std::string& s) {
    auto ctx = ServerHarness::context(s);
    ::ImagePreviewRequest r;
    r.set_imageid(image);
    ::ImageData resp;
    return m_content->getImagePreview(ctx.get(), r, &resp);
  };
  calls["getPreviews"] = [this, ds](const std::string& s) {
    auto ctx = ServerHarness::context(s);
    ::AllImgPreviewsRequest r;
    r.set_datasetid(ds);
    std::vector<::ImagePreview> out;
    return drain(m_content->getPreviews(ctx.get(), r), &out);
  };
  calls["getDatasetStructure"] = [this, ds](const std::string& s) {
    auto ctx = ServerHarness::context(s);
    ::DatasetIdentificator r;
    r.set_datasetid(ds);
    ::DatasetStructure resp;
    return m_content->getDatasetStructure(ctx.get(), r, &resp);
  };
  calls["getAttributes"] = [this, ds](const std::string& s) {
    auto ctx = ServerHarness::context(s);
    ::DatasetIdentificator r;
    r.set_datasetid(ds);
    ::DatasetAttributes resp;
    return m_attributes->getAttributes(ctx.get(), r, &resp);
  };
  calls["getImageFields"] = [this, image](const std::string& s) {
    auto ctx = ServerHarness::context(s);
    ::ImageFieldsRequest r;
    r.set_imageid(image);
    ::ImageFieldsValues resp;
    return m_attributes->getImageFields(ctx.get(), r, &resp);
  };
  calls["getImageFieldsStream"] = [this, ds](const std::string& s) {
    auto ctx = ServerHarness::context(s);
    ::DatasetIdentificator r;
    r.set_datasetid(ds);
    std::vector<::ImageFieldsValues> out;
    return drain(m_attributes->getImageFieldsStream(ctx.get(), r), &out);
  };
  calls["getFieldValueCount"] = [this, ds](const std::string& s) {
    auto ctx = ServerHarness::context(s);
    ::FieldValueCountRequest r;
    // The field is looked up as root, outside the session under test. The request is therefore
    // complete and valid even when that session is refused.
    r.set_fieldid(attributes(ds).fields(0).id());
    ::FieldValueCountResponse resp;
    return m_attributes->getFieldValueCount(ctx.get(), r, &resp);
  };
  return calls;
}

// One call per control method, on the scratch dataset (made on first use).
std::map<QString, Call> TestServerContent::controlCalls() {
  if (!m_scratch) m_scratch = addDataset("Scratch", 2, false, &m_scratchImages);
  const int ds = m_scratch;
  const int image = m_scratchImages[0];
  // Items are looked up at call time: earlier rows may have added or removed them.
  auto firstField = [this, ds] {
    // Answers 0 when the dataset has no field, and the helpers below do the same for their items.
    // An id that matches nothing is answered with OK and success false, so a role test that looks
    // at the status alone holds either way. This does happen: in name order addTag runs before
    // addTagFamily.
    const auto a = attributes(ds);
    return a.fields_size() ? a.fields(0).id() : 0;
  };
  auto firstFamily = [this, ds] {
    const auto a = attributes(ds);
    return a.tagfamilies_size() ? a.tagfamilies(0).id() : 0;
  };
  auto firstTag = [this, ds] {
    const auto a = attributes(ds);
    return a.tags_size() ? a.tags(0).id() : 0;
  };
  auto firstGroup = [this, ds] {
    const auto s = structure(ds);
    return s.groups_size() ? s.groups(0).id() : 0;
  };
  std::map<QString, Call> calls;
  // Every data-control method answers ControlActionResponse.
  auto data = [this](auto method, auto makeRequest) -> Call {
    return [this, method, makeRequest](const std::string& s) {
      auto ctx = ServerHarness::context(s);
      ::ControlActionResponse resp;
      // unique_ptr has no ->* operator, so the stub is dereferenced before the member pointer is
      // applied. The temporary request lives until the blocking call returns.
      return ((*m_data).*method)(ctx.get(), makeRequest(), &resp);
    };
  };
  using D = ::DataControlProvider::Stub;
  calls["updateDatasetDescriptionShort"] = data(&D::updateDatasetDescriptionShort, [ds] {
    ::UpdateDescriptionRequest r;
    r.set_datasetid(ds);
    r.set_value("short");
    return r;
  });
  calls["updateDatasetDescriptionDetailed"] = data(&D::updateDatasetDescriptionDetailed, [ds] {
    ::UpdateDescriptionRequest r;
    r.set_datasetid(ds);
    r.set_value("detailed");
    return r;
  });
  calls["addField"] = data(&D::addField, [ds] {
    ::AddFieldRequest r;
    r.set_datasetid(ds);
    return r;
  });
  // Captures by copy because the lambda outlives this function: a reference to firstField would
  // dangle once the map has been returned.
  calls["renameField"] = data(&D::renameField, [=] {
    ::RenameFieldRequest r;
    r.set_fieldid(firstField());
    r.set_name("renamed");
    return r;
  });
  calls["removeField"] = data(&D::removeField, [=] {
    ::RemoveFieldRequest r;
    r.set_fieldid(firstField());
    return r;
  });
  calls["addTagFamily"] = data(&D::addTagFamily, [ds] {
    ::AddTagFamilyRequest r;
    r.set_datasetid(ds);
    return r;
  });
  calls["renameTagFamily"] = data(&D::renameTagFamily, [=] {
    ::RenameTagFamilyRequest r;
    r.set_familyid(firstFamily());
    r.set_name("renamed");
    return r;
  });
  calls["removeTagFamily"] = data(&D::removeTagFamily, [=] {
    ::RemoveTagFamilyRequest r;
    r.set_familyid(firstFamily());
    return r;
  });
  calls["addTag"] = data(&D::addTag, [=] {
    ::AddTagRequest r;
    r.set_familyid(firstFamily());
    return r;
  });
  calls["renameTag"] = data(&D::renameTag, [=] {
    ::RenameTagRequest r;
    r.set_tagid(firstTag());
    r.set_name("renamed");
    return r;
  });
  calls["removeTag"] = data(&D::removeTag, [=] {
    ::RemoveTagRequest r;
    r.set_tagid(firstTag());
    return r;
  });
  calls["updateImageField"] = data(&D::updateImageField, [=] {
    ::UpdateImageFieldRequest r;
    r.set_imageid(image);
    r.set_fieldid(firstField());
    r.set_value("value");
    return r;
  });
  calls["addTagToImage"] = data(&D::addTagToImage, [=] {
    ::AddTagToImageRequest r;
    r.set_imageid(image);
    r.set_tagid(firstTag());
    return r;
  });
  calls["removeTagFromImage"] = data(&D::removeTagFromImage, [=] {
    ::RemoveTagFromImageRequest r;
    r.set_imageid(image);
    r.set_tagid(firstTag());
    return r;
  });
  calls["addImageGroup"] = data(&D::addImageGroup, [ds] {
    ::AddImageGroupRequest r;
    r.set_datasetid(ds);
    return r;
  });
  calls["renameImageGroup"] = data(&D::renameImageGroup, [=] {
    ::RenameImageGroupRequest r;
    r.set_groupid(firstGroup());
    r.set_name("renamed");
    return r;
  });
  calls["removeImageGroup"] = data(&D::removeImageGroup, [=] {
    ::RemoveImageGroupRequest r;
    r.set_groupid(firstGroup());
    return r;
  });
  calls["addImageToGroup"] = data(&D::addImageToGroup, [=] {
    ::AddImageToGroupRequest r;
    r.set_groupid(firstGroup());
    r.set_imageid(image);
    return r;
  });
  calls["removeImageFromGroup"] = data(&D::removeImageFromGroup, [=] {
    ::RemoveImageFromGroupRequest r;
    r.set_groupid(firstGroup());
    r.set_imageid(image);
    return r;
  });

  calls["getAllUsers"] = [this](const std::string& s) {
    auto ctx = ServerHarness::context(s);
    ::AllUsers resp;
    return m_users->getAllUsers(ctx.get(), google::protobuf::Empty(), &resp);
  };
  calls["changeUserRole"] = [this](const std::string& s) {
    // Static, so the first call creates the user and later calls reuse it. Setting the advanced
    // role again is still a permitted change for an admin, so the call can be repeated for several
    // roles.
    static TestUser target = m_server.createUser(kBasic);
    auto ctx = ServerHarness::context(s);
    ::ChangeUserRoleRequest r;
    r.set_email(target.email);
    r.set_role(kAdvanced);
    ::ControlActionResponse resp;
    return m_users->changeUserRole(ctx.get(), r, &resp);
  };
  calls["getAccessGrants"] = [this](const std::string& s) {
    auto ctx = ServerHarness::context(s);
    ::AccessGrants resp;
    return m_access->getAccessGrants(ctx.get(), google::protobuf::Empty(), &resp);
  };
  calls["newAccessGrant"] = [this, ds](const std::string& s) {
    auto ctx = ServerHarness::context(s);
    ::NewAccessGrantRequest r;
    r.set_datasetid(ds);
    r.set_limitedaccess(true);  // a code nobody redeems: the dataset stays closed
    ::NewAccessGrantResponse resp;
    return m_access->newAccessGrant(ctx.get(), r, &resp);
  };
  calls["deleteAccessGrant"] = [this](const std::string& s) {
    auto ctx = ServerHarness::context(s);
    ::AccessGrantIdentificator r;
    // The leading 0 keeps std::stoi from throwing on empty text: "" becomes 0, while "12" becomes
    // "012", which is read in base ten as 12. The empty case arises in controlRoles, where
    // deleteAccessGrant comes before newAccessGrant by name.
    r.set_id(std::stoi("0" + m_server.sql("SELECT MAX(id) FROM access_grants WHERE dataset_id = " +
                                          std::to_string(m_scratch))));
    ::ControlActionResponse resp;
    return m_access->deleteAccessGrant(ctx.get(), r, &resp);
  };
  calls["getInviteRecords"] = [this](const std::string& s) {
    auto ctx = ServerHarness::context(s);
    std::vector<::InviteRecord> out;
    return drain(m_invites->getInviteRecords(ctx.get(), google::protobuf::Empty()), &out);
  };
  calls["acceptInvite"] = [this](const std::string& s) {
    auto ctx = ServerHarness::context(s);
    ::InviteAcceptOrRejectRequest r;
    // No such request exists, so a permitted caller gets OK with success false and no real request
    // is used up, however often the call runs. rejectInvite does the same.
    r.set_requestid(999999);
    ::ControlActionResponse resp;
    return m_invites->acceptInvite(ctx.get(), r, &resp);
  };
  calls["rejectInvite"] = [this](const std::string& s) {
    auto ctx = ServerHarness::context(s);
    ::InviteAcceptOrRejectRequest r;
    r.set_requestid(999999);
    ::ControlActionResponse resp;
    return m_invites->rejectInvite(ctx.get(), r, &resp);
  };
  calls["backdoorInvite"] = [this](const std::string& s) {
    auto ctx = ServerHarness::context(s);
    ::BackdoorInviteRequest r;
    // The smallest count the server accepts; backdoorInvite_data holds the bounds. Zero, the
    // default, would be refused as an argument even for an admin.
    r.set_usetotal(1);
    ::InviteRecord resp;
    return m_invites->backdoorInvite(ctx.get(), r, &resp);
  };
  return calls;
}

// ---------------------------------------------------------------------------------------------

void TestServerContent::emptyServerAnswersEmptyStreams() {
  // Before any content exists: streams end at once, without an error.
  QCOMPARE(int(datasets(sid(kExpert)).size()), 0);
  // A ClientContext serves a single call, so each call in these tests is given a new one.
  auto ctx = ServerHarness::context(sid(kAdmin));
  std::vector<::InviteRecord> invites;
  COMPARE_STATUS(drain(m_invites->getInviteRecords(ctx.get(), google::protobuf::Empty()), &invites),
                 grpc::OK);
  // The OK status alone would not show that the stream was empty, so the messages are counted as
  // well.
  QCOMPARE(int(invites.size()), 0);
  auto ctx2 = ServerHarness::context(sid(kExpert));
  std::vector<::DatasetPreview> previews;
  COMPARE_STATUS(drain(m_storage->getDsPreviews(ctx2.get(), ::AllDsPreviewsRequest()), &previews),
                 grpc::OK);
  QCOMPARE(int(previews.size()), 0);
}

// Two rows per method: one without a session and one with a token that belongs to none. The
// library is loaded first because infoCalls needs its ids.
void TestServerContent::everyCallNeedsASession_data() {
  loadLibrary();
  QTest::addColumn<QString>("method");
  QTest::addColumn<bool>("bogusSid");
  for (const auto& calls : {infoCalls(), controlCalls()}) {
    for (const auto& [name, call] : calls) {
      QTest::newRow(qPrintable(name + " without sid")) << name << false;
      QTest::newRow(qPrintable(name + " with an unknown sid")) << name << true;
    }
  }
}

void TestServerContent::everyCallNeedsASession() {
  QFETCH(QString, method);
  QFETCH(bool, bogusSid);
  auto calls = infoCalls();
  // merge takes over only the entries whose key is missing in the target. The two maps share no
  // method name, so nothing is left behind.
  calls.merge(controlCalls());
  // A fresh random token has the form of a session id but was never handed out by a login.
  const auto status = calls.at(method)(bogusSid ? kestrova::server::randomToken() : "");
  // The permission is not what is tested here: without a known user even the methods reserved for
  // admins must answer UNAUTHENTICATED and not PERMISSION_DENIED.
  COMPARE_STATUS(status, grpc::UNAUTHENTICATED);
}

// Basic and advanced users see just the datasets with a free grant; from expert on all four are
// visible. Only the two without a free grant count as reached by privilege, because a usable grant
// goes before privilege.
void TestServerContent::datasetsPerRole_data() {
  QTest::addColumn<int>("role");
  QTest::addColumn<QStringList>("visible");
  QTest::addColumn<QStringList>("privileged");
  const QStringList granted{"CMU-1 sample scans", "Teaching set"};
  // These lists are in alphabetical order because the test sorts what it has seen before
  // comparing.
  const QStringList all{"CMU-1 sample scans", "Kidney biopsies", "Research archive",
                        "Teaching set"};
  // The biopsies have a code, but the shared role users never redeem it. A test that redeemed it
  // as one of them would change these rows.
  const QStringList byPrivilege{"Kidney biopsies", "Research archive"};
  QTest::newRow("basic") << int(kBasic) << granted << QStringList{};
  QTest::newRow("advanced") << int(kAdvanced) << granted << QStringList{};
  QTest::newRow("expert") << int(kExpert) << all << byPrivilege;
  QTest::newRow("admin") << int(kAdmin) << all << byPrivilege;
  QTest::newRow("root") << int(kRoot) << all << byPrivilege;
}

void TestServerContent::datasetsPerRole() {
  QFETCH(int, role);
  QFETCH(QStringList, visible);
  QFETCH(QStringList, privileged);
  loadLibrary();
  QStringList seen, seenPrivileged;
  for (const auto& d : datasets(sid(role))) {
    if (!m_libraryIds.count(d.name())) continue;  // datasets other tests arranged
    seen << QString::fromStdString(d.name());
    if (d.access().priveleged()) seenPrivileged << QString::fromStdString(d.name());
  }
  // Sorted so that the test checks which datasets are listed and not the order in which the server
  // sends them.
  seen.sort();
  seenPrivileged.sort();
  QCOMPARE(seen, visible);
  QCOMPARE(seenPrivileged, privileged);
}

void TestServerContent::datasetCarriesAccessAndSize() {
  loadLibrary();
  std::map<int, ::Dataset> byId;
  for (const auto& d : datasets(sid(kBasic))) byId[d.id()] = d;

  const auto& teaching = byId.at(m_teaching);
  QVERIFY(teaching.access().watermark());
  QVERIFY(!teaching.access().limited());
  QVERIFY(teaching.access().has_expiration());
  // The teaching set ends one year after the library was made. The hour of tolerance covers the
  // time since then, as an earlier slot may have loaded it.
  QVERIFY(std::abs(teaching.access().expiration().seconds() - (now() + 365 * 86400)) < 3600);

  const auto& cmu = byId.at(m_cmu);
  QVERIFY(!cmu.access().has_expiration());
  QVERIFY(!cmu.access().watermark());
  // The stamp names its dataset as well, so it can be told apart when it travels alone.
  QCOMPARE(cmu.timestamp().datasetid(), m_cmu);
  // Two real scans of 2220 x 2967 and one synthetic slide of 46000 x 32000.
  QCOMPARE(cmu.nimages(), 3);
  // 2 x 2220 x 2967 is 13,173,480 pixels and 46000 x 32000 is 1,472,000,000, together about 1.4852
  // gigapixels. The tolerance of one megapixel is smaller than a single scan of 6.6, so leaving
  // one out would be noticed.
  QVERIFY(std::abs(cmu.sizegpx() - (2 * 2220.0 * 2967 + 46000.0 * 32000) / 1e9) < 1e-3);

  // An unreachable dataset is not revealed.
  ::DatasetIdentificator req;
  req.set_datasetid(m_archive);
  ::Dataset resp;
  auto ctx = ServerHarness::context(sid(kBasic));
  // The same answer as for an id that does not exist, so the status does not tell a basic user
  // that the archive is there.
  COMPARE_STATUS(m_storage->getDataset(ctx.get(), req, &resp), grpc::NOT_FOUND);
}

void TestServerContent::accessCodes() {
  loadLibrary();
  // A user of its own: redeemed codes stay with the account, and the shared basic user must go on
  // seeing only the free datasets.
  const auto user = m_server.createUser(kBasic);
  const auto userSid = m_server.loginSid(user);
  auto access = [&](const std::string& code) { return accessDataset(userSid, code); };
  // Goes through the listing, so it shows what the user is really offered and with which access,
  // or nothing if the dataset is not listed.
  auto sees = [&](int datasetId) -> std::optional<::Dataset> {
    for (const auto& d : datasets(userSid)) {
      if (d.id() == datasetId) return d;
    }
    return std::nullopt;
  };
  // Creates the grant as the expert, while the codes are redeemed by the basic user. Without an
  // end the field is left unset, which means that the grant does not end.
  auto grant = [&](int datasetId, bool limited, std::optional<std::int64_t> expires) {
    ::NewAccessGrantRequest req;
    req.set_datasetid(datasetId);
    req.set_limitedaccess(limited);
    if (expires) req.mutable_expirationdate()->set_seconds(*expires);
    ::NewAccessGrantResponse resp;
    auto ctx = ServerHarness::context(sid(kExpert));
    const auto st = m_access->newAccessGrant(ctx.get(), req, &resp);
    if (!st.ok() || !resp.success()) qWarning("newAccessGrant failed");
    return resp.grant();
  };

  // Unknown codes open nothing, and are no error.
  QVERIFY(!access("NOPE2345").access());
  QVERIFY(!access("").access());
  QVERIFY(!sees(m_kidney));

  // The demo code opens the kidney dataset, as limited access.
  const auto opened = access(m_code);
  QVERIFY(opened.access());
  QCOMPARE(opened.datasetid(), m_kidney);
  const auto kidney = sees(m_kidney);
  QVERIFY(kidney);
  QVERIFY(kidney->access().limited());
  QVERIFY(!kidney->access().priveleged());
  QVERIFY(access(m_code).access());  // redeeming twice is harmless

  // Expired grants open nothing, with or without a code. The wire refuses an end in the past,
  // so these are grants whose end has come since.
  auto expired = [&](bool limited) {
    const auto g = grant(m_archive, limited, now() + 3600);
    // Moves the end to a minute ago behind the server's back. The running server has to notice
    // this by itself, as no call tells it that the grant has changed.
    m_server.sql("UPDATE access_grants SET expires_at = " + std::to_string(now() - 60) +
                 " WHERE id = " + std::to_string(g.id()));
    return g;
  };
  const auto expiredCode = expired(true);
  QVERIFY(!expiredCode.code().empty());
  QVERIFY(!access(expiredCode.code()).access());
  // The free kind needs no redeeming, so the listing below is what shows that it opens nothing.
  // The check covers the coded grant made before it too.
  expired(false);
  QVERIFY(!sees(m_archive));

  // Deleting a grant takes back what its code opened.
  const auto live = grant(m_archive, true, now() + 3600);
  QVERIFY(access(live.code()).access());
  QVERIFY(sees(m_archive));
  // The user is shown the end of the very grant whose code was redeemed, to the second.
  QCOMPARE(sees(m_archive)->access().expiration().seconds(), live.expirationdate().seconds());
  ::AccessGrantIdentificator del;
  del.set_id(live.id());
  ::ControlActionResponse delResp;
  auto ctx = ServerHarness::context(sid(kExpert));
  COMPARE_STATUS(m_access->deleteAccessGrant(ctx.get(), del, &delResp), grpc::OK);
  QVERIFY(delResp.success());
  // The code was redeemed before the grant was deleted, so this shows that a redemption is worth
  // nothing without its grant.
  QVERIFY(!sees(m_archive));
}

// An account that keeps guessing codes is answered ever later, as failed logins are; other
// accounts are not held up meanwhile, and the log names no code.
void TestServerContent::repeatedWrongCodesAreSlowedDown() {
  loadLibrary();
  // Both accounts are new, so neither brings earlier wrong guesses along, and the delay built up
  // here does not slow down the shared role users.
  const auto guesser = m_server.loginSid(m_server.createUser(kBasic));
  const auto bystander = m_server.loginSid(m_server.createUser(kBasic));
  auto access = [&](const std::string& userSid, const std::string& code) {
    return accessDataset(userSid, code).access();
  };
  const std::vector<std::string> guesses{"GUESS0AA", "GUESS1BB", "GUESS2CC",
                                         "GUESS3DD", "GUESS4EE", "GUESS5FF"};
  // The guesses run one after another, each waiting for its answer, so all six count against the
  // account before the timed call starts.
  for (const auto& code : guesses) QVERIFY(!access(guesser, code));

  // Atomic because the test thread reads it while the other is still running. slowMs and
  // slowOpened are plain variables, as they are read only after the join.
  std::atomic<bool> slowDone = false;
  qint64 slowMs = 0;
  bool slowOpened = false;
  std::thread slow([&] {
    QElapsedTimer t;
    t.start();
    slowOpened = access(guesser, m_code);
    slowMs = t.elapsed();
    slowDone = true;
  });
  // Gives the delayed call a head start, so that it is already waiting when the bystander asks.
  QTest::qWait(100);
  QVERIFY(access(bystander, m_code));
  // Has to be taken before the join, after which slowDone is true in any case. It shows that the
  // bystander was answered while the guesser was still held back.
  const bool bystanderFirst = !slowDone;
  slow.join();
  // The right code is delayed too, so the wait is set by the earlier guesses and not by the
  // outcome of this one.
  QVERIFY2(slowMs >= 900, qPrintable(QString("answered after %1 ms").arg(slowMs)));
  QVERIFY(bystanderFirst);
  // A delay, not a lock-out: the right code still opens, and clears the tally.
  QVERIFY(slowOpened);
  const QString log = m_server.serverLog();
  // The log should tell which user was guessing, but the loop below makes sure that none of the
  // tried codes was written there.
  QVERIFY(log.contains("accessDataset: user"));
  for (const auto& code : guesses)
    QVERIFY2(!log.contains(QString::fromStdString(code)), code.c_str());
}

void TestServerContent::favouritesArePerUser() {
  loadLibrary();
  // Two new users, so both start without favourites and the sets compared below can be exact.
  const auto a = m_server.loginSid(m_server.createUser(kBasic));
  const auto b = m_server.loginSid(m_server.createUser(kBasic));
  auto mark = [&](const std::string& s, int datasetId, bool add) {
    ::DatasetIdentificator req;
    req.set_datasetid(datasetId);
    google::protobuf::Empty resp;
    auto ctx = ServerHarness::context(s);
    return add ? m_storage->addDatasetToFavourites(ctx.get(), req, &resp)
               : m_storage->removeDatasetFromFavourites(ctx.get(), req, &resp);
  };
  // Asks with the favourites filter on. The loops further down read the flag in the unfiltered
  // list, so the filter and the flag are both covered.
  auto favouriteIds = [&](const std::string& s) {
    std::set<int> ids;
    for (const auto& d : datasets(s, true)) ids.insert(d.id());
    return ids;
  };

  COMPARE_STATUS(mark(a, m_teaching, true), grpc::OK);
  QCOMPARE(favouriteIds(a), std::set<int>{m_teaching});
  QCOMPARE(favouriteIds(b), std::set<int>{});
  for (const auto& d : datasets(b)) QVERIFY(!d.favourite());
  for (const auto& d : datasets(a)) QCOMPARE(d.favourite(), d.id() == m_teaching);

  // A dataset the user cannot reach cannot be marked.
  COMPARE_STATUS(mark(a, m_archive, true), grpc::NOT_FOUND);
  // An unknown id gets the same status as an unreachable dataset.
  COMPARE_STATUS(mark(a, 999999, true), grpc::NOT_FOUND);

  COMPARE_STATUS(mark(a, m_teaching, false), grpc::OK);
  QCOMPARE(favouriteIds(a), std::set<int>{});
}

void TestServerContent::streams() {
  loadLibrary();
  // The biopsies have no free grant, so the expert reaches them by privilege without a code.
  const auto expert = sid(kExpert);
  ::DatasetIdentificator kidney;
  kidney.set_datasetid(m_kidney);

  // Full: one message per image, in name order.
  std::vector<::Image> images;
  auto ctx = ServerHarness::context(expert);
  COMPARE_STATUS(drain(m_content->getImages(ctx.get(), kidney), &images), grpc::OK);
  QCOMPARE(int(images.size()), 6);
  QCOMPARE(images[0].name(), std::string("Patient 1 - section 1"));
  QCOMPARE(images[0].width(), 60000);
  QCOMPARE(images[0].height(), 42000);
  QCOMPARE(images[0].magn(), 40.0f);

  ::AllImgPreviewsRequest previewsReq;
  previewsReq.set_datasetid(m_kidney);
  previewsReq.set_size(::PREVIEW_SIZE_XS);
  std::vector<::ImagePreview> previews;
  ctx = ServerHarness::context(expert);
  COMPARE_STATUS(drain(m_content->getPreviews(ctx.get(), previewsReq), &previews), grpc::OK);
  QCOMPARE(int(previews.size()), 6);
  for (std::size_t i = 0; i < previews.size(); ++i) {
    // Previews come in the same order as the images, so a client may pair the two streams by
    // position.
    QCOMPARE(previews[i].id(), images[i].id());
    QVERIFY(isJpeg(previews[i].data().data()));
  }

  std::vector<::ImageFieldsValues> values;
  ctx = ServerHarness::context(expert);
  COMPARE_STATUS(drain(m_attributes->getImageFieldsStream(ctx.get(), kidney), &values), grpc::OK);
  QCOMPARE(int(values.size()), 6);  // also the image that holds no value
  const auto patient = attributes(m_kidney).fields(0);
  QCOMPARE(patient.name(), std::string("Patient"));
  // The first message belongs to the first image by name, a section of patient 1, and refers to
  // the field by its id.
  QCOMPARE(values[0].fields(0).fieldid(), patient.id());
  QCOMPARE(values[0].fields(0).value(), std::string("P-001"));

  // A basic user's dataset previews are those of the datasets the user reaches.
  std::vector<::DatasetPreview> dsPreviews;
  ::AllDsPreviewsRequest dsReq;
  dsReq.set_size(::PREVIEW_SIZE_XS);
  ctx = ServerHarness::context(sid(kBasic));
  COMPARE_STATUS(drain(m_storage->getDsPreviews(ctx.get(), dsReq), &dsPreviews), grpc::OK);
  std::set<int> previewed;
  for (const auto& p : dsPreviews) previewed.insert(p.id());
  std::set<int> reached;
  for (const auto& d : datasets(sid(kBasic))) reached.insert(d.id());
  // The previews are held against the listing and not against fixed names, since other tests may
  // have opened datasets to everyone by now.
  QCOMPARE(previewed, reached);

  // Empty: a dataset without images ends every stream at once.
  const int empty = addDataset("Empty", 0, true);
  ::DatasetIdentificator emptyId;
  emptyId.set_datasetid(empty);
  // drain appends, so without clearing, the six images read above would still be counted. previews
  // and values are emptied for the same reason.
  images.clear();
  ctx = ServerHarness::context(expert);
  COMPARE_STATUS(drain(m_content->getImages(ctx.get(), emptyId), &images), grpc::OK);
  QCOMPARE(int(images.size()), 0);
  previews.clear();
  previewsReq.set_datasetid(empty);
  ctx = ServerHarness::context(expert);
  COMPARE_STATUS(drain(m_content->getPreviews(ctx.get(), previewsReq), &previews), grpc::OK);
  QCOMPARE(int(previews.size()), 0);
  values.clear();
  ctx = ServerHarness::context(expert);
  COMPARE_STATUS(drain(m_attributes->getImageFieldsStream(ctx.get(), emptyId), &values), grpc::OK);
  QCOMPARE(int(values.size()), 0);
  ::DatasetPreviewRequest dsPreview;
  dsPreview.set_datasetid(empty);
  ::ImageData picture;
  ctx = ServerHarness::context(expert);
  COMPARE_STATUS(m_storage->getDatasetPreview(ctx.get(), dsPreview, &picture), grpc::OK);
  // No image means no picture, and that is not an error. A slide that cannot be read is another
  // matter: badInputIsRefused expects UNAVAILABLE for it.
  QVERIFY(picture.data().empty());
}

void TestServerContent::previews() {
  loadLibrary();
  const auto basic = sid(kBasic);
  // Hands the status out through a pointer, because the check macros contain a bare return, which
  // does not fit a lambda that answers the picture.
  auto imagePreview = [&](int imageId, ::PreviewSize size, grpc::Status* st) {
    ::ImagePreviewRequest req;
    req.set_imageid(imageId);
    req.set_size(size);
    ::ImageData resp;
    auto ctx = ServerHarness::context(basic);
    *st = m_content->getImagePreview(ctx.get(), req, &resp);
    return resp.data();
  };
  grpc::Status st;
  // "CMU-1-Small-Region" comes first by name: the dataset's preview is its preview.
  std::vector<::Image> images;
  ::DatasetIdentificator cmu;
  cmu.set_datasetid(m_cmu);
  auto ctx = ServerHarness::context(basic);
  drain(m_content->getImages(ctx.get(), cmu), &images);
  QCOMPARE(images.at(0).name(), std::string("CMU-1-Small-Region"));
  // The same size is asked of the dataset below. Only then can the two pictures be compared byte
  // by byte.
  const auto first = imagePreview(images[0].id(), ::PREVIEW_SIZE_S, &st);
  COMPARE_STATUS(st, grpc::OK);
  QVERIFY(isJpeg(first));

  ::DatasetPreviewRequest dsReq;
  dsReq.set_datasetid(m_cmu);
  dsReq.set_size(::PREVIEW_SIZE_S);
  ::ImageData dsPreview;
  ctx = ServerHarness::context(basic);
  COMPARE_STATUS(m_storage->getDatasetPreview(ctx.get(), dsReq, &dsPreview), grpc::OK);
  QVERIFY(dsPreview.data() == first);

  // Images of a dataset the user cannot reach, and unknown ones, are not found.
  const int archiveImage = structure(m_archive).imgids(0);
  imagePreview(archiveImage, ::PREVIEW_SIZE_S, &st);
  COMPARE_STATUS(st, grpc::NOT_FOUND);
  imagePreview(999999, ::PREVIEW_SIZE_S, &st);
  COMPARE_STATUS(st, grpc::NOT_FOUND);
}

void TestServerContent::controlRoles_data() {
  loadLibrary();
  QTest::addColumn<QString>("method");
  QTest::addColumn<int>("role");
  QTest::addColumn<bool>("allowed");
  // Methods that need admin. Those not listed here are taken to need expert, so a new control
  // method for admins has to be added to this set.
  static const std::set<QString> adminOnly{"getAllUsers",  "changeUserRole", "getInviteRecords",
                                           "acceptInvite", "rejectInvite",   "backdoorInvite"};
  // The roles on both sides of each boundary: expert for data and grants, admin for users and
  // invites.
  for (const auto& [name, call] : controlCalls()) {
    const int needed = adminOnly.count(name) ? kAdmin : kExpert;
    for (const int role : {kBasic, kAdvanced, kExpert, kAdmin, kRoot}) {
      // Relies on role numbers that grow with their rights. For addField the advanced row expects
      // a refusal and the expert row success; for getAllUsers the step lies between expert and
      // admin.
      QTest::newRow(qPrintable(QString("%1 as role %2").arg(name).arg(role)))
          << name << role << (role >= needed);
    }
  }
}

void TestServerContent::controlRoles() {
  QFETCH(QString, method);
  QFETCH(int, role);
  QFETCH(bool, allowed);
  // Taken before the call so that a refused one can be shown to have left the dataset alone. The
  // scratch dataset exists by now, as the _data slot has called controlCalls().
  const int before = stamp(m_scratch);
  const auto status = controlCalls().at(method)(sid(role));
  // Only the status is checked: a permitted call may still answer success false if the item it
  // wants is not there, as with the unknown invite request.
  COMPARE_STATUS(status, allowed ? grpc::OK : grpc::PERMISSION_DENIED);
  if (!allowed) QCOMPARE(stamp(m_scratch), before);  // a refused call changes nothing
}

void TestServerContent::dataControlChangesContent() {
  std::vector<int> img;
  // A fresh dataset, so the names and counts below can be exact. Other tests see neither the
  // changes nor the removals.
  const int ds = addDataset("Editing " + std::to_string(++m_counter), 2, false, &img);
  const auto s = sid(kExpert);
  // Holds the stamp after each change, beginning with the untouched dataset. A change is compared
  // with the last entry.
  std::vector<int> stamps{stamp(ds)};
  // Runs a change, expects it to succeed and to move the dataset's stamp.
  auto change = [&](auto method, const auto& req) {
    auto ctx = ServerHarness::context(s);
    ::ControlActionResponse resp;
    const auto st = ((*m_data).*method)(ctx.get(), req, &resp);
    QVERIFY2(st.ok() && resp.success(), resp.message().c_str());
    const int now = stamp(ds);
    QVERIFY2(now != stamps.back(), "the stamp did not change");
    stamps.push_back(now);
  };
  auto names = [](const auto& items) {
    QStringList out;
    for (const auto& i : items) out << QString::fromStdString(i.name());
    return out;
  };
  using D = ::DataControlProvider::Stub;

  // Fields: unique default names, rename, values, count, removal with the values.
  ::AddFieldRequest addField;
  addField.set_datasetid(ds);
  change(&D::addField, addField);
  // The same request a second time: a taken default name does not fail but gets a number, by the
  // rule that uniqueDefaultName is tested for.
  change(&D::addField, addField);
  QCOMPARE(names(attributes(ds).fields()), (QStringList{"New field", "New field 2"}));
  const int field = attributes(ds).fields(0).id();
  ::RenameFieldRequest rename;
  rename.set_fieldid(field);
  rename.set_name("Stain");
  change(&D::renameField, rename);
  // The renamed field keeps its place, and the other one keeps its number although "New field" is
  // free again.
  QCOMPARE(names(attributes(ds).fields()), (QStringList{"Stain", "New field 2"}));

  ::UpdateImageFieldRequest value;
  value.set_imageid(img[0]);
  value.set_fieldid(field);
  value.set_value("H&E");
  change(&D::updateImageField, value);
  ::ImageFieldsRequest fieldsReq;
  fieldsReq.set_imageid(img[0]);
  ::ImageFieldsValues values;
  auto ctx = ServerHarness::context(s);
  COMPARE_STATUS(m_attributes->getImageFields(ctx.get(), fieldsReq, &values), grpc::OK);
  // The dataset has two fields but only one value was set: fields without a value are left out of
  // the answer.
  QCOMPARE(values.fields_size(), 1);
  QCOMPARE(values.fields(0).fieldid(), field);
  QCOMPARE(values.fields(0).value(), std::string("H&E"));
  auto valueCount = [&] {
    ::FieldValueCountRequest req;
    req.set_fieldid(field);
    ::FieldValueCountResponse resp;
    auto c = ServerHarness::context(s);
    m_attributes->getFieldValueCount(c.get(), req, &resp);
    return resp.count();
  };
  // One of the two images holds a value for this field, so the count is 1.
  QCOMPARE(valueCount(), 1);

  // Tag families and tags.
  ::AddTagFamilyRequest addFamily;
  addFamily.set_datasetid(ds);
  change(&D::addTagFamily, addFamily);
  const int family = attributes(ds).tagfamilies(0).id();
  ::AddTagRequest addTag;
  addTag.set_familyid(family);
  change(&D::addTag, addTag);
  change(&D::addTag, addTag);
  QCOMPARE(names(attributes(ds).tags()), (QStringList{"New tag", "New tag 2"}));
  const int tag = attributes(ds).tags(0).id();
  ::AddTagToImageRequest tagImage;
  // The second image is tagged, so an answer that simply took the first image would be noticed
  // below.
  tagImage.set_imageid(img[1]);
  tagImage.set_tagid(tag);
  change(&D::addTagToImage, tagImage);
  QCOMPARE(attributes(ds).imagetags_size(), 1);
  QCOMPARE(attributes(ds).imagetags(0).imageid(), img[1]);
  QCOMPARE(attributes(ds).imagetags(0).tagids(0), tag);
  ::RenameTagRequest renameTag;
  renameTag.set_tagid(tag);
  renameTag.set_name("Tumour");
  change(&D::renameTag, renameTag);
  QCOMPARE(attributes(ds).tags(0).name(), std::string("Tumour"));

  // Groups.
  ::AddImageGroupRequest addGroup;
  addGroup.set_datasetid(ds);
  change(&D::addImageGroup, addGroup);
  const int group = structure(ds).groups(0).id();
  QCOMPARE(structure(ds).groups(0).name(), std::string("New group"));
  ::AddImageToGroupRequest join;
  // The second image joins first. The order of joining then differs from the order in which the
  // images were made, and only the former passes the checks.
  join.set_groupid(group);
  join.set_imageid(img[1]);
  change(&D::addImageToGroup, join);
  join.set_imageid(img[0]);
  change(&D::addImageToGroup, join);
  // Members keep the order in which they were added.
  QCOMPARE(structure(ds).groups(0).imgids_size(), 2);
  QCOMPARE(structure(ds).groups(0).imgids(0), img[1]);
  QCOMPARE(structure(ds).groups(0).imgids(1), img[0]);
  ::RemoveImageFromGroupRequest leave;
  leave.set_groupid(group);
  leave.set_imageid(img[1]);
  change(&D::removeImageFromGroup, leave);
  QCOMPARE(structure(ds).groups(0).imgids_size(), 1);

  // Descriptions.
  ::UpdateDescriptionRequest desc;
  desc.set_datasetid(ds);
  desc.set_value("One line");
  change(&D::updateDatasetDescriptionShort, desc);
  desc.set_value("Many words");
  change(&D::updateDatasetDescriptionDetailed, desc);
  ::DatasetIdentificator dsId;
  dsId.set_datasetid(ds);
  ::Dataset dataset;
  // Read again through the information service, so the check covers what other users get and not
  // just the answer to the change.
  ctx = ServerHarness::context(s);
  m_storage->getDataset(ctx.get(), dsId, &dataset);
  QCOMPARE(dataset.descriptionshort(), std::string("One line"));
  QCOMPARE(dataset.description(), std::string("Many words"));

  // Removals take what depends on them along.
  ::RemoveTagFamilyRequest dropFamily;
  // Only the family is named in the request. Its two tags, and the mark that one of them left on
  // an image, have to go with it.
  dropFamily.set_familyid(family);
  change(&D::removeTagFamily, dropFamily);
  QCOMPARE(attributes(ds).tags_size(), 0);
  QCOMPARE(attributes(ds).imagetags_size(), 0);
  ::RemoveFieldRequest dropField;
  dropField.set_fieldid(field);
  change(&D::removeField, dropField);
  QCOMPARE(names(attributes(ds).fields()), QStringList{"New field 2"});
  // Emptied first, so that the count below can only come from the new answer and not from the
  // value read earlier.
  values.Clear();
  ctx = ServerHarness::context(s);
  m_attributes->getImageFields(ctx.get(), fieldsReq, &values);
  QCOMPARE(values.fields_size(), 0);
  ::RemoveImageGroupRequest dropGroup;
  dropGroup.set_groupid(group);
  change(&D::removeImageGroup, dropGroup);
  QCOMPARE(structure(ds).groups_size(), 0);
  // Removing a group removes the grouping only; both images stay in the dataset.
  QCOMPARE(structure(ds).imgids_size(), 2);
}

void TestServerContent::itemsThatDoNotBelongAreRefused_data() {
  loadLibrary();
  QTest::addColumn<QString>("method");
  QTest::addColumn<int>("imageId");
  QTest::addColumn<int>("otherId");
  // Items of the kidney dataset named together with an image of the CMU dataset, and ids that
  // exist nowhere.
  const int cmuImage = structure(m_cmu).imgids(0);
  const auto kidney = attributes(m_kidney);
  const int kidneyGroup = structure(m_kidney).groups(0).id();
  const int unknown = 999999;
  QTest::newRow("field of another dataset")
      << "updateImageField" << cmuImage << kidney.fields(0).id();
  QTest::newRow("tag of another dataset") << "addTagToImage" << cmuImage << kidney.tags(0).id();
  QTest::newRow("tag the image does not carry")
      << "removeTagFromImage" << cmuImage << kidney.tags(0).id();
  QTest::newRow("image into a group of another dataset")
      << "addImageToGroup" << cmuImage << kidneyGroup;
  QTest::newRow("image that is not in the group")
      << "removeImageFromGroup" << cmuImage << kidneyGroup;
  QTest::newRow("unknown image") << "updateImageField" << unknown << kidney.fields(0).id();
  // Methods without an image get 0 in that column and do not read it. otherId is whatever item the
  // method is about: a field, family, tag, group, dataset, grant or request.
  QTest::newRow("unknown field") << "removeField" << 0 << unknown;
  QTest::newRow("unknown tag family") << "addTag" << 0 << unknown;
  QTest::newRow("unknown tag") << "renameTag" << 0 << unknown;
  QTest::newRow("unknown group") << "removeImageGroup" << 0 << unknown;
  QTest::newRow("unknown dataset") << "addField" << 0 << unknown;
  QTest::newRow("unknown grant") << "deleteAccessGrant" << 0 << unknown;
  QTest::newRow("unknown invite request") << "acceptInvite" << 0 << unknown;
}

void TestServerContent::itemsThatDoNotBelongAreRefused() {
  QFETCH(QString, method);
  QFETCH(int, imageId);
  QFETCH(int, otherId);
  // Both datasets are watched, as a mixed-up request could leave its mark on the image's side or
  // on the item's side.
  const int cmuBefore = stamp(m_cmu), kidneyBefore = stamp(m_kidney);
  // Admin is enough for all methods of the table: the data and grant calls need expert,
  // acceptInvite needs admin. The context is shared by the branches because only one of them runs.
  auto ctx = ServerHarness::context(sid(kAdmin));
  ::ControlActionResponse resp;
  grpc::Status st;
  if (method == "updateImageField") {
    ::UpdateImageFieldRequest r;
    r.set_imageid(imageId);
    r.set_fieldid(otherId);
    r.set_value("x");
    st = m_data->updateImageField(ctx.get(), r, &resp);
  } else if (method == "addTagToImage") {
    ::AddTagToImageRequest r;
    r.set_imageid(imageId);
    r.set_tagid(otherId);
    st = m_data->addTagToImage(ctx.get(), r, &resp);
  } else if (method == "removeTagFromImage") {
    ::RemoveTagFromImageRequest r;
    r.set_imageid(imageId);
    r.set_tagid(otherId);
    st = m_data->removeTagFromImage(ctx.get(), r, &resp);
  } else if (method == "addImageToGroup") {
    ::AddImageToGroupRequest r;
    r.set_groupid(otherId);
    r.set_imageid(imageId);
    st = m_data->addImageToGroup(ctx.get(), r, &resp);
  } else if (method == "removeImageFromGroup") {
    ::RemoveImageFromGroupRequest r;
    r.set_groupid(otherId);
    r.set_imageid(imageId);
    st = m_data->removeImageFromGroup(ctx.get(), r, &resp);
  } else if (method == "removeField") {
    ::RemoveFieldRequest r;
    r.set_fieldid(otherId);
    st = m_data->removeField(ctx.get(), r, &resp);
  } else if (method == "addTag") {
    ::AddTagRequest r;
    r.set_familyid(otherId);
    st = m_data->addTag(ctx.get(), r, &resp);
  } else if (method == "renameTag") {
    ::RenameTagRequest r;
    r.set_tagid(otherId);
    r.set_name("x");
    st = m_data->renameTag(ctx.get(), r, &resp);
  } else if (method == "removeImageGroup") {
    ::RemoveImageGroupRequest r;
    r.set_groupid(otherId);
    st = m_data->removeImageGroup(ctx.get(), r, &resp);
  } else if (method == "addField") {
    ::AddFieldRequest r;
    r.set_datasetid(otherId);
    st = m_data->addField(ctx.get(), r, &resp);
  } else if (method == "deleteAccessGrant") {
    ::AccessGrantIdentificator r;
    r.set_id(otherId);
    st = m_access->deleteAccessGrant(ctx.get(), r, &resp);
  } else if (method == "acceptInvite") {
    ::InviteAcceptOrRejectRequest r;
    r.set_requestid(otherId);
    st = m_invites->acceptInvite(ctx.get(), r, &resp);
  } else {
    // Keeps a misspelt method name in the table from passing as a refused call.
    QFAIL("unknown method");
  }
  // Such a refusal is an answer and not a failed call: the status is OK, and success and the
  // message carry the outcome. PERMISSION_DENIED is kept for the caller's role.
  COMPARE_STATUS(st, grpc::OK);
  QVERIFY(!resp.success());
  QVERIFY(!resp.message().empty());
  QCOMPARE(stamp(m_cmu), cmuBefore);
  QCOMPARE(stamp(m_kidney), kidneyBefore);
}

// The rule that mayChangeRole decides, here as seen by a client: what it forbids comes back as
// PERMISSION_DENIED.
void TestServerContent::roleChanges_data() {
  QTest::addColumn<int>("actor");
  QTest::addColumn<int>("target");
  QTest::addColumn<int>("newRole");
  QTest::addColumn<int>("expected");  // grpc::StatusCode
  QTest::newRow("admin makes a basic user expert")
      << int(kAdmin) << int(kBasic) << int(kExpert) << int(grpc::OK);
  QTest::newRow("developer lowers an expert")
      << int(kDeveloper) << int(kExpert) << int(kAdvanced) << int(grpc::OK);
  QTest::newRow("admin cannot make an admin")
      << int(kAdmin) << int(kExpert) << int(kAdmin) << int(grpc::PERMISSION_DENIED);
  QTest::newRow("admin cannot demote an admin")
      << int(kAdmin) << int(kAdmin) << int(kBasic) << int(grpc::PERMISSION_DENIED);
  QTest::newRow("root turns an admin into a developer")
      << int(kRoot) << int(kAdmin) << int(kDeveloper) << int(grpc::OK);
  QTest::newRow("root cannot demote a root")
      << int(kRoot) << int(kRoot) << int(kAdmin) << int(grpc::PERMISSION_DENIED);
  QTest::newRow("root cannot make a root")
      << int(kRoot) << int(kBasic) << int(kRoot) << int(grpc::PERMISSION_DENIED);
  QTest::newRow("expert may not change roles")
      << int(kExpert) << int(kBasic) << int(kAdvanced) << int(grpc::PERMISSION_DENIED);
  // Root may do the most, so the refusal is owed to the number alone, which names no role.
  QTest::newRow("unknown role number")
      << int(kRoot) << int(kBasic) << 6 << int(grpc::INVALID_ARGUMENT);
}

void TestServerContent::roleChanges() {
  QFETCH(int, actor);
  QFETCH(int, target);
  QFETCH(int, newRole);
  QFETCH(int, expected);
  // A new account for each row. Changing one of the shared users from sid() would take their
  // rights away from later tests.
  const auto user = m_server.createUser(target);
  ::ChangeUserRoleRequest req;
  req.set_email(user.email);
  req.set_role(newRole);
  ::ControlActionResponse resp;
  auto ctx = ServerHarness::context(sid(actor));
  const auto st = m_users->changeUserRole(ctx.get(), req, &resp);
  COMPARE_STATUS(st, grpc::StatusCode(expected));
  // A denied call leaves the response at its default, in which success is false.
  QCOMPARE(resp.success(), expected == grpc::OK);

  ::AllUsers all;
  ctx = ServerHarness::context(sid(kRoot));
  COMPARE_STATUS(m_users->getAllUsers(ctx.get(), google::protobuf::Empty(), &all), grpc::OK);
  // Stays -1 if the user is not listed at all, which then fails against either role below.
  int roleNow = -1;
  for (const auto& u : all.users()) {
    if (u.email() == user.email) roleNow = u.role();
  }
  // The list shows the new role only if the change was allowed. A refusal that still wrote the
  // role would be noticed here.
  QCOMPARE(roleNow, expected == grpc::OK ? newRole : target);
}

void TestServerContent::accessGrants() {
  loadLibrary();
  const auto expertSid = sid(kExpert);
  // A failed call warns and answers an empty response, whose success is false. The last check uses
  // that field to see a refusal.
  auto create = [&](int datasetId, bool limited, const std::string& comment, bool watermark) {
    ::NewAccessGrantRequest req;
    req.set_datasetid(datasetId);
    req.set_limitedaccess(limited);
    req.set_comment(comment);
    req.set_watermark(watermark);
    ::NewAccessGrantResponse resp;
    auto ctx = ServerHarness::context(expertSid);
    const auto st = m_access->newAccessGrant(ctx.get(), req, &resp);
    if (!st.ok()) qWarning("newAccessGrant: %s", st.error_message().c_str());
    return resp;
  };
  // Fetches the grants anew on each use, so that the checks after a deletion do not look at an old
  // copy.
  auto all = [&] {
    ::AccessGrants grants;
    auto ctx = ServerHarness::context(expertSid);
    m_access->getAccessGrants(ctx.get(), google::protobuf::Empty(), &grants);
    std::map<int, ::AccessGrant> byId;
    for (const auto& g : grants.grants()) byId[g.id()] = g;
    return byId;
  };

  const auto restricted = create(m_archive, true, "for the reading group", true);
  QVERIFY(restricted.success());
  const auto& g = restricted.grant();
  QCOMPARE(int(g.code().size()), 8);
  for (const char c : g.code()) {
    QVERIFY2(std::string_view("0O1IL").find(c) == std::string_view::npos, g.code().c_str());
  }
  QCOMPARE(g.datasetid(), m_archive);
  // The server enters the creator from the session; the request has no say in it. The account is
  // known because sid(kExpert) ran above.
  QCOMPARE(g.email(), m_roleUsers[kExpert].email);
  QCOMPARE(g.comment(), std::string("for the reading group"));
  QVERIFY(g.watermark());
  QVERIFY(!g.has_expirationdate());
  // Allows a minute between the creation on the server and this check.
  QVERIFY(std::abs(g.creationdate().seconds() - now()) < 60);
  QVERIFY(all().count(g.id()));
  QCOMPARE(all().at(g.id()).code(), g.code());

  // A free grant has no code and opens the dataset to everyone.
  const auto free = create(m_archive, false, "", false);
  QVERIFY(free.success());
  QVERIFY(free.grant().code().empty());
  // The shared basic user has redeemed nothing, so only the free grant can make the archive
  // visible.
  bool basicSees = false;
  for (const auto& d : datasets(sid(kBasic))) basicSees |= d.id() == m_archive;
  QVERIFY(basicSees);

  // Deleting: once, then it is gone.
  auto remove = [&](int id) {
    ::AccessGrantIdentificator req;
    req.set_id(id);
    ::ControlActionResponse resp;
    auto ctx = ServerHarness::context(expertSid);
    m_access->deleteAccessGrant(ctx.get(), req, &resp);
    return resp.success();
  };
  // Also closes the archive to basic users again, so the grant does not outlive this test.
  QVERIFY(remove(free.grant().id()));
  // The second attempt finds nothing and says so through success, without an error status.
  QVERIFY(!remove(free.grant().id()));
  QVERIFY(remove(g.id()));
  QVERIFY(!all().count(g.id()));

  // A grant for a dataset that does not exist is refused with a reason.
  const auto none = create(999999, false, "", false);
  QVERIFY(!none.success());
  QVERIFY(!none.errormessage().empty());
}

void TestServerContent::invites() {
  const auto adminSid = sid(kAdmin);
  // Keyed by request id and read anew each time, since the tests below look at the same record
  // before and after a decision.
  auto records = [&] {
    std::vector<::InviteRecord> out;
    auto ctx = ServerHarness::context(adminSid);
    drain(m_invites->getInviteRecords(ctx.get(), google::protobuf::Empty()), &out);
    std::map<int, ::InviteRecord> byId;
    for (const auto& r : out) byId[r.request().id()] = r;
    return byId;
  };
  // Accepting and rejecting take the same request type, so one helper covers both. The answer is
  // success, which is false for a request that was already decided.
  auto decide = [&](int requestId, bool accept, const std::string& comment) {
    ::InviteAcceptOrRejectRequest req;
    req.set_requestid(requestId);
    req.set_comment(comment);
    ::ControlActionResponse resp;
    auto ctx = ServerHarness::context(adminSid);
    const auto st = accept ? m_invites->acceptInvite(ctx.get(), req, &resp)
                           : m_invites->rejectInvite(ctx.get(), req, &resp);
    if (!st.ok()) qWarning("decide: %s", st.error_message().c_str());
    return resp.success();
  };
  auto request = [&](const QString& name) {
    // Requests enter through the server's command line and not through a call. The name also forms
    // the contact address, and is what the record is searched for.
    const auto r = m_server.runCommand({"invite-request", "--name", name, "--contacts",
                                        name + "@example.org", "--reason", "study"});
    if (r.exitCode != 0) qWarning("invite-request: %s", qPrintable(r.err));
    // The map runs through ascending ids, so the last match is the highest. It stays 0 when no
    // record holds the name.
    int newest = 0;
    for (const auto& [id, rec] : records()) {
      if (QString::fromStdString(rec.request().content()).contains(name)) newest = id;
    }
    return newest;
  };

  const int wish = request("Alex Person");
  QVERIFY(wish);
  QVERIFY(!records().at(wish).has_decision());
  // A person asked for this one. Records made by backdoorInvite have the flag set.
  QVERIFY(!records().at(wish).request().system());

  // Accepting gives a code for one sign-up.
  QVERIFY(decide(wish, true, "welcome"));
  // A copy, because records() answers a temporary map. The reference to the decision below points
  // into this copy.
  const auto accepted = records().at(wish);
  QVERIFY(accepted.has_decision());
  const auto& d = accepted.decision();
  QVERIFY(d.approved());
  QCOMPARE(d.usetotal(), 1);
  QCOMPARE(d.useleft(), 1);
  QCOMPARE(d.comment(), std::string("welcome"));
  // The decision names the admin who took it, known from the session.
  QCOMPARE(d.manager(), m_roleUsers[kAdmin].email);
  QVERIFY(!d.code().empty());
  QVERIFY(!decide(wish, true, "again"));  // decided once only
  QVERIFY(!decide(wish, false, "again"));

  // The code signs one person up.
  auto auth = m_server.stub<AuthService>(PortRole::Auth);
  ::SignupRequest signup;
  signup.mutable_userinfo()->set_email("alex@example.org");
  signup.mutable_userinfo()->set_fullname("Alex Person");
  // Any password will do here; what the sign-up depends on is the invitation code from the
  // decision.
  signup.set_password("secret123");
  signup.set_invitationcode(d.code());
  google::protobuf::Empty empty;
  auto ctx = ServerHarness::context();
  COMPARE_STATUS(auth->signup(ctx.get(), signup, &empty), grpc::OK);
  // Signing up is only the first half. The code sent by mail completes it, so the test fetches the
  // mail before it can confirm.
  const auto mail = m_server.latestMail("alex@example.org");
  QVERIFY(mail);
  ::ConfirmMessage confirm;
  confirm.set_email("alex@example.org");
  confirm.set_device("test-device");
  confirm.set_code(mail->code());
  ::UserCredentials creds;
  ctx = ServerHarness::context();
  COMPARE_STATUS(auth->confirmSignup(ctx.get(), confirm, &creds), grpc::OK);
  // The one use is spent after the confirmed sign-up: useleft went from 1 to 0.
  QCOMPARE(records().at(wish).decision().useleft(), 0);

  // Rejecting gives no code.
  const int other = request("Sam Person");
  QVERIFY(decide(other, false, "not now"));
  const auto rejected = records().at(other);
  // Rejected also counts as decided: the decision is there, with approved false and no code that
  // could be used.
  QVERIFY(rejected.has_decision());
  QVERIFY(!rejected.decision().approved());
  QVERIFY(rejected.decision().code().empty());
}

// One to 50 uses are accepted. The rows sit on both sides of each bound, at 0 and 1 and at 50 and
// 51, with a negative count besides.
void TestServerContent::backdoorInvite_data() {
  QTest::addColumn<int>("uses");
  QTest::addColumn<bool>("accepted");
  QTest::newRow("one use") << 1 << true;
  QTest::newRow("fifty uses") << 50 << true;
  QTest::newRow("no use") << 0 << false;
  QTest::newRow("fifty-one uses") << 51 << false;
  QTest::newRow("negative") << -3 << false;
}

void TestServerContent::backdoorInvite() {
  QFETCH(int, uses);
  QFETCH(bool, accepted);
  ::BackdoorInviteRequest req;
  req.set_usetotal(uses);
  req.set_comment("for the course");
  ::InviteRecord record;
  auto ctx = ServerHarness::context(sid(kAdmin));
  const auto st = m_invites->backdoorInvite(ctx.get(), req, &record);
  COMPARE_STATUS(st, accepted ? grpc::OK : grpc::INVALID_ARGUMENT);
  // A refused call fills no record, so there is nothing further to look at.
  if (!accepted) return;
  // Set because no person asked for the invite: the request and its approval are made in one step
  // by the admin's call.
  QVERIFY(record.request().system());
  QVERIFY(record.has_decision());
  QVERIFY(record.decision().approved());
  QCOMPARE(record.decision().usetotal(), uses);
  // Nobody has signed up with it yet, so all uses are left.
  QCOMPARE(record.decision().useleft(), uses);
  QCOMPARE(record.decision().comment(), std::string("for the course"));
  QVERIFY(!record.decision().code().empty());
  // The decision refers to the request made for it in the same call.
  QCOMPARE(record.decision().requestid(), record.request().id());
}

void TestServerContent::badInputIsRefused_data() {
  QTest::addColumn<QString>("what");
  // A gRPC status. OK together with success false is a change that was understood but refused by a
  // rule of the content.
  QTest::addColumn<int>("expected");
  QTest::addColumn<bool>("success");  // of a change answered OK
  // Text limits count characters, not bytes: "é" is one character of two bytes.
  QTest::newRow("name of 200 characters") << "name of 200 n" << int(grpc::OK) << true;
  QTest::newRow("name of 200 é") << "name of 200 é" << int(grpc::OK) << true;
  // Two limits meet here. Above 200 characters the name rule refuses with a message; above 10000
  // the request itself is invalid and the name rule does not get to answer.
  QTest::newRow("name of 201 characters") << "name of 201 n" << int(grpc::OK) << false;
  QTest::newRow("name of 10001 characters")
      << "name of 10001 n" << int(grpc::INVALID_ARGUMENT) << false;
  QTest::newRow("description of 6000 é") << "description of 6000 é" << int(grpc::OK) << true;
  // 10000 characters but 20000 bytes, so a limit counted in bytes would refuse it.
  QTest::newRow("description of 10000 é") << "description of 10000 é" << int(grpc::OK) << true;
  QTest::newRow("description of 10001 characters")
      << "description of 10001 d" << int(grpc::INVALID_ARGUMENT) << false;
  QTest::newRow("grant comment of 10001 characters")
      << "grant comment" << int(grpc::INVALID_ARGUMENT) << false;
  QTest::newRow("expiration with invalid nanos")
      << "expiration nanos" << int(grpc::INVALID_ARGUMENT) << false;
  QTest::newRow("expiration in 1969") << "expiration 1969" << int(grpc::INVALID_ARGUMENT) << false;
  QTest::newRow("expiration a minute ago")
      << "expiration past" << int(grpc::INVALID_ARGUMENT) << false;
  QTest::newRow("preview size 9") << "preview size 9" << int(grpc::INVALID_ARGUMENT) << false;
  QTest::newRow("negative preview size")
      << "preview size -1" << int(grpc::INVALID_ARGUMENT) << false;
  QTest::newRow("preview of an unreadable slide")
      << "image preview unreadable" << int(grpc::UNAVAILABLE) << false;
  QTest::newRow("dataset preview of an unreadable slide")
      << "dataset preview unreadable" << int(grpc::UNAVAILABLE) << false;
  // Dataset 0 stands for none, so the test runs without one. Success is false in this row only
  // because a speed test does not fill the control response.
  QTest::newRow("speed test of dataset 0") << "speed test 0" << int(grpc::OK) << false;
  QTest::newRow("speed test of dataset -1")
      << "speed test -1" << int(grpc::INVALID_ARGUMENT) << false;
  QTest::newRow("speed test of an unknown dataset")
      << "speed test 999999" << int(grpc::NOT_FOUND) << false;
}

void TestServerContent::badInputIsRefused() {
  QFETCH(QString, what);
  QFETCH(int, expected);
  QFETCH(bool, success);
  loadLibrary();
  const auto s = sid(kExpert);
  const int field = attributes(m_kidney).fields(0).id();
  // Kept to show after a refused rename that the old name is still in place.
  const auto fieldName = attributes(m_kidney).fields(0).name();
  // "… <count> <character>": that many of the character.
  auto repeated = [&] {
    const auto parts = what.split(' ');
    return parts.at(parts.size() - 1).repeated(parts.at(parts.size() - 2).toInt()).toStdString();
  };
  auto ctx = ServerHarness::context(s);
  grpc::Status st;
  ::ControlActionResponse resp;
  // Calls with a response type of their own never touch this one, so it has to start as false to
  // match the success column of their rows.
  resp.set_success(false);
  if (what.startsWith("name of")) {
    ::RenameFieldRequest r;
    r.set_fieldid(field);
    r.set_name(repeated());
    st = m_data->renameField(ctx.get(), r, &resp);
  } else if (what.startsWith("description")) {
    ::UpdateDescriptionRequest r;
    r.set_datasetid(m_kidney);
    r.set_value(repeated());
    st = m_data->updateDatasetDescriptionDetailed(ctx.get(), r, &resp);
  } else if (what.startsWith("grant comment") || what.startsWith("expiration")) {
    ::NewAccessGrantRequest r;
    r.set_datasetid(m_kidney);
    r.set_limitedaccess(true);
    if (what.startsWith("grant comment")) r.set_comment(std::string(10001, 'c'));
    if (what == "expiration nanos") {
      // The seconds lie in the future, so only the negative nanos can be the reason for the
      // refusal.
      r.mutable_expirationdate()->set_seconds(now() + 60);
      r.mutable_expirationdate()->set_nanos(-5);
    }
    // One day before the start of 1970, a negative number of seconds.
    if (what == "expiration 1969") r.mutable_expirationdate()->set_seconds(-86400);
    if (what == "expiration past") r.mutable_expirationdate()->set_seconds(now() - 60);
    ::NewAccessGrantResponse grantResp;
    st = m_access->newAccessGrant(ctx.get(), r, &grantResp);
  } else if (what.startsWith("preview size")) {
    ::DatasetPreviewRequest r;
    r.set_datasetid(m_kidney);
    // Forces a number into the enum type that a well-behaved client would not send. The server has
    // to check the range itself.
    r.set_size(static_cast<::PreviewSize>(what.endsWith("-1") ? -1 : 9));
    ::ImageData picture;
    st = m_storage->getDatasetPreview(ctx.get(), r, &picture);
  } else if (what.contains("preview unreadable")) {
    // A slide file that has gone: its single previews are an error, not an empty picture.
    const ContentBuilder content(m_server);
    const int ds = content.dataset(QString("Moved slides %1").arg(++m_counter));
    // The image is entered with a path at which no file was put, next to the database, so reading
    // the slide must fail.
    const int image = content.slideImage(ds, "gone", m_server.databasePath() + ".gone.svs");
    ::ImageData picture;
    if (what.startsWith("image")) {
      ::ImagePreviewRequest r;
      r.set_imageid(image);
      r.set_size(::PREVIEW_SIZE_S);
      st = m_content->getImagePreview(ctx.get(), r, &picture);
    } else {
      ::DatasetPreviewRequest r;
      r.set_datasetid(ds);
      r.set_size(::PREVIEW_SIZE_S);
      st = m_storage->getDatasetPreview(ctx.get(), r, &picture);
    }
  } else if (what.startsWith("speed test")) {
    tile_service::SpeedTestRequest r;
    r.set_ntiles(2);
    r.set_quality(tile_service::LQ);
    // The last word of the row is the dataset: "speed test -1" asks for -1.
    r.set_dsid(what.split(' ').last().toInt());
    std::vector<tile_service::Tile> tiles;
    st = drain(m_tiles->speedTest(ctx.get(), r), &tiles);
    // A test that is answered OK delivers exactly as many tiles as were asked for.
    if (st.ok()) QCOMPARE(tiles.size(), std::size_t(2));
  }
  COMPARE_STATUS(st, grpc::StatusCode(expected));
  QCOMPARE(resp.success(), success);
  // Applies to the name of 201 characters: the message has to tell the user the limit.
  if (expected == grpc::OK && !success && what.startsWith("name")) {
    QVERIFY2(QString::fromStdString(resp.message()).contains("200 characters"),
             resp.message().c_str());
  }

  // Refused or not, the server goes on serving and the field keeps a sane name.
  const auto after = attributes(m_kidney).fields(0).name();
  // Gives the field back the name that streams() expects. The rows with a description come through
  // here as well, where the rename changes nothing.
  if (success) {
    ::RenameFieldRequest back;
    back.set_fieldid(field);
    back.set_name("Patient");
    auto c2 = ServerHarness::context(s);
    QVERIFY(m_data->renameField(c2.get(), back, &resp).ok());
  } else {
    // A refused request must not leave a shortened or partly written name behind.
    QCOMPARE(after, fieldName);
  }
}

// Every answer about one dataset stays under the 4 MB a client accepts: what an expert may add
// to a dataset is bounded, and past the bound the change is refused with a message saying so.
void TestServerContent::whatOneDatasetHoldsIsBounded() {
  std::vector<int> img;
  // A dataset of its own, since it will be filled to its limit and could not take another field
  // afterwards.
  const int ds = addDataset("Bounded " + std::to_string(++m_counter), 1, true, &img);
  const auto s = sid(kExpert);
  auto addField = [&] {
    ::AddFieldRequest r;
    r.set_datasetid(ds);
    ::ControlActionResponse resp;
    auto ctx = ServerHarness::context(s);
    const auto st = m_data->addField(ctx.get(), r, &resp);
    // A failed call is turned into an empty response, so the callers need to look at success only.
    return st.ok() ? resp : ::ControlActionResponse{};
  };
  for (int i = 0; i < 100; ++i) QVERIFY(addField().success());
  // The request number 101. It is refused in the answer, with a message that names the limit.
  const auto refused = addField();
  QVERIFY(!refused.success());
  QVERIFY2(QString::fromStdString(refused.message()).contains("100 fields"),
           refused.message().c_str());
  const auto attrs = attributes(ds);
  // The refused request added nothing.
  QCOMPARE(attrs.fields_size(), 100);

  // Each field at its longest value in four-byte characters: one image's values still fit.
  const std::string longest = QString::fromUcs4(U"\U0001F52C").repeated(10000).toStdString();
  for (const auto& f : attrs.fields()) {
    ::UpdateImageFieldRequest r;
    r.set_imageid(img.at(0));
    r.set_fieldid(f.id());
    r.set_value(longest);
    ::ControlActionResponse resp;
    auto ctx = ServerHarness::context(s);
    COMPARE_STATUS(m_data->updateImageField(ctx.get(), r, &resp), grpc::OK);
    QVERIFY(resp.success());
  }
  ::ImageFieldsRequest fr;
  fr.set_imageid(img.at(0));
  ::ImageFieldsValues values;
  auto ctx = ServerHarness::context(s);
  COMPARE_STATUS(m_attributes->getImageFields(ctx.get(), fr, &values), grpc::OK);
  QCOMPARE(values.fields_size(), 100);
  // The call above has already passed the client's own limit. This check states the bound in
  // numbers, so that it also holds should the client accept more.
  QVERIFY(values.ByteSizeLong() < 4u * 1024 * 1024);
}

// Another process holding the write lock (a backup, an operator's sqlite3 shell) makes a change
// wait a while and then fail with UNAVAILABLE, the status that says "try again".
void TestServerContent::writeBlockedByAnotherProcessIsUnavailable() {
  loadLibrary();
  QProcess shell;
  // A separate process opens the same database file, so the lock comes from outside the server, as
  // it would in operation.
  shell.start("sqlite3", {m_server.databasePath()});
  QVERIFY2(shell.waitForStarted(), "the sqlite3 shell is needed");
  // BEGIN IMMEDIATE takes the write lock at once and not at the first write. The SELECT prints a
  // word, which tells the test that the lock is held.
  shell.write("BEGIN IMMEDIATE;\nSELECT 'locked';\n");
  // Waits for that word. Sending the change earlier could let it through before the lock is there.
  QVERIFY(shell.waitForReadyRead(5000));
  QVERIFY(shell.readAllStandardOutput().contains("locked"));

  ::UpdateDescriptionRequest r;
  r.set_datasetid(m_kidney);
  r.set_value("changed while locked");
  ::ControlActionResponse resp;
  auto ctx = ServerHarness::context(sid(kExpert));
  // Blocks until the server gives up waiting. The status is only kept here and checked after the
  // lock has been released, so a wrong status does not end the test with the shell still holding
  // it.
  const auto st = m_data->updateDatasetDescriptionShort(ctx.get(), r, &resp);

  shell.write("ROLLBACK;\n.quit\n");
  shell.closeWriteChannel();
  // The lock is certain to be gone once the shell has ended, and the second attempt depends on
  // that.
  QVERIFY(shell.waitForFinished(5000));
  COMPARE_STATUS(st, grpc::UNAVAILABLE);
  ctx = ServerHarness::context(sid(kExpert));
  // The same request now goes through, so the failure was temporary and the server has kept
  // nothing of the blocked attempt that stands in the way.
  COMPARE_STATUS(m_data->updateDatasetDescriptionShort(ctx.get(), r, &resp), grpc::OK);
  QVERIFY(resp.success());
}

void TestServerContent::cleanupTestCase() {
  // No handler met an unexpected failure on the way (they answer INTERNAL and log it).
  const auto log = m_server.serverLog();
  // Runs after the last test function, so the log covers the whole run. The end of it is printed
  // on failure, as the full text could be very long.
  QVERIFY2(!log.contains(" INTERNAL "), qPrintable(log.right(4000)));
}

// Provides main without a graphical application, so the test also runs on a machine that has no
// display.
QTEST_GUILESS_MAIN(TestServerContent)
#include "tst_server_content.moc"
