#include "support/relay/relay.h"

#include <openssl/evp.h>
#include <openssl/sha.h>

#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <thread>
#include <variant>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include "support/relay/frames.h"
#include "support/tls/server_context.h"

namespace zov_desktop::test::relay {
namespace {

namespace asio = boost::asio;
namespace ssl = boost::asio::ssl;
using tcp = asio::ip::tcp;
using boost::system::error_code;
constexpr auto kTuple = asio::as_tuple(asio::use_awaitable);

// The relay's end of one connection, plain or TLS.
struct ByteStream {
  virtual ~ByteStream() = default;
  virtual asio::awaitable<std::pair<error_code, std::size_t>> read_some(asio::mutable_buffer b) = 0;
  virtual asio::awaitable<error_code> write(asio::const_buffer b) = 0;
  virtual tcp::socket& socket() = 0;
};

struct PlainStream final : ByteStream {
  explicit PlainStream(tcp::socket s) : sock(std::move(s)) {}
  asio::awaitable<std::pair<error_code, std::size_t>> read_some(asio::mutable_buffer b) override {
    auto [ec, n] = co_await sock.async_read_some(b, kTuple);
    co_return std::pair{ec, n};
  }
  asio::awaitable<error_code> write(asio::const_buffer b) override {
    auto [ec, n] = co_await asio::async_write(sock, b, kTuple);
    (void)n;
    co_return ec;
  }
  tcp::socket& socket() override { return sock; }
  tcp::socket sock;
};

struct TlsStream final : ByteStream {
  TlsStream(tcp::socket s, ssl::context& ctx) : stream(std::move(s), ctx) {}
  asio::awaitable<std::pair<error_code, std::size_t>> read_some(asio::mutable_buffer b) override {
    auto [ec, n] = co_await stream.async_read_some(b, kTuple);
    co_return std::pair{ec, n};
  }
  asio::awaitable<error_code> write(asio::const_buffer b) override {
    auto [ec, n] = co_await asio::async_write(stream, b, kTuple);
    (void)n;
    co_return ec;
  }
  tcp::socket& socket() override { return stream.next_layer(); }
  ssl::stream<tcp::socket> stream;
};

std::string lower(std::string s) {
  for (auto& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

std::string trim(const std::string& s) {
  const auto b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

std::string accept_key(const std::string& key) {
  const std::string in = key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
  unsigned char digest[SHA_DIGEST_LENGTH];
  SHA1(reinterpret_cast<const unsigned char*>(in.data()), in.size(), digest);
  unsigned char out[64];
  const int n = EVP_EncodeBlock(out, digest, SHA_DIGEST_LENGTH);
  return std::string(reinterpret_cast<char*>(out), static_cast<std::size_t>(n));
}

// Where actions from test threads are posted; emptied when the relay goes.
struct Hub {
  std::mutex mutex;
  asio::io_context* io = nullptr;
};

struct Session;

// A loopback TCP client standing in for the viewer's side of the relay. The
// agent's bytes wait for the client until it connects.
struct Bridge {
  explicit Bridge(asio::io_context& io)
      : acceptor(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)), socket(io),
        wake(io, asio::steady_timer::time_point::max()) {}

  // Relay thread.
  void queue(std::string bytes) {
    if (ended) return;
    outbox.push_back(std::move(bytes));
    wake.cancel();
  }

  void close() {
    error_code ignored;
    acceptor.close(ignored);
    socket.close(ignored);
    ended = true;
    outbox.clear();
    wake.cancel();
  }

  asio::awaitable<void> write_loop() {
    while (!ended) {
      if (outbox.empty()) {
        wake.expires_at(asio::steady_timer::time_point::max());
        co_await wake.async_wait(kTuple);
        continue;
      }
      const std::string bytes = std::move(outbox.front());
      outbox.pop_front();
      if (auto [ec, n] = co_await asio::async_write(socket, asio::buffer(bytes), kTuple); ec) {
        (void)n;
        close();
      }
    }
  }

  tcp::acceptor acceptor;
  tcp::socket socket;
  asio::steady_timer wake;
  std::deque<std::string> outbox;
  bool ended = false;
};

}  // namespace

// What a test sees of one connection; outlives the relay.
struct Peer::Impl {
  explicit Impl(std::shared_ptr<Hub> h, bool pings) : hub(std::move(h)), answer_pings(pings) {}

  // From any thread: runs `act` on the relay thread with the connection,
  // unless it is gone.
  template <class F>
  void post(F act) {
    std::lock_guard lock(hub->mutex);
    if (!hub->io) return;
    asio::post(*hub->io, [w = session, act = std::move(act)]() mutable {
      if (auto s = w.lock()) act(*s);
    });
  }

  void record(Frame f) {
    f.at = Clock::now();
    std::lock_guard lock(mutex);
    frames.push_back(std::move(f));
    changed.notify_all();
  }

  void mark_gone() {
    std::lock_guard lock(mutex);
    if (!gone) gone = Clock::now();
    changed.notify_all();
  }

  std::shared_ptr<Hub> hub;
  std::weak_ptr<Session> session;
  std::atomic<bool> answer_pings;

  mutable std::mutex mutex;
  mutable std::condition_variable changed;
  std::string target;
  std::map<std::string, std::string> headers;
  std::vector<Frame> frames;
  std::optional<Clock::time_point> gone;
};

namespace {

// The relay thread's side of one connection.
struct Session {
  struct End {};
  using Out = std::variant<std::string, End>;

  Session(std::shared_ptr<Peer::Impl> r, asio::io_context& io, Script s)
      : rec(std::move(r)), script(std::move(s)), wake(io, asio::steady_timer::time_point::max()),
        resume(io, asio::steady_timer::time_point::max()) {}

  // Relay thread.
  void queue(Out out) {
    outbox.push_back(std::move(out));
    wake.cancel();
  }

  void record(Frame f) { rec->record(std::move(f)); }
  void mark_gone() {
    if (bridge) bridge->close();
    rec->mark_gone();
  }

  asio::awaitable<void> write_loop() {
    for (;;) {
      while (outbox.empty()) {
        wake.expires_at(asio::steady_timer::time_point::max());
        co_await wake.async_wait(kTuple);
        if (closed) co_return;
      }
      Out out = std::move(outbox.front());
      outbox.pop_front();
      if (std::holds_alternative<End>(out)) {
        error_code ignored;
        stream->socket().close(ignored);
        closed = true;
        mark_gone();
        co_return;
      }
      const auto& bytes = std::get<std::string>(out);
      if (co_await stream->write(asio::buffer(bytes))) {
        mark_gone();
        co_return;
      }
    }
  }

  // Reads at least `n` bytes into `in`; false when the connection is gone.
  asio::awaitable<bool> fill(std::size_t n) {
    char chunk[65536];
    while (in.size() < n) {
      while (!reading) {
        resume.expires_at(asio::steady_timer::time_point::max());
        co_await resume.async_wait(kTuple);
      }
      auto [ec, got] = co_await stream->read_some(asio::buffer(chunk));
      if (ec) co_return false;
      in.append(chunk, got);
    }
    co_return true;
  }

  asio::awaitable<bool> handshake() {
    std::size_t end;
    while ((end = in.find("\r\n\r\n")) == std::string::npos) {
      if (!co_await fill(in.size() + 1)) co_return false;
    }
    const std::string head = in.substr(0, end);
    in.erase(0, end + 4);
    std::map<std::string, std::string> fields;
    std::string request_target;
    std::size_t pos = head.find("\r\n");
    const std::string request_line = head.substr(0, pos);
    if (auto a = request_line.find(' '); a != std::string::npos) {
      request_target = request_line.substr(a + 1, request_line.rfind(' ') - a - 1);
    }
    while (pos != std::string::npos && pos < head.size()) {
      const std::size_t next = head.find("\r\n", pos + 2);
      const std::string line = head.substr(pos + 2, next == std::string::npos ? std::string::npos : next - pos - 2);
      if (auto colon = line.find(':'); colon != std::string::npos) {
        fields[lower(line.substr(0, colon))] = trim(line.substr(colon + 1));
      }
      pos = next;
    }
    {
      std::lock_guard lock(rec->mutex);
      rec->target = request_target;
      rec->headers = fields;
      rec->changed.notify_all();
    }
    switch (script.handshake) {
      case Handshake::Refuse:
        queue(std::string("HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"));
        queue(End{});
        co_return false;
      case Handshake::Silent:
        while (co_await fill(in.size() + 1)) in.clear();
        co_return false;
      case Handshake::Accept:
        break;
    }
    queue("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: " +
          accept_key(fields["sec-websocket-key"]) + "\r\n\r\n");
    co_return true;
  }

  asio::awaitable<void> read_loop() {
    if (!co_await handshake()) {
      if (script.handshake == Handshake::Silent) mark_gone();
      co_return;
    }
    std::optional<Frame::Kind> message_kind;  // of a fragmented message
    std::string message;
    for (;;) {
      RawFrame f;
      for (;;) {
        const auto need = parse_frame(in, f);
        if (need == 0) break;
        if (!co_await fill(in.size() + need)) {
          mark_gone();
          co_return;
        }
      }
      switch (f.opcode) {
        case 0x0:
        case 0x1:
        case 0x2:
          if (f.opcode != 0) {
            message_kind = f.opcode == 1 ? Frame::Kind::Text : Frame::Kind::Binary;
            message.clear();
          }
          message += f.payload;
          if (f.fin && message_kind) {
            const bool text = *message_kind == Frame::Kind::Text;
            if (!text && bridge) {
              bridge->queue(std::move(message));
            } else {
              record(Frame{*message_kind, std::move(message), std::nullopt, {}});
            }
            message.clear();
            message_kind.reset();
            if (text && script.welcome && !welcomed) {
              welcomed = true;
              queue(make_frame(0x1, *script.welcome));
            }
          }
          break;
        case 0x9:
          record(Frame{Frame::Kind::Ping, f.payload, std::nullopt, {}});
          if (rec->answer_pings) queue(make_frame(0xA, f.payload));
          break;
        case 0xA:
          record(Frame{Frame::Kind::Pong, f.payload, std::nullopt, {}});
          break;
        case 0x8: {
          Frame c{Frame::Kind::Close, {}, std::nullopt, {}};
          if (f.payload.size() >= 2) {
            c.code = static_cast<std::uint16_t>((static_cast<unsigned char>(f.payload[0]) << 8) |
                                                static_cast<unsigned char>(f.payload[1]));
            c.payload = f.payload.substr(2);
          }
          record(c);
          if (!close_sent) queue(make_frame(0x8, f.payload.substr(0, 2)));
          queue(End{});
          co_return;
        }
        default:
          break;
      }
    }
  }

  // Accepts the bridge's one client, then passes its bytes on as binary
  // messages until either side is gone.
  asio::awaitable<void> bridge_loop(std::shared_ptr<Bridge> b) {
    auto [ec, client] = co_await b->acceptor.async_accept(kTuple);
    if (ec || closed) co_return;
    b->socket = std::move(client);
    b->socket.set_option(tcp::no_delay(true));
    asio::co_spawn(b->socket.get_executor(), b->write_loop(), [b](std::exception_ptr) {});
    char chunk[65536];
    for (;;) {
      auto [read_ec, got] = co_await b->socket.async_read_some(asio::buffer(chunk), kTuple);
      if (read_ec || closed) break;
      queue(make_frame(0x2, std::string(chunk, got)));
    }
    b->close();
  }

  std::shared_ptr<Peer::Impl> rec;
  Script script;
  std::unique_ptr<ByteStream> stream;
  std::shared_ptr<Bridge> bridge;

  // Relay thread only.
  asio::steady_timer wake;
  asio::steady_timer resume;
  std::deque<Out> outbox;
  std::string in;
  bool reading = true;
  bool welcomed = false;
  bool close_sent = false;
  bool closed = false;
};

}  // namespace


std::string Peer::target() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->target;
}

std::map<std::string, std::string> Peer::headers() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->headers;
}

void Peer::send_text(std::string text) {
  impl_->post([t = std::move(text)](Session& s) { s.queue(make_frame(0x1, t)); });
}

void Peer::send_binary(std::string bytes) {
  impl_->post([b = std::move(bytes)](Session& s) { s.queue(make_frame(0x2, b)); });
}

void Peer::send_close(std::optional<std::uint16_t> code, std::string reason) {
  impl_->post([code, r = std::move(reason)](Session& s) {
    s.close_sent = true;
    s.queue(make_frame(0x8, code ? close_payload(*code, r) : std::string()));
  });
}

void Peer::send_raw(std::string bytes) {
  impl_->post([b = std::move(bytes)](Session& s) { s.queue(b); });
}

void Peer::end() {
  impl_->post([](Session& s) { s.queue(Session::End{}); });
}

void Peer::stop_reading() {
  impl_->post([](Session& s) { s.reading = false; });
}

void Peer::resume_reading() {
  impl_->post([](Session& s) {
    s.reading = true;
    s.resume.cancel();
    // A small receive buffer only serves to stall the agent; once reading
    // again, take in what it has sent at full speed.
    error_code ignored;
    if (s.stream) s.stream->socket().set_option(asio::socket_base::receive_buffer_size(4 << 20), ignored);
  });
}

void Peer::set_answer_pings(bool answer) { impl_->answer_pings = answer; }

std::optional<std::uint16_t> Peer::bridge_tcp() {
  auto promise = std::make_shared<std::promise<std::optional<std::uint16_t>>>();
  auto port = promise->get_future();
  {
    std::lock_guard lock(impl_->hub->mutex);
    if (!impl_->hub->io) return std::nullopt;
    asio::io_context& io = *impl_->hub->io;
    asio::post(io, [&io, w = impl_->session, promise]() {
      auto s = w.lock();
      if (!s || s->closed) {
        promise->set_value(std::nullopt);
        return;
      }
      s->bridge = std::make_shared<Bridge>(io);
      promise->set_value(s->bridge->acceptor.local_endpoint().port());
      asio::co_spawn(io, s->bridge_loop(s->bridge), [s](std::exception_ptr) {});
    });
  }
  // Nothing may be posted after the relay stops; a relay going away while
  // the post waits drops the promise.
  try {
    return port.get();
  } catch (const std::future_error&) {
    return std::nullopt;
  }
}

std::vector<Frame> Peer::received() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->frames;
}

std::vector<std::string> Peer::texts() const {
  std::vector<std::string> out;
  for (const auto& f : received()) {
    if (f.kind == Frame::Kind::Text) out.push_back(f.payload);
  }
  return out;
}

bool Peer::wait_until(const std::function<bool(const std::vector<Frame>&)>& pred,
                      std::chrono::milliseconds timeout) const {
  std::unique_lock lock(impl_->mutex);
  return impl_->changed.wait_for(lock, timeout, [&] { return pred(impl_->frames); });
}

std::optional<Frame> Peer::wait_frame(Frame::Kind kind, std::size_t n, std::chrono::milliseconds timeout) const {
  std::optional<Frame> found;
  wait_until(
      [&](const std::vector<Frame>& frames) {
        std::size_t seen = 0;
        for (const auto& f : frames) {
          if (f.kind == kind && ++seen == n) {
            found = f;
            return true;
          }
        }
        return false;
      },
      timeout);
  return found;
}

std::optional<Clock::time_point> Peer::wait_gone(std::chrono::milliseconds timeout) const {
  std::unique_lock lock(impl_->mutex);
  impl_->changed.wait_for(lock, timeout, [&] { return impl_->gone.has_value(); });
  return impl_->gone;
}

struct Relay::Impl {
  explicit Impl(Options o)
      : options(std::move(o)),
        own_ca(options.ca ? std::nullopt : std::optional<tls::Ca>(tls::Ca())),
        ca(options.ca ? options.ca : &*own_ca),
        tls_context(tls::server_context(ca->issue(options.names))),
        acceptor(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)),
        hub(std::make_shared<Hub>()) {
    hub->io = &io;
  }

  Script next_script() {
    std::lock_guard lock(mutex);
    if (scripts.empty()) return default_script;
    Script s = std::move(scripts.front());
    scripts.pop_front();
    return s;
  }

  asio::awaitable<void> accept_loop() {
    for (;;) {
      auto [ec, socket] = co_await acceptor.async_accept(kTuple);
      if (ec) co_return;
      // A relay passes each viewer message on at once, as a real one does:
      // without this a small message (a pointer move) waits for the
      // agent's acknowledgement of the one before.
      error_code ignored;
      socket.set_option(tcp::no_delay(true), ignored);
      if (options.receive_buffer > 0) {
        socket.set_option(asio::socket_base::receive_buffer_size(options.receive_buffer), ignored);
      }
      Script script = next_script();
      auto rec = std::make_shared<Peer::Impl>(hub, script.answer_pings);
      auto peer = std::make_shared<Session>(rec, io, std::move(script));
      rec->session = peer;
      {
        std::lock_guard lock(mutex);
        peers.push_back(rec);
        changed.notify_all();
      }
      asio::co_spawn(io, serve(peer, std::move(socket)), [](std::exception_ptr) {});
    }
  }

  asio::awaitable<void> serve(std::shared_ptr<Session> peer, tcp::socket socket) {
    if (options.tls) {
      auto tls_stream = std::make_unique<TlsStream>(std::move(socket), tls_context);
      if (auto [ec] = co_await tls_stream->stream.async_handshake(ssl::stream_base::server, kTuple); ec) {
        peer->mark_gone();
        co_return;
      }
      peer->stream = std::move(tls_stream);
    } else {
      peer->stream = std::make_unique<PlainStream>(std::move(socket));
    }
    asio::co_spawn(io, peer->write_loop(), [peer](std::exception_ptr) {});
    co_await peer->read_loop();
  }

  Options options;
  std::optional<tls::Ca> own_ca;
  const tls::Ca* ca;
  asio::io_context io;
  ssl::context tls_context;
  tcp::acceptor acceptor;
  std::shared_ptr<Hub> hub;
  std::thread thread;

  mutable std::mutex mutex;
  mutable std::condition_variable changed;
  std::deque<Script> scripts;
  Script default_script;
  std::vector<std::shared_ptr<Peer::Impl>> peers;
};

Relay::Relay(Options options) : impl_(std::make_unique<Impl>(std::move(options))) {
  asio::co_spawn(impl_->io, impl_->accept_loop(), [](std::exception_ptr) {});
  impl_->thread = std::thread([io = &impl_->io] { io->run(); });
}

Relay::~Relay() {
  {
    std::lock_guard lock(impl_->hub->mutex);
    impl_->hub->io = nullptr;
  }
  impl_->io.stop();
  impl_->thread.join();
  std::lock_guard lock(impl_->mutex);
  impl_->peers.clear();
}

const tls::Ca& Relay::ca() const { return *impl_->ca; }

std::uint16_t Relay::port() const { return impl_->acceptor.local_endpoint().port(); }

std::string Relay::url(const std::string& path) const {
  return std::string(impl_->options.tls ? "wss" : "ws") + "://127.0.0.1:" + std::to_string(port()) + path;
}

void Relay::push_script(Script script) {
  std::lock_guard lock(impl_->mutex);
  impl_->scripts.push_back(std::move(script));
}

void Relay::set_default_script(Script script) {
  std::lock_guard lock(impl_->mutex);
  impl_->default_script = std::move(script);
}

std::optional<Peer> Relay::wait_peer(std::size_t index, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(impl_->mutex);
  if (!impl_->changed.wait_for(lock, timeout, [&] { return impl_->peers.size() > index; })) return std::nullopt;
  return Peer(impl_->peers[index]);
}

std::size_t Relay::connections() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->peers.size();
}

}  // namespace zov_desktop::test::relay
