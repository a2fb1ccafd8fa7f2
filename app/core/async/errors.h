#pragma once

#include <QString>

#include <exception>
#include <string>

// Failures travel as exceptions to the state holder that started the work; holders catch them and
// turn them into error states.

class KestrovaError : public std::exception {
 public:
  explicit KestrovaError(QString message = {})
      : m_message(std::move(message)), m_what(m_message.toStdString()) {}

  const QString& message() const { return m_message; }
  const char* what() const noexcept override { return m_what.c_str(); }

 private:
  QString m_message;
  std::string m_what;
};

// A wait limit passed.
class TimeoutError : public KestrovaError {
 public:
  using KestrovaError::KestrovaError;
};

// The work was abandoned because the object it was tied to is gone: the context of a call or a
// wait, or the scope of work that passed its wait limit. The awaiting chain is resumed with it so
// that its frames unwind and free what they hold; nobody is told of a failure. A coroutine that
// sees it touches nothing of the object that ended, and holders let it pass without an error state.
class CancelledError : public KestrovaError {
 public:
  using KestrovaError::KestrovaError;
};

// A remote call failed with a gRPC status (code as grpc::StatusCode, message as sent).
class RpcError : public KestrovaError {
 public:
  RpcError(int code, QString message) : KestrovaError(std::move(message)), m_code(code) {}
  int code() const { return m_code; }

 private:
  int m_code;
};

// A secure channel could not be set up (files missing, bad certificates, unreachable host).
class ChannelSetupError : public KestrovaError {
 public:
  using KestrovaError::KestrovaError;
};

// A platform plug-in answered with an error or is missing.
class PlatformError : public KestrovaError {
 public:
  PlatformError(QString code, QString message)
      : KestrovaError(std::move(message)), m_code(std::move(code)) {}
  const QString& code() const { return m_code; }

 private:
  QString m_code;
};

// A programming error: an object used in a way its contract forbids.
class StateError : public KestrovaError {
 public:
  using KestrovaError::KestrovaError;
};

// The server sent something that breaks the rules of its messages (a tag of an unknown family, a
// role number out of range).
class DataFormatError : public KestrovaError {
 public:
  using KestrovaError::KestrovaError;
};
