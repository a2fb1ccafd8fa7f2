#pragma once

// The seam between gRPC and the UI thread.
//
// gRPC completes calls on its own threads. Nothing here touches app state there: every completion
// is posted to the UI thread and delivered there, or dropped when its receiver is gone. Messages
// travel as bytes and are read here, on gRPC's threads, so an answer that is no message of the
// expected type fails the call (gRPC's typed callback calls would report success with an empty
// message).
//
// A method is named by its service's generated class and its name, which the compiler checks:
//
//   auto status = co_await unaryCall(this, channel, RPC_METHOD(StatusService, getStatus),
//                                    google::protobuf::Empty(), {}, 3s);
//   auto datasets = serverStreamCall(channel, RPC_METHOD(StorageProvider, getDatasets), request,
//                                    MetadataFromSid::buildCallOptions(credentials));
//   datasets->listen(onDataset, onError, onDone);
//
// A "stub" of a service is then simply the channel its calls use.

#include "core/async/errors.h"
#include "core/connection/call_options.h"
#include "core/connection/completion.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QTimer>

#include <grpcpp/channel.h>
#include <grpcpp/client_context.h>
#include <grpcpp/generic/generic_stub.h>
#include <grpcpp/impl/codegen/proto_utils.h>
#include <grpcpp/support/byte_buffer.h>
#include <grpcpp/support/client_callback.h>
#include <grpcpp/support/status.h>
#include <grpcpp/support/sync_stream.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

// A unary call's default wait for its answer.
inline constexpr std::chrono::milliseconds kUnaryWaitLimit{10'000};
// A stream's default wait before its first message and between two messages.
inline constexpr std::chrono::milliseconds kStreamGapLimit{10'000};

// A unary method: its path ("/AuthService/login") and message types.
template <typename Request, typename Response>
struct UnaryMethod {
  std::string path;
};

// A server-streaming method.
template <typename Request, typename Response>
struct StreamMethod {
  std::string path;
};

namespace bridge_detail {

// Reads the kind and message types of a method off the generated blocking stub's signature.
template <typename Request, typename Response, typename Stub>
UnaryMethod<Request, Response> method(grpc::Status (Stub::*)(grpc::ClientContext*, const Request&,
                                                             Response*),
                                      const char* service, const char* name) {
  return {std::string("/") + service + "/" + name};
}

template <typename Request, typename Response, typename Stub>
StreamMethod<Request, Response> method(
    std::unique_ptr<grpc::ClientReader<Response>> (Stub::*)(grpc::ClientContext*, const Request&),
    const char* service, const char* name) {
  return {std::string("/") + service + "/" + name};
}

// Any thread.
template <typename Message>
grpc::Status serialize(const Message& message, grpc::ByteBuffer& out) {
  bool ownBuffer = false;
  return grpc::SerializationTraits<Message>::Serialize(message, &out, &ownBuffer);
}

// Any thread. A missing message fails like a malformed one.
template <typename Message>
grpc::Status parse(grpc::ByteBuffer& in, Message& out) {
  if (!in.Valid()) return {grpc::StatusCode::INTERNAL, "the answer carried no message"};
  grpc::Status status = grpc::SerializationTraits<Message>::Deserialize(&in, &out);
  if (!status.ok()) return {grpc::StatusCode::INTERNAL, "the answer is no readable message"};
  return status;
}

}  // namespace bridge_detail

// The method `name` of the generated service class `Service`, e.g.
// RPC_METHOD(tile_service::TileProvider, getTile) → "/tile_service.TileProvider/getTile".
#define RPC_METHOD(Service, name) \
  (::bridge_detail::method(&Service::Stub::name, Service::service_full_name(), #name))

// The failure a gRPC status stands for: TimeoutError for DEADLINE_EXCEEDED, else RpcError.
std::exception_ptr errorFromStatus(const grpc::Status& status);

// Adds the options' metadata to a call. Any thread, before the call starts.
void applyCallOptions(grpc::ClientContext& context, const CallOptions& options);

namespace bridge_detail {
// Drops `holder` on the connection layer's own pool (see housekeeping.h). gRPC's callback threads
// must never drop the last reference to a channel (a ClientContext keeps its call's channel): the
// channel's end then joins those very threads and the process aborts.
void releaseOffCallbackThread(std::shared_ptr<void> holder);
}  // namespace bridge_detail

// Makes one unary call on `channel` and answers its response, or fails with RpcError (the call's
// status; INTERNAL for an answer that is no message of the type) or TimeoutError (`waitLimit`
// passed first; the call is then cancelled on the wire). No deadline travels with the call.
//
// UI thread. `context` is the caller's object: once it is destroyed the call is cancelled on the
// wire and the awaiting coroutine resumes, on a later turn, with CancelledError instead of the
// answer, so a holder may go away mid-call. A member coroutine therefore checks its guard after
// every await before it touches a member. Without a context nothing ends the wait but the call.
template <typename Request, typename Response>
QCoro::Task<Response> unaryCall(QObject* context, std::shared_ptr<grpc::Channel> channel,
                                UnaryMethod<Request, Response> method,
                                std::type_identity_t<Request> request, CallOptions options = {},
                                std::chrono::milliseconds waitLimit = kUnaryWaitLimit);

// The same, answering with the response the value of the server's initial-metadata entry
// `header` (empty when the server sent none).
template <typename Request, typename Response>
QCoro::Task<std::pair<Response, std::string>> unaryCallReadingHeader(
    QObject* context, std::shared_ptr<grpc::Channel> channel, UnaryMethod<Request, Response> method,
    std::type_identity_t<Request> request, std::string header, CallOptions options = {},
    std::chrono::milliseconds waitLimit = kUnaryWaitLimit) {
  using Answer = std::pair<Response, std::string>;
  // What gRPC works on; its completion callback owns it until it has run.
  struct Call {
    grpc::ClientContext context;
    std::string path;
    grpc::ByteBuffer request;
    grpc::ByteBuffer response;
  };
  auto call = std::make_shared<Call>();
  call->path = std::move(method.path);
  applyCallOptions(call->context, options);
  if (grpc::Status status = bridge_detail::serialize(request, call->request); !status.ok()) {
    std::rethrow_exception(errorFromStatus(status));
  }

  auto completion = std::make_shared<bridge_detail::Completion<Answer>>(context);
  const std::weak_ptr<bridge_detail::Completion<Answer>> weakCompletion = completion;
  const std::weak_ptr<Call> weakCall = call;

  QObject::connect(completion->guard(), &QObject::destroyed, [weakCall] {
    if (auto live = weakCall.lock()) live->context.TryCancel();
  });
  QTimer::singleShot(waitLimit, completion->guard(), [weakCompletion, weakCall] {
    auto waiting = weakCompletion.lock();
    if (!waiting || waiting->settled()) return;
    if (auto live = weakCall.lock()) live->context.TryCancel();
    waiting->fail(std::make_exception_ptr(TimeoutError(QStringLiteral("no answer in time"))));
  });

  Call* raw = call.get();
  grpc::GenericStub(std::move(channel))
      .UnaryCall(&raw->context, raw->path, grpc::StubOptions(), &raw->request, &raw->response,
                 [call = std::move(call), poster = completion->poster(), weakCompletion,
                  header = std::move(header)](grpc::Status status) mutable {
                   // A gRPC thread: read the answer and hand the outcome over, nothing else.
                   Answer response;
                   if (status.ok()) status = bridge_detail::parse(call->response, response.first);
                   if (status.ok() && !header.empty()) {
                     const auto& sent = call->context.GetServerInitialMetadata();
                     if (const auto it = sent.find(header); it != sent.end())
                       response.second.assign(it->second.data(), it->second.size());
                   }
                   bridge_detail::releaseOffCallbackThread(std::move(call));
                   poster.post([weakCompletion, status = std::move(status),
                                response = std::move(response)]() mutable {
                     auto waiting = weakCompletion.lock();
                     if (!waiting) return;
                     if (status.ok()) {
                       waiting->succeed(std::move(response));
                     } else {
                       waiting->fail(errorFromStatus(status));
                     }
                   });
                 });

  co_await completion->wait();
  co_return completion->take();
}

template <typename Request, typename Response>
QCoro::Task<Response> unaryCall(QObject* context, std::shared_ptr<grpc::Channel> channel,
                                UnaryMethod<Request, Response> method,
                                std::type_identity_t<Request> request, CallOptions options,
                                std::chrono::milliseconds waitLimit) {
  auto answer =
      co_await unaryCallReadingHeader(context, std::move(channel), std::move(method),
                                      std::move(request), {}, std::move(options), waitLimit);
  co_return std::move(answer.first);
}

// A handle on a call started by startUnaryCall. cancel() cancels the call on the wire; its
// callback then sees CANCELLED (or does not run when its receiver is gone). Copyable; any thread.
class CallHandle {
 public:
  CallHandle() = default;
  explicit CallHandle(std::weak_ptr<grpc::ClientContext> context) : m_context(std::move(context)) {}

  void cancel() const {
    if (auto context = m_context.lock()) context->TryCancel();
  }

 private:
  std::weak_ptr<grpc::ClientContext> m_context;
};

// Starts one unary call on `channel` and hands its outcome to `onDone(grpc::Status, Response)` on
// the thread of the poster's target; when the target is gone by then, nothing runs. The lean way
// for calls made by the hundred (tiles): no coroutine frame, no timer, no guard object per call.
// `deadline` travels with the call (DEADLINE_EXCEEDED when it passes); zero sets none. A request
// that cannot be serialised fails the call with INTERNAL, also through `onDone`, never at once.
// Any thread.
template <typename Request, typename Response, typename Done>
CallHandle startUnaryCall(const std::shared_ptr<grpc::Channel>& channel,
                          const UnaryMethod<Request, Response>& method,
                          const std::type_identity_t<Request>& request, const CallOptions& options,
                          const Poster& poster, std::chrono::milliseconds deadline, Done onDone) {
  struct Call {
    grpc::ClientContext context;
    grpc::ByteBuffer request;
    grpc::ByteBuffer response;
  };
  auto call = std::make_shared<Call>();
  if (grpc::Status status = bridge_detail::serialize(request, call->request); !status.ok()) {
    poster.post([onDone = std::move(onDone), status]() mutable { onDone(status, Response()); });
    return {};
  }
  applyCallOptions(call->context, options);
  if (deadline.count() > 0) call->context.set_deadline(std::chrono::system_clock::now() + deadline);
  CallHandle handle(std::shared_ptr<grpc::ClientContext>(call, &call->context));

  Call* raw = call.get();
  grpc::GenericStub(channel).UnaryCall(
      &raw->context, method.path, grpc::StubOptions(), &raw->request, &raw->response,
      [call = std::move(call), poster, onDone = std::move(onDone)](grpc::Status status) mutable {
        // A gRPC thread: read the answer and hand the outcome over, nothing else.
        Response response;
        if (status.ok()) status = bridge_detail::parse(call->response, response);
        bridge_detail::releaseOffCallbackThread(std::move(call));
        poster.post([onDone = std::move(onDone), status = std::move(status),
                     response = std::move(response)]() mutable {
          onDone(std::move(status), std::move(response));
        });
      });
  return handle;
}

// How many messages a stream hands towards the UI thread before its receiver has taken them.
// Reading stops there until the receiver takes one, so a server faster than the UI thread waits in
// gRPC's flow control instead of filling the UI thread's event queue. 16 costs no throughput: a
// receiver that keeps up takes one message per turn of its event loop while the next ones are read
// from gRPC's own buffers in microseconds. And a stalled receiver holds little: 16 preview
// pictures of size m (256 px) are well under a megabyte; the rest stays on the wire.
inline constexpr int kStreamWindow = 16;

// The responses of one server-streaming call, delivered on the UI thread in arrival order: each
// message, then — when the call fails — one error, then done. A watch puts a TimeoutError into the
// stream whenever `gapLimit` passes after listen() or after the last message without a new one;
// the stream goes on after it. An answer that is no message of the type ends the call with an
// RpcError (INTERNAL). A stream cancelled or destroyed delivers nothing more and cancels its call
// on the wire; one cancelled before listen() never starts its call. Handlers may destroy the
// stream.
//
// At most kStreamWindow messages are on their way to the UI thread at once: a message is taken when
// its handler is called, and the next one is read only then.
// UI thread.
template <typename Response>
class ServerStream {
 public:
  using MessageHandler = std::function<void(Response)>;
  // TimeoutError from the watch or a deadline, RpcError with the call's status.
  using ErrorHandler = std::function<void(std::exception_ptr)>;
  using DoneHandler = std::function<void()>;

  ServerStream(std::shared_ptr<grpc::Channel> channel, std::string path, grpc::ByteBuffer request,
               CallOptions options, std::chrono::milliseconds gapLimit)
      : m_channel(std::move(channel)),
        m_path(std::move(path)),
        m_request(std::move(request)),
        m_options(std::move(options)),
        m_receiver(new QObject),
        m_flow(std::make_shared<Flow>()),
        m_listener(std::make_shared<Listener>(m_flow)) {
    m_listener->gapTimer = new QTimer(m_receiver);
    m_listener->gapTimer->setInterval(gapLimit);
    QObject::connect(m_listener->gapTimer, &QTimer::timeout, m_receiver,
                     [weak = std::weak_ptr<Listener>(m_listener)] {
                       if (auto listener = weak.lock()) listener->gap();
                     });
  }

  ~ServerStream() {
    cancel();
    // Deferred: the stream may be destroyed from a handler that the receiver is running.
    m_receiver->deleteLater();
  }

  ServerStream(const ServerStream&) = delete;
  ServerStream& operator=(const ServerStream&) = delete;

  // Starts the call and the gap watch. Once only (StateError otherwise). After cancel() nothing
  // starts and nothing is delivered.
  void listen(MessageHandler onMessage, ErrorHandler onError = {}, DoneHandler onDone = {}) {
    if (m_listened) throw StateError(QStringLiteral("a stream is listened to once"));
    m_listened = true;
    if (!m_listener->active) return;
    m_listener->onMessage = std::move(onMessage);
    m_listener->onError = std::move(onError);
    m_listener->onDone = std::move(onDone);
    m_listener->gapTimer->start();

    m_context = std::make_shared<grpc::ClientContext>();
    applyCallOptions(*m_context, m_options);
    auto* reactor =
        new Reactor(m_context, std::move(m_request), Poster(m_receiver), m_listener, m_flow);
    reactor->begin(grpc::GenericStub(m_channel), m_path);  // the reactor deletes itself
  }

  // Stops delivery at once and cancels the call on the wire (or keeps it from starting).
  void cancel() {
    m_listener->active = false;
    m_listener->gapTimer->stop();
    if (m_context) m_context->TryCancel();
    m_flow->stop();
  }

  // The call ended (done delivered) or was cancelled.
  bool isClosed() const { return !m_listener->active; }

  // Messages read off the wire and not yet taken by the receiver (at most kStreamWindow).
  int waiting() const { return m_flow->waiting(); }
  // Reading is stopped until the receiver takes a message.
  bool isHeld() const { return m_flow->isHeld(); }

 private:
  class Reactor;

  // The reading half's state, shared by the reactor (gRPC threads) and the receiver (UI thread).
  // While a read is outstanding the reactor owns the read flow; while the window is full (`held`)
  // the receiver does, and restarts reading when it takes a message. Whoever owns it when reading
  // ends releases the reactor's hold, exactly once (`ended`).
  class Flow {
   public:
    int waiting() const {
      std::lock_guard lock(m_mutex);
      return m_waiting;
    }
    bool isHeld() const {
      std::lock_guard lock(m_mutex);
      return m_held;
    }

    // Reactor, after a read. Posts the message to the receiver and answers whether to read on; on
    // false the window is full and the receiver restarts reading. Answers nullopt when reading
    // must end (stopped, or the receiver is gone).
    template <typename Post>
    std::optional<bool> delivered(Reactor* reactor, Post&& post) {
      std::lock_guard lock(m_mutex);
      if (m_stopped) return std::nullopt;
      // Under the lock: a take restarting the reader must find this message posted, or the next
      // one could overtake it.
      if (!post()) return std::nullopt;
      ++m_waiting;
      if (m_waiting < kStreamWindow) return true;
      m_held = true;
      m_reactor = reactor;
      return false;
    }
    // Reactor: no more reads of its own.
    void end() {
      std::lock_guard lock(m_mutex);
      m_ended = true;
    }

    // Receiver: one message taken.
    void take() {
      Reactor* restart = nullptr;
      {
        std::lock_guard lock(m_mutex);
        --m_waiting;
        if (m_held && !m_stopped) {
          m_held = false;
          restart = std::exchange(m_reactor, nullptr);
        }
      }
      // The reactor lives: its hold stays until reading ends.
      if (restart) restart->readNext();
    }
    // Receiver: no more reading. A reader held at a full window is released here.
    void stop() {
      Reactor* release = nullptr;
      {
        std::lock_guard lock(m_mutex);
        m_stopped = true;
        if (m_held && !m_ended) {
          m_ended = true;
          release = std::exchange(m_reactor, nullptr);
        }
      }
      if (release) release->endReading();
    }

   private:
    mutable std::mutex m_mutex;
    int m_waiting = 0;
    bool m_held = false;
    bool m_stopped = false;
    bool m_ended = false;
    Reactor* m_reactor = nullptr;  // set while held
  };

  struct Listener {
    explicit Listener(std::shared_ptr<Flow> f) : flow(std::move(f)) {}
    std::shared_ptr<Flow> flow;
    MessageHandler onMessage;
    ErrorHandler onError;
    DoneHandler onDone;
    QTimer* gapTimer = nullptr;
    bool active = true;

    void message(Response response) {
      flow->take();
      if (!active) return;
      gapTimer->start();
      if (onMessage) onMessage(std::move(response));
    }
    void gap() {
      if (active && onError) {
        onError(std::make_exception_ptr(TimeoutError(QStringLiteral("no message in time"))));
      }
    }
    void finish(const grpc::Status& status) {
      if (!active) return;
      gapTimer->stop();
      if (!status.ok() && onError) onError(errorFromStatus(status));
      // The error handler may have cancelled or destroyed the stream.
      if (!active) return;
      active = false;
      if (onDone) onDone();
    }
  };

  // Runs on gRPC threads; deletes itself when the call is over. Sends the one request, reads the
  // answers while the window has room and hands each to the receiver on the UI thread.
  class Reactor final : public grpc::ClientBidiReactor<grpc::ByteBuffer, grpc::ByteBuffer> {
   public:
    Reactor(std::shared_ptr<grpc::ClientContext> context, grpc::ByteBuffer request, Poster poster,
            std::weak_ptr<Listener> listener, std::shared_ptr<Flow> flow)
        : m_context(std::move(context)),
          m_request(std::move(request)),
          m_poster(std::move(poster)),
          m_listener(std::move(listener)),
          m_flow(std::move(flow)) {}

    void begin(grpc::GenericStub stub, const std::string& path) {
      stub.PrepareBidiStreamingCall(m_context.get(), path, grpc::StubOptions(), this);
      StartWriteLast(&m_request, grpc::WriteOptions());
      // Reads may restart from the UI thread, outside any reaction: the hold keeps OnDone (and
      // this object's end) back until reading has ended.
      AddHold();
      StartRead(&m_buffer);
      StartCall();
    }

    // Any thread, while the hold is in place and no read is outstanding.
    void readNext() { StartRead(&m_buffer); }
    void endReading() { RemoveHold(); }

    void OnReadDone(bool ok) override {
      if (!ok) return stopReading();  // the end: OnDone follows
      Response message;
      if (grpc::Status read = bridge_detail::parse(m_buffer, message); !read.ok()) {
        m_failure = std::move(read);
        m_context->TryCancel();
        return stopReading();
      }
      m_buffer.Clear();
      const std::optional<bool> more = m_flow->delivered(this, [&] {
        return m_poster.post([listener = m_listener, message = std::move(message)]() mutable {
          if (auto live = listener.lock()) live->message(std::move(message));
        });
      });
      if (!more) {
        m_context->TryCancel();
        return stopReading();
      }
      if (*more) StartRead(&m_buffer);
    }

    void OnDone(const grpc::Status& status) override {
      m_poster.post([listener = m_listener, status = m_failure.ok() ? status : m_failure] {
        if (auto live = listener.lock()) live->finish(status);
      });
      bridge_detail::releaseOffCallbackThread(std::move(m_context));
      delete this;
    }

   private:
    void stopReading() {
      m_flow->end();
      RemoveHold();
    }

    std::shared_ptr<grpc::ClientContext> m_context;
    grpc::ByteBuffer m_request;
    grpc::ByteBuffer m_buffer;
    grpc::Status m_failure;
    Poster m_poster;
    std::weak_ptr<Listener> m_listener;
    std::shared_ptr<Flow> m_flow;
  };

  std::shared_ptr<grpc::Channel> m_channel;
  std::string m_path;
  grpc::ByteBuffer m_request;
  CallOptions m_options;
  QObject* m_receiver;
  std::shared_ptr<Flow> m_flow;
  std::shared_ptr<Listener> m_listener;
  std::shared_ptr<grpc::ClientContext> m_context;
  bool m_listened = false;
};

// A server-streaming call on `channel`, started when the returned stream is listened to.
// UI thread.
template <typename Request, typename Response>
std::unique_ptr<ServerStream<Response>> serverStreamCall(
    std::shared_ptr<grpc::Channel> channel, StreamMethod<Request, Response> method,
    const std::type_identity_t<Request>& request, CallOptions options = {},
    std::chrono::milliseconds gapLimit = kStreamGapLimit) {
  grpc::ByteBuffer buffer;
  if (grpc::Status status = bridge_detail::serialize(request, buffer); !status.ok()) {
    std::rethrow_exception(errorFromStatus(status));
  }
  return std::make_unique<ServerStream<Response>>(std::move(channel), std::move(method.path),
                                                  std::move(buffer), std::move(options), gapLimit);
}
