/*
 * Implements two server commands that fill the database: one adds a dataset from slide files, the
 * other a ready-made demo library. Both gather the slides from disk before they open the database,
 * then write their rows in one transaction, so a failure halfway leaves no partial dataset or
 * library. The demo command also prepares accounts beforehand, and prints and sends their
 * passwords once the transaction has committed. Exit codes are 0 for success, 1 for a failure
 * while running and 2 for bad arguments.
 */
#include "server/content/content_commands.h"

#include "server/content/library.h"
#include "server/content/rules.h"
#include "server/core/accounts.h"
#include "server/core/auth_context.h"
#include "server/core/commands.h"
#include "server/core/crypto.h"
#include "server/core/database.h"
#include "server/core/outbox.h"
#include "server/core/validation.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>
#include <exception>
#include <optional>

#ifndef KESTROVA_SOURCE_DIR
// Without a definition from the build, the sample folder is looked up relative to the current
// directory.
#define KESTROVA_SOURCE_DIR "."
#endif

namespace kestrova::server::content {

namespace {

// Errors go to stderr, which keeps them apart from the results the commands print on stdout.
void errorLine(const QString& text) {
  std::fprintf(stderr, "kestrova-server: %s\n", text.toLocal8Bit().constData());
}

// Null means the error has already been printed, so callers just return 1.
std::unique_ptr<Database> openDatabase(const ServerOptions& o) {
  try {
    return Database::open(o.databasePath);
  } catch (const std::exception& e) {
    errorLine(QString("database: %1").arg(e.what()));
    return nullptr;
  }
}

// --- add-dataset ------------------------------------------------------------------------------

int runAddDataset(const CommandContext& ctx) {
  const auto& p = ctx.parser;
  const std::string name = p.value("name").trimmed().toStdString();
  const std::string shortText = p.value("description").toStdString();
  const std::string details = p.value("details").toStdString();
  // The name was trimmed above, so one made of blanks is refused as well. The two descriptions may
  // be empty.
  if (name.empty()) {
    errorLine("add-dataset needs --name");
    return 2;
  }
  if (tooLong(name) || tooLong(shortText) || tooLong(details)) {
    errorLine("add-dataset: a text is longer than " + QString::number(kMaxTextLength) +
              " characters");
    return 2;
  }
  std::vector<std::filesystem::path> paths;
  for (const auto& a : p.positionalArguments()) paths.emplace_back(a.toStdString());
  if (paths.empty()) {
    errorLine("add-dataset needs slide files or folders");
    return 2;
  }

  // Files are examined before the database is opened, so an unreadable slide ends the command
  // without touching it.
  CollectedSlides found;
  try {
    found = collectSlides(paths, ctx.options.defaultMagnification);
  } catch (const std::exception& e) {
    errorLine(QString("add-dataset: %1").arg(e.what()));
    return 1;
  }
  for (const auto& s : found.skippedInFolders)
    std::printf("skipped (not a slide): %s\n", s.c_str());
  // Tested after the skipped files are listed, so the user can see why a folder yielded nothing.
  if (found.slides.empty()) {
    errorLine("add-dataset: no slides found");
    return 1;
  }

  auto db = openDatabase(ctx.options);
  if (!db) return 1;
  // The dataset and its images are committed together; the id is handed out for the summary below.
  const auto datasetId = db->transaction([&](Connection& c) {
    const auto id = insertDataset(c, name, shortText, details);
    for (const auto& s : found.slides) insertSlideImage(c, id, s);
    return id;
  });
  std::printf("dataset %lld: %s (%zu images)\n", static_cast<long long>(datasetId), name.c_str(),
              found.slides.size());
  for (const auto& s : found.slides) {
    std::printf("  %s  %lld x %lld  %gx  %s\n", s.name.c_str(), static_cast<long long>(s.width),
                static_cast<long long>(s.height), s.magnification, s.path.c_str());
  }
  return 0;
}

// --- sample-library ---------------------------------------------------------------------------

constexpr const char* kRealDatasetName = "CMU-1 sample scans";

struct ProceduralSlide {
  const char* name;
  std::uint64_t seed;
  std::int64_t width;
  std::int64_t height;
};

struct DemoAccount {
  const char* email;
  const char* fullname;
  int role;
};

constexpr DemoAccount kDemoAccounts[] = {
    {"basic@kestrova.test", "Demo Basic", kBasic},
    {"advanced@kestrova.test", "Demo Advanced", kAdvanced},
    {"expert@kestrova.test", "Demo Expert", kExpert},
    {"admin@kestrova.test", "Demo Admin", kAdmin},
    {"developer@kestrova.test", "Demo Developer", kDeveloper},
    {"root@kestrova.test", "Demo Root", kRoot},
};

// What the transaction hands back for use after the build: the datasets in the order they were
// added, the access code to print, and the id that marks the real scans as open when favourites
// are chosen.
struct BuiltLibrary {
  std::vector<std::pair<std::int64_t, std::string>> datasets;
  std::string accessCode;
  std::int64_t realDatasetId = 0;
};

// Returns the ids in the order of the slides given, which callers rely on when they pick images by
// index.
std::vector<std::int64_t> addProcedural(Connection& c, std::int64_t datasetId,
                                        std::initializer_list<ProceduralSlide> slides) {
  std::vector<std::int64_t> ids;
  for (const auto& s : slides) {
    ids.push_back(insertProceduralImage(c, datasetId, s.name, s.seed, s.width, s.height, 40));
  }
  return ids;
}

// The new id is read straight after the insert, on the same connection, before another insert can
// replace it. addFamily and addTag do the same.
std::int64_t addField(Connection& c, std::int64_t datasetId, const char* name) {
  c.exec("INSERT INTO fields(dataset_id, name) VALUES (?1, ?2)", datasetId, name);
  return c.lastInsertId();
}
void setValue(Connection& c, std::int64_t imageId, std::int64_t fieldId, const std::string& value) {
  c.exec("INSERT INTO image_field_values(image_id, field_id, value) VALUES (?1, ?2, ?3)", imageId,
         fieldId, value);
}
std::int64_t addFamily(Connection& c, std::int64_t datasetId, const char* name) {
  c.exec("INSERT INTO tag_families(dataset_id, name) VALUES (?1, ?2)", datasetId, name);
  return c.lastInsertId();
}
std::int64_t addTag(Connection& c, std::int64_t familyId, const char* name) {
  c.exec("INSERT INTO tags(family_id, name) VALUES (?1, ?2)", familyId, name);
  return c.lastInsertId();
}
void tagImage(Connection& c, std::int64_t imageId, std::int64_t tagId) {
  c.exec("INSERT INTO image_tags(image_id, tag_id) VALUES (?1, ?2)", imageId, tagId);
}
std::int64_t addGroup(Connection& c, std::int64_t datasetId, const char* name,
                      std::initializer_list<std::int64_t> imageIds) {
  c.exec("INSERT INTO image_groups(dataset_id, name) VALUES (?1, ?2)", datasetId, name);
  // Kept before the members are inserted, because those inserts can change what lastInsertId
  // returns.
  const auto groupId = c.lastInsertId();
  for (const auto img : imageIds) {
    c.exec("INSERT INTO image_group_members(group_id, image_id) VALUES (?1, ?2)", groupId, img);
  }
  return groupId;
}
// Without a code the grant opens the dataset to every user; without an end it does not lapse.
// These are the cases datasetAccess tests for with IS NULL.
void addGrant(Connection& c, std::int64_t datasetId, const std::optional<std::string>& code,
              bool watermark, std::optional<std::int64_t> expiresAt, const char* comment) {
  c.exec(
      "INSERT INTO access_grants(dataset_id, granter_email, code, comment, watermark, "
      "created_at, expires_at) VALUES (?1, 'kestrova-server', ?2, ?3, ?4, ?5, ?6)",
      datasetId, code, comment, watermark, unixNow(), expiresAt);
}

// Runs inside the caller's transaction and commits nothing itself. Each block adds one dataset
// with a different kind of access, so that together they show open, code-protected, watermarked
// and privileged access.
BuiltLibrary buildLibrary(Connection& c, const std::vector<SlideFile>& realSlides) {
  BuiltLibrary out;
  const auto now = unixNow();

  // 1. Real scans, open to everyone.
  {
    const auto ds = insertDataset(
        c, kRealDatasetName, "Real whole-slide scans of an H&E-stained section",
        "Small regions of the CMU-1 sample scan in two file formats (Aperio SVS and a generic "
        "tiled TIFF), next to a synthetic section at full scanner resolution.");
    // Holds the real scans only. The synthetic section is kept apart because it gets another
    // "Source" value and no quality tag.
    std::vector<std::int64_t> images;
    for (const auto& s : realSlides) images.push_back(insertSlideImage(c, ds, s));
    const auto synthetic =
        addProcedural(c, ds, {{"Synthetic section 01", 0x5eed0001, 46000, 32000}}).front();
    const auto stain = addField(c, ds, "Stain");
    const auto source = addField(c, ds, "Source");
    for (const auto img : images) {
      setValue(c, img, stain, "H&E");
      setValue(c, img, source, "scanner");
    }
    setValue(c, synthetic, stain, "H&E");
    setValue(c, synthetic, source, "synthetic");
    const auto quality = addFamily(c, ds, "Quality");
    const auto good = addTag(c, quality, "Good");
    // Attached to no image, so the family also shows a tag that is not in use.
    addTag(c, quality, "Out of focus");
    for (const auto img : images) tagImage(c, img, good);
    // With fewer than two real scans there is nothing to compare, and the indices would run past
    // the end.
    if (images.size() >= 2) addGroup(c, ds, "CMU-1 formats", {images[0], images[1]});
    addGrant(c, ds, std::nullopt, false, std::nullopt, "open to everyone");
    out.datasets.emplace_back(ds, kRealDatasetName);
    out.realDatasetId = ds;
  }

  // 2. Large synthetic biopsies behind an access code.
  {
    const char* name = "Kidney biopsies";
    const auto ds = insertDataset(
        c, name, "Serial sections of two synthetic kidney biopsies",
        "Synthetic slides of tens of thousands of pixels a side, grouped by patient, with "
        "diagnosis and stain tags. Opened with an access code.");
    const auto img = addProcedural(c, ds,
                                   {{"Patient 1 - section 1", 0xb10b0001, 60000, 42000},
                                    {"Patient 1 - section 2", 0xb10b0002, 58000, 41000},
                                    {"Patient 1 - section 3", 0xb10b0003, 62000, 43000},
                                    {"Patient 2 - section 1", 0xb10b0004, 52000, 38000},
                                    {"Patient 2 - section 2", 0xb10b0005, 54000, 36000},
                                    {"Unassigned section", 0xb10b0006, 44000, 44000}});
    // The last image, img[5], is left out of both groups and gets no field values or tags, so the
    // set includes a slide without any attributes.
    addGroup(c, ds, "Patient 1", {img[0], img[1], img[2]});
    addGroup(c, ds, "Patient 2", {img[3], img[4]});
    const auto patient = addField(c, ds, "Patient");
    const auto section = addField(c, ds, "Section");
    const auto notes = addField(c, ds, "Notes");
    // Images 0 to 2 belong to P-001 and 3 to 4 to P-002, with sections counted anew for each
    // patient: i = 2 gives section 3, i = 3 gives 3 - 2 = 1, and i = 4 gives 2.
    for (int i = 0; i < 5; ++i) {
      setValue(c, img[i], patient, i < 3 ? "P-001" : "P-002");
      setValue(c, img[i], section, std::to_string(i < 3 ? i + 1 : i - 2));
    }
    setValue(c, img[2], notes, "Fold artefact at the lower edge");
    const auto diagnosis = addFamily(c, ds, "Diagnosis");
    const auto normal = addTag(c, diagnosis, "Normal");
    const auto iga = addTag(c, diagnosis, "IgA nephropathy");
    addTag(c, diagnosis, "Fibrosis");
    const auto stainFamily = addFamily(c, ds, "Stain");
    const auto he = addTag(c, stainFamily, "H&E");
    const auto pas = addTag(c, stainFamily, "PAS");
    for (int i = 0; i < 3; ++i) tagImage(c, img[i], iga);
    tagImage(c, img[3], normal);
    tagImage(c, img[0], he);
    tagImage(c, img[1], pas);
    tagImage(c, img[3], he);
    // Draws again until no existing grant holds the code, so that it stands for this dataset
    // alone.
    do {
      out.accessCode = newAccessCode();
    } while (c.queryOne("SELECT 1 FROM access_grants WHERE code = ?1", out.accessCode));
    addGrant(c, ds, out.accessCode, false, std::nullopt, "demo access code");
    out.datasets.emplace_back(ds, name);
  }

  // 3. A teaching set shown with a watermark, open for a year.
  {
    const char* name = "Teaching set";
    const auto ds = insertDataset(c, name, "Synthetic sections for a histology course",
                                  "Open to everyone for a year; images carry a watermark.");
    const auto img = addProcedural(c, ds,
                                   {{"Lesson 1 - overview", 0x7eac0001, 40000, 30000},
                                    {"Lesson 2 - detail", 0x7eac0002, 32000, 24000},
                                    {"Lesson 3 - comparison", 0x7eac0003, 36000, 28000}});
    const auto lesson = addField(c, ds, "Lesson");
    // Lessons are numbered from 1, so img[0] gets "1", in line with the slide names.
    for (std::size_t i = 0; i < img.size(); ++i) setValue(c, img[i], lesson, std::to_string(i + 1));
    addGroup(c, ds, "Comparison pair", {img[1], img[2]});
    // 365 days of 86400 seconds, 31536000 in all, counted from the moment the library is built.
    addGrant(c, ds, std::nullopt, true, now + 365 * 86400, "course access with watermark");
    out.datasets.emplace_back(ds, name);
  }

  // 4. No grant at all: only roles from expert up reach it, by privilege.
  {
    const char* name = "Research archive";
    const auto ds = insertDataset(c, name, "Very large synthetic slides, not yet released",
                                  "Reachable only with privileged access.");
    // The ids are not needed, as this set has no groups, fields or tags.
    addProcedural(c, ds,
                  {{"Archive slide A", 0xa7c40001, 100000, 80000},
                   {"Archive slide B", 0xa7c40002, 90000, 70000}});
    out.datasets.emplace_back(ds, name);
  }

  // Something for the invites tab: one person's wish to join and one issued invitation.
  QJsonObject wish{{"name", "Dana Example"},
                   {"affiliation", "Department of Pathology"},
                   {"contacts", "dana@example.org"},
                   {"reason", "Teaching a histology course"}};
  addInviteRequest(c, QJsonDocument(wish).toJson(QJsonDocument::Compact).toStdString(), false);
  createSystemInvitation(c, 3, "kestrova-server", "demo invitation");
  return out;
}

int runSampleLibrary(const CommandContext& ctx) {
  // Done first, ahead of the passwords, hashes and access code made further down.
  initCrypto();
  const QString dataDir = ctx.parser.isSet("sample-data")
                              ? ctx.parser.value("sample-data")
                              : QString(KESTROVA_SOURCE_DIR) + "/data/samples";
  std::vector<SlideFile> realSlides;
  try {
    // A missing folder is not an error: the library is then built with synthetic slides alone. A
    // folder that exists but cannot be read properly does end the command.
    if (std::filesystem::is_directory(dataDir.toStdString())) {
      auto found = collectSlides({dataDir.toStdString()}, ctx.options.defaultMagnification);
      realSlides = std::move(found.slides);
    }
  } catch (const std::exception& e) {
    errorLine(QString("sample-library: %1").arg(e.what()));
    return 1;
  }
  if (realSlides.empty()) {
    std::printf(
        "no real slides found in %s; the sample scans dataset holds a synthetic slide only\n",
        dataDir.toLocal8Bit().constData());
  }

  auto db = openDatabase(ctx.options);
  if (!db) return 1;
  // This one name stands for the whole library, since its datasets are committed together. It
  // makes a second run harmless, but a dataset added under the same name by add-dataset also stops
  // the command here.
  if (db->queryOne("SELECT 1 FROM datasets WHERE name = ?1", kRealDatasetName)) {
    std::printf("the sample library is already in %s\n", ctx.options.databasePath.c_str());
    return 0;
  }

  // Passwords are hashed before the library's transaction, so the write lock is held briefly.
  struct PreparedAccount {
    // Points into kDemoAccounts, which has static storage, so it stays valid.
    const DemoAccount* account;
    // Kept in clear because it is printed and sent after the commit; the database gets only the
    // hash.
    std::string password;
    std::string hash;
  };
  std::vector<PreparedAccount> accounts;
  for (const auto& a : kDemoAccounts) {
    // An existing account keeps its password. Being left out of the list, it also gets no
    // favourites and is not printed below.
    if (db->queryOne("SELECT 1 FROM users WHERE email = ?1", a.email)) {
      std::printf("account %s exists; left as it is\n", a.email);
      continue;
    }
    auto password = generatePassword();
    accounts.push_back({&a, password, hashPassword(password)});
  }

  BuiltLibrary built;
  try {
    // Library, accounts and favourites succeed or fail as one. If anything throws, the command can
    // be run again without meeting leftovers.
    built = db->transaction([&](Connection& c) {
      auto lib = buildLibrary(c, realSlides);
      for (const auto& a : accounts) {
        // The literal 1 marks the account as confirmed from the start.
        c.exec(
            "INSERT INTO users(email, fullname, role, password_hash, confirmed, created_at) "
            "VALUES (?1, ?2, ?3, ?4, 1, ?5)",
            a.account->email, a.account->fullname, a.account->role, a.hash, unixNow());
        // Every account starts with the datasets it can open among its favourites, so the data
        // selector has something to show: the open ones for all, the rest by privilege.
        const auto userId = c.lastInsertId();
        // A basic or advanced account gets the real scans and the teaching set; from expert up an
        // account gets all four datasets, including the one behind a code, which its role opens
        // without redeeming it.
        for (const auto& [datasetId, name] : lib.datasets) {
          // The name has to match the one buildLibrary gives the teaching set. If it is changed
          // there alone, lower roles lose that favourite without an error.
          const bool open = datasetId == lib.realDatasetId || name == "Teaching set";
          if (!open && a.account->role < kExpert) continue;
          c.exec("INSERT INTO favourites(user_id, dataset_id) VALUES (?1, ?2)", userId, datasetId);
        }
      }
      return lib;
    });
  } catch (const std::exception& e) {
    errorLine(QString("sample-library: %1").arg(e.what()));
    return 1;
  }

  std::printf("sample library added to %s\n", ctx.options.databasePath.c_str());
  for (const auto& [id, name] : built.datasets) {
    std::printf("  dataset %lld: %s\n", static_cast<long long>(id), name.c_str());
  }
  std::printf("access code of \"Kidney biopsies\": %s\n", built.accessCode.c_str());
  if (!accounts.empty()) std::printf("development accounts (e-mail, role, password):\n");
  // The library is committed by now, so trouble with the outbox is reported but does not change
  // the exit code. The passwords are still printed.
  std::optional<Outbox> outbox;
  try {
    outbox.emplace(ctx.options.outboxDir);
  } catch (const std::exception& e) {
    errorLine(QString("outbox: %1").arg(e.what()));
  }
  for (const auto& a : accounts) {
    std::printf("  %-26s %-10s %s\n", a.account->email, roleName(a.account->role),
                a.password.c_str());
    if (outbox) {
      // Caught for each account, so one message that cannot be sent does not hold back the rest.
      try {
        outbox->send(a.account->email, "Your Kestrova development account",
                     std::string("E-mail: ") + a.account->email + "\nRole: " +
                         roleName(a.account->role) + "\nPassword: " + a.password + "\n");
      } catch (const std::exception& e) {
        errorLine(QString("outbox: %1").arg(e.what()));
      }
    }
  }
  if (outbox && !accounts.empty()) {
    std::printf("the same account details are in %s\n", ctx.options.outboxDir.c_str());
  }
  return 0;
}

}  // namespace

// Makes both commands known to the registry by name, each with its options, its help text and the
// function to run. The option names given here must match those the functions ask the parser for.
void registerCommands(CommandRegistry& registry) {
  registry.add({"add-dataset",
                "Add a dataset of slide files (the files stay where they are).",
                {{"name", "Dataset name.", "name"},
                 {"description", "One-line description.", "text"},
                 {"details", "Detailed description.", "text"}},
                "<slide files or folders…>",
                runAddDataset});
  registry.add({"sample-library",
                "Add the demo library: real and synthetic slides, groups, attributes, grants and "
                "one development account of every role.",
                {{"sample-data",
                  "Folder with real sample slides (default: the repository's data/samples).",
                  "folder"}},
                {},
                runSampleLibrary});
}

}  // namespace kestrova::server::content
