/*
 * Runs a server process for a test and gives access to everything around it. start() creates the
 * database once with the init command, picks a base port, launches the binary and polls its log
 * and status call, trying again when a port was taken. Account and invitation helpers run the same
 * binary as short commands on the same database, so they share state with the server through files
 * in one temporary directory. Clients connect with the certificates read by the constructor.
 * stop() and kill() drop only the process: directory, base port and initialised state stay for the
 * next start().
 */
#include "server_harness.h"

#include "status_service.grpc.pb.h"

#include <sqlite3.h>

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QThread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <sstream>

#ifndef KESTROVA_SERVER_BINARY
#error "KESTROVA_SERVER_BINARY must name the kestrova-server executable"
#endif
#ifndef KESTROVA_TEST_CERTS_DIR
#error "KESTROVA_TEST_CERTS_DIR must name the development certificate folder"
#endif

namespace kestrova::testing {

namespace {

std::string readFile(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  return f.readAll().toStdString();
}

// Binds the port on loopback and releases it at once, so the answer holds only for that moment;
// start() copes with a port lost in between. Without a socket the port counts as taken.
bool portFree(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return false;
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return ok;
}

// Letters and digits, as the server's password rule wants.
std::string testPassword() {
  static const char letters[] = "abcdefghijkmnpqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ";
  static const char digits[] = "23456789";
  auto* rng = QRandomGenerator::global();
  std::string out;
  for (int i = 0; i < 14; ++i) {
    // Indexes 2, 5, 8 and 11 take a digit, so 14 characters hold 4 digits and 10 letters.
    // bounded() leaves out its upper limit, and the minus one keeps the array's terminating NUL
    // from being picked.
    out += i % 3 == 2 ? digits[rng->bounded(int(sizeof digits - 1))]
                      : letters[rng->bounded(int(sizeof letters - 1))];
  }
  return out;
}

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

std::optional<OutboxMessage> parseMail(const QString& path) {
  const std::string text = readFile(path);
  if (text.empty()) return std::nullopt;
  OutboxMessage m;
  m.file = path.toStdString();
  const auto headerEnd = text.find("\n\n");
  if (headerEnd == std::string::npos) return std::nullopt;
  std::istringstream headers(text.substr(0, headerEnd));
  for (std::string line; std::getline(headers, line);) {
    if (line.rfind("To: ", 0) == 0) m.to = line.substr(4);
    if (line.rfind("Subject: ", 0) == 0) m.subject = line.substr(9);
  }
  m.body = text.substr(headerEnd + 2);
  return m;
}

}  // namespace

// The look-around guards refuse part of a longer number: in "no. 1234567, code 482913" the seven
// digits are passed over and 482913 is the answer.
std::string OutboxMessage::code() const {
  static const QRegularExpression sixDigits("(?<![0-9])[0-9]{6}(?![0-9])");
  const auto match = sixDigits.match(QString::fromStdString(body));
  return match.hasMatch() ? match.captured(0).toStdString() : std::string();
}

ServerHarness::ServerHarness() : ServerHarness(Options{}) {}

ServerHarness::ServerHarness(Options options) : m_options(std::move(options)) {
  m_ca = readFile(certDir() + "/ca-cert.pem");
  m_clientCert = readFile(certDir() + "/client-cert.pem");
  m_clientKey = readFile(certDir() + "/client-key.pem");
}

// The body runs before the members are destroyed, so the server is stopped before m_dir deletes
// the folder with its database.
ServerHarness::~ServerHarness() { stop(); }

QString ServerHarness::databasePath() const { return m_dir.filePath("kestrova.db"); }
QString ServerHarness::outboxDir() const { return m_dir.filePath("outbox"); }
QString ServerHarness::certDir() const {
  const QByteArray env = qgetenv("KESTROVA_DEV_CERTS");
  return env.isEmpty() ? QStringLiteral(KESTROVA_TEST_CERTS_DIR) : QString::fromLocal8Bit(env);
}
QString ServerHarness::serverLog() const {
  return QString::fromStdString(readFile(m_dir.filePath("server.log")));
}

QMap<QString, int> ServerHarness::servicePorts() const {
  QMap<QString, int> ports;
  for (const PortRole role : kestrova::server::kAllPortRoles) {
    ports.insert(QString::fromLatin1(kestrova::server::portRoleName(role)), port(role));
  }
  return ports;
}

qint64 ServerHarness::pid() const {
  return running() ? m_process->processId() : 0;
}

bool ServerHarness::running() const {
  return m_process && m_process->state() != QProcess::NotRunning;
}

// Bases run from 20000 to 54999, so base + 6 stays below the limit of 65535. m_basePort changes
// only when all five probed ports were free; after 50 misses it is left alone.
bool ServerHarness::pickPorts() {
  for (int attempt = 0; attempt < 50; ++attempt) {
    const int base = 20000 + QRandomGenerator::global()->bounded(35000);
    bool free = true;
    for (int offset : {1, 2, 4, 5, 6}) free = free && portFree(base + offset);
    if (free) {
      m_basePort = base;
      return true;
    }
  }
  return false;
}

// Blocks until the command ends, at most two minutes. exitCode keeps its default of -1 when it
// does not end in time, and a crash is mapped to -1 as well, so zero means a normal, successful
// exit.
CommandResult ServerHarness::runCommand(const QStringList& arguments,
                                        const QProcessEnvironment& extraEnv) const {
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  for (const auto& key : extraEnv.keys()) env.insert(key, extraEnv.value(key));
  p.setProcessEnvironment(env);
  QStringList args = arguments;
  args << "--database" << databasePath() << "--outbox" << outboxDir() << "--cert-dir" << certDir();
  p.start(QStringLiteral(KESTROVA_SERVER_BINARY), args);
  CommandResult r;
  if (!p.waitForFinished(120000)) {
    p.kill();
    p.waitForFinished();
    r.err = "command did not finish";
    return r;
  }
  r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  r.out = QString::fromLocal8Bit(p.readAllStandardOutput());
  r.err = QString::fromLocal8Bit(p.readAllStandardError());
  return r;
}

// The root password is generated here and handed over in the environment. m_initialised is set
// only on success, so a failed init is tried again, with a new password, by the next start().
bool ServerHarness::initialise() {
  if (!m_dir.isValid()) return false;
  m_root = {"root@kestrova.test", testPassword(), kestrova::server::kRoot};
  QProcessEnvironment env;
  env.insert("KESTROVA_ROOT_PASSWORD", QString::fromStdString(m_root.password));
  const auto r = runCommand({"init", "--root-email", "root@kestrova.test"}, env);
  if (r.exitCode != 0) {
    std::fprintf(stderr, "init failed: %s\n", qPrintable(r.err));
    return false;
  }
  m_initialised = true;
  return true;
}

// Makes one attempt. After false the process may still be alive, and start() calls stop() before
// it goes on.
bool ServerHarness::launch() {
  m_process = std::make_unique<QProcess>();
  const QString log = m_dir.filePath("server.log");
  m_process->setStandardOutputFile(log, QIODevice::Append);
  m_process->setStandardErrorFile(log, QIODevice::Append);
  QStringList args{"serve",          "--database",  databasePath(),
                   "--outbox",       outboxDir(),   "--cert-dir",
                   certDir(),        "--base-port", QString::number(m_basePort),
                   "--session-lifetime", QString::number(m_options.sessionLifetime.count()) + "s"};
  args << m_options.extraArgs;
  // A test that crashes must not leave its server running.
  m_process->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
  // A restart finds the serving line of the previous run in the log; searching from here on keeps
  // that line from ending the wait too early.
  const auto logSizeBefore = QFileInfo(log).size();
  m_process->start(QStringLiteral(KESTROVA_SERVER_BINARY), args);
  if (!m_process->waitForStarted(10000)) return false;

  // Ready once the server says every port listens and a status call over mTLS answers.
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  // Both loops share the 30 seconds. If the serving line never appears, the second loop has no
  // time left and launch() fails.
  while (std::chrono::steady_clock::now() < deadline) {
    if (m_process->state() == QProcess::NotRunning) return false;
    if (serverLog().mid(logSizeBefore).contains("kestrova-server: serving on")) break;
    QThread::msleep(20);
  }
  auto status = stub<StatusService>(PortRole::Check);
  while (std::chrono::steady_clock::now() < deadline) {
    auto ctx = context();
    ctx->set_deadline(std::chrono::system_clock::now() + 2s);
    google::protobuf::Empty req;
    StatusResponse resp;
    if (status->getStatus(ctx.get(), req, &resp).ok() && resp.alive()) return true;
    if (m_process->state() == QProcess::NotRunning) return false;
    QThread::msleep(50);
  }
  return false;
}

// Makes up to five attempts, but only a lost port is worth repeating: other launch failures leave
// the loop at once and print the log.
bool ServerHarness::start() {
  if (running()) return true;
  if (!m_initialised && !initialise()) return false;
  for (int attempt = 0; attempt < 5; ++attempt) {
    if (m_basePort == 0 && !pickPorts()) return false;
    // The log holds earlier attempts too, so "cannot listen" is looked up only in what this one
    // added.
    const auto logBefore = serverLog().size();
    if (launch()) {
      m_started = true;
      return true;
    }
    const bool portTaken = serverLog().mid(logBefore).contains("cannot listen");
    stop();
    if (!portTaken) break;
    // Someone took a port between the check and the start. A first start moves elsewhere; a
    // restart must keep its ports (clients know them) and waits for them instead.
    if (!m_started) {
      m_basePort = 0;
    } else {
      QThread::msleep(500);
    }
  }
  std::fprintf(stderr, "kestrova-server did not start; its log:\n%s\n", qPrintable(serverLog()));
  return false;
}

// terminate() lets the server shut down by itself for up to eight seconds before it is killed.
// With no process left, a second call returns early.
void ServerHarness::stop() {
  if (!m_process) return;
  if (m_process->state() != QProcess::NotRunning) {
    m_process->terminate();
    if (!m_process->waitForFinished(8000)) {
      m_process->kill();
      m_process->waitForFinished(5000);
    }
  }
  m_process.reset();
}

// Waits for the exit so that the ports and the database file are released before a following
// start().
void ServerHarness::kill() {
  if (!m_process) return;
  m_process->kill();
  m_process->waitForFinished(5000);
  m_process.reset();
}

std::shared_ptr<grpc::Channel> ServerHarness::channel(PortRole role,
                                                      bool withClientCertificate) const {
  grpc::SslCredentialsOptions ssl;
  ssl.pem_root_certs = m_ca;
  if (withClientCertificate) {
    ssl.pem_private_key = m_clientKey;
    ssl.pem_cert_chain = m_clientCert;
  }
  // A fresh connection per channel, so a test that refuses one cannot disturb another.
  grpc::ChannelArguments args;
  args.SetInt(GRPC_ARG_USE_LOCAL_SUBCHANNEL_POOL, 1);
  return grpc::CreateCustomChannel("localhost:" + std::to_string(port(role)),
                                   grpc::SslCredentials(ssl), args);
}

std::shared_ptr<grpc::Channel> ServerHarness::channel(PortRole role,
                                                      grpc::ChannelArguments args) const {
  grpc::SslCredentialsOptions ssl;
  ssl.pem_root_certs = m_ca;
  ssl.pem_private_key = m_clientKey;
  ssl.pem_cert_chain = m_clientCert;
  args.SetInt(GRPC_ARG_USE_LOCAL_SUBCHANNEL_POOL, 1);
  return grpc::CreateCustomChannel("localhost:" + std::to_string(port(role)),
                                   grpc::SslCredentials(ssl), args);
}

// The deadline starts to run here, not with the call, and a context serves a single call, so make
// one right before each call.
std::unique_ptr<grpc::ClientContext> ServerHarness::context(const std::string& sid) {
  auto ctx = std::make_unique<grpc::ClientContext>();
  ctx->set_deadline(std::chrono::system_clock::now() + 10s);
  if (!sid.empty()) ctx->AddMetadata("sid", sid);
  return ctx;
}

// Runs the add-user command on the shared database. A generated address combines the counter and
// the role, as in user3-1 for the third generated one with role 1. A failed command answers an
// empty user, which callers can tell by the empty e-mail.
TestUser ServerHarness::createUser(int role, std::string email, bool confirmed) {
  if (email.empty()) {
    email = "user" + std::to_string(++m_userCounter) + "-" + std::to_string(role) +
            "@kestrova.test";
  }
  TestUser user{email, testPassword(), role};
  QProcessEnvironment env;
  env.insert("KESTROVA_USER_PASSWORD", QString::fromStdString(user.password));
  QStringList args{"add-user", "--email", QString::fromStdString(email), "--name",
                   "Test User", "--role", QString::number(role)};
  if (!confirmed) args << "--unconfirmed";
  const auto r = runCommand(args, env);
  if (r.exitCode != 0) {
    std::fprintf(stderr, "add-user failed: %s\n", qPrintable(r.err));
    return {};
  }
  return user;
}

std::string ServerHarness::createInvitation(int uses) {
  const auto r = runCommand({"create-invite", "--uses", QString::number(uses)});
  if (r.exitCode != 0) {
    std::fprintf(stderr, "create-invite failed: %s\n", qPrintable(r.err));
    return {};
  }
  return r.out.trimmed().toStdString();
}

grpc::Status ServerHarness::login(const std::string& email, const std::string& password,
                                  UserCredentials* out, const std::string& device) const {
  auto auth = stub<AuthService>(PortRole::Auth);
  LoginRequest req;
  req.set_email(email);
  req.set_password(password);
  req.set_device(device);
  auto ctx = context();
  return auth->login(ctx.get(), req, out);
}

std::string ServerHarness::loginSid(const TestUser& user, const std::string& device) const {
  UserCredentials creds;
  const auto status = login(user.email, user.password, &creds, device);
  if (!status.ok()) {
    std::fprintf(stderr, "login of %s failed: %s\n", user.email.c_str(),
                 status.error_message().c_str());
    return {};
  }
  return creds.sid();
}

std::vector<OutboxMessage> ServerHarness::allMail() const {
  QDir dir(outboxDir());
  std::vector<OutboxMessage> out;
  // Names begin with the time in milliseconds and a sequence number: name order is send order.
  for (const auto& name : dir.entryList({"*.eml"}, QDir::Files, QDir::Name)) {
    if (auto m = parseMail(dir.filePath(name))) out.push_back(*m);
  }
  return out;
}

std::optional<OutboxMessage> ServerHarness::latestMail(const std::string& address) const {
  const auto all = allMail();
  for (auto it = all.rbegin(); it != all.rend(); ++it) {
    if (lower(it->to) == lower(address)) return *it;
  }
  return std::nullopt;
}

// Each call opens its own connection and takes a single step of a single statement. That is enough
// for INSERT with RETURNING, because SQLite makes all changes before it hands out the first row.
// Further rows, and text after the first statement, are ignored.
std::string ServerHarness::sql(const std::string& statement) const {
  sqlite3* db = nullptr;
  std::string result;
  if (sqlite3_open(databasePath().toLocal8Bit().constData(), &db) != SQLITE_OK) {
    sqlite3_close(db);
    return result;
  }
  // Waits up to ten seconds for a lock held by the server instead of failing at once with
  // SQLITE_BUSY.
  sqlite3_busy_timeout(db, 10000);
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, statement.c_str(), -1, &st, nullptr) == SQLITE_OK) {
    const int step = sqlite3_step(st);
    if (step == SQLITE_ROW && sqlite3_column_count(st) > 0) {
      // SQL NULL leaves the result empty, the same as no row or an error. The text is copied
      // because sqlite3_finalize() frees it.
      if (auto text = sqlite3_column_text(st, 0)) result = reinterpret_cast<const char*>(text);
    } else if (step != SQLITE_ROW && step != SQLITE_DONE) {
      // E.g. a broken constraint: arranging failed, and the test should say why.
      std::fprintf(stderr, "sql failed: %s\n", sqlite3_errmsg(db));
    }
  } else {
    std::fprintf(stderr, "sql failed: %s\n", sqlite3_errmsg(db));
  }
  // The statement has to go before the connection: sqlite3_close() refuses while one is open.
  // Finalizing a null statement does nothing.
  sqlite3_finalize(st);
  sqlite3_close(db);
  return result;
}

}  // namespace kestrova::testing
