/*
 * Turns a command line into one run of a sub-command and its exit code. runCommandLine looks up
 * the first argument in the registry, parses the rest against the common options joined with the
 * command's own, fills a ServerOptions and hands both to the command's run function. The handlers
 * check their own options before they open the database, and database changes go through helpers
 * or a transaction. Bad usage answers 2, while a database that does not open or a refused account
 * answers 1. Error lines go to stderr, results to stdout.
 */
#include "server/core/commands.h"

#include "server/core/accounts.h"
#include "server/core/crypto.h"
#include "server/core/database.h"
#include "server/core/outbox.h"
#include "server/core/serving_limits.h"
#include "server/core/validation.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>

#ifndef KESTROVA_DEFAULT_CERT_DIR
#define KESTROVA_DEFAULT_CERT_DIR ""
#endif
#ifndef KESTROVA_VERSION
// Feeds three places at once: the --version output, serverVersion and the default of
// --latest-version. A build that defines it changes them together.
#define KESTROVA_VERSION "1.0.0"
#endif

namespace kestrova::server {

// Names are not checked for duplicates; find answers the first match, so a later command with the
// same name is never reached.
void CommandRegistry::add(Command command) { m_commands.push_back(std::move(command)); }

// The pointer leads into the vector's storage, so a later add may invalidate it. Registration has
// to be finished before a command is looked up and run.
const Command* CommandRegistry::find(const QString& name) const {
  for (const auto& c : m_commands) {
    if (c.name == name) return &c;
  }
  return nullptr;
}

namespace {

void errorLine(const QString& text) {
  std::fprintf(stderr, "kestrova-server: %s\n", text.toLocal8Bit().constData());
}

// XDG_DATA_HOME wins when it is set and not empty; otherwise the path is built under HOME, for
// instance /home/kim/.local/share/kestrova-server.
std::filesystem::path defaultDataDir() {
  const QByteArray xdg = qgetenv("XDG_DATA_HOME");
  const QString base = !xdg.isEmpty() ? QString::fromLocal8Bit(xdg)
                                      : QString::fromLocal8Bit(qgetenv("HOME")) + "/.local/share";
  return std::filesystem::path(base.toStdString()) / "kestrova-server";
}

// "12h", "30m", "45s", "2d" or plain seconds.
std::optional<std::chrono::seconds> parseDuration(const QString& text) {
  QString t = text.trimmed();
  // Without a suffix the number counts as seconds, so the unit stays 1. The suffix is cut off
  // before the number is converted, because toLongLong refuses trailing letters.
  qint64 unit = 1;
  if (t.endsWith('s')) {
    t.chop(1);
  } else if (t.endsWith('m')) {
    unit = 60;
    t.chop(1);
  } else if (t.endsWith('h')) {
    unit = 3600;
    t.chop(1);
  } else if (t.endsWith('d')) {
    unit = 86400;
    t.chop(1);
  }
  bool ok = false;
  const qint64 n = t.toLongLong(&ok);
  // The limit of ten years is divided by the unit before the comparison, so the product below
  // can't overflow: "3650d" passes and "3651d" is refused. Zero and negative durations are refused
  // too.
  if (!ok || n <= 0 || n > 10 * 365 * 86400 / unit) return std::nullopt;
  return std::chrono::seconds(n * unit);
}

// "512M", "2G", "65536K" or plain bytes.
std::optional<std::uint64_t> parseBytes(const QString& text) {
  QString t = text.trimmed().toUpper();
  std::uint64_t unit = 1;
  // Dropping a final B first lets "64KB" and "64K" take the same branch below. Upper-casing has
  // already made "64kb" equal to both.
  if (t.endsWith("B")) t.chop(1);
  if (t.endsWith('K')) {
    unit = 1ull << 10;
    t.chop(1);
  } else if (t.endsWith('M')) {
    unit = 1ull << 20;
    t.chop(1);
  } else if (t.endsWith('G')) {
    unit = 1ull << 30;
    t.chop(1);
  }
  bool ok = false;
  const qulonglong n = t.toULongLong(&ok);
  // As with durations, the cap (2^50 bytes) is divided by the unit so that the multiplication
  // stays in range. "256M" gives 256 * 1048576 = 268435456. Zero is accepted here, unlike in
  // parseDuration.
  if (!ok || n > (1ull << 50) / unit) return std::nullopt;
  return n * unit;
}

// The same option objects serve to declare the options to the parser, through all(), and to look
// up their values, in read(). A new option needs a member, an entry in all() and a line in read();
// without the entry the parser doesn't know it.
struct CommonOptions {
  QCommandLineOption address{"address", "Address to listen on (default 127.0.0.1).", "address",
                             "127.0.0.1"};
  QCommandLineOption basePort{"base-port",
                              "Base port; the roles listen on +1 image, +2 info, +4 check, "
                              "+5 auth, +6 control (default 9000).",
                              "port", "9000"};
  QCommandLineOption database{"database", "The SQLite database file.", "file"};
  QCommandLineOption slides{"slides", "A folder of slide files (repeatable).", "folder"};
  QCommandLineOption outbox{"outbox",
                            "Folder for outgoing e-mail, one file per message (default: "
                            "'outbox' beside the database).",
                            "folder"};
  QCommandLineOption cacheBudget{"cache-budget",
                                 "Memory for encoded tiles and previews, e.g. 256M (default).",
                                 "bytes", "256M"};
  QCommandLineOption sessionLifetime{"session-lifetime",
                                     "How long a session lasts, e.g. 12h (default), 30m, 90s.",
                                     "duration", "12h"};
  QCommandLineOption latestVersion{"latest-version",
                                   "The latest client version the server announces.", "version",
                                   KESTROVA_VERSION};
  QCommandLineOption certDir{"cert-dir",
                             "Folder with server-cert.pem, server-key.pem and ca-cert.pem.",
                             "folder", KESTROVA_DEFAULT_CERT_DIR};
  QCommandLineOption magnification{"default-magnification",
                                   "Objective power of slides that do not state theirs (40).",
                                   "power", "40"};

  QList<QCommandLineOption> all() const {
    return {address, basePort, database, slides,        outbox,
            cacheBudget, sessionLifetime, latestVersion, certDir, magnification};
  }

  // Reads the options; answers an error text when one is malformed.
  std::optional<QString> read(const QCommandLineParser& p, ServerOptions& o) const {
    // Values are stored one by one as they pass, so after an error text o is only partly filled
    // and must not be used. nullopt means that everything was read.
    o.address = p.value(address).toStdString();
    bool ok = false;
    o.basePort = p.value(basePort).toInt(&ok);
    // The highest role port is the base plus 6, so the base may be at most 65529 for that port to
    // stay within 65535.
    if (!ok || o.basePort < 1 || o.basePort > 65535 - 6) return "invalid --base-port";
    o.databasePath = p.isSet(database) ? std::filesystem::path(p.value(database).toStdString())
                                       : defaultDataDir() / "kestrova.db";
    for (const auto& s : p.values(slides)) o.slideFolders.emplace_back(s.toStdString());
    // Depends on databasePath, which therefore has to be set first. With --database /srv/k/main.db
    // the outbox becomes /srv/k/outbox; a bare file name gives "outbox" relative to the working
    // directory.
    o.outboxDir = p.isSet(outbox) ? std::filesystem::path(p.value(outbox).toStdString())
                                  : o.databasePath.parent_path() / "outbox";
    auto budget = parseBytes(p.value(cacheBudget));
    if (!budget) return "invalid --cache-budget";
    o.cacheBudgetBytes = *budget;
    auto lifetime = parseDuration(p.value(sessionLifetime));
    if (!lifetime) return "invalid --session-lifetime";
    o.sessionLifetime = *lifetime;
    o.latestClientVersion = p.value(latestVersion).toStdString();
    o.serverVersion = KESTROVA_VERSION;
    o.certDir = p.value(certDir).toStdString();
    o.defaultMagnification = p.value(magnification).toInt(&ok);
    // ok is reused from the port check, but toInt has just overwritten it, so it speaks for this
    // number alone.
    if (!ok || o.defaultMagnification <= 0) return "invalid --default-magnification";
    return std::nullopt;
  }
};

void printUsage(const CommandRegistry& registry) {
  std::printf("Usage: kestrova-server <command> [options]\n\nCommands:\n");
  for (const auto& c : registry.all()) {
    std::printf("  %-16s %s\n", c.name.toLocal8Bit().constData(),
                c.summary.toLocal8Bit().constData());
  }
  std::printf("\n'kestrova-server <command> --help' lists the command's options.\n");
}

// Turns the exception into one line for the operator and a null pointer; callers test for null and
// exit with 1.
std::unique_ptr<Database> openDatabaseOrReport(const ServerOptions& o) {
  try {
    return Database::open(o.databasePath);
  } catch (const std::exception& e) {
    errorLine(QString("database: %1").arg(e.what()));
    return nullptr;
  }
}

// --- the core's commands

int runInit(const CommandContext& ctx) {
  // Comes first because generatePassword and the password hashing rely on an initialised
  // libsodium.
  initCrypto();
  auto db = openDatabaseOrReport(ctx.options);
  if (!db) return 1;
  const QString email = ctx.parser.value("root-email");
  // Makes init repeatable: once a user with role 5 exists, the command names that account and
  // answers 0. --root-email, --root-name and the environment password then have no effect.
  if (auto existing = db->queryOne("SELECT email FROM users WHERE role = 5 LIMIT 1")) {
    std::printf("kestrova-server: %s is initialised; the root account is %s\n",
                ctx.options.databasePath.c_str(), existing->text(0).c_str());
    return 0;
  }
  const QByteArray fromEnv = qgetenv("KESTROVA_ROOT_PASSWORD");
  // An empty variable counts as unset, so it leads to a generated password and not to an empty
  // one.
  const std::string password = fromEnv.isEmpty() ? generatePassword() : fromEnv.toStdString();
  try {
    createAccount(*db, {email.toStdString(), ctx.parser.value("root-name").toStdString(), 5,
                        password, true});
  } catch (const AccountError& e) {
    errorLine(QString("root account: %1").arg(e.what()));
    return 1;
  }
  std::printf("kestrova-server: created %s\n", ctx.options.databasePath.c_str());
  // Runs only for a generated password; one taken from the environment is never written to the
  // outbox.
  if (fromEnv.isEmpty() && ctx.parser.isSet("mail-password")) {
    try {
      Outbox(ctx.options.outboxDir)
          .send(email.toStdString(), "Your Kestrova root account",
                "E-mail: " + email.toStdString() + "\nRole: root\nPassword: " + password + "\n");
      std::printf("the root account's password is in %s\n", ctx.options.outboxDir.c_str());
    } catch (const std::exception& e) {
      // A failed write is reported but does not change the exit code: the account already exists,
      // and the password is still printed below.
      errorLine(QString("outbox: %1").arg(e.what()));
    }
  }
  if (fromEnv.isEmpty()) {
    // The one time this password is shown; it is kept nowhere in the clear.
    std::printf("root account: %s\npassword:     %s\n(shown once; keep it safe)\n",
                email.toLocal8Bit().constData(), password.c_str());
  } else {
    std::printf("root account: %s (password from KESTROVA_ROOT_PASSWORD)\n",
                email.toLocal8Bit().constData());
  }
  return 0;
}

int runAddUser(const CommandContext& ctx) {
  initCrypto();
  const auto& p = ctx.parser;
  if (!p.isSet("email")) {
    errorLine("add-user needs --email");
    return 2;
  }
  // The option's default is "basic", so a missing --role still parses.
  auto role = parseRole(p.value("role").toStdString());
  if (!role) {
    errorLine("--role must be basic, advanced, expert, admin, developer or root (or 0-5)");
    return 2;
  }
  const QByteArray fromEnv = qgetenv("KESTROVA_USER_PASSWORD");
  const std::string password = fromEnv.isEmpty() ? generatePassword() : fromEnv.toStdString();
  auto db = openDatabaseOrReport(ctx.options);
  if (!db) return 1;
  try {
    // The last field is the confirmed flag, hence the negation: without --unconfirmed the account
    // is created as confirmed.
    const auto id = createAccount(
        *db, {p.value("email").toStdString(), p.value("name").toStdString(), *role, password,
              !p.isSet("unconfirmed")});
    std::printf("user %lld: %s (%s)\n", static_cast<long long>(id),
                p.value("email").toLocal8Bit().constData(), roleName(*role));
    // A password from the environment is not echoed, since the operator already has it.
    if (fromEnv.isEmpty()) std::printf("password: %s\n", password.c_str());
  } catch (const AccountError& e) {
    errorLine(QString("add-user: %1").arg(e.what()));
    return 1;
  }
  return 0;
}

int runCreateInvite(const CommandContext& ctx) {
  initCrypto();
  bool ok = false;
  const int uses = ctx.parser.value("uses").toInt(&ok);
  if (!ok || uses < 1 || uses > 1000) {
    errorLine("--uses must be 1 to 1000");
    return 2;
  }
  const std::string comment = ctx.parser.value("comment").toStdString();
  if (tooLong(comment)) {
    errorLine("--comment is too long");
    return 2;
  }
  auto db = openDatabaseOrReport(ctx.options);
  if (!db) return 1;
  // The lambda's result comes back through transaction, so the code is printed only after the
  // transaction call has returned without an exception.
  const auto inv = db->transaction(
      [&](Connection& c) { return createSystemInvitation(c, uses, "kestrova-server", comment); });
  std::printf("%s\n", inv.code.c_str());
  return 0;
}

int runInviteRequest(const CommandContext& ctx) {
  const auto& p = ctx.parser;
  QJsonObject content;
  for (const char* key : {"name", "affiliation", "contacts", "reason"}) {
    const QString value = p.value(key);
    // Counts the UTF-16 units of the QString, not bytes, so the stored JSON may take more bytes
    // than this limit.
    if (value.size() > static_cast<qsizetype>(kMaxTextLength)) {
      errorLine(QString("--%1 is too long").arg(key));
      return 2;
    }
    // Options that were not given are inserted as empty strings, so the object has all four keys
    // whatever the operator typed.
    content.insert(key, value);
  }
  // Trimming applies to this test only: a name of blanks is refused, while an accepted one is
  // stored with its spaces as typed.
  if (content.value("name").toString().trimmed().isEmpty() ||
      content.value("contacts").toString().trimmed().isEmpty()) {
    errorLine("invite-request needs at least --name and --contacts");
    return 2;
  }
  auto db = openDatabaseOrReport(ctx.options);
  if (!db) return 1;
  const std::string json =
      QJsonDocument(content).toJson(QJsonDocument::Compact).toStdString();
  const auto id = db->transaction([&](Connection& c) { return addInviteRequest(c, json, false); });
  std::printf("invite request %lld recorded\n", static_cast<long long>(id));
  return 0;
}

}  // namespace

void registerCoreCommands(CommandRegistry& registry, std::vector<RegisterServicesFn> parts) {
  registry.add({"serve",
                "Serve the five ports until stopped (SIGINT/SIGTERM).",
                servingLimitOptions(),
                {},
                [parts](const CommandContext& ctx) {
                  // The context's options are const, so serve works on a copy and adds the limits
                  // to it. These limits are options of serve alone, which is why
                  // CommonOptions::read doesn't handle them.
                  ServerOptions options = ctx.options;
                  if (auto problem = readServingLimits(ctx.parser, options.limits)) {
                    errorLine(*problem);
                    return 2;
                  }
                  return runServer(options, parts);
                }});
  registry.add({"init",
                "Create the database and the root account (password printed once, or taken "
                "from KESTROVA_ROOT_PASSWORD).",
                {{"root-email", "E-mail of the root account (default root@localhost).", "email",
                  "root@localhost"},
                 {"root-name", "Full name of the root account.", "name", "Root"},
                 {"mail-password",
                  "Also write the generated password to the outbox (for demonstrations)."}},
                {},
                runInit});
  registry.add({"add-user",
                "Create a confirmed account (password printed, or taken from "
                "KESTROVA_USER_PASSWORD).",
                {{"email", "E-mail (the login name).", "email"},
                 {"name", "Full name.", "name"},
                 {"role", "basic, advanced, expert, admin, developer or root.", "role", "basic"},
                 {"unconfirmed", "Leave the account unconfirmed."}},
                {},
                runAddUser});
  registry.add({"create-invite", "Create an approved invitation; prints its code.",
                {{"uses", "How many sign-ups the code allows (default 1).", "n", "1"},
                 {"comment", "A note shown in the control center.", "text"}},
                {},
                runCreateInvite});
  registry.add({"invite-request", "Record a person's wish to join.",
                {{"name", "Full name.", "text"},
                 {"affiliation", "Institution or group.", "text"},
                 {"contacts", "How to reach the person (e-mail, phone).", "text"},
                 {"reason", "Why the person wants to join.", "text"}},
                {},
                runInviteRequest});
}

int runCommandLine(int argc, char** argv, const CommandRegistry& registry) {
  // The database holds password hashes and the outbox codes: files are the server user's alone.
  ::umask(077);
  // Has to exist before arguments() is called, which answers an empty list without an application
  // object.
  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName("kestrova-server");
  QCoreApplication::setApplicationVersion(KESTROVA_VERSION);
  QStringList args = QCoreApplication::arguments();

  if (args.size() < 2 || args[1] == "--help" || args[1] == "-h" || args[1] == "help") {
    printUsage(registry);
    // A bare call shows the same usage text as --help but counts as an error.
    return args.size() < 2 ? 2 : 0;
  }
  if (args[1] == "--version") {
    std::printf("kestrova-server %s\n", KESTROVA_VERSION);
    return 0;
  }
  const Command* command = registry.find(args[1]);
  if (!command) {
    errorLine(QString("unknown command '%1'; try --help").arg(args[1]));
    return 2;
  }
  // The parser skips the first element as the program name and would take the command name for a
  // positional argument. "kestrova-server init --root-name Ann" is thus parsed as "kestrova-server
  // --root-name Ann".
  args.removeAt(1);

  CommonOptions common;
  QCommandLineParser parser;
  parser.setApplicationDescription(command->summary);
  parser.addHelpOption();
  parser.addOptions(common.all());
  parser.addOptions(command->options);
  if (!command->positionalSyntax.isEmpty()) {
    parser.addPositionalArgument("arguments", "", command->positionalSyntax);
  }
  // parse, unlike process, neither exits nor prints by itself, so errors and --help are handled
  // here with this program's own wording and exit codes.
  if (!parser.parse(args)) {
    errorLine(parser.errorText());
    return 2;
  }
  // Tested before the option values are read, so --help works even beside a malformed value such
  // as --base-port x.
  if (parser.isSet("help")) {
    // Qt's usage line doesn't know the sub-command. The first two lines of its text are cut, and a
    // usage line with the command's name is printed instead.
    std::printf("Usage: kestrova-server %s [options]%s%s\n\n%s\n",
                command->name.toLocal8Bit().constData(),
                command->positionalSyntax.isEmpty() ? "" : " ",
                command->positionalSyntax.toLocal8Bit().constData(),
                parser.helpText().section('\n', 2).toLocal8Bit().constData());
    return 0;
  }
  // A command that declares no positional syntax refuses stray words, so "init foo" ends with 2
  // before anything is opened.
  if (command->positionalSyntax.isEmpty() && !parser.positionalArguments().isEmpty()) {
    errorLine(QString("%1 takes no arguments: %2")
                  .arg(command->name, parser.positionalArguments().join(' ')));
    return 2;
  }
  ServerOptions options;
  if (auto problem = common.read(parser, options)) {
    errorLine(*problem);
    return 2;
  }
  // The context holds references to these two locals. They live until run returns, so a command
  // that needs them longer has to copy them.
  return command->run(CommandContext{options, parser});
}

}  // namespace kestrova::server
