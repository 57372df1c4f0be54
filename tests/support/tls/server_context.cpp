#include "support/tls/server_context.h"

#include <boost/asio/buffer.hpp>

namespace zov_desktop::test::tls {

boost::asio::ssl::context server_context(const Identity& identity) {
  namespace ssl = boost::asio::ssl;
  ssl::context ctx(ssl::context::tls_server);
  ctx.use_certificate_chain(boost::asio::buffer(identity.cert_pem));
  ctx.use_private_key(boost::asio::buffer(identity.key_pem), ssl::context::pem);
  return ctx;
}

}  // namespace zov_desktop::test::tls
