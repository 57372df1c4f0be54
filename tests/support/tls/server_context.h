#pragma once
// A TLS server context presenting one test Identity, for the local servers of
// the tests. Includes Asio's SSL headers: include it only where a server is made.

#include <boost/asio/ssl/context.hpp>

#include "support/tls/pki.h"

namespace zov_desktop::test::tls {

boost::asio::ssl::context server_context(const Identity& identity);

}  // namespace zov_desktop::test::tls
