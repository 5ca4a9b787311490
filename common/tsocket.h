// TSocket: the TCP client socket shared by the payment client and the
// download client. The object holds no connection: OpenSocket hands out a
// socket number that the caller passes to every later call; the object keeps
// only the last failure.
#pragma once

#include <cstdint>
#include <string>

namespace common {

class TSocket {
 public:
  // The two users report the same failures under their own numbers.
  enum class Codes { kPaymentClient, kDownloadClient };

  explicit TSocket(Codes codes = Codes::kPaymentClient) : codes_(codes) {}

  // Opens a connection to a dotted IPv4 address. The local address is
  // accepted and not used. 0 connected, 1 failed (the socket is then closed
  // and `socket` is -1).
  int32_t OpenSocket(const std::string& local_address, const std::string& remote_address,
                     int32_t remote_port, double connect_timeout, int32_t& socket, bool blocking,
                     bool start_sockets);
  // As OpenSocket, to a dotted address or to a host name resolved first (a
  // name that does not resolve fails as GetIPAddress does).
  int32_t OpenSocketTo(const std::string& remote, int32_t remote_port, double connect_timeout,
                       int32_t& socket, bool blocking);
  // 0 closed, 1 failed. The socket number is released either way.
  int32_t CloseSocket(int32_t socket);
  // Reads exactly `wanted` bytes within `timeout` seconds. 0 read; -1 the
  // time-out passed (`received` holds what did arrive); 1 the connection broke.
  int32_t ReadNumBytesTimed(std::string& received, double timeout, int32_t wanted, int32_t socket);
  // Takes everything waiting. 0 read or nothing waiting, 1 failed.
  int32_t Read(std::string& received, int32_t& count, int32_t socket);
  // Takes at most `largest` of the bytes waiting; the rest stay waiting.
  int32_t ReadnBytes(std::string& received, int32_t largest, int32_t& count, int32_t socket);
  // Sends the whole text. 0 sent, 1 failed.
  int32_t Send(const std::string& text, int32_t socket);
  bool IsIPAddress(const std::string& text);
  // Resolves a host name (empty: this machine) to a dotted address.
  int32_t GetIPAddress(const std::string& host_name, std::string& address);

  const std::string& strErrorMessage() const { return error_message_; }
  int32_t lErrorCode() const { return error_code_; }

  // Texts of the failures.
  static constexpr const char* kClassName = "TSocket";
  static constexpr const char* kStartFailedText =
      "Windows sockets failed to start (WSAStartUp() Failed)";
  static constexpr const char* kCreateFailedText = "Failed to create socket";
  static constexpr const char* kBadPortText = "Failed to resolve to remote port number";
  // With the socket layer's error code (its error text is empty).
  static constexpr const char* kConnectFailedFormat =
      "Timed out waiting for connection to remote machine - WSA Error Code={} WSA Error Message=";
  static constexpr const char* kCloseFailedText = "Failed closing socket";
  static constexpr const char* kReadFailedFormat =
      "Failed reading from socket - WSA Error Code={} WSA Error Message=";
  static constexpr const char* kReadNumFailedFormat =
      "Failed reading n bytes from socket - WSA Error Code={} WSA Error Message=";
  static constexpr const char* kResolveFailedFormat = "Unable to resolve host name - {}";
  static constexpr const char* kSendFailedText = "Failed sending data to socket";

  // Failures, each with its number for either user.
  enum class Failure {
    kUnexpected,
    kStart,
    kCreate,
    kBadPort,
    kConnect,
    kClose,
    kRead,
    kReadNum,
    kResolve
  };
  static int32_t CodeOf(Failure failure, Codes codes);

 private:
  int32_t ReadWaiting(std::string& received, int32_t largest, int32_t& count, int32_t socket,
                      bool other_error_fails);
  void SetError(Failure failure, std::string text);
  void SetSocketError(Failure failure, const char* format, int error);
  template <typename Body>
  int32_t Guarded(const char* method, int32_t failure_result, Body&& body);

  Codes codes_;
  std::string error_message_;
  int32_t error_code_ = 0;
};

}  // namespace common
