// Boost.URL is used header-only: its sources are compiled here, once, for
// the whole program.
#include <boost/url/src.hpp>
