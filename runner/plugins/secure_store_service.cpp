/*
 * Serves reads, writes and deletes of named secrets on one method channel by handing each call to
 * a QtKeychain job. The handler checks the method, the key and, for a write, the value, and
 * answers a bad call at once. A call that passes starts a job that carries the reply with it and
 * answers from its finished signal. Calls share no state beyond the service name copied into the
 * handler.
 */
#include "secure_store_service.h"

#include "plugin_support.h"

#include <engine/engine.h>
#include <engine/plugin_channels.h>

#include <qt6keychain/keychain.h>

namespace plugins {

namespace ch = engine::channels;

namespace {

// Everything that means "there is no usable keychain here" reads as unavailable, so App treats
// it as such rather than as a failure to report.
engine::MethodResult failure(const QKeychain::Job& job) {
  // Reads and deletes deal with EntryNotFound before they come here. Errors not listed are
  // reported as "failed", with the library's own text.
  switch (job.error()) {
    case QKeychain::NoBackendAvailable:
    case QKeychain::NotImplemented:
    case QKeychain::AccessDenied:
    case QKeychain::AccessDeniedByUser:
    case QKeychain::OtherError:
      return engine::MethodResult::error(QString::fromLatin1(ch::secure_store::kUnavailable),
                                         job.errorString());
    default:
      return engine::MethodResult::error(QStringLiteral("failed"), job.errorString());
  }
}

// The job lives on the heap because it outlasts the handler call that starts it. The caller
// connects to finished before start(), so that the result cannot be missed.
template <typename JobType>
JobType* makeJob(const QString& service, const QString& key) {
  auto* job = new JobType(service);  // deletes itself once finished
  job->setAutoDelete(true);
  job->setInsecureFallback(false);
  job->setKey(key);
  return job;
}

}  // namespace

SecureStoreService::SecureStoreService(QString service) : m_service(std::move(service)) {}

QString SecureStoreService::name() const {
  return QString::fromLatin1(ch::kSecureStore);
}

void SecureStoreService::registerWith(engine::PluginRegistrar& registrar) {
  // The service name is captured by value, so the handler does not reach back into this object.
  registrar.channel(name()).setHandler([service = m_service](
                                           const engine::MethodCall& call,
                                           const engine::MethodChannel::Reply& reply) {
    namespace s = ch::secure_store;
    const auto key = textArgument(call, QStringLiteral("key"));
    const bool known = call.method == QLatin1String(s::kRead) ||
                       call.method == QLatin1String(s::kWrite) ||
                       call.method == QLatin1String(s::kDelete);
    // Tested before the key, so an unknown method gets "not implemented" even when its arguments
    // are bad too.
    if (!known) {
      reply(engine::MethodResult::notImplemented());
      return;
    }
    if (!key || key->isEmpty()) {
      reply(badArguments(QStringLiteral("a key is required")));
      return;
    }

    if (call.method == QLatin1String(s::kRead)) {
      auto* job = makeJob<QKeychain::ReadPasswordJob>(service, *key);
      // The job is its own context object, so the connection ends when the job is deleted.
      QObject::connect(job, &QKeychain::Job::finished, job, [job, reply] {
        if (job->error() == QKeychain::NoError) {
          reply(engine::MethodResult::success(job->textData()));
        } else if (job->error() == QKeychain::EntryNotFound) {
          // A key with nothing stored is a success without a value, not an error.
          reply(engine::MethodResult::success());
        } else {
          reply(failure(*job));
        }
      });
      job->start();
    } else if (call.method == QLatin1String(s::kWrite)) {
      const auto value = textArgument(call, QStringLiteral("value"));
      // Unlike the key, the value is not tested for being empty here.
      if (!value) {
        reply(badArguments(QStringLiteral("a value is required")));
        return;
      }
      auto* job = makeJob<QKeychain::WritePasswordJob>(service, *key);
      job->setTextData(*value);
      QObject::connect(job, &QKeychain::Job::finished, job, [job, reply] {
        reply(job->error() == QKeychain::NoError ? engine::MethodResult::success() : failure(*job));
      });
      job->start();
    } else {
      // Only a delete can get here, since unknown methods were turned away above.
      auto* job = makeJob<QKeychain::DeletePasswordJob>(service, *key);
      QObject::connect(job, &QKeychain::Job::finished, job, [job, reply] {
        // Nothing stored is what deleting asks for.
        const bool done =
            job->error() == QKeychain::NoError || job->error() == QKeychain::EntryNotFound;
        reply(done ? engine::MethodResult::success() : failure(*job));
      });
      job->start();
    }
  });
}

}  // namespace plugins
